// The process list read from /proc.
#include "uninstaller/ProcessList.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace uninstallertest;

namespace {

bool listed(const std::string &name)
{
    // Handed over with an entry already in it, as by a caller that uses one vector again.
    std::vector<std::string> names{"left from before"};
    ListProcessNames(names);
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The pid decides which entry is looked at, so another program of the same name cannot make this
// true. False means either that the pid is gone or that it has another name.
bool listedWithPid(const std::string &name, int pid)
{
    for (const ProcessEntry &process : ListProcesses())
        if (process.pid == pid)
            return process.name == name;
    return false;
}

} // namespace

TEST(ProcessList, ACopyIsListedUnderItsNameWhileItRuns)
{
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    // A name of this run's own: other programs named ampliro may run on the
    // machine at any moment, so only this one's absence can be relied on.
    const std::string ownName = "ampliro-probe-" + std::to_string(::getpid());
    for (const std::string &name : {std::string("ampliro"), std::string("AMPLIRO"), ownName}) {
        RunningCopy copy(temp.path(), name);
        ASSERT_TRUE(copy.running()) << name;
        EXPECT_TRUE(listed(name)) << name;
        EXPECT_TRUE(listedWithPid(name, copy.pid())) << name;
        // The folder is dropped and the rest is compared as a prefix, ignoring case. "Ampliro" and
        // "ampl" therefore match all three copies, the one with the pid in its name included.
        EXPECT_TRUE(IsProcessRunning("/any/folder/Ampliro")) << name;
        EXPECT_TRUE(IsProcessRunning("/x/ampl")) << name;
        // Read before stop(), as only a running copy is sure to have a pid.
        const int pid = copy.pid();
        copy.stop();
        EXPECT_FALSE(listedWithPid(name, pid)) << name;
    }
    EXPECT_FALSE(listed(ownName));
    EXPECT_FALSE(IsProcessRunning("/x/" + ownName));
}

TEST(ProcessList, ARemovedProgramIsListedUnderItsOldName)
{
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    RunningCopy copy(temp.path(), "ampliro-removed-" + std::to_string(::getpid()));
    ASSERT_TRUE(copy.running());
    // Linux lets a running program's file be removed and then adds " (deleted)" to the target of
    // its /proc link. The name in the list must come without that ending.
    ASSERT_EQ(::unlink(copy.path().c_str()), 0);
    EXPECT_TRUE(listedWithPid("ampliro-removed-" + std::to_string(::getpid()), copy.pid()));
}

TEST(ProcessList, TheTestItselfIsListed)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink() writes no closing NUL, so the length it returned has to set the end of the
    // string.
    const std::string path(self, std::size_t(n));
    EXPECT_TRUE(listedWithPid(path.substr(path.rfind('/') + 1), ::getpid()));
    EXPECT_TRUE(IsProcessRunning(path));
}

TEST(ProcessList, ImageNamesMatchByPrefixIgnoringAsciiCase)
{
    struct Case
    {
        const char *image, *wanted;
        bool matches;
    };
    // The wanted name must be a prefix of the image name and not the other way round: "ampl" finds
    // "ampliro", but "ampliro" does not find "amp". Empty text would be a prefix of every name, so
    // it is made to match none.
    const Case cases[] = {
        {"ampliro", "Ampliro", true},
        {"AMPLIRO", "ampliro", true},
        {"ampliro-render", "ampliro", true},
        {"ampliro", "ampl", true},
        {"ampliro", "ampliro-render", false},
        {"amp", "ampliro", false},
        {"ampliro", "", false},
        {"Ämpliro", "ämpliro", false}, // only ASCII letters fold
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageNameMatches(c.image, c.wanted), c.matches) << c.image << " " << c.wanted;
    // Nothing follows the last slash, so the wanted name is empty and matches no process.
    EXPECT_FALSE(IsProcessRunning("/a/folder/"));
}
