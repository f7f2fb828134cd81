// The program's steady clock.
#include "platform/MonotonicClock.h"

#include <QElapsedTimer>

namespace {

class SteadyClock : public MonotonicClock
{
public:
    SteadyClock() { m_timer.start(); }
    qint64 milliseconds() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

} // namespace

const MonotonicClock &MonotonicClock::steady()
{
    static const SteadyClock clock;
    return clock;
}
