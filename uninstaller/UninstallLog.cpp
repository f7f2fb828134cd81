// Writing and parsing the uninstall log.
#include "uninstaller/UninstallLog.h"

#include "uninstaller/TextEncoding.h"

// Writes installed paths between a heading and an end line, and reads such a text back.
// ParseUninstallLog gathers the lines first and judges the text as a whole afterwards, so lines
// can be filled even when problem is set: look at problem before using them. It does not check the
// encoding, which Utf8ToWide does for one line at a time.
const char *const UninstallLogHeading = "# Ampliro 3 uninstall log: one installed file per line";
const char *const UninstallLogEnd = "# end";
// An installation's log names a few hundred paths: a few tens of KiB.
const std::size_t UninstallLogMaxSize = std::size_t(16) << 20;

std::string UninstallLogText(const std::vector<std::string> &paths)
{
    std::string text = std::string(UninstallLogHeading) + "\n";
    for (const std::string &path : paths)
        text += path + "\n";
    text += std::string(UninstallLogEnd) + "\n";
    return text;
}

UninstallLogContent ParseUninstallLog(const std::string &text)
{
    UninstallLogContent content;
    bool headed = false;
    bool ended = false;
    std::string::size_type start = 0;
    for (bool first = true; start < text.size(); first = false) {
        std::string::size_type end = text.find('\n', start);
        const bool endedByLineFeed = end != std::string::npos;
        if (!endedByLineFeed)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // Without a line feed this goes past the end of the text, which ends the loop.
        start = end + 1;
        if (endedByLineFeed && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (first && line == UninstallLogHeading) {
            headed = true;
            continue;
        }
        // Without the heading, a line with this text is kept like any other.
        if (headed && line == UninstallLogEnd) {
            ended = true;
            continue;
        }
        if (line.size() > 1)
            content.lines.push_back(std::move(line));
    }

    // The test for an empty text has to come first, as back() needs at least one character.
    if (text.empty())
        content.problem = "it is empty";
    else if (text.back() != '\n')
        content.problem = "it ends inside a line (it was cut off)";
    else if (headed && !ended)
        content.problem = "its end line is missing (it was cut off)";
    else if (!headed && content.lines.empty())
        content.problem = "it names no file";
    return content;
}

std::string Utf8ToWide(const std::string &line)
{
    return IsValidUtf8(line) ? line : std::string();
}
