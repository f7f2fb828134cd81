// SIGXFSZ caught and left without effect.
#include "platform/FileSizeSignal.h"

#include <csignal>

namespace {

extern "C" void onFileSizeSignal(int)
{
}

} // namespace

void ignoreFileSizeSignal()
{
    struct sigaction action = {};
    action.sa_handler = onFileSizeSignal;
    sigemptyset(&action.sa_mask);
    // Nothing else the writing thread waits in is cut short by it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}
