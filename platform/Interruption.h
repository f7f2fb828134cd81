// Ctrl+C (SIGINT) and SIGTERM as a request to stop, for runs without a
// window.
#pragma once

// How long a run has to stop by itself once asked.
constexpr unsigned interruptDeadlineSeconds = 5;

// How close together the same signal arrives as one request. A sender that
// signals the program and then its process group (timeout, a shell's job
// control) delivers it twice within microseconds; a user's second Ctrl+C
// comes a tenth of a second later at the very least.
constexpr long sameRequestMilliseconds = 50;

// Installs handlers that note the request: whoever works checks
// interruptRequested() where stopping leaves nothing half done (a render
// between bands, a save before its file takes the original's place), and
// once the run has ended in order the program ends by the signal
// (endByInterruptSignal). A run that has not ended
// interruptDeadlineSeconds after the request (one waiting where nothing
// checks, a long decode or encode, a write to a standard error that nobody
// reads) is ended there, with a line on standard error ("Interrupted:
// ..."), as is a run asked a second time ("Interrupted again: ..."), each
// by the signal that asked. Nothing keeps either end from coming: the line
// is written only where standard error takes it at once (not into a full
// pipe, nor to a terminal on hold), on a line of its own where a line of
// progress is open (setDebugOutputLineOpen). Either end is a kill's: a
// file being written is not yet in a photo's place, and a save takes a
// photo's place only whole (see ReplacementFile).
//   A second request is a second signal: the same signal within
// sameRequestMilliseconds of the first is the first once more (sent to the
// program and to its group), unless both came from the terminal (two key
// presses). Without the handlers the signals end the process at once, as
// by default. SIGALRM is the deadline's. The lines begin with the debug
// output's name as it is when the handlers are installed.
void installInterruptHandlers();

// Whether SIGINT or SIGTERM arrived since the handlers were installed.
bool interruptRequested();
// The signal of the request: SIGINT or SIGTERM, 0 when none came.
int interruptSignal();

// For a run that has ended in order after a request: ends the process by
// the signal that asked, as a program that takes the signal's default
// action ends, so that whoever started it sees that (a shell stops the loop
// or chain it is in; its status is 128 + the signal's number). Does nothing
// when no request came.
void endByInterruptSignal();
