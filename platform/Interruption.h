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
// presses); the other signal is a second request however close it came.
// The first request is taken whole in one step by whichever handler
// takes it, so that two signals handled on two threads at once are told
// apart as they are one after the other. Without the handlers the signals end the process at once, as
// by default. SIGALRM is the deadline's. The lines begin with the debug
// output's name as it is when the handlers are installed.
void installInterruptHandlers();

// Whether SIGINT or SIGTERM arrived since the handlers were installed. A
// look at it is one moment: a request is either before it or after it.
bool interruptRequested();
// The signal of the request: SIGINT or SIGTERM, 0 when none came.
int interruptSignal();

// interruptRequested(), for the run's last line, which says that the run
// was cancelled when it was. A request that comes after this look is told
// by endByInterruptSignal on a line of its own.
bool interruptRequestedBeforeLastLine();

// For a run that has ended in order after a request: ends the process by
// the signal that asked, as a program that takes the signal's default
// action ends, so that whoever started it sees that (a shell stops the loop
// or chain it is in; its status is 128 + the signal's number). A request
// that came after the last line looked (interruptRequestedBeforeLastLine)
// is told first ("Cancelled after the run had ended: the line above
// stands."). Does nothing when no request came; this call is the moment
// that settles it: a request after it leaves the run to end as it would.
void endByInterruptSignal();
