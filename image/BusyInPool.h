// The running thread's place among Qt's global pool's busy threads, for as
// long as an object of this lives: the row stripes of a kernel are offered
// to the pool's idle threads, and a thread of the program's own at work is
// not idle. The pool has none once an application object has been
// destroyed (until another is made).
#pragma once

#include <QThreadPool>

class BusyInPool
{
public:
    BusyInPool() : m_pool(QThreadPool::globalInstance())
    {
        if (m_pool)
            m_pool->reserveThread();
    }
    ~BusyInPool()
    {
        if (m_pool)
            m_pool->releaseThread();
    }
    BusyInPool(const BusyInPool &) = delete;
    BusyInPool &operator=(const BusyInPool &) = delete;

private:
    QThreadPool *m_pool;
};
