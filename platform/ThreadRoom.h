// Room for threads: whether the system lets this process have the threads a
// run with a window needs at the same time. Qt starts threads of its own
// (the display's event reader, the session bus, its global pool) and waits
// for them; when the system refuses one (a user's limit of processes, no
// room for a stack), the waiting never ends. A start without the room ends
// at once instead, saying so.
#pragma once

#include <QString>

// What a try at starting threads found.
struct ThreadRoom
{
    // How many of those asked for ran at once.
    int started = 0;
    // The system's reason for the first thread refused; 0 when none was.
    int error = 0;
};

// Starts up to wanted threads that all wait until the last has been tried,
// then lets them end and waits for them: how many the system let run at
// once, and why it refused the next.
ThreadRoom threadRoom(int wanted);

// The threads a run with a window may have beside its main thread: Qt's
// own (the display's events, the session bus, the file watcher and a few
// more), the global pool's (one per core) and the render's (up to one per
// core again, while the pool's are still winding down).
int threadsNeededForAWindow(int idealThreadCount);

// Empty when room has all of needed; else why not, for standard error: "too
// few threads can be started: 3 of the 32 a window needs ran (Resource
// temporarily unavailable); the limit of processes (ulimit -u) or of memory
// (ulimit -v) may be too low".
QString threadShortage(const ThreadRoom &room, int needed);
