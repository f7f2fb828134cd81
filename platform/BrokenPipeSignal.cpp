// SIGPIPE caught and left without effect.
#include "platform/BrokenPipeSignal.h"

#include <csignal>

namespace {

extern "C" void onBrokenPipeSignal(int)
{
}

} // namespace

void ignoreBrokenPipeSignal()
{
    struct sigaction action = {};
    action.sa_handler = onBrokenPipeSignal;
    sigemptyset(&action.sa_mask);
    // Nothing else the writing thread waits in is cut short by it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}
