// The uninstall log: one installed file's path per line, UTF-8.
#pragma once

#include <string>
#include <vector>

// The lines of the log at path, in file order and without their line ends
// (a carriage return before a line feed goes with it). Empty lines and
// one-byte lines are skipped; a last line without a line feed is kept. A
// log that cannot be opened gives no lines.
std::vector<std::string> ReadUninstallLog(const std::string &path);

// A log line as a path: the line itself when it is well-formed UTF-8, else
// an empty text (paths stay bytes here; only their encoding is checked).
std::string Utf8ToWide(const std::string &line);
