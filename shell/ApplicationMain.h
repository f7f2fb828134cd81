// What main does: installs the assertion report, runs the application and
// turns an exception that ends the run into a fatal-error box and -1.
#pragma once

#include <functional>
#include <memory>
#include <string>

class DisplayServerConnection;

// One run of the program: builds the application object, runs its event
// loop and returns its exit code; an exception recorded during the run is
// rethrown once the application object is gone.
using ApplicationRun = std::function<int(int &argc, char **argv)>;
// How the fatal error is shown: caption and text as UTF-8.
using FatalErrorReport = std::function<void(const std::string &captionUtf8, const std::string &textUtf8)>;

// The exception kinds and their texts (caption: the maker's name):
// - StandaloneHostApplicationInitException: its message;
// - std::runtime_error: what(), three spaces, "A general error occurred at
//   runtime. Please try again.";
// - std::bad_alloc: "Application ran out of memory. ..."; in a run without
//   a window (runWithoutWindow) no report but the out-of-memory line
//   (writeOutOfMemoryLine) and 1;
// - anything else: "A general error occurred while starting the
//   application.  Reinstalling may fix the problem."
// Returns the run's exit code, or -1 after a fatal error.
int runApplicationMain(int &argc, char **argv, const ApplicationRun &run,
                       const FatalErrorReport &report);

// Sees to it that Qt's platform can start, before anything of Qt's GUI
// does. A run without a window (noWindow, -no-ui) gets the minimal
// platform, whatever display the session names and QT_QPA_PLATFORM
// chooses: it never connects to a display and never reads a font. For a start with a window an
// explicit QT_QPA_PLATFORM is left as it is (chosenByUser), as is a session
// whose display server answers (display then holds the connection that
// found it answering, for the caller to keep until Qt has connected); any
// other is refused: false, after one line on standard error saying that a
// display is needed and that -no-ui renders without one.
bool choosePlatform(int argc, char **argv, bool noWindow, std::unique_ptr<DisplayServerConnection> &display,
                    bool &chosenByUser);

// The program's run: a StandaloneHostApplication and its event loop. A run
// without a window (-no-ui) is one from its first step (setRunWithoutWindow):
// no box or dialog, every message on standard error, Qt's own too; Qt is
// given none of its command line, which chooses no platform or display:
// the options of Qt's windows there are taken as Qt takes them and left
// unused (CommandLine::withoutWindowToolkitOptions; one whose value would
// be an argument of the program's ends the run at once with a line and 1). 1 at
// once, with a line saying so, when the process may not open the
// descriptors a run needs (openFileShortage), 1 at once when
// choosePlatform refuses the start, and 1 with the same line when
// the display that answered is gone by the time Qt connects to it, where
// Qt would abort, or goes away later, where Qt would end the process with
// a warning of its own; 1 with a line naming QT_QPA_PLATFORM when the
// platform it chose for a start with a window does not start (its display
// cannot be reached). The windows are drawn without OpenGL, whose
// integration Qt then leaves unloaded.
int runStandaloneHostApplication(int &argc, char **argv);

// runApplicationMain with the program's run and the fatal-error box.
int ampliroMain(int &argc, char **argv);
