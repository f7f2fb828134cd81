// The threads a final render runs the tasks of its stages on: started once
// for the whole render, and every start checked. Qt's global pool gives no
// sign of a thread the system refuses it (too many processes for the user,
// no address space left for a stack): the work handed to that thread never
// begins, whoever waits for it waits for ever, and so does the pool at the
// program's end. Threads of the render's own either run or say why not.
// A render that can start none of its own may borrow those of a set that
// already runs (the program's work threads, which the window started).
#pragma once

#include "image/WorkThreads.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RenderThreads
{
public:
    // Starts one thread; throws std::system_error (as std::thread does)
    // when the system refuses it.
    using Starter = std::function<std::thread(std::function<void()>)>;

    // Starts up to count threads (at least one). Those that start run
    // until the object goes; when the system refuses one, no further one is
    // asked for, and failure() says why.
    explicit RenderThreads(int count, const Starter &starter = Starter());
    // Runs its batches on the threads borrowed runs (none are started
    // here), which must outlive this object.
    explicit RenderThreads(WorkThreads &borrowed);
    // Waits for the batch in hand, then ends and joins the threads.
    ~RenderThreads();
    RenderThreads(const RenderThreads &) = delete;
    RenderThreads &operator=(const RenderThreads &) = delete;

    // How many threads run (its own, or those of the borrowed set).
    int count() const { return m_borrowed ? m_borrowed->count() : int(m_threads.size()); }
    // The system's reason for the first thread it refused ("Resource
    // temporarily unavailable"); empty when every thread asked for started.
    const QString &failure() const { return m_failure; }

    // Hands out work(0) .. work(n - 1), each index to one thread, and
    // returns at once. The previous batch must have finished. While a
    // thread runs an index it counts as busy in Qt's global pool, so that
    // the pool lends idle cores to the render's row stripes just as it
    // would if the thread were its own. work must not throw. With no
    // thread running, the calling thread runs the batch before returning.
    void run(int n, std::function<void(int)> work);
    // Whether every index of the batch has been run (true with no batch).
    bool finished() const;
    // Waits until the batch has finished or timeout has passed; whether it
    // has finished.
    bool waitFor(std::chrono::milliseconds timeout);
    // Waits until the batch has finished.
    void wait();

private:
    void serve();

    mutable std::mutex m_mutex;
    std::condition_variable m_workCame;
    std::condition_variable m_batchDone;
    std::function<void(int)> m_work;
    int m_total = 0;    // indices of the batch
    int m_next = 0;     // the first index not handed out
    int m_finished = 0; // indices run to their end
    bool m_quit = false;
    std::vector<std::thread> m_threads;
    QString m_failure;
    WorkThreads *m_borrowed = nullptr;
    std::shared_ptr<WorkThreads::Batch> m_batch; // the batch in hand on the borrowed threads
};
