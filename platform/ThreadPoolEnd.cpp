// Ending the process past a global pool that cannot settle.
#include "platform/ThreadPoolEnd.h"

#include "platform/StandardErrorRelay.h"

#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> exitCodeIfStuck{1};

} // namespace

void setExitCodeIfPoolStuck(int code)
{
    exitCodeIfStuck.store(code);
}

void endProcessIfPoolStuck(std::chrono::milliseconds timeout)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool || pool->waitForDone(int(timeout.count())))
        return;
    // Comes first, as it may push buffered text into the relay's pipe, which the next call
    // empties.
    std::fflush(nullptr);
    flushStandardErrorRelay(1000);
    // Skips destructors and atexit handlers, so the relay's own flush at exit would not run.
    std::_Exit(exitCodeIfStuck.load());
}
