// The pipe in standard error's place, the thread that names its lines, and
// the ends that write out what it holds.
#include "platform/StandardErrorRelay.h"

#include "platform/Debugger.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

// The sanitizers' runtime, where the program is built with one.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

std::atomic<int> realDescriptor{STDERR_FILENO};
// The pipe's end that the relay reads; -1 without the relay.
std::atomic<int> pipeDescriptor{-1};
std::atomic<bool> relayed{false};

// Who writes on the real standard error: the relay's thread, the program's
// own writer or an end. A flag rather than a mutex, so that a signal
// handler may try it for a while and go on without it.
std::atomic<bool> held{false};
static_assert(std::atomic<bool>::is_always_lock_free, "taken in signal handlers");

long long nowMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Takes the flag; waits at most waitMilliseconds (for good when negative).
bool acquire(int waitMilliseconds)
{
    const long long until = waitMilliseconds < 0 ? 0 : nowMilliseconds() + waitMilliseconds;
    for (;;) {
        bool expected = false;
        if (held.compare_exchange_weak(expected, true, std::memory_order_acquire))
            return true;
        if (waitMilliseconds >= 0 && nowMilliseconds() >= until)
            return false;
        timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
    }
}

void release()
{
    held.store(false, std::memory_order_release);
}

// The prefix of relayed lines, in two buffers: a new one is written into
// the one not in use and then made the one in use.
constexpr std::size_t prefixCapacity = 120;
char prefixes[2][prefixCapacity];
std::size_t prefixLengths[2] = {0, 0};
std::atomic<int> currentPrefix{0};

// The rest belongs to whoever holds the flag.

// A relayed line was written without its line break.
bool libraryLineOpen = false;
// How long the holder waits for standard error to take a piece: for good
// when negative.
int writeWait = -1;
// The real standard error would take nothing within writeWait: the rest of
// this turn is left out.
bool outputStuck = false;

// Writes all of data on the real standard error, as writeWait allows.
void put(const char *data, std::size_t size)
{
    const int fd = realDescriptor.load();
    while (size > 0 && !outputStuck) {
        if (writeWait >= 0) {
            pollfd output{fd, POLLOUT, 0};
            const int ready = ::poll(&output, 1, writeWait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready != 1 || (output.revents & POLLOUT) == 0) {
                outputStuck = true;
                return;
            }
        }
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Nobody reads it any more (EPIPE), or it is gone: what was to
            // be written is lost, as it would have been.
            outputStuck = true;
            return;
        }
        data += written;
        size -= std::size_t(written);
    }
}

// Ends a relayed line left without its line break.
void endLibraryLine()
{
    if (libraryLineOpen) {
        put("\n", 1);
        libraryLineOpen = false;
    }
}

// Reads what the pipe holds and writes it on, each line begun by the
// prefix; false once the pipe has ended (nothing can write into it any
// more).
bool forward()
{
    const int fd = pipeDescriptor.load();
    if (fd < 0)
        return false;
    // Only the holder of the flag uses them; none is made on a thread's
    // stack where memory is short.
    static char in[4096];
    static char out[8192];
    for (;;) {
        const ssize_t got = ::read(fd, in, sizeof in);
        if (got == 0)
            return false;
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more for now (EAGAIN).
        if (got < 0)
            return true;
        const int which = currentPrefix.load();
        const char *prefix = prefixes[which];
        const std::size_t prefixLength = prefixLengths[which];
        std::size_t length = 0;
        for (ssize_t i = 0; i < got; ++i) {
            const char byte = in[i];
            if (!libraryLineOpen) {
                // Empty lines are left out, as the program leaves out its own.
                if (byte == '\n')
                    continue;
                if (length + prefixLength + 2 > sizeof out) {
                    put(out, length);
                    length = 0;
                }
                // A line of progress left open ends before the new line.
                if (takeDebugOutputLineOpen())
                    out[length++] = '\n';
                std::memcpy(out + length, prefix, prefixLength);
                length += prefixLength;
                libraryLineOpen = true;
            }
            if (length + 1 > sizeof out) {
                put(out, length);
                length = 0;
            }
            out[length++] = byte;
            if (byte == '\n')
                libraryLineOpen = false;
        }
        put(out, length);
    }
}

extern "C" void *relayLines(void *)
{
    const int fd = pipeDescriptor.load();
    for (;;) {
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        acquire(-1);
        writeWait = -1;
        outputStuck = false;
        const bool open = forward();
        release();
        if (!open)
            break;
    }
    return nullptr;
}

// At the process's exit: what the pipe holds, then the real standard error
// in descriptor 2 again. The relay's thread may be stuck on a standard
// error that takes nothing; the exit does not wait long for it.
void endRelay()
{
    if (!relayed.load())
        return;
    const bool locked = acquire(1000);
    // Nothing of this process writes into the pipe from here on.
    ::dup2(realDescriptor.load(), STDERR_FILENO);
    relayed.store(false);
    if (locked) {
        writeWait = 1000;
        outputStuck = false;
        forward();
        endLibraryLine();
        release();
    }
}

// In a child of fork: its descriptor 2 is the real standard error, and the
// relay is the parent's, not its own.
void relayNotInherited()
{
    if (!relayed.load())
        return;
    ::dup2(realDescriptor.load(), STDERR_FILENO);
    relayed.store(false);
    const int fd = pipeDescriptor.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    held.store(false);
}

// SIGTRAP: a breakpoint compiled in, as GLib's fatal errors end a process.
const int fatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
struct sigaction fatalBefore[sizeof fatalSignals / sizeof fatalSignals[0]];

extern "C" void onFatalSignal(int signal, siginfo_t *info, void *)
{
    flushStandardErrorRelay(100);
    for (std::size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i) {
        if (fatalSignals[i] == signal)
            ::sigaction(signal, &fatalBefore[i], nullptr);
    }
    // A signal sent (abort, kill) is sent again, to what was there before;
    // a fault happens again as the instruction runs again. A breakpoint
    // does not: the instruction after it would run on.
    if (!info || info->si_code <= 0 || signal == SIGTRAP)
        ::raise(signal);
}

// A descriptor above the standard three: where one of those was closed at
// the start, pipe() would hand it out again.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

} // namespace

bool relayStandardError()
{
    if (relayed.load())
        return true;
    setRelayedLinePrefix(debugOutputName() + ": ");
    // Without a standard error there is nothing to write into.
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0)
        return false;
    const int real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (real < 0)
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ::close(real);
        return false;
    }
    const int readEnd = aboveStandardStreams(ends[0]);
    const int writeEnd = aboveStandardStreams(ends[1]);
    const auto giveUp = [&] {
        for (const int fd : {real, readEnd, writeEnd})
            if (fd >= 0)
                ::close(fd);
        return false;
    };
    if (readEnd < 0 || writeEnd < 0 || ::fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0)
        return giveUp();
    realDescriptor.store(real);
    pipeDescriptor.store(readEnd);

    // The thread takes no signal: every handler runs on the program's own
    // threads. It allocates nothing (a thread's first allocation would
    // reserve a heap of its own), and a small stack will do.
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, 256 * 1024);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t thread;
    const int started = ::pthread_create(&thread, &attributes, &relayLines, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started != 0) {
        realDescriptor.store(STDERR_FILENO);
        pipeDescriptor.store(-1);
        return giveUp();
    }
    // From here on descriptor 2 is the pipe; the thread holds the only
    // reading end.
    if (::dup2(writeEnd, STDERR_FILENO) < 0) {
        // The thread goes once the pipe has ended.
        realDescriptor.store(STDERR_FILENO);
        ::close(writeEnd);
        ::close(real);
        return false;
    }
    ::close(writeEnd);
    relayed.store(true);
    std::atexit(&endRelay);
    ::pthread_atfork(nullptr, nullptr, &relayNotInherited);
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<std::intptr_t>(real)));
    for (std::size_t i = 0; i < sizeof fatalSignals / sizeof fatalSignals[0]; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        ::sigaction(fatalSignals[i], &action, &fatalBefore[i]);
    }
    return true;
}

bool standardErrorRelayed()
{
    return relayed.load();
}

int standardErrorDescriptor()
{
    return realDescriptor.load();
}

void setRelayedLinePrefix(const std::string &prefix)
{
    const int next = 1 - currentPrefix.load();
    const std::size_t length = std::min(prefix.size(), prefixCapacity);
    std::memcpy(prefixes[next], prefix.data(), length);
    prefixLengths[next] = length;
    currentPrefix.store(next);
}

void writeStandardError(const char *data, std::size_t size, OwnText kind)
{
    if (!acquire(-1))
        return;
    writeWait = -1;
    outputStuck = false;
    forward();
    endLibraryLine();
    if (kind == OwnText::OpenLine) {
        // Open before it is written: a line that ends the process meanwhile
        // (an interruption's, memory's) starts on a line of its own.
        setDebugOutputLineOpen(true);
    } else if (takeDebugOutputLineOpen()) {
        put("\n", 1);
    }
    if (data && size > 0)
        put(data, size);
    release();
}

void flushStandardErrorRelay(int waitMilliseconds)
{
    if (pipeDescriptor.load() < 0 || !acquire(waitMilliseconds))
        return;
    const int savedErrno = errno;
    writeWait = waitMilliseconds;
    outputStuck = false;
    forward();
    endLibraryLine();
    release();
    errno = savedErrno;
}
