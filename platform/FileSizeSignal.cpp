// Signals of writes that fail (past the file-size limit, into a connection
// whose other end is gone) caught and left without effect.
#include "platform/FileSizeSignal.h"

#include <csignal>

namespace {

extern "C" void onWriteSignal(int)
{
}

// Caught by a handler that does nothing rather than ignored, so that
// programs started from this one get the system's default again.
void catchWithoutEffect(int signal)
{
    struct sigaction action = {};
    action.sa_handler = onWriteSignal;
    sigemptyset(&action.sa_mask);
    // Nothing else the writing thread waits in is cut short by it.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void ignoreFileSizeSignal()
{
    catchWithoutEffect(SIGXFSZ);
}

void ignoreBrokenPipeSignal()
{
    catchWithoutEffect(SIGPIPE);
}
