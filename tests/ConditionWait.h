// Waiting for another thread or process to reach a state, for tests that
// must not count on how long that takes on a loaded machine.
#pragma once

#include "Patience.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Looks every few milliseconds until the condition holds; false once the
// bound (a quiet machine's, times the patience of the run), far above any
// machine's delay, has passed.
inline bool waitFor(const std::function<bool()> &condition, int milliseconds = 30000)
{
    milliseconds = patient(milliseconds);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QThread::msleep(5);
    }
    return true;
}
