// The render's own threads: a batch of indices handed out one at a time.
#include "engine/pipeline/RenderThreads.h"

#include "image/BusyInPool.h"

#include <algorithm>
#include <system_error>

namespace {

// The default starter. The std::thread constructor throws std::system_error when the system
// refuses a thread, and the RenderThreads constructor turns that into m_failure.
std::thread startThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

} // namespace

RenderThreads::RenderThreads(int count, const Starter &starter)
{
    const Starter start = starter ? starter : Starter(&startThread);
    count = std::max(1, count);
    // With the room reserved, push_back cannot fail once a thread has started; destroying a
    // std::thread that is still joinable ends the program.
    m_threads.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.push_back(start([this] { serve(); }));
        } catch (const std::system_error &e) {
            m_failure = QString::fromLocal8Bit(e.code().message().c_str());
            break;
        } catch (const std::bad_alloc &) {
            m_failure = QStringLiteral("out of memory");
            break;
        }
    }
}

RenderThreads::RenderThreads(WorkThreads &borrowed) : m_borrowed(&borrowed)
{
}

RenderThreads::~RenderThreads()
{
    wait();
    {
        // Set under the mutex, or a thread that has just tested its condition but is not yet
        // asleep would miss the notification, and join() would never return.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_workCame.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void RenderThreads::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workCame.wait(lock, [this] { return m_quit || m_next < m_total; });
        if (m_next >= m_total)
            return; // quit, with nothing left to run
        const int index = m_next++;
        // A reference is enough: this index is not yet counted in m_finished, so the batch is
        // unfinished and run() may not replace m_work.
        const std::function<void(int)> &work = m_work;
        lock.unlock();
        {
            // Its scope ends before the index is counted, so no thread still shows as busy for a
            // batch already reported finished.
            const BusyInPool busy;
            work(index);
        }
        lock.lock();
        if (++m_finished == m_total)
            m_batchDone.notify_all();
    }
}

void RenderThreads::run(int n, std::function<void(int)> work)
{
    if (m_borrowed) {
        m_batch = m_borrowed->start(n, work);
        // No batch object means the borrowed set did not take the work. The caller runs it here,
        // and the null m_batch makes finished() true.
        if (!m_batch) {
            for (int i = 0; i < n; ++i)
                work(i);
        }
        return;
    }
    // Without a thread the batch is the caller's: slow, but never a wait
    // for work that no one will do.
    if (m_threads.empty()) {
        for (int i = 0; i < n; ++i)
            work(i);
        return;
    }
    {
        // All the counters change in one locked step, so no thread can pair the new total with an
        // old m_next. For n of 0 or less the total is 0 and the batch counts as finished at once,
        // without a notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work = std::move(work);
        m_total = std::max(0, n);
        m_next = 0;
        m_finished = 0;
    }
    m_workCame.notify_all();
}

bool RenderThreads::finished() const
{
    if (m_borrowed)
        return !m_batch || m_batch->finished();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished >= m_total;
}

bool RenderThreads::waitFor(std::chrono::milliseconds timeout)
{
    if (m_borrowed)
        return !m_batch || m_batch->waitFor(timeout);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_batchDone.wait_for(lock, timeout, [this] { return m_finished >= m_total; });
}

void RenderThreads::wait()
{
    if (m_borrowed) {
        if (m_batch)
            m_batch->wait();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_batchDone.wait(lock, [this] { return m_finished >= m_total; });
}
