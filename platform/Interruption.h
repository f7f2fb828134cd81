// Ctrl+C (SIGINT) and SIGTERM as a request to stop, for runs without a
// window.
#pragma once

// How long a run has to stop by itself once asked.
constexpr unsigned interruptDeadlineSeconds = 5;

// Installs handlers that note the request: whoever works checks
// interruptRequested() where stopping leaves nothing half done (a render
// between bands, a save before its file takes the original's place). A
// run that has not ended interruptDeadlineSeconds after the request (one
// waiting where nothing checks, a long decode or encode) is ended there,
// with a line on standard error and exit code 1, as is a run asked a
// second time. Either end is a kill's: a file being written is not yet in
// a photo's place, and a save takes a photo's place only whole (see
// ReplacementFile). Without the handlers the signals end the process at
// once, as by default. SIGALRM is the deadline's.
void installInterruptHandlers();

// Whether SIGINT or SIGTERM arrived since the handlers were installed.
bool interruptRequested();
