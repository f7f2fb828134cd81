// Debugger services on Linux: the tracer of /proc/self/status, SIGTRAP and
// standard error.
#include "platform/Debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool isDebuggerAttached()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::strtol(line + 10, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void breakIntoDebugger()
{
    if (isDebuggerAttached())
        std::raise(SIGTRAP);
}

void debugOutput(const char *text)
{
    if (!text)
        return;
    // One write per report, so that reports from several threads do not
    // interleave within a line.
    std::string line(text);
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void debugOutput(const std::string &text)
{
    debugOutput(text.c_str());
}
