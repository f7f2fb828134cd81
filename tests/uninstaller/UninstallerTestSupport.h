// Helpers of the uninstaller's tests: plain C++ like the uninstaller itself.
#pragma once

#include "uninstaller/RemoveInstallation.h"
#include "uninstaller/SystemFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <vector>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace uninstallertest {

// Sets (or, with no value, unsets) an environment variable while it lives.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, std::optional<std::string> value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

// A new, empty folder of its own under TMPDIR, removed with all it holds.
class TempFolder
{
public:
    TempFolder()
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ampliro-uninstaller-XXXXXX";
        if (::mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~TempFolder()
    {
        if (m_path.empty())
            return;
        std::error_code ignored;
        // Folders a test made unwritable are opened again first.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                ::chmod(it->path().c_str(), 0700);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool valid() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }
    std::string file(const std::string &relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

inline bool writeFile(const std::string &path, const std::string &bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every entry below a folder (relative path -> content, "<dir>" for
// folders, "-> target" for links, "<special>" for pipes, devices and
// sockets, which are never opened): a picture to compare before and after.
inline std::map<std::string, std::string> snapshot(const std::string &folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = std::filesystem::relative(it->path(), folder).string();
        if (it->is_symlink())
            entries[relative] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[relative] = "<dir>";
        else if (it->is_regular_file())
            entries[relative] = readFile(it->path().string());
        else
            entries[relative] = "<special>";
    }
    return entries;
}

// A copy of sleep, started under a name of the test's choice, that runs
// until it is stopped or destroyed.
class RunningCopy
{
public:
    RunningCopy(const std::string &folder, const std::string &name) : m_path(folder + "/" + name)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::filesystem::copy_file("/bin/sleep", m_path, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error || ::chmod(m_path.c_str(), 0755) != 0)
            return;
        char *argv[] = {const_cast<char *>(m_path.c_str()), const_cast<char *>("600"), nullptr};
        if (::posix_spawn(&m_pid, m_path.c_str(), nullptr, nullptr, argv, environ) != 0)
            m_pid = 0;
    }
    ~RunningCopy() { stop(); }
    RunningCopy(const RunningCopy &) = delete;
    RunningCopy &operator=(const RunningCopy &) = delete;

    bool running() const { return m_pid > 0; }
    int pid() const { return m_pid; }
    const std::string &path() const { return m_path; }

    // Ends the copy and waits until it is gone from the process list.
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    std::string m_path;
    pid_t m_pid = 0;
};

// What a program run by a test did.
struct ProgramRun
{
    int exitCode = -1; // -1: did not start or did not end normally
    std::string out;
    std::string err;
};

// The environment of this process changed as changes say (a missing value
// unsets), as "NAME=value" texts.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>> &changes)
{
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (!changes.count(text.substr(0, text.find('='))))
            environment.push_back(text);
    }
    for (const auto &change : changes)
        if (change.second)
            environment.push_back(change.first + "=" + *change.second);
    return environment;
}

// Pointers to the texts, ending in a null pointer, for exec.
inline std::vector<char *> execList(std::vector<std::string> &texts)
{
    std::vector<char *> list;
    for (std::string &text : texts)
        list.push_back(&text[0]);
    list.push_back(nullptr);
    return list;
}

// Runs argv[0] (looked up in PATH) with input on its standard input and
// the environment changed as changes say (a missing value unsets), and
// waits for it.
inline ProgramRun runProgram(const std::vector<std::string> &argv,
                             const std::map<std::string, std::optional<std::string>> &changes,
                             const std::string &input = std::string())
{
    ProgramRun run;
    TempFolder io;
    if (!io.valid() || !writeFile(io.file("in"), input))
        return run;
    std::vector<std::string> environment = environmentWith(changes);
    std::vector<std::string> arguments = argv;
    std::vector<char *> envp = execList(environment), args = execList(arguments);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, io.file("in").c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 2, io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = readFile(io.file("out"));
    run.err = readFile(io.file("err"));
    return run;
}

// A program that a test talks with while it runs: the test writes its
// standard input through a pipe and reads its standard output and error,
// both into one text, as they come, so that it can wait for a message and
// act at that moment (answer, change a file, end the program). Waits end
// on the program's words or its end, or at a bound far beyond any machine's
// delay; the program is killed, if still running, when this is destroyed.
class TalkingProgram
{
public:
    TalkingProgram(const std::vector<std::string> &argv,
                   const std::map<std::string, std::optional<std::string>> &changes)
    {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        std::vector<std::string> environment = environmentWith(changes);
        std::vector<std::string> arguments = argv;
        std::vector<char *> envp = execList(environment), args = execList(arguments);
        // Writing to a program that has ended fails here instead of ending
        // the test; the program gets the default back.
        ::signal(SIGPIPE, SIG_IGN);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        if (::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0)
            m_pid = 0;
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~TalkingProgram()
    {
        kill();
        finish(10);
        if (m_input >= 0)
            ::close(m_input);
        if (m_output >= 0)
            ::close(m_output);
    }
    TalkingProgram(const TalkingProgram &) = delete;
    TalkingProgram &operator=(const TalkingProgram &) = delete;

    bool started() const { return m_pid > 0; }
    // What it said so far.
    const std::string &said() const { return m_said; }

    // Reads what it says until it has said text; false when its output
    // ended first, or at the bound.
    bool waitForOutput(const std::string &text, int seconds = 120)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (m_said.find(text) == std::string::npos) {
            if (!readSome(deadline))
                return false;
        }
        return true;
    }

    bool write(const std::string &text)
    {
        std::size_t done = 0;
        while (m_input >= 0 && done < text.size()) {
            const ssize_t n = ::write(m_input, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            done += std::size_t(n);
        }
        return done == text.size();
    }

    void closeInput()
    {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    void kill()
    {
        if (m_pid > 0 && !m_ended)
            ::kill(m_pid, SIGKILL);
    }

    // Closes its input and waits until its output has ended (so every
    // process that held it is gone) and it has ended; killed at the bound.
    ProgramRun finish(int seconds = 120)
    {
        closeInput();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (readSome(deadline)) {
        }
        if (m_pid > 0 && !m_ended) {
            // A program that closed its output may still run: looked at
            // every few milliseconds up to the bound, then killed.
            int status = 0;
            pid_t ended = 0;
            while ((ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ended == 0) {
                ::kill(m_pid, SIGKILL);
                ended = ::waitpid(m_pid, &status, 0);
            }
            if (ended == m_pid && WIFEXITED(status))
                m_exitCode = WEXITSTATUS(status);
            m_ended = true;
        }
        ProgramRun run;
        run.exitCode = m_exitCode;
        run.err = m_said;
        return run;
    }

private:
    // Reads what is there, waiting for it until the deadline; false at the
    // end of the output or at the deadline.
    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        if (m_output < 0)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                 - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched = {m_output, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            return true;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0) {
            ::close(m_output);
            m_output = -1;
            return false;
        }
        m_said.append(buffer, std::size_t(n));
        return true;
    }

    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    bool m_ended = false;
    int m_exitCode = -1;
    std::string m_said;
};

// Why strace cannot run a program here: empty when it can. The tests play
// a run held or killed at one of its system calls with strace's fault
// injection; scripts/install-deps installs it. *installed is false when it
// is missing (a fault of the machine's setup), true when it is there but
// may not trace (a container without ptrace, say).
inline std::string straceUnavailable(bool *installed)
{
    static const ProgramRun probe = runProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, {});
    *installed = probe.exitCode != -1;
    if (probe.exitCode == 0)
        return std::string();
    if (!*installed)
        return "strace is not installed (scripts/install-deps installs it)";
    return "strace cannot trace a program here: " + probe.err;
}

// Ends the test when strace cannot run a program here: as a failure when
// it is missing, as skipped when it may not trace.
#define UNINSTALLER_TEST_NEEDS_STRACE()                                                                        \
    do {                                                                                                       \
        bool straceInstalled = true;                                                                           \
        const std::string straceMissing = ::uninstallertest::straceUnavailable(&straceInstalled);              \
        if (!straceInstalled)                                                                                  \
            FAIL() << straceMissing;                                                                           \
        if (!straceMissing.empty())                                                                            \
            GTEST_SKIP() << straceMissing;                                                                     \
    } while (false)

// The environment of a program that runs under strace, changed as changes
// say: a sanitizer's leak check, which cannot work under a tracer, is off.
inline std::map<std::string, std::optional<std::string>>
tracedEnvironment(std::map<std::string, std::optional<std::string>> changes)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    changes["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    return changes;
}

// The calls at which the tests kill a run in turn: every one that writes,
// renames, links, unlinks, flushes, changes a mode, makes a folder or
// opens, in each form that the uninstaller may make it.
inline const std::vector<std::string> KillPoints = {"write",  "pwrite64", "rename", "renameat", "renameat2",
                                                    "unlink", "unlinkat", "fsync",  "openat",   "linkat",
                                                    "fchmod", "mkdirat"};

inline std::string commaList(const std::vector<std::string> &names)
{
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : ",") + name;
    return list;
}

// How many times a run made each of the calls named, from strace's record
// of it: a line per call, "name(..." or, following children, "PID name(...".
inline std::map<std::string, int> callCounts(const std::string &record, const std::vector<std::string> &names)
{
    std::map<std::string, int> counts;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type name = line.find_first_not_of("0123456789 ");
        const std::string::size_type open = line.find('(', name);
        if (name == std::string::npos || open == std::string::npos)
            continue;
        const std::string call = line.substr(name, open - name);
        if (std::find(names.begin(), names.end(), call) != names.end())
            ++counts[call];
    }
    return counts;
}

// A file that cannot be removed while this lives, in one of two ways:
// made immutable (chattr +i), which even root cannot get past but which
// needs root and a file system with immutable files; or in a folder made
// read-only (its write bits cleared), which only stops a user other than
// root. Where the way cannot be had, made() is false and why() says why.
class StuckFile
{
public:
    enum class Way { Immutable, FolderWithoutWrite };

    StuckFile(const std::string &path, Way way) : m_path(path), m_way(way)
    {
        if (way == Way::Immutable) {
            const ProgramRun run = runProgram({"chattr", "+i", path}, {});
            if (run.exitCode != 0) {
                m_why = "chattr +i needs root and a file system with immutable files: " + run.err;
                return;
            }
        } else {
            if (::geteuid() == 0) {
                m_why = "root removes a file from a folder it may not write as well";
                return;
            }
            m_folder = path.substr(0, path.rfind('/'));
            struct stat st;
            if (::stat(m_folder.c_str(), &st) != 0 || ::chmod(m_folder.c_str(), st.st_mode & 05555) != 0) {
                m_why = "the folder's mode cannot be changed: " + m_folder;
                return;
            }
            m_folderMode = st.st_mode & 07777;
        }
        m_made = true;
    }
    ~StuckFile() { release(); }
    StuckFile(const StuckFile &) = delete;
    StuckFile &operator=(const StuckFile &) = delete;

    bool made() const { return m_made; }
    const std::string &why() const { return m_why; }
    // The file can go again.
    void release()
    {
        if (m_made && m_way == Way::Immutable)
            runProgram({"chattr", "-i", m_path}, {});
        else if (m_made)
            ::chmod(m_folder.c_str(), m_folderMode);
        m_made = false;
    }

private:
    std::string m_path;
    Way m_way;
    std::string m_folder;
    mode_t m_folderMode = 0;
    std::string m_why;
    bool m_made = false;
};

inline void PrintTo(StuckFile::Way way, std::ostream *out)
{
    *out << (way == StuckFile::Way::Immutable ? "Immutable" : "FolderWithoutWrite");
}

// The roots of an installation at <sandbox>/prefix and a user whose home is
// <sandbox>/home.
inline SystemRoots sandboxRoots(const std::string &sandbox)
{
    SystemRoots roots;
    roots.executable = sandbox + "/prefix/bin/ampliro-uninstaller";
    roots.dataHome = sandbox + "/home/.local/share";
    roots.configHome = sandbox + "/home/.config";
    roots.profilesFolder = sandbox + "/profiles";
    return roots;
}

// The files the installation's log names, read as the uninstaller reads
// it; none when the log cannot be used.
inline std::vector<std::string> loggedFiles(const SystemRoots &roots)
{
    const InstallationRecord record = ReadInstallationRecord(roots);
    return record.state == InstallationRecord::State::Usable ? record.lines : std::vector<std::string>();
}

} // namespace uninstallertest
