// A millisecond stopwatch on a monotonic clock: it times the preview's
// passes and the filter window's redraw steps.
#pragma once

#include "platform/MonotonicClock.h"

// Sums the time between start and stop; restart and startAt begin a new
// measure from 0. A stopwatch never started reads 0. The clock is not owned
// and outlives the stopwatch.
class Stopwatch
{
public:
    explicit Stopwatch(const MonotonicClock *clock = &MonotonicClock::steady()) : m_clock(clock) {}

    void setClock(const MonotonicClock *clock) { m_clock = clock; }

    // Starts a stopped watch, adding to its total; restarts a running one
    // from 0.
    void start()
    {
        if (m_running)
            m_total = 0;
        m_start = now();
        m_running = m_started = true;
    }
    // Total to 0; a running watch goes on from now.
    void reset()
    {
        m_total = 0;
        if (m_running)
            m_start = now();
    }
    // Adds the time since the start to the total.
    void stop()
    {
        if (m_running)
            m_total += now() - m_start;
        m_running = false;
    }
    // Runs from 0, as if started now or at the given reading of the clock
    // (which may lie before its origin).
    void restart() { startAt(now()); }
    void startAt(qint64 milliseconds)
    {
        m_total = 0;
        m_start = milliseconds;
        m_running = m_started = true;
    }

    bool isRunning() const { return m_running; }
    bool isStarted() const { return m_started; }
    // The total, with the running interval counted in.
    qint64 elapsed() const { return m_total + (m_running ? now() - m_start : 0); }
    qint64 now() const { return m_clock->milliseconds(); }

private:
    const MonotonicClock *m_clock;
    bool m_running = false;
    bool m_started = false;
    qint64 m_start = 0;
    qint64 m_total = 0;
};
