// Millisecond clocks of the window's timing: a monotonic source that tests
// can replace, and a restartable reading of it.
#pragma once

#include <QElapsedTimer>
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

// Time since the last restart on a clock. A stopwatch never restarted reads
// 0 elapsed milliseconds.
class Stopwatch
{
public:
    explicit Stopwatch(const MonotonicClock *clock = &MonotonicClock::steady()) : m_clock(clock) {}

    void setClock(const MonotonicClock *clock) { m_clock = clock; }
    void restart() { startAt(m_clock->milliseconds()); }
    // As if restarted at the given reading of the clock (which may lie
    // before its origin).
    void startAt(qint64 milliseconds)
    {
        m_start = milliseconds;
        m_started = true;
    }
    bool isStarted() const { return m_started; }
    qint64 elapsed() const { return m_started ? m_clock->milliseconds() - m_start : 0; }
    qint64 now() const { return m_clock->milliseconds(); }

private:
    const MonotonicClock *m_clock;
    qint64 m_start = 0;
    bool m_started = false;
};
