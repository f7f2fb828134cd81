// Reading the uninstall log.
#include "uninstaller/UninstallLog.h"

#include "uninstaller/TextEncoding.h"

#include <fstream>

std::vector<std::string> ReadUninstallLog(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        const bool endedByLineFeed = !in.eof();
        if (endedByLineFeed && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1)
            lines.push_back(line);
    }
    return lines;
}

std::string Utf8ToWide(const std::string &line)
{
    return IsValidUtf8(line) ? line : std::string();
}
