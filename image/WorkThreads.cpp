// The program's own background threads: a queue of batches, each index
// handed to one thread, and waits only for what a running thread has begun.
#include "image/WorkThreads.h"

#include "image/BusyInPool.h"

#include <QThread>

#include <algorithm>
#include <new>
#include <system_error>

namespace {

std::thread startThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

} // namespace

// A negative count becomes 0, so m_next < m_total is false from the start and take() hands out
// nothing.
WorkThreads::Batch::Batch(int n, std::function<void(int)> work, std::function<void()> finished)
    : m_work(std::move(work)), m_finished(std::move(finished)), m_total(std::max(0, n))
{
}

// Moving m_next to m_total makes every later take() fail, while indices already claimed still
// count in m_underWay. With 10 indices, 4 claimed and 1 of those running, m_next jumps from 4 to
// 10 and the runIndex() of the running one ends the batch. With none running, the batch ends here
// and its callback runs on the cancelling thread.
void WorkThreads::Batch::cancel()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_next = m_total;
    endIfDone(lock);
}

bool WorkThreads::Batch::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

bool WorkThreads::Batch::finished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

bool WorkThreads::Batch::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [this] { return m_done; });
}

void WorkThreads::Batch::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(lock, [this] { return m_done; });
}

// Claiming the index and counting it as under way happen under one lock. Otherwise endIfDone()
// could see the last index handed out but not yet counted, and end the batch before that index had
// run.
bool WorkThreads::Batch::take(int &index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_next >= m_total)
        return false;
    index = m_next++;
    ++m_underWay;
    return true;
}

bool WorkThreads::Batch::hasLeft() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next < m_total;
}

void WorkThreads::Batch::runIndex(int index)
{
    // The exception is held back so that it neither ends the worker thread nor skips the decrement
    // of m_underWay, without which the batch would never end. Only the first one is kept, for
    // run() to rethrow.
    std::exception_ptr thrown;
    try {
        m_work(index);
    } catch (...) {
        thrown = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (thrown && !m_exception)
        m_exception = thrown;
    --m_underWay;
    endIfDone(lock);
}

// Expects the batch's mutex held and returns with it held, but releases it in between for the
// callback. Callers must therefore not rely on state they read before the call.
void WorkThreads::Batch::endIfDone(std::unique_lock<std::mutex> &lock)
{
    if (m_ending || m_next < m_total || m_underWay > 0)
        return;
    // Claims the ending before the lock is released. A cancel() arriving during the callback again
    // finds nothing left and nothing under way, and this flag alone stops it from ending the batch
    // a second time.
    m_ending = true;
    std::function<void()> finished = std::move(m_finished);
    m_finished = nullptr;
    lock.unlock();
    // Called without the mutex, so the callback may itself ask cancelled() or finished(). The
    // latter still says false, and a wait() on this batch from inside the callback would never
    // return.
    if (finished) {
        try {
            finished();
        } catch (...) {
            // The batch ends all the same; its waiters must not wait for ever.
        }
        // What it holds goes before anyone is told the batch has ended.
        finished = nullptr;
    }
    lock.lock();
    m_done = true;
    m_ended.notify_all();
}

WorkThreads::WorkThreads(int wanted, const Starter &starter)
    : m_wanted(std::max(1, wanted)), m_starter(starter ? starter : Starter(&startThread))
{
    // Room for every thread up front: a thread that has started is never
    // lost to a vector that cannot grow.
    m_threads.reserve(std::size_t(m_wanted));
}

// The queue is emptied and m_quit set in one locked step, so a worker finds either work or the
// order to leave. The batches are cancelled after m_mutex is released because cancel() can run
// their callbacks on this thread. The joins come last and wait for indices still running.
WorkThreads::~WorkThreads()
{
    std::deque<std::shared_ptr<Batch>> withdrawn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        withdrawn.swap(m_queue);
        m_quit = true;
    }
    for (const std::shared_ptr<Batch> &batch : withdrawn)
        batch->cancel();
    m_workCame.notify_all();
    std::lock_guard<std::mutex> lock(m_growMutex);
    for (std::thread &thread : m_threads)
        thread.join();
}

WorkThreads &WorkThreads::shared()
{
    static WorkThreads *const set = new WorkThreads(QThread::idealThreadCount());
    return *set;
}

// m_growMutex is held for the whole loop, so two callers cannot both start the same missing
// thread. A refusal stops the loop but keeps what runs: with 8 wanted and the sixth refused, the
// result is 5, and the next start() or shared run() tries again.
int WorkThreads::grow()
{
    std::lock_guard<std::mutex> lock(m_growMutex);
    while (int(m_threads.size()) < m_wanted) {
        QString failure;
        try {
            m_threads.push_back(m_starter([this] { serve(); }));
        } catch (const std::system_error &e) {
            failure = QString::fromLocal8Bit(e.code().message().c_str());
        } catch (const std::bad_alloc &) {
            failure = QStringLiteral("out of memory");
        }
        if (!failure.isEmpty()) {
            std::lock_guard<std::mutex> failureLock(m_failureMutex);
            m_failure = failure;
            break;
        }
        // Published only once the thread is stored in m_threads; count() can then be read without
        // m_growMutex.
        m_count.store(int(m_threads.size()));
    }
    return count();
}

QString WorkThreads::failure() const
{
    std::lock_guard<std::mutex> lock(m_failureMutex);
    return m_failure;
}

void WorkThreads::serve()
{
    for (;;) {
        std::shared_ptr<Batch> batch;
        int index = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The queue is tried before m_quit is looked at, and again after each wake-up, so a
            // spurious wake-up or a batch emptied by other threads just leads back to waiting.
            while (!takeQueued(batch, index)) {
                if (m_quit)
                    return;
                m_workCame.wait(lock);
            }
        }
        const BusyInPool busy;
        // Runs with m_mutex released, so other workers can take indices meanwhile. The batch
        // pointer belongs to this round of the loop and is dropped before the thread waits again.
        batch->runIndex(index);
    }
}

// Batches are served in order, and one leaves the queue with its last index, not when it ends: of
// 3 indices, 0 and 1 leave it in front and 2 removes it. The workers' shared pointers keep it
// alive from then on. Since run() also takes indices directly, the front batch can turn out to be
// used up already.
bool WorkThreads::takeQueued(std::shared_ptr<Batch> &batch, int &index)
{
    while (!m_queue.empty()) {
        const std::shared_ptr<Batch> front = m_queue.front();
        if (front->take(index)) {
            if (!front->hasLeft())
                m_queue.pop_front();
            batch = front;
            return true;
        }
        // Taken to its end, or withdrawn.
        m_queue.pop_front();
    }
    return false;
}

std::shared_ptr<WorkThreads::Batch> WorkThreads::queue(int n, std::function<void(int)> work,
                                                       std::function<void()> finished)
{
    const auto batch = std::make_shared<Batch>(n, std::move(work), std::move(finished));
    // An empty batch is never queued, as no index would return to end it; it is ended here
    // instead.
    if (n <= 0) {
        std::unique_lock<std::mutex> lock(batch->m_mutex);
        batch->endIfDone(lock);
        return batch;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(batch);
    }
    m_workCame.notify_all();
    return batch;
}

std::shared_ptr<WorkThreads::Batch> WorkThreads::start(int n, std::function<void(int)> work,
                                                       std::function<void()> finished)
{
    // Nothing to do needs no thread.
    if (n > 0 && count() < m_wanted)
        grow();
    if (n > 0 && count() == 0)
        return nullptr;
    return queue(n, std::move(work), std::move(finished));
}

void WorkThreads::run(int n, const std::function<void(int)> &work)
{
    if (n <= 0)
        return;
    if (n > 1 && count() < m_wanted)
        grow();
    // One index, or no thread to share them with: the caller's alone.
    const bool share = n > 1 && count() > 0;
    // The lambda refers to the caller's work without copying it. That holds because run() returns
    // only after the batch has ended, when no index can call it any more.
    const std::shared_ptr<Batch> batch =
        share ? queue(n, [&work](int i) { work(i); }, {}) : std::make_shared<Batch>(n, work, nullptr);
    int index = 0;
    // The caller claims indices alongside the workers until none is left. It therefore makes
    // progress even when every worker is busy, including when run() is itself called from a
    // worker.
    while (batch->take(index))
        batch->runIndex(index);
    batch->wait();
    std::exception_ptr thrown;
    {
        std::lock_guard<std::mutex> lock(batch->m_mutex);
        thrown = batch->m_exception;
    }
    if (thrown)
        std::rethrow_exception(thrown);
}
