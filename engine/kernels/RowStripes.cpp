// Row stripes taken from a shared counter by the calling thread and by
// helpers started on idle threads of the global pool. QtConcurrent's
// blocking calls wait for a runnable queued behind the very tasks that wait,
// so they cannot be used from inside a pool thread whose pool is full: a
// helper here is only ever started on a thread that is free at that moment,
// and the caller waits for nothing but helpers already running.
#include "engine/kernels/RowStripes.h"

#include "image/ProgressUpdateSink.h"
#include "platform/MemoryRoom.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace {

class StripeJob
{
public:
    StripeJob(std::size_t n, const std::function<void(int)> &w) : count(n), work(w) {}

    // Runs stripes until none is left; true when it ran one.
    bool runNext()
    {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count)
            return false;
        if (!failed.load(std::memory_order_relaxed)) {
            try {
                work(int(i));
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
        done.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // A helper that has begun on its thread joins in, unless the caller
    // has already stopped waiting for helpers: then it must touch nothing
    // of the caller's (work among it).
    bool helperStarted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return false;
        ++helpers;
        return true;
    }

    void helperFinished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--helpers == 0)
            allHelpersDone.notify_all();
    }

    // Waits for the helpers that have begun; any that begins later finds
    // the job closed.
    void closeAndWaitForHelpers()
    {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        allHelpersDone.wait(lock, [this] { return helpers == 0; });
    }

    bool hasUnclaimed() const { return next.load(std::memory_order_relaxed) < count; }

    const std::size_t count;
    const std::function<void(int)> &work;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable allHelpersDone;
    int helpers = 0;     // helpers running, under mutex
    bool closed = false; // under mutex
    std::exception_ptr failure;
};

class StripeHelper : public QRunnable
{
public:
    explicit StripeHelper(std::shared_ptr<StripeJob> j) : job(std::move(j)) {}
    void run() override
    {
        if (!job->helperStarted())
            return;
        while (job->runNext()) {
        }
        job->helperFinished();
    }

private:
    std::shared_ptr<StripeJob> job;
};

} // namespace

void runRowStripes(const Rect &area, int rows, const std::function<void(const Rect &)> &work,
                   ProgressUpdateSink *progress)
{
    if (area.isEmpty())
        return;
    rows = std::max(1, rows);
    std::vector<Rect> stripes;
    for (int top = area.top; top < area.bottom;) {
        const int bottom = top + std::min(rows, area.bottom - top);
        stripes.emplace_back(area.left, top, area.right, bottom);
        top = bottom;
    }
    runChunks(
        int(stripes.size()), [&](int i) { work(stripes[std::size_t(i)]); }, progress);
}

void runChunks(int count, const std::function<void(int)> &work, ProgressUpdateSink *progress)
{
    if (count <= 0)
        return;
    const auto job = std::make_shared<StripeJob>(std::size_t(count), work);
    const double total = double(count);
    // Qt has no global pool once an application object has been destroyed
    // (until another is made): the caller then works through every chunk
    // alone.
    QThreadPool *pool = QThreadPool::globalInstance();
    for (;;) {
        // Before each chunk of its own, the caller offers the rest to a
        // thread that has become free. Where the address space has no room
        // left for one more thread, none is asked for: Qt's pool does not
        // survive an allocation that fails as it starts one.
        if (pool && job->hasUnclaimed() && job->count > 1 && addressSpaceHasRoom(threadStartRoom())) {
            // A runnable the pool refuses stays the caller's. One it takes
            // counts only once it begins: Qt's pool says nothing of a
            // thread the system refused it, and a helper handed to that
            // thread never begins (the caller then does the stripes).
            StripeHelper *helper = new StripeHelper(job);
            if (!pool->tryStart(helper))
                delete helper;
        }
        if (!job->runNext())
            break;
        if (progress)
            progress->update(double(job->done.load(std::memory_order_relaxed)) / total);
    }
    job->closeAndWaitForHelpers();
    if (job->failure)
        std::rethrow_exception(job->failure);
    if (progress)
        progress->update(1.0);
}
