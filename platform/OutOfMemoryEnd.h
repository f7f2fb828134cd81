// The last word of a run that runs out of memory where nothing of ours can
// catch it. A std::bad_alloc that leaves a thread of a library (Qt starts
// the event loop of each thread of its pool with nothing around it) would
// end the process by SIGABRT with a line naming no file. Once this is
// installed, such an exception ends the process with exit code 1 and the
// line set last, on standard error, at once: a file being written has not
// yet taken a photo's place, so nothing is left half done. Any other
// exception that nothing catches ends the process as before. The process
// must run Qt's own event loops (QT_NO_GLIB, which
// endRunCleanlyWhenThreadsFindNoDescriptor sets): GLib's end the process
// by SIGABRT or SIGTRAP when an allocation of theirs fails, where Qt's
// throw std::bad_alloc.
#pragma once

#include <QString>

// Installs the end; the line is "out of memory" until one is set.
void installOutOfMemoryEnd();
// The line the end writes (without its line break), kept as bytes now: no
// memory is needed when it is written. At most 1023 bytes of it are kept.
// Safe to call while other threads run.
void setOutOfMemoryLine(const QString &line);

// Writes the line set last to standard error, as the end does (on a line
// of its own where a line of progress is open, setDebugOutputLineOpen),
// for a run that meets std::bad_alloc where it can still end by itself.
void writeOutOfMemoryLine();
