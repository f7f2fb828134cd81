// The interrupt flag, the deadline that backs it, and the end by the signal.
#include "platform/Interruption.h"

#include "platform/Debugger.h"
#include "platform/StandardErrorRelay.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The first request: claimed by the handler that takes it (Recording), then
// its fields are written and it is published (Recorded). A signal handled
// on another thread while the first is still being recorded came in the
// same instant.
enum RequestState { NoRequest, Recording, Recorded };
std::atomic<int> requestState{NoRequest};
std::atomic<int> requestSignal{0};
std::atomic<int> requestCode{0};
std::atomic<long long> requestAt{0};

// Written from the handlers: made before any signal comes. Shorter than
// PIPE_BUF, with the line break that may come before them.
constexpr std::size_t lineCapacity = 512;
static_assert(lineCapacity + 1 <= PIPE_BUF, "a pipe takes a line whole or not at all");
char lateLine[lineCapacity];
std::size_t lateLength = 0;
char againLine[lineCapacity];
std::size_t againLength = 0;

void keepLine(const std::string &line, char *buffer, std::size_t size, std::size_t &length)
{
    length = line.size() < size ? line.size() : size - 1;
    std::memcpy(buffer, line.data(), length);
    if (length > 0)
        buffer[length - 1] = '\n';
}

long long nowNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Ends the process by signal, whatever handler it had: the default action
// of SIGINT and SIGTERM ends the process without a core. What called this
// may hold the signal blocked (its own handler): it is let through.
[[noreturn]] void endBySignal(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Not reached; the status a shell gives a process ended by the signal.
    ::_exit(128 + signal);
}

// The signal the run is being ended by, once its end has begun: a
// deadline met from then on ends it without a line.
std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");

// How long the line of the end may wait for standard error to take it, and
// how long the end may take in all before the deadline's signal cuts it
// short.
constexpr int lineWaitMilliseconds = 100;
constexpr long endingMicroseconds = 300000;
// How long the end waits for the lines the libraries wrote before it.
constexpr int relayWaitMilliseconds = 50;

// Ends the run with its line, which nothing may keep from ending: a
// standard error that nobody reads (a full pipe) or that is held (a
// terminal stopped by Ctrl+S) would block the write for good. The line is
// written only when standard error takes it within a moment; it is shorter
// than PIPE_BUF, so that a pipe takes it whole or not at all. A write that
// blocks all the same (another thread filled the pipe in between) is cut
// short by the deadline's signal, which then ends the process. A line of
// progress left open is ended first.
[[noreturn]] void endNow(const char *line, std::size_t length, int signal)
{
    endingSignal.store(signal);
    itimerval cutShort{};
    cutShort.it_value.tv_usec = endingMicroseconds;
    ::setitimer(ITIMER_REAL, &cutShort, nullptr);
    // What the libraries wrote before comes first, as far as it goes at once.
    flushStandardErrorRelay(relayWaitMilliseconds);
    char text[lineCapacity + 1];
    std::size_t size = 0;
    if (takeDebugOutputLineOpen())
        text[size++] = '\n';
    std::memcpy(text + size, line, length);
    size += length;
    const int standardError = standardErrorDescriptor();
    pollfd output{standardError, POLLOUT, 0};
    if (::poll(&output, 1, lineWaitMilliseconds) == 1 && (output.revents & POLLOUT) != 0) {
        const ssize_t written = ::write(standardError, text, size);
        (void)written;
    }
    endBySignal(signal);
}

extern "C" void onDeadline(int)
{
    if (const int signal = endingSignal.load())
        endBySignal(signal);
    endNow(lateLine, lateLength, requestSignal.load());
}

// Both from the terminal: each is a key press of its own.
bool fromTerminal(int code)
{
    return code == SI_KERNEL;
}

extern "C" void onInterrupt(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const long long at = nowNanoseconds();
    const int code = info ? info->si_code : SI_USER;
    int state = NoRequest;
    if (requestState.compare_exchange_strong(state, Recording)) {
        requestSignal.store(signal);
        requestCode.store(code);
        requestAt.store(at);
        requestState.store(Recorded);
        ::alarm(interruptDeadlineSeconds);
        errno = savedErrno;
        return;
    }
    const bool sameInstant =
        state == Recording ||
        (signal == requestSignal.load() && at - requestAt.load() < sameRequestMilliseconds * 1000000LL &&
         !(fromTerminal(code) && fromTerminal(requestCode.load())));
    if (sameInstant) {
        errno = savedErrno;
        return;
    }
    endNow(againLine, againLength, signal);
}

// The deadline's handler may meet its own signal again while it writes
// (the end cut short): it is let in.
void handleDeadline(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NODEFER;
    sigaction(SIGALRM, &action, nullptr);
}

void handleWithInfo(int signal, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(signal, &action, nullptr);
}

} // namespace

void installInterruptHandlers()
{
    keepLine(debugOutputLines("Interrupted: the run did not stop within 5 seconds of the request and was ended "
                              "there; no file was left half written in a photo's place."),
             lateLine, sizeof lateLine, lateLength);
    keepLine(debugOutputLines("Interrupted again: the run was ended at once; no file was left half written in a "
                              "photo's place."),
             againLine, sizeof againLine, againLength);
    handleDeadline(&onDeadline);
    handleWithInfo(SIGINT, &onInterrupt);
    handleWithInfo(SIGTERM, &onInterrupt);
}

bool interruptRequested()
{
    return requestState.load() != NoRequest;
}

int interruptSignal()
{
    return requestState.load() == Recorded ? requestSignal.load() : 0;
}

void endByInterruptSignal()
{
    if (requestState.load() == NoRequest)
        return;
    // A request still being recorded on another thread is as good as made.
    while (requestState.load() != Recorded) {
    }
    std::fflush(stdout);
    std::fflush(stderr);
    flushStandardErrorRelay(1000);
    endBySignal(requestSignal.load());
}
