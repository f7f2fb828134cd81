// The few debugger services the program uses: is one attached, stop in it,
// and the debug output (standard error on this platform).
#pragma once

#include <string>

// True when a debugger (or another tracer) is attached to this process,
// as the kernel reports it in /proc/self/status.
bool isDebuggerAttached();
// Stops in the attached debugger. Without one it does nothing: the trap
// would otherwise end the process.
void breakIntoDebugger();
// Writes text as one line to the debug output.
void debugOutput(const char *text);
void debugOutput(const std::string &text);
