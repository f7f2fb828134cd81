// Rows handed from the render to the writer.
#include "app/RowGate.h"

void RowGate::release(int rows)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (rows <= m_ready.load(std::memory_order_relaxed))
            return;
        m_ready.store(rows, std::memory_order_release);
    }
    m_changed.notify_all();
}

void RowGate::fail()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
}

bool RowGate::waitFor(int rows) const
{
    // The rows are usually there already: no lock then.
    if (m_ready.load(std::memory_order_acquire) >= rows)
        return true;
    if (m_failed.load(std::memory_order_acquire))
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto arrived = [&] {
        return m_ready.load(std::memory_order_acquire) >= rows || m_failed.load(std::memory_order_acquire);
    };
    while (!arrived()) {
        // Counted under the lock: whoever sees the count and then releases
        // rows cannot do so before this sleep has begun.
        m_blockedWaits.fetch_add(1, std::memory_order_acq_rel);
        m_changed.wait(lock);
    }
    return m_ready.load(std::memory_order_acquire) >= rows;
}
