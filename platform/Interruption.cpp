// The interrupt flag, and the deadline that backs it.
#include "platform/Interruption.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

// Written from the handlers: made before any signal comes.
const char lateLine[] = "Interrupted: the run did not stop within 5 seconds of the request and was ended there; "
                        "no file was left half written in a photo's place.\n";
const char againLine[] = "Interrupted again: the run was ended at once; no file was left half written in a "
                         "photo's place.\n";

void endNow(const char *line, std::size_t length)
{
    const ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;
    ::_exit(1);
}

extern "C" void onDeadline(int)
{
    endNow(lateLine, sizeof lateLine - 1);
}

extern "C" void onInterrupt(int)
{
    if (interrupted.exchange(true))
        endNow(againLine, sizeof againLine - 1);
    ::alarm(interruptDeadlineSeconds);
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void installInterruptHandlers()
{
    handle(SIGALRM, &onDeadline);
    handle(SIGINT, &onInterrupt);
    handle(SIGTERM, &onInterrupt);
}

bool interruptRequested()
{
    return interrupted.load();
}
