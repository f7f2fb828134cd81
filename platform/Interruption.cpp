// The interrupt flag, the deadline that backs it, and the end by the signal.
#include "platform/Interruption.h"

#include "platform/Debugger.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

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

// Written from the handlers: made before any signal comes.
char lateLine[512];
std::size_t lateLength = 0;
char againLine[512];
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

[[noreturn]] void endNow(const char *line, std::size_t length, int signal)
{
    const ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;
    endBySignal(signal);
}

extern "C" void onDeadline(int)
{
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

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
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
    handle(SIGALRM, &onDeadline);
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
    endBySignal(requestSignal.load());
}
