// The end of a process whose Qt global pool may hold a thread that never
// ran. Qt's pool does not notice when the system refuses it a thread (too
// many processes for the user, no room for a stack): it counts the thread
// as busy for good, and the application object, as it goes, waits for
// every busy thread of the pool, for ever.
#pragma once

#include <chrono>

// The exit code the process ends with when the pool does not settle (see
// endProcessIfPoolStuck); 1 until set.
void setExitCodeIfPoolStuck(int code);

// Waits up to timeout for the global pool's threads to finish their work.
// When they do not, the standard streams are flushed and the process ends
// at once with the code set, before the application object's wait that
// would never end. Nothing happens without a global pool.
void endProcessIfPoolStuck(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
