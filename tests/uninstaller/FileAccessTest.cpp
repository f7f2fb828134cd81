// Replacing a file only by a complete new one.
#include "uninstaller/FileAccess.h"

#include "UninstallerTestSupport.h"
#include "Patience.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace uninstallertest;

namespace {

// The permission bits of a regular file; none for anything else.
mode_t fileMode(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask while it lives.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_old;
};

} // namespace

// A regular file hands its permission bits on to the file that replaces it.
// Anything else of that name, a link among them, is replaced by a file of
// the bits a new file gets (0666 less the umask), and what a link pointed
// to stays as it was. Both ways of naming the file behave alike.
TEST(FileReplacement, OnlyARegularFileHandsOnItsPermissions)
{
    using Replace = std::function<int(const TempFolder &temp, const std::string &name, const std::string &content)>;
    const std::pair<const char *, Replace> ways[] = {
        {"by path",
         [](const TempFolder &temp, const std::string &name, const std::string &content) {
             return ReplaceFileContent(temp.file(name), content);
         }},
        {"in a folder held open",
         [](const TempFolder &temp, const std::string &name, const std::string &content) {
             int error = 0;
             const HeldFolder folder = HeldFolder::open(temp.path(), &error);
             return folder.valid() ? ReplaceFileContentAt(folder, name, content).error : error;
         }},
    };
    struct Case
    {
        const char *what;
        std::function<bool(const std::string &path, const std::string &target)> make;
        mode_t mode;
    };
    const Case cases[] = {
        {"a regular file",
         [](const std::string &path, const std::string &) {
             return writeFile(path, "old") && ::chmod(path.c_str(), 0640) == 0;
         },
         0640},
        {"a link to a regular file",
         [](const std::string &path, const std::string &target) {
             return ::symlink(target.c_str(), path.c_str()) == 0;
         },
         0644},
        {"nothing", [](const std::string &, const std::string &) { return true; }, 0644},
    };
    const ScopedUmask umask(022);
    for (const auto &way : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way.first) + ", over " + c.what);
            TempFolder temp;
            ASSERT_TRUE(temp.valid());
            const std::string target = temp.file("target");
            ASSERT_TRUE(writeFile(target, "target"));
            ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            ASSERT_TRUE(c.make(temp.file("file"), target));

            ASSERT_EQ(way.second(temp, "file", "new"), 0);
            EXPECT_EQ(readFile(temp.file("file")), "new");
            EXPECT_EQ(fileMode(temp.file("file")), c.mode);
            EXPECT_EQ(readFile(target), "target");
            EXPECT_EQ(fileMode(target), mode_t(0600));
            // No temporary file is left beside it.
            EXPECT_EQ(snapshot(temp.path()).size(), 2u);
        }
    }
}

namespace {

// The names in the folder that are named as a replacement's new file.
std::vector<std::string> replacementNames(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (IsReplacementName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

// Makes the system refuse this process (and what it starts) every unnamed
// file, as a file system or kernel without them does: openat with
// O_TMPFILE fails with EOPNOTSUPP. True once the filter is in place.
bool refuseUnnamedFiles()
{
    // The flags are the call's third argument; their low word holds them.
    const std::uint32_t flagsWord =
        std::uint32_t(offsetof(seccomp_data, args[2]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsWord),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, std::uint32_t(O_TMPFILE & ~O_DIRECTORY), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// This test program, as a file to start.
std::string thisProgram()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// The environment of a run of this program by itself with the fault
// library preloaded, playing the fault.
std::map<std::string, std::optional<std::string>> faultEnvironment(const std::string &fault)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    return {
        {"LD_PRELOAD", AMPLIRO_TEST_FAULTS_LIBRARY},
        {"AMPLIRO_TEST_FAULT", fault},
        // A sanitized build takes the library ahead of its runtime.
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
    };
}

} // namespace

// A replacement under way holds its temporary file from the moment it has a
// name: a clean-up of what interrupted replacements left (another run's,
// meanwhile) leaves it alone, and takes it only once that replacement was
// killed; the file it was to replace stays as it was. The replacement is a
// run of this test by itself that strace holds at its rename, once its new
// file is whole and named.
TEST(FileReplacement, AReplacementUnderWayIsNotTakenForALeftover)
{
    const std::string firstLine = "# a first line";
    if (const char *folderPath = std::getenv("AMPLIRO_TEST_REPLACEMENT_FOLDER")) {
        int error = 0;
        const HeldFolder folder = HeldFolder::open(folderPath, &error);
        ASSERT_TRUE(folder.valid()) << std::strerror(error);
        std::cout << "replacing in process " << ::getpid() << " now" << std::endl;
        ReplaceFileContentAt(folder, "file", firstLine + "\nnew\n");
        ADD_FAILURE() << "the rename was not held";
        return;
    }
    UNINSTALLER_TEST_NEEDS_STRACE();
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    ASSERT_TRUE(writeFile(temp.file("file"), "old"));
    TalkingProgram replacing({"strace", "-qq", "-o", "/dev/null", "-e", "trace=renameat",
                              "-e", "inject=renameat:delay_enter=600000000", thisProgram(),
                              "--gtest_filter=FileReplacement.AReplacementUnderWayIsNotTakenForALeftover"},
                             tracedEnvironment({{"AMPLIRO_TEST_REPLACEMENT_FOLDER", temp.path()}}));
    ASSERT_TRUE(replacing.started());
    ASSERT_TRUE(replacing.waitForOutput(" now\n")) << replacing.said();
    const std::string said = replacing.said();
    const std::string::size_type pidAt = said.find("replacing in process ") + 21;
    const pid_t replacer = pid_t(std::stol(said.substr(pidAt)));
    // Its new file takes a name once it is whole; the rename waits.
    std::vector<std::string> named;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(120000));
    while ((named = replacementNames(temp.path())).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(named.size(), 1u) << replacing.said();
    EXPECT_EQ(readFile(temp.file(named[0])), firstLine + "\nnew\n");

    int error = 0;
    const HeldFolder folder = HeldFolder::open(temp.path(), &error);
    ASSERT_TRUE(folder.valid()) << std::strerror(error);
    std::vector<LeftoverReplacement> found = RemoveInterruptedReplacements(folder, firstLine, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, LeftoverReplacement::InUse);

    // The replacement first, then strace, which would let it go on.
    ASSERT_EQ(::kill(replacer, SIGKILL), 0);
    replacing.kill();
    replacing.finish();
    found = RemoveInterruptedReplacements(folder, firstLine, &error);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, LeftoverReplacement::Removed);
    EXPECT_EQ(snapshot(temp.path()), (std::map<std::string, std::string>{{"file", "old"}}));
}

// A failing disk at each flush of a replacement, told by its own cause:
// the new file's flush fails and nothing is replaced; the folder's flush
// after the rename fails and the new file is in place, but unconfirmed.
// Each runs as a run of this test by itself with the fault library.
TEST(FileReplacement, AFailedFlushIsToldByWhereItFailed)
{
    const char *const name = "FileReplacement.AFailedFlushIsToldByWhereItFailed";
    if (const char *fault = std::getenv("AMPLIRO_TEST_FAULT")) {
        TempFolder temp;
        ASSERT_TRUE(temp.valid());
        ASSERT_TRUE(writeFile(temp.file("file"), "old"));
        int error = 0;
        const HeldFolder folder = HeldFolder::open(temp.path(), &error);
        ASSERT_TRUE(folder.valid()) << std::strerror(error);
        const Replacement replacement = ReplaceFileContentAt(folder, "file", "new");
        EXPECT_EQ(replacement.error, EIO);
        EXPECT_FALSE(replacement.changed);
        const bool folderFlush = std::string(fault).rfind("fsync-folder", 0) == 0;
        EXPECT_EQ(replacement.replaced, folderFlush);
        EXPECT_EQ(readFile(temp.file("file")), folderFlush ? "new" : "old");
        EXPECT_EQ(snapshot(temp.path()).size(), 1u);
        return;
    }
    for (const char *fault : {"fsync-file:EIO", "fsync-folder:EIO"}) {
        SCOPED_TRACE(fault);
        const ProgramRun run =
            runProgram({thisProgram(), std::string("--gtest_filter=") + name}, faultEnvironment(fault));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
    }
}

// A replacement killed at any of its calls in turn (strace kills a run of
// this test by itself there) leaves the file as it was or as it is to be,
// and beside it nothing that a clean-up does not take for its own: where
// the system has unnamed files, nothing or a whole new file; where it has
// none, the new file is named while it is written, and is left empty, or
// cut, or whole. The calls are counted in a run that is not killed.
TEST(FileReplacement, AReplacementKilledAtAnyCallLeavesNothingACleanUpCannotTell)
{
    const char *const name = "FileReplacement.AReplacementKilledAtAnyCallLeavesNothingACleanUpCannotTell";
    const std::string firstLine = "# a first line";
    const std::string content = firstLine + "\n" + std::string(4096, 'n') + "\n";
    if (const char *folderPath = std::getenv("AMPLIRO_TEST_REPLACEMENT_FOLDER")) {
        if (std::getenv("AMPLIRO_TEST_NO_UNNAMED_FILES")) {
            ASSERT_TRUE(refuseUnnamedFiles()) << std::strerror(errno);
        }
        int error = 0;
        const HeldFolder folder = HeldFolder::open(folderPath, &error);
        ASSERT_TRUE(folder.valid()) << std::strerror(error);
        const Replacement replacement = ReplaceFileContentAt(folder, "file", content);
        EXPECT_TRUE(replacement.done()) << std::strerror(replacement.error);
        return;
    }
    UNINSTALLER_TEST_NEEDS_STRACE();

    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "a system with unnamed files" : "a system without unnamed files");
        TempFolder temp;
        ASSERT_TRUE(temp.valid());
        const std::string folder = temp.file("folder");
        std::map<std::string, std::optional<std::string>> environment = {
            {"AMPLIRO_TEST_REPLACEMENT_FOLDER", folder}};
        if (!unnamedFiles)
            environment["AMPLIRO_TEST_NO_UNNAMED_FILES"] = "1";
        const auto run = [&](const std::vector<std::string> &options) {
            std::filesystem::remove_all(folder);
            EXPECT_TRUE(writeFile(folder + "/file", "old"));
            std::vector<std::string> argv = {"strace", "-qq"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.insert(argv.end(), {thisProgram(), std::string("--gtest_filter=") + name});
            return runProgram(argv, tracedEnvironment(environment));
        };

        const ProgramRun plain = run({"-o", temp.file("calls"), "-e", "trace=" + commaList(KillPoints)});
        ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
        ASSERT_EQ(readFile(folder + "/file"), content);
        const std::map<std::string, int> counts = callCounts(readFile(temp.file("calls")), KillPoints);
        int kills = 0, leftovers = 0;
        for (const auto &count : counts) {
            for (int n = 1; n <= count.second; ++n) {
                SCOPED_TRACE("killed at " + count.first + " #" + std::to_string(n));
                const ProgramRun killed = run({"-o", "/dev/null", "-e", "trace=" + count.first, "-e",
                                               "inject=" + count.first + ":signal=KILL:when=" + std::to_string(n)});
                EXPECT_EQ(killed.exitCode, -1) << killed.out << killed.err;
                ++kills;
                const std::string file = readFile(folder + "/file");
                EXPECT_TRUE(file == "old" || file == content) << file.substr(0, 40);
                for (const std::string &left : replacementNames(folder)) {
                    ++leftovers;
                    const std::string leftContent = readFile(folder + "/" + left);
                    // Sizes, not the texts, which are long.
                    if (unnamedFiles) {
                        EXPECT_EQ(leftContent.size(), content.size()) << left;
                    }
                    EXPECT_EQ(content.compare(0, leftContent.size(), leftContent), 0) << left;
                }
                int error = 0;
                const HeldFolder held = HeldFolder::open(folder, &error);
                ASSERT_TRUE(held.valid()) << std::strerror(error);
                for (const LeftoverReplacement &found : RemoveInterruptedReplacements(held, firstLine, &error))
                    EXPECT_EQ(found.outcome, LeftoverReplacement::Removed) << found.name;
                EXPECT_EQ(error, 0);
                EXPECT_EQ(snapshot(folder).size(), 1u);
            }
        }
        std::cout << "[          ] " << kills << " kills, " << leftovers << " leaving a new file named" << std::endl;
        // The kills reached the steps where the new file has its name.
        EXPECT_GT(leftovers, 0);
    }
}
