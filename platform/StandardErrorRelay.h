// Standard error on which every line says whose it is: also the lines that
// the libraries a program calls write there themselves (the XMP library's
// complaints about a packet, fontconfig's, Qt's own before its message
// handler is reached), which name no program.
#pragma once

#include <cstddef>
#include <string>

// Puts a pipe in the place of standard error (descriptor 2) and starts a
// thread of its own that reads it: every line that arrives there (a
// library's, written with fprintf(stderr, ...), perror or to descriptor 2
// directly; a child's started with it) is written to the real standard
// error begun by the prefix (setRelayedLinePrefix), empty lines left out.
// The program's own lines go to the real standard error directly
// (writeStandardError), after whatever reached the pipe before them. Call
// it at the very start of main, before any library writes and while the
// process has one thread. False, with nothing changed, where the pipe, its
// descriptors or its thread cannot be had (the limit of open files or of
// processes reached at the start): the libraries' lines then reach
// standard error as they write them, the program's own as before.
//   At the process's exit (atexit), and wherever the program ends the
// process itself (flushStandardErrorRelay), what the pipe holds is written
// first and a line left without its line break is ended; from the exit on,
// descriptor 2 is the real standard error again, for what the last
// destructors and the sanitizers' reports write. A process forked from
// this one (a browser opened detached) gets the real standard error as its
// descriptor 2: it may outlive the relay. The sanitizers' reports go to
// the real standard error directly, so that a report is whole even where
// it ends the process at once. A fatal signal (SIGABRT, SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP) writes what the pipe holds and then ends the process as
// it would have, by the handler it had or by the signal's default.
bool relayStandardError();

// Whether the relay is in place.
bool standardErrorRelayed();

// The descriptor of the real standard error: 2 without the relay.
int standardErrorDescriptor();

// What each relayed line begins with ("Ampliro: "). At most 120 bytes are
// kept; safe to call while the relay runs.
void setRelayedLinePrefix(const std::string &prefix);

// How the program's own text stands to the lines before it.
enum class OwnText {
    // Whole lines: a line left open before them (a library's without its
    // line break, a line of progress, setDebugOutputLineOpen) is ended
    // first.
    Lines,
    // A line of progress that stays open, to be rewritten in place: a
    // library's line left open is ended first, and the debug output's line
    // is open from before it is written.
    OpenLine,
};

// Writes the program's own bytes on the real standard error, after
// whatever the libraries wrote before them, as kind says. Waits, as a
// write does, while standard error takes nothing.
void writeStandardError(const char *data, std::size_t size, OwnText kind);

// Writes on whatever has reached the pipe and ends a line left without its
// line break: for a program that ends its process itself (_exit, a
// signal). Waits at most waitMilliseconds for another writer to finish and
// for the real standard error to take each piece; what it does not take in
// that time is left out, so that nothing keeps the end from coming. Safe
// in a signal handler and where no memory is left.
void flushStandardErrorRelay(int waitMilliseconds);
