// A clock that stands still until the test moves it.
#pragma once

#include "platform/MonotonicClock.h"

class ManualClock : public MonotonicClock
{
public:
    explicit ManualClock(qint64 start = 0) : now(start) {}
    qint64 milliseconds() const override { return now; }
    qint64 now;
};
