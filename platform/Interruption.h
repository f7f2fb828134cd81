// Ctrl+C (SIGINT) and SIGTERM as a request to stop, for runs without a
// window.
#pragma once

// Installs handlers that only note the request: whoever works checks
// interruptRequested() where stopping leaves nothing half done (a render
// between bands, a save before its file takes the original's place).
// Without them the signals end the process at once, as by default.
void installInterruptHandlers();

// Whether SIGINT or SIGTERM arrived since the handlers were installed.
bool interruptRequested();
