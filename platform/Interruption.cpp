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

// The first request, in one word that a handler claims in one step: its
// signal, whether it came from the terminal, and when it came (microseconds
// of the monotonic clock); 0 while none came. A second signal, on whatever
// thread it is handled, finds the first whole, so that what it is taken
// for (the same request again, or a second one) depends only on the
// signals and the order they came in, never on how the machine schedules
// the threads that handle them. The settled bit: the run's end no longer
// changes for a request (endByInterruptSignal has looked).
std::atomic<unsigned long long> request{0};
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "written in signal handlers");
constexpr unsigned long long signalBits = 0x7f;
constexpr unsigned long long terminalBit = 0x80;
constexpr unsigned long long settledBit = 0x100;
constexpr int timeShift = 9;
static_assert(NSIG <= int(signalBits), "a signal's number fits its bits");

int signalOf(unsigned long long word)
{
    return int(word & signalBits);
}

// Whether the last line the program wrote before its end looked at the
// request, and what it found: whether a request still to be told remains.
enum LastLineLook { NotLooked, LookedWithoutRequest, LookedWithRequest };
std::atomic<int> lastLineLook{NotLooked};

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

unsigned long long nowMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000ULL +
           static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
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
    endNow(lateLine, lateLength, signalOf(request.load()));
}

// Both from the terminal: each is a key press of its own.
bool fromTerminal(int code)
{
    return code == SI_KERNEL;
}

extern "C" void onInterrupt(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const unsigned long long at = nowMicroseconds();
    const bool terminal = fromTerminal(info ? info->si_code : SI_USER);
    const unsigned long long mine =
        static_cast<unsigned long long>(signal) | (terminal ? terminalBit : 0) | (at << timeShift);
    unsigned long long first = request.load();
    while (signalOf(first) == 0) {
        if (request.compare_exchange_weak(first, mine | (first & settledBit))) {
            ::alarm(interruptDeadlineSeconds);
            errno = savedErrno;
            return;
        }
    }
    // Either may have taken its time first on its own thread: the distance
    // counts whichever way round.
    const unsigned long long firstAt = first >> timeShift;
    const unsigned long long apart = at > firstAt ? at - firstAt : firstAt - at;
    const bool sameInstant = signal == signalOf(first) && apart < sameRequestMilliseconds * 1000ULL &&
                             !(terminal && (first & terminalBit) != 0);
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
    return signalOf(request.load()) != 0;
}

int interruptSignal()
{
    return signalOf(request.load());
}

bool interruptRequestedBeforeLastLine()
{
    const bool requested = interruptRequested();
    int expected = NotLooked;
    if (!lastLineLook.compare_exchange_strong(expected, requested ? LookedWithRequest : LookedWithoutRequest) &&
        requested)
        lastLineLook.store(LookedWithRequest);
    return requested;
}

void endByInterruptSignal()
{
    // The moment the run's end is settled: a request that comes after it
    // finds the run ending by itself, as the lines written say (the
    // deadline still ends one that keeps it waiting).
    const unsigned long long settled = request.fetch_or(settledBit);
    const int signal = signalOf(settled);
    if (signal == 0 || (settled & settledBit) != 0)
        return;
    // The last line was written as if no request had come: it came right
    // after, and is told on a line of its own.
    if (lastLineLook.load() == LookedWithoutRequest)
        debugOutput("Cancelled after the run had ended: the line above stands.");
    std::fflush(stdout);
    std::fflush(stderr);
    flushStandardErrorRelay(1000);
    endBySignal(signal);
}
