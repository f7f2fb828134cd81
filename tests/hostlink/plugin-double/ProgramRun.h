// The program as the plug-in double starts it: a child process with the
// server-mode arguments, its standard error kept in a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

class ProgramRun
{
public:
    // Starts program with -server:<name> -clientpid:<pluginPid>.
    ProgramRun(const std::string &program, const std::string &connectionName, std::uint32_t pluginPid);
    // Kills and reaps a program that still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    bool started() const { return m_pid > 0; }
    std::uint32_t pid() const { return std::uint32_t(m_pid); }
    // True once the program ended (its exit code in exitCode: the code of a
    // normal exit, -signal after a signal).
    bool ended();
    // Waits up to timeoutMs for the end.
    bool waitForEnd(int timeoutMs);
    int exitCode() const { return m_exitCode; }
    // What the program wrote to standard error so far.
    std::string standardError() const;

private:
    pid_t m_pid = -1;
    int m_exitCode = 0;
    bool m_ended = false;
    std::string m_errorFile;
};

// A child of this process that only waits to be killed: the process id the
// program watches as the plug-in's. Dies with the double.
class StandIn
{
public:
    StandIn();
    ~StandIn();
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    std::uint32_t pid() const { return std::uint32_t(m_pid); }
    void kill();

private:
    pid_t m_pid = -1;
};
