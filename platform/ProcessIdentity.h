// Which process is which over time: a process id together with the moment
// the process started, so that an id the system has handed to a newer
// process is not taken for the one that ended.
#pragma once

#include <QtGlobal>

struct ProcessIdentity
{
    qint64 pid = 0;
    // Start time in the system's clock ticks since boot; 0 where the system
    // does not tell it (the id alone is then compared).
    quint64 startTime = 0;

    // This process.
    static ProcessIdentity current();
    // The process with pid as it is now; pid 0 when there is none.
    static ProcessIdentity of(qint64 pid);

    // What became of the process: gone (its id names no process, a newer
    // one, or one that ended: a zombie waiting for its parent counts as
    // ended), stopped (by a signal or a debugger: it exists but the machine
    // holds it back), or running (on a processor, ready, or waiting for
    // something).
    enum class State { Gone, Stopped, Running };
    State state() const;
    // The process still runs: it is not gone (a stopped one still runs).
    bool isRunning() const;
    // How long the process's main thread has run on a processor, in
    // nanoseconds; -1 when it is not running (ended, or stopped by a
    // signal or a debugger) or the system does not tell. A thread that
    // waits for something that never comes gains none.
    qint64 mainThreadProcessorTime() const;

    // The user id this process runs as (its effective one).
    static qint64 currentUser();
    // The user id the process with pid runs as; -1 when there is no such
    // process or the system does not tell.
    static qint64 userOf(qint64 pid);
};
