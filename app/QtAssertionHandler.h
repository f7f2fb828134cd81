// The report of a failed internal check once the application object exists:
// a question box on the user-interface thread, also for checks that failed
// on a worker thread, which waits for the answer.
#pragma once

// The callback that main installs in the AssertionHandler.
// - The text "Assertion failed on line %1 in file %2 (function %3)." goes to
//   the debug output when the report comes from the user-interface thread
//   (or before an application object exists).
// - Once the user answered No, no more boxes are shown for the run.
// - Before an application object exists it falls back to
//   defaultAssertionHandler.
// - On the user-interface thread: a Yes/No box (and a "Debugger" button
//   when one is attached). With result not null the answer is stored there
//   and the caller decides; otherwise No stops later boxes and "Debugger"
//   breaks into it.
// - On any other thread: reports are taken one at a time; each asks the
//   application object's slot BFAssertFailed by a blocking queued call, so
//   the box runs on the user-interface thread while this thread waits. That
//   thread must be running its event loop.
// - In a run without a window (setRunWithoutWindow) every thread writes the
//   text to the debug output itself and goes on at once, as after Yes; no
//   box is shown and no thread waits for another.
void qtAssertionHandler(const char *file, unsigned line, const char *function, int *result);

// False once the user asked for no more assertion boxes.
bool showFailedAssertions();
// Tests start each case with boxes on again.
void setShowFailedAssertions(bool show);
