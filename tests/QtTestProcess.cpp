// What a test process that uses Qt does at its start and its end, as a
// program's application object does it for the program. The cases of a test
// program run as processes of their own, most without an application object:
//
// - At the start, before main(), the system locale and the locale's text
//   codec are set up on the main thread. Qt 5 sets up each on first use under
//   a lock of its own, and each sets up the other: a thread that Qt starts
//   (which converts its name to the locale's encoding) and the main thread
//   asking for the system locale at the same moment take the two locks in
//   opposite order and wait for each other for ever.
// - At the end, after the last case, the process waits until Qt's global
//   thread pool has run what it was given. Work handed to the pool that
//   turns out to have nothing left to do (a band the caller coded itself)
//   may still be starting its thread when main() returns; the exit then
//   takes Qt's global objects from under that thread, which crashes.
//   (Without the locale set up first such a thread also hung the exit.)
#include "Patience.h"

#include <QLocale>
#include <QTextCodec>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

class QtTestProcess : public ::testing::Environment
{
public:
    QtTestProcess()
    {
        QTextCodec::codecForLocale();
        QLocale().name();
    }
    // Bounded: a case that left work in the pool that never ends has its
    // own fault, which fails the process by name instead of hiding behind
    // the case's time limit.
    void TearDown() override
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        if (pool && !pool->waitForDone(patient(7500)))
            ADD_FAILURE() << "Qt's global thread pool still runs work given to it by the cases";
    }
};

::testing::Environment *const qtTestProcess = ::testing::AddGlobalTestEnvironment(new QtTestProcess);

} // namespace
