// Room for open files: the process's limit of open descriptors, how many
// it holds, and whether a run has the room it needs.
#pragma once

#include <QString>

// The soft limit of open descriptors (ulimit -n) and the descriptors open
// now.
struct OpenFileRoom
{
    // -1 when there is no limit.
    long long limit = -1;
    long long open = 0;
};

// The room of this process as it is now. A process that cannot even look
// (no descriptor left to list its own) counts as full.
OpenFileRoom openFileRoom();

// The descriptors a run of the program may need beyond those open at its
// start. Qt gives every thread it starts a descriptor of its own (the wake-up
// of its event loop) and ends the process when it cannot have one; a render
// starts up to twice as many threads as the machine has cores (a thread that
// waits for others lends its place in the pool), and the files being read
// and written, the display's connection and Qt's own take a few more.
int descriptorsNeededForARun(int idealThreadCount);

// Empty when room leaves at least needed descriptors; else why not, for
// standard error: "too few files may be open: the limit (ulimit -n) is 20
// and 4 are open, and a run needs room for 48 more; raise the limit to at
// least 52".
QString openFileShortage(const OpenFileRoom &room, int needed);

// openFileShortage for this process as it is now and a run on this machine's
// cores: what a program's start checks.
QString openFileShortageForARun();

// Which event loops a run's threads get.
enum class ThreadEventLoops {
    // Qt's own (QT_NO_GLIB), set here: a run without a window and the
    // engine tool, whose out-of-memory end needs them (OutOfMemoryEnd.h).
    QtOwn,
    // Those Qt chooses (GLib's on this platform): a run with a window,
    // whose dialogs may need GLib's.
    AsQtChooses,
};

// Before the application object is made: a thread that Qt starts once the
// run is under way (the render's helpers, which Qt's pool starts and
// retires all through a render) takes a descriptor for the wake-up of its
// event loop, and a limit of open files lowered while the program runs
// leaves it none. GLib's event loop then ends the process with a trap,
// Qt's with an abort; this catches the report of either: the process ends
// with exit code 1 and one line on standard error, "NAME: a thread of the
// run could not be started: no file descriptor was left for it (Too many
// open files); ...", after the library's own, and after the clean-up set
// by setCleanUpBeforeForcedEnd. Files are replaced whole or not at all
// (ReplacementFile), so a photo being saved stays as it was, as after a
// kill. Other messages go where they went before.
void endRunCleanlyWhenThreadsFindNoDescriptor(const QString &programName,
                                              ThreadEventLoops loops = ThreadEventLoops::QtOwn);

// What the end above does before the process ends: takes away what would
// outlive the process (the shared objects of server mode). Called on the
// thread that could not be started, while the others run on.
void setCleanUpBeforeForcedEnd(void (*cleanUp)());
