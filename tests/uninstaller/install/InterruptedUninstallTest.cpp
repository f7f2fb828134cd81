// Uninstalls of real installations that a kill interrupts at each of their
// system calls in turn, and installations under two prefixes by one user.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"

#include "InstallSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace uninstallertest;

namespace {

// Copies the file, link or folder (with all it holds) from to the new name
// to: content and mode, links as links. Every descriptor is closed on exec,
// so that no program that another worker starts meanwhile holds a copy of
// a program open for writing (which the system would then refuse to run).
bool copyTree(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(from, error);
        return !error && ::symlink(target.c_str(), to.c_str()) == 0;
    }
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0)
            return false;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(from, error))
            if (!copyTree(entry.path().string(), to + "/" + entry.path().filename().string()))
                return false;
        return !error && ::chmod(to.c_str(), st.st_mode & 07777) == 0;
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = in >= 0 && out >= 0;
    char buffer[65536];
    for (ssize_t n = 0; copied && (n = ::read(in, buffer, sizeof buffer)) != 0;)
        copied = n > 0 && ::write(out, buffer, std::size_t(n)) == n;
    copied = copied && ::fchmod(out, st.st_mode & 07777) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        copied = false;
    return copied;
}

// The folder as it was copied to from (none where there was none): an
// installation to remove again, at the same place.
bool copyAnew(const std::string &from, const std::string &to)
{
    std::error_code error;
    std::filesystem::remove_all(to, error);
    return !error && (!exists(from) || copyTree(from, to));
}

// Whether the uninstaller carries the mark of a run that removes the last
// of its installation.
bool marked(const std::string &uninstaller)
{
    struct stat st;
    return ::lstat(uninstaller.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) != 0;
}

// The installed uninstaller's run under strace with these options, each
// call of the uninstaller itself traced, ended after two minutes at most.
std::vector<std::string> traced(const Sandbox &sandbox, const std::vector<std::string> &options)
{
    std::vector<std::string> argv = {"timeout", "-s", "KILL", "120", "strace", "-f", "-qq"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(installation::Paths(sandbox.roots).uninstaller);
    return isolated(argv);
}

// A call of the uninstaller's, the n-th of its name in a run.
struct Strike
{
    std::string call;
    int n;
};

// Each of the calls named, as many times as a plain run makes it: the
// calls are counted in a plain run first. *reference is what that run
// leaves, where it can be had (only the folders the system shares).
std::vector<Strike> strikesOfAPlainRun(const std::vector<std::string> &calls,
                                       std::map<std::string, std::string> *reference)
{
    Sandbox sandbox;
    if (!sandbox.installed())
        return {};
    const std::string record = sandbox.temp.file("calls");
    const ProgramRun run = runProgram(traced(sandbox, {"-o", record, "-e", "trace=" + commaList(calls)}),
                                      tracedEnvironment(sandbox.environment), "y\n");
    if (run.exitCode != 0)
        return {};
    const std::map<std::string, int> counts = callCounts(readFile(record), calls);
    ::unlink(record.c_str());
    *reference = snapshot(sandbox.temp.path());
    std::vector<Strike> strikes;
    for (const auto &count : counts)
        for (int n = 1; n <= count.second; ++n)
            strikes.push_back({count.first, n});
    return strikes;
}

// Runs the uninstaller of an installation once for each strike, the
// strike's strace options given, shared among a few workers, each with an
// installation of its own that is copied back before each run; then checks
// what the run left with check, which returns what went wrong (empty when
// nothing did). The failures, each named by its strike.
std::vector<std::string>
eachStrikeInTurn(const std::vector<Strike> &strikes,
                 const std::function<std::vector<std::string>(const Strike &)> &options,
                 const std::function<std::string(const Sandbox &, const Strike &, const ProgramRun &)> &check)
{
    std::mutex lock;
    std::vector<std::string> failures;
    const auto fail = [&](const std::string &text) {
        const std::lock_guard<std::mutex> guard(lock);
        failures.push_back(text);
    };
    const unsigned workers = 3;
    const auto work = [&](unsigned worker) {
        Sandbox sandbox;
        TempFolder copy;
        if (!sandbox.installed() || !copy.valid()) {
            fail("worker " + std::to_string(worker) + ": no installation");
            return;
        }
        for (const char *folder : {"prefix", "home"})
            if (!copyAnew(sandbox.temp.file(folder), copy.file(folder))) {
                fail("worker " + std::to_string(worker) + ": the installation cannot be copied");
                return;
            }
        for (std::size_t i = worker; i < strikes.size(); i += workers) {
            const Strike &strike = strikes[i];
            const std::string where = "at " + strike.call + " #" + std::to_string(strike.n) + ": ";
            bool copied = true;
            for (const char *folder : {"prefix", "home"})
                copied = copyAnew(copy.file(folder), sandbox.temp.file(folder)) && copied;
            if (!copied) {
                fail(where + "the installation cannot be copied back");
                continue;
            }
            const ProgramRun struck =
                runProgram(traced(sandbox, options(strike)), tracedEnvironment(sandbox.environment), "y\n");
            const std::string wrong = check(sandbox, strike, struck);
            if (!wrong.empty())
                fail(where + wrong);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker)
        threads.emplace_back(work, worker);
    for (std::thread &thread : threads)
        thread.join();
    return failures;
}

// What is left below the sandbox that a plain run does not leave: empty
// when nothing is.
std::string leftOver(const Sandbox &sandbox, const std::map<std::string, std::string> &reference)
{
    std::string named;
    for (const auto &entry : snapshot(sandbox.temp.path()))
        if (!reference.count(entry.first))
            named += "\n  " + entry.first;
    return named;
}

// A plain run of the uninstaller, while it is there, after a run that was
// struck: it ends with 0 and says "Uninstall Complete", and leaves what a
// plain run leaves. Empty when all of that holds.
std::string finishedByAPlainRun(const Sandbox &sandbox, const std::map<std::string, std::string> &reference)
{
    if (exists(installation::Paths(sandbox.roots).uninstaller)) {
        const ProgramRun run = sandbox.uninstall("y\n");
        if (run.exitCode != 0 || run.err.find("Uninstall Complete") == std::string::npos)
            return "the plain run ended with " + std::to_string(run.exitCode) + ":\n" + run.err;
    }
    const std::string left = leftOver(sandbox, reference);
    return left.empty() ? std::string() : "left what a plain uninstall does not:" + left;
}

void reportFailures(const std::vector<std::string> &failures, std::size_t runs)
{
    EXPECT_EQ(failures.size(), 0u) << runs << " runs";
    for (std::size_t i = 0; i < failures.size() && i < 10; ++i)
        ADD_FAILURE() << failures[i];
}

} // namespace

// An installation's uninstall killed at each call it makes in turn (every
// write, rename, link, unlink, flush, mode change, new folder and open):
// a plain run of the uninstaller afterwards, while it is there, ends with 0
// and says "Uninstall Complete", and what is left is what an uninstall
// that was never killed leaves: no file, only the folders that the system
// shares. Where the killed run had removed the uninstaller itself, it had
// removed everything else before.
TEST(InstalledKilled, AnUninstallKilledAtAnyCallIsFinishedByThePlainRunAfterIt)
{
    UNINSTALLER_TEST_NEEDS_STRACE();

    std::map<std::string, std::string> reference;
    const std::vector<Strike> kills = strikesOfAPlainRun(KillPoints, &reference);
    ASSERT_FALSE(kills.empty()) << "the plain run failed";
    for (const auto &entry : reference)
        ASSERT_EQ(entry.second, "<dir>") << entry.first;
    for (const char *call : {"write", "unlinkat", "renameat", "fsync", "openat"})
        ASSERT_TRUE(std::any_of(kills.begin(), kills.end(), [&](const Strike &s) { return s.call == call; }))
            << call;

    std::atomic<std::size_t> killedRuns{0};
    std::atomic<int> finishing{0};
    const std::vector<std::string> failures = eachStrikeInTurn(
        kills,
        [](const Strike &kill) {
            return std::vector<std::string>{"-o", "/dev/null", "-e", "trace=" + kill.call, "-e",
                                            "inject=" + kill.call + ":signal=KILL:when=" + std::to_string(kill.n)};
        },
        [&](const Sandbox &sandbox, const Strike &, const ProgramRun &killed) {
            // timeout's word for a program that the signal ended.
            if (killed.exitCode == 128 + SIGKILL)
                ++killedRuns;
            const installation::Paths paths(sandbox.roots);
            if (marked(paths.uninstaller) && !exists(paths.uninstallLog))
                ++finishing;
            return finishedByAPlainRun(sandbox, reference);
        });

    std::cout << "[          ] " << kills.size() << " kills, " << finishing
              << " of them after the log went and before the uninstaller did" << std::endl;
    // Every kill struck: the runs make their calls alike, where each sees
    // only its own processes.
    if (canIsolate())
        EXPECT_EQ(killedRuns, kills.size());
    else
        EXPECT_GT(killedRuns, 0u);
    reportFailures(failures, kills.size());
    // The kills reached the last steps, where only the marked uninstaller
    // leads a second run to its installation.
    EXPECT_GT(finishing, 0);
}

// An installation's uninstall whose call fails (EIO) at each removal,
// rename, flush and mode change it makes in turn: the run never says
// "Uninstall Complete" with anything of the installation left, and it
// never leaves something of the installation without what leads a run to
// it, the log or the uninstaller with its mark (a failure at its very last
// step, the uninstaller's own removal, included). A plain run afterwards
// finishes the uninstall, as after a kill.
TEST(InstalledFailing, AnUninstallWhoseCallFailsIsFinishedByThePlainRunAfterIt)
{
    UNINSTALLER_TEST_NEEDS_STRACE();

    const std::vector<std::string> calls = {"unlink", "unlinkat", "rmdir", "rename", "renameat", "renameat2",
                                            "fsync",  "fchmod",   "chmod", "fchmodat"};
    std::map<std::string, std::string> reference;
    const std::vector<Strike> failing = strikesOfAPlainRun(calls, &reference);
    ASSERT_FALSE(failing.empty()) << "the plain run failed";
    for (const char *call : {"unlinkat", "fchmod", "renameat"})
        ASSERT_TRUE(std::any_of(failing.begin(), failing.end(), [&](const Strike &s) { return s.call == call; }))
            << call;

    std::atomic<int> failedRuns{0};
    std::atomic<int> finishing{0};
    const std::vector<std::string> failures = eachStrikeInTurn(
        failing,
        [](const Strike &strike) {
            return std::vector<std::string>{"-o", "/dev/null", "-e", "trace=" + strike.call, "-e",
                                            "inject=" + strike.call + ":error=EIO:when=" + std::to_string(strike.n)};
        },
        [&](const Sandbox &sandbox, const Strike &, const ProgramRun &struck) {
            const installation::Paths paths(sandbox.roots);
            const std::string left = leftOver(sandbox, reference);
            const bool complete = struck.err.find("Uninstall Complete") != std::string::npos;
            if (struck.exitCode != 0)
                ++failedRuns;
            if (complete && !left.empty())
                return "said Uninstall Complete, and left:" + left + "\n" + struck.err;
            if (struck.exitCode != 0 && (complete || struck.exitCode != 3))
                return "ended with " + std::to_string(struck.exitCode) + ":\n" + struck.err;
            const bool logged = exists(paths.uninstallLog);
            if (!left.empty() && !logged && !marked(paths.uninstaller))
                return "left neither the log nor the marked uninstaller, but:" + left + "\n" + struck.err;
            if (!logged && marked(paths.uninstaller))
                ++finishing;
            return finishedByAPlainRun(sandbox, reference);
        });

    std::cout << "[          ] " << failing.size() << " failed calls, " << failedRuns << " runs not complete, "
              << finishing << " of them with the uninstaller marked and its log gone" << std::endl;
    reportFailures(failures, failing.size());
    EXPECT_GT(failedRuns, 0);
    // A failure struck after the log went: only the mark leads to what is
    // left.
    EXPECT_GT(finishing, 0);
}

// Two installations by one user under two prefixes: each keeps a record of
// its own, so uninstalling either first, and then the other, removes all
// that each installed and nothing of the other, and each run ends with 0.
// Rows also take the first installation's menu entries as recorded in the
// user's registry, as the install step recorded them before.
TEST(InstalledTwice, EachOfTwoInstallationsIsRemovedWholeInEitherOrder)
{
    struct Case
    {
        const char *what;
        std::vector<std::string> order;
        bool firstRecordedForTheUser;
    };
    const Case cases[] = {
        {"the first installed is removed first", {"first", "second"}, false},
        {"the second installed is removed first", {"second", "first"}, false},
        {"the first recorded for the user, removed first", {"first", "second"}, true},
        {"the first recorded for the user, removed last", {"second", "first"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed("first"));
        if (c.firstRecordedForTheUser) {
            ASSERT_TRUE(sandbox.menuEntriesRecordedForTheUser("first"));
        }
        ASSERT_TRUE(sandbox.installed("second"));
        for (const char *prefix : {"first", "second"})
            ASSERT_FALSE(sandbox.filesBelowPrefix(prefix).empty()) << prefix;

        for (std::size_t i = 0; i < c.order.size(); ++i) {
            const std::string &prefix = c.order[i];
            SCOPED_TRACE("removing " + prefix);
            const std::string other = prefix == "first" ? "second" : "first";
            const auto otherBefore = snapshot(sandbox.temp.file(other));
            const ProgramRun run = sandbox.uninstall("y\n", {}, prefix);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
            EXPECT_EQ(sandbox.filesBelowPrefix(prefix), std::set<std::string>());
            EXPECT_FALSE(exists(installation::Paths(sandbox.rootsAt(prefix)).companyFolder));
            if (i == 0) {
                EXPECT_EQ(snapshot(sandbox.temp.file(other)), otherBefore);
            }
        }
        EXPECT_FALSE(exists(sandbox.temp.file("home/.config/Brindle Fox")));
    }
}
