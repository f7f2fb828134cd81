// A write past the file-size limit, or into a connection whose other end is
// gone, as an error of the write, not the end of the process.
#pragma once

// By default the system ends a process that writes past its file-size limit
// (RLIMIT_FSIZE, set by "ulimit -f" or prlimit) with SIGXFSZ, at once and
// without a word, in the middle of whatever it was writing. After this call
// the signal changes nothing: the write fails with EFBIG ("File too large")
// and the writer reports it as it reports a full disk. The signal is caught
// by a handler that does nothing rather than ignored, so that programs
// started from this one get the system's default again. Programs call it
// first thing in main.
void ignoreFileSizeSignal();

// By default the system ends a process that writes to a pipe or socket whose
// reader has gone with SIGPIPE, at once and without a word: the window's
// connection to an X server that has just died is one such socket, a closed
// terminal or a pipe into a program that ended is another. After this call
// the signal changes nothing: the write fails with EPIPE and the writer
// reports it (Qt ends a window whose display went away with our line). The
// signal is caught by a handler that does nothing rather than ignored, so
// that programs started from this one get the system's default again.
// Programs call it first thing in main.
void ignoreBrokenPipeSignal();
