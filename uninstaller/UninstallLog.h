// The uninstall log: one installed file's path per line, UTF-8, after a
// heading line and up to an end line, so that a log cut anywhere is told
// from a whole one. Logs of earlier installations have neither line. Lines
// after the end line (added by hand) are read like the others.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The log's first and last lines; no path begins with "#".
extern const char *const UninstallLogHeading;
extern const char *const UninstallLogEnd;

// The largest log that is read, 16 MiB (far beyond what an installation
// records); a larger one is refused unread.
extern const std::size_t UninstallLogMaxSize;

// The text of a log naming these paths, as the install record writes it.
std::string UninstallLogText(const std::vector<std::string> &paths);

struct UninstallLogContent
{
    // The paths, in file order and without their line ends (a carriage
    // return before a line feed goes with it). Empty lines, one-byte lines
    // and the heading and end lines are skipped; a last line without a line
    // feed is kept.
    std::vector<std::string> lines;
    // Why the text is not a whole log as the install record writes it
    // (empty, cut inside a line, a log with its heading but without its end
    // line, or one of an earlier installation without a single path);
    // empty when it is one.
    std::string problem;
};

UninstallLogContent ParseUninstallLog(const std::string &text);

// A log line as a path: the line itself when it is well-formed UTF-8, else
// an empty text (paths stay bytes here; only their encoding is checked).
std::string Utf8ToWide(const std::string &line);
