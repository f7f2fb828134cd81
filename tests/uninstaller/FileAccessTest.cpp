// Replacing a file only by a complete new one.
#include "uninstaller/FileAccess.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>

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

// A replacement under way holds its temporary file: a clean-up of what
// interrupted replacements left (another run's, meanwhile) leaves it
// alone, and takes it only once that replacement was killed; the file it
// was to replace stays as it was. The replacement is a run of this test by
// itself whose flush of the new file stalls (the fault library).
TEST(FileReplacement, AReplacementUnderWayIsNotTakenForALeftover)
{
    const std::string firstLine = "# a first line";
    if (const char *folderPath = std::getenv("AMPLIRO_TEST_REPLACEMENT_FOLDER")) {
        int error = 0;
        const HeldFolder folder = HeldFolder::open(folderPath, &error);
        ASSERT_TRUE(folder.valid()) << std::strerror(error);
        ReplaceFileContentAt(folder, "file", firstLine + "\nnew\n");
        ADD_FAILURE() << "the flush of the new file did not stall";
        return;
    }
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    ASSERT_TRUE(writeFile(temp.file("file"), "old"));
    std::map<std::string, std::optional<std::string>> environment = faultEnvironment("fsync-file:stall");
    environment["AMPLIRO_TEST_REPLACEMENT_FOLDER"] = temp.path();
    TalkingProgram replacing(
        {thisProgram(), "--gtest_filter=FileReplacement.AReplacementUnderWayIsNotTakenForALeftover"}, environment);
    ASSERT_TRUE(replacing.started());
    ASSERT_TRUE(replacing.waitForOutput("test fault: stalled in fsync-file")) << replacing.said();

    int error = 0;
    const HeldFolder folder = HeldFolder::open(temp.path(), &error);
    ASSERT_TRUE(folder.valid()) << std::strerror(error);
    std::vector<LeftoverReplacement> found = RemoveInterruptedReplacements(folder, firstLine, &error);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].outcome, LeftoverReplacement::InUse);
    EXPECT_EQ(readFile(temp.file(found[0].name)), firstLine + "\nnew\n");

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
