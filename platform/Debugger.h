// The few debugger services the program uses: is one attached, stop in it,
// and the debug output (standard error on this platform: the real one where
// the libraries' lines are relayed, StandardErrorRelay).
#pragma once

#include <string>

// True when a debugger (or another tracer) is attached to this process,
// as the kernel reports it in /proc/self/status.
bool isDebuggerAttached();
// Stops in the attached debugger. Without one it does nothing: the trap
// would otherwise end the process.
void breakIntoDebugger();

// The name every line of the debug output begins with, followed by ": ",
// so that a script that keeps a program's lines (grep '^Ampliro:') keeps
// all of them: the product's name ("Ampliro") until a program sets its own
// (the engine tool, "ampliro-render"). Set it at the start, before a second
// thread writes.
void setDebugOutputName(const std::string &name);
const std::string &debugOutputName();
// text as the debug output writes it: each of its lines, empty ones left
// out, begun by the name and ": ", and ended by a line break. Nothing for a
// text without a line of its own.
std::string debugOutputLines(const std::string &text);
// Writes debugOutputLines(text) to the debug output in one write, on a
// line of its own: a line of progress left open is ended first.
void debugOutput(const char *text);
void debugOutput(const std::string &text);
// Writes lines that already begin with the name and end with a line break
// to the debug output as debugOutput writes its own.
void debugOutputNamedLines(const std::string &lines);

// Whether a line of progress is open on the debug output (written without
// its line break, to be rewritten in place on a terminal): whatever is
// written next ends it first, so that every line begins with the name. Set
// it before the progress is written.
void setDebugOutputLineOpen(bool open);
// Ends the open line: true once when one was open, which the caller then
// ends with a line break of its own; false when none was. Safe in a signal
// handler.
bool takeDebugOutputLineOpen();

// Qt's own messages (its warnings, and those of the libraries it reports
// for) go to the debug output too, each line begun by the name; a fatal one
// still ends the process as Qt ends it. For the runs that have only
// standard error to speak on.
void sendQtMessagesToDebugOutput();
