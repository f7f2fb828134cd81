// Threads of the program's own for the work it hands to the background: the
// preview's passes, the image pyramid's levels, tile-parallel scaling. Qt's
// global pool gives no sign of a thread the system refuses it (too many
// processes for the user, no address space left for a stack): the work
// handed to that thread never begins, and whoever waits for it waits for
// ever. Here every start is checked, and a thread, once it runs, is kept:
// a limit lowered later, or another process of the user taking what is
// left, takes none of them away. Work is only ever waited for once a running
// thread has begun it; work not begun yet can be withdrawn at once.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkThreads
{
public:
    // Starts one thread; throws std::system_error (as std::thread does)
    // when the system refuses it.
    using Starter = std::function<std::thread(std::function<void()>)>;
    class Batch;

    // A set of up to wanted threads (at least one); none runs before the
    // first grow(), start() or run().
    explicit WorkThreads(int wanted, const Starter &starter = Starter());
    // Withdraws the work not begun yet, waits for the work under way, then
    // ends and joins the threads.
    ~WorkThreads();
    WorkThreads(const WorkThreads &) = delete;
    WorkThreads &operator=(const WorkThreads &) = delete;

    // The program's own set, one thread per core: made on first use and
    // never destroyed (its threads wait, idle, until the process ends).
    static WorkThreads &shared();

    // Starts threads until wanted run or the system refuses one; how many
    // run. start() and run() call it while threads are missing.
    int grow();
    // How many threads run.
    int count() const { return m_count.load(); }
    int wanted() const { return m_wanted; }
    // The system's reason for the last thread it refused ("Resource
    // temporarily unavailable"); empty while it has refused none.
    QString failure() const;

    // Hands work(0) .. work(n - 1) to the threads, each index to one of
    // them, and returns at once. finished (may be empty) is called once,
    // when every index has returned or has been withdrawn (Batch::cancel),
    // on the thread that ends the batch, before the batch counts as
    // finished (with n of 0 at once, on the calling thread). Null, with
    // nothing run, when n is above 0 and no thread runs (failure() says
    // why). work should not throw: an exception ends its index only.
    std::shared_ptr<Batch> start(int n, std::function<void(int)> work, std::function<void()> finished = {});

    // Runs work(0) .. work(n - 1) on the calling thread and on the threads of
    // the set that are free, and returns once every index has returned. The
    // caller waits only for indices a running thread has begun; with no
    // thread it runs them all itself. The first exception of an index is
    // thrown here once every index has ended (the others still run).
    void run(int n, const std::function<void(int)> &work);

private:
    void serve();
    // Takes the next index of the queue's first batch that has one; under
    // m_mutex.
    bool takeQueued(std::shared_ptr<Batch> &batch, int &index);
    std::shared_ptr<Batch> queue(int n, std::function<void(int)> work, std::function<void()> finished);

    const int m_wanted;
    const Starter m_starter;
    std::mutex m_growMutex; // held while threads are started
    std::vector<std::thread> m_threads; // under m_growMutex
    std::atomic<int> m_count{0};
    mutable std::mutex m_failureMutex;
    QString m_failure;

    std::mutex m_mutex; // the queue and m_quit
    std::condition_variable m_workCame;
    std::deque<std::shared_ptr<Batch>> m_queue;
    bool m_quit = false;
};

// One hand-out of work: its indices, which of them have begun and ended.
class WorkThreads::Batch
{
public:
    Batch(int n, std::function<void(int)> work, std::function<void()> finished);

    // Withdraws the indices no thread has begun; returns at once. The batch
    // ends as soon as those under way have returned (at once when none is).
    void cancel();
    bool cancelled() const;
    // Whether every index has returned or been withdrawn, and finished()
    // has been called.
    bool finished() const;
    // Waits until the batch has finished or timeout has passed; whether it
    // has finished.
    bool waitFor(std::chrono::milliseconds timeout);
    // Waits until the batch has finished.
    void wait();

private:
    friend class WorkThreads;

    // Claims the next index; false when none is left.
    bool take(int &index);
    // Whether indices are left to take.
    bool hasLeft() const;
    // Runs one claimed index and counts it as returned.
    void runIndex(int index);
    // Ends the batch when nothing is left or under way; from the thread
    // that made it so.
    void endIfDone(std::unique_lock<std::mutex> &lock);

    const std::function<void(int)> m_work;
    std::function<void()> m_finished;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_total;
    int m_next = 0;        // the first index not handed out
    int m_underWay = 0;    // indices begun and not yet returned
    bool m_cancelled = false;
    bool m_ending = false; // finished() is being called
    bool m_done = false;
    std::exception_ptr m_exception; // the first an index threw
};
