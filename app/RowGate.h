// The rows of an image that one thread is still rendering while another
// writes them to a file: the writer waits for the rows it needs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class RowGate
{
public:
    // The first `rows` rows are final (a smaller count than before changes
    // nothing). Any thread.
    void release(int rows);
    // The image will not be finished: every waiting and later wait answers
    // false. Any thread.
    void fail();
    // Blocks until the first `rows` rows are final (true) or the image has
    // failed (false).
    bool waitFor(int rows) const;
    // How many times a wait went to sleep for rows still missing (again
    // after each wake-up that brought too few): a writer that outruns the
    // render shows here. Any thread.
    int blockedWaits() const { return m_blockedWaits.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_ready{0};
    std::atomic<bool> m_failed{false};
    mutable std::atomic<int> m_blockedWaits{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
};
