// The end of a run by a std::bad_alloc nothing caught: the line set last,
// exit code 1.
#include "platform/OutOfMemoryEnd.h"

#include "platform/Debugger.h"
#include "platform/StandardErrorRelay.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <unistd.h>

namespace {

constexpr std::size_t lineCapacity = 1024;

// Two lines: a new one is written into the one not in use and then made
// the one in use, so that the end never reads a line half written.
char lines[2][lineCapacity] = {{"out of memory\n"}, {""}};
std::atomic<int> current{0};
std::terminate_handler previousHandler = nullptr;

bool isOutOfMemory(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        return true;
    } catch (...) {
        return false;
    }
}

[[noreturn]] void endOnOutOfMemory()
{
    if (isOutOfMemory(std::current_exception())) {
        // Threads that fail together end the process once, with one line.
        static std::atomic_flag ending = ATOMIC_FLAG_INIT;
        if (ending.test_and_set()) {
            for (;;)
                ::pause();
        }
        writeOutOfMemoryLine();
        ::_exit(1);
    }
    if (previousHandler)
        previousHandler();
    std::abort();
}

} // namespace

void writeOutOfMemoryLine()
{
    // What the libraries wrote before comes first.
    flushStandardErrorRelay(100);
    const int standardError = standardErrorDescriptor();
    if (takeDebugOutputLineOpen()) {
        const ssize_t ended = ::write(standardError, "\n", 1);
        (void)ended;
    }
    const char *line = lines[current.load()];
    const ssize_t written = ::write(standardError, line, std::strlen(line));
    (void)written;
}

void installOutOfMemoryEnd()
{
    const std::terminate_handler replaced = std::set_terminate(&endOnOutOfMemory);
    if (replaced != &endOnOutOfMemory)
        previousHandler = replaced;
}

void setOutOfMemoryLine(const QString &line)
{
    const QByteArray bytes = line.toLocal8Bit();
    const int next = 1 - current.load();
    const std::size_t length = std::min(std::size_t(bytes.size()), lineCapacity - 2);
    std::memcpy(lines[next], bytes.constData(), length);
    lines[next][length] = '\n';
    lines[next][length + 1] = '\0';
    current.store(next);
}
