// Uninstalls of real installations that a kill interrupts at each of their
// system calls in turn, and installations under two prefixes by one user.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"

#include "InstallSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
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

} // namespace

// An installation's uninstall killed at each call it makes in turn (every
// write, rename, link, unlink, flush, mode change, new folder and open):
// a plain run of the uninstaller afterwards, while it is there, ends with 0
// and says "Uninstall Complete", and what is left is what an uninstall
// that was never killed leaves: no file, only the folders that the system
// shares. Where the killed run had removed the uninstaller itself, it had
// removed everything else before. The calls are counted in a plain run
// first; the runs are shared among a few workers, each with an
// installation of its own that is copied back before each run.
TEST(InstalledKilled, AnUninstallKilledAtAnyCallIsFinishedByThePlainRunAfterIt)
{
    UNINSTALLER_TEST_NEEDS_STRACE();

    // The calls of a plain run, and what it leaves.
    std::map<std::string, int> counts;
    std::map<std::string, std::string> reference;
    {
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const std::string record = sandbox.temp.file("calls");
        const ProgramRun run = runProgram(traced(sandbox, {"-o", record, "-e", "trace=" + commaList(KillPoints)}),
                                          tracedEnvironment(sandbox.environment), "y\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        counts = callCounts(readFile(record), KillPoints);
        ASSERT_EQ(::unlink(record.c_str()), 0);
        reference = snapshot(sandbox.temp.path());
        for (const auto &entry : reference)
            ASSERT_EQ(entry.second, "<dir>") << entry.first;
    }
    for (const char *call : {"write", "unlinkat", "renameat", "fsync", "openat"})
        ASSERT_GT(counts[call], 0) << call;
    struct Kill
    {
        std::string call;
        int n;
    };
    std::vector<Kill> kills;
    for (const auto &count : counts)
        for (int n = 1; n <= count.second; ++n)
            kills.push_back({count.first, n});

    std::mutex lock;
    std::vector<std::string> failures;
    std::size_t killedRuns = 0;
    int finishing = 0;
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
        const installation::Paths paths(sandbox.roots);
        for (std::size_t i = worker; i < kills.size(); i += workers) {
            const Kill &kill = kills[i];
            const std::string where = "killed at " + kill.call + " #" + std::to_string(kill.n) + ": ";
            bool copied = true;
            for (const char *folder : {"prefix", "home"})
                copied = copyAnew(copy.file(folder), sandbox.temp.file(folder)) && copied;
            if (!copied) {
                fail(where + "the installation cannot be copied back");
                continue;
            }
            const ProgramRun killed = runProgram(
                traced(sandbox, {"-o", "/dev/null", "-e", "trace=" + kill.call, "-e",
                                 "inject=" + kill.call + ":signal=KILL:when=" + std::to_string(kill.n)}),
                tracedEnvironment(sandbox.environment), "y\n");
            // timeout's word for a program that the signal ended.
            if (killed.exitCode == 128 + SIGKILL) {
                const std::lock_guard<std::mutex> guard(lock);
                ++killedRuns;
            }
            if (exists(paths.uninstaller)) {
                if (marked(paths.uninstaller) && !exists(paths.uninstallLog)) {
                    const std::lock_guard<std::mutex> guard(lock);
                    ++finishing;
                }
                const ProgramRun run = sandbox.uninstall("y\n");
                if (run.exitCode != 0 || run.err.find("Uninstall Complete") == std::string::npos)
                    fail(where + "the plain run ended with " + std::to_string(run.exitCode) + ":\n" + run.err);
            }
            const auto left = snapshot(sandbox.temp.path());
            if (left != reference) {
                std::string named;
                for (const auto &entry : left)
                    if (!reference.count(entry.first))
                        named += "\n  " + entry.first;
                fail(where + "left what an uninstall never killed does not:" + named);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker)
        threads.emplace_back(work, worker);
    for (std::thread &thread : threads)
        thread.join();

    std::cout << "[          ] " << kills.size() << " kills, " << finishing
              << " of them after the log went and before the uninstaller did" << std::endl;
    // Every kill struck: the runs make their calls alike, where each sees
    // only its own processes.
    if (canIsolate())
        EXPECT_EQ(killedRuns, kills.size());
    else
        EXPECT_GT(killedRuns, 0u);
    EXPECT_EQ(failures.size(), 0u) << kills.size() << " kills";
    for (std::size_t i = 0; i < failures.size() && i < 10; ++i)
        ADD_FAILURE() << failures[i];
    // The kills reached the last steps, where only the marked uninstaller
    // leads a second run to its installation.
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
