// Child processes of the plug-in double.
#include "plugin-double/ProgramRun.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

ProgramRun::ProgramRun(const std::string &program, const std::string &connectionName, std::uint32_t pluginPid)
{
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/ampliro-double-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable array that ends in a
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int errorFile = ::mkstemp(name.data());
    // Without an error file nothing is started: m_pid stays -1 and started() is false.
    if (errorFile < 0)
        return;
    m_errorFile = name.data();

    const std::string server = "-server:" + connectionName;
    const std::string client = "-clientpid:" + std::to_string(pluginPid);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(errorFile, 2);
        ::close(errorFile);
        // The program's windows need no screen unless the caller chose one.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::execl(program.c_str(), program.c_str(), server.c_str(), client.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl failed. The text lands in the error file, and the parent sees
        // exit code 127.
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        ::_exit(127);
    }
    ::close(errorFile);
}

ProgramRun::~ProgramRun()
{
    // ended() also reaps a program that has just finished, so the signal cannot go to an id
    // already given to another process.
    if (m_pid > 0 && !ended()) {
        ::kill(m_pid, SIGKILL);
        waitForEnd(10000);
    }
    if (!m_errorFile.empty())
        ::unlink(m_errorFile.c_str());
}

bool ProgramRun::ended()
{
    // The result is kept because a child can be reaped only once. A program that never started
    // counts as ended, with exit code 0.
    if (m_ended || m_pid <= 0)
        return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    m_ended = true;
    // An exit with 3 gives 3; a death by SIGKILL gives -9.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

bool ProgramRun::waitForEnd(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string ProgramRun::standardError() const
{
    std::ifstream in(m_errorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

StandIn::StandIn()
{
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // pause() returns after a handled signal, so the loop puts the child back to sleep.
        for (;;)
            ::pause();
    }
}

StandIn::~StandIn()
{
    kill();
}

void StandIn::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // Marks the child as reaped, so that the destructor after an explicit kill() does not signal
    // an id that may be in use again.
    m_pid = -1;
}
