// Millisecond clocks for timing rules (redraw steps, gestures, passes): a
// monotonic source that tests can replace.
#pragma once

#include <QtGlobal>

// Milliseconds since some fixed origin; never goes back.
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    virtual qint64 milliseconds() const = 0;

    // The process-wide steady clock (QElapsedTimer), started on first use.
    static const MonotonicClock &steady();
};
