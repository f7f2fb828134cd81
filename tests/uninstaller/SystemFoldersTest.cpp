// The installation's folders from the uninstaller's location, the user's
// folders from the environment, and SplitText.
#include "uninstaller/SystemFolders.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace uninstallertest;

// Only the executable path is filled in, so the result can depend on nothing else. The program's
// name and its folder are dropped and "lib" takes their place: "/root/p/bin/ampliro-uninstaller"
// leaves "/root/p", giving "/root/p/lib". "/ampliro-uninstaller" has no folder to replace, so the
// answer is empty.
TEST(SystemFolders, ProgramFilesIsLibBesideTheUninstallersBinFolder)
{
    struct Case
    {
        const char *executable;
        const char *programFiles;
    };
    const Case cases[] = {
        {"/root/p/bin/ampliro-uninstaller", "/root/p/lib"},
        {"/usr/local/bin/ampliro-uninstaller", "/usr/local/lib"},
        {"/bin/ampliro-uninstaller", "/lib"},
        // Never a folder relative to wherever the program was started.
        {"", ""},
        {"bin/ampliro-uninstaller", ""},
        {"/ampliro-uninstaller", ""},
    };
    for (const Case &c : cases) {
        SystemRoots roots;
        roots.executable = c.executable;
        EXPECT_EQ(ProgramFilesFolder(roots), c.programFiles) << c.executable;
    }
}

TEST(SystemFolders, RootsComeFromTheProcessAndTheXdgVariables)
{
    {
        ScopedVariable home("HOME", "/home/someone");
        ScopedVariable data("XDG_DATA_HOME", "/elsewhere/data");
        ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
        const SystemRoots roots = SystemRoots::fromEnvironment();
        EXPECT_EQ(roots.dataHome, "/elsewhere/data");
        EXPECT_EQ(roots.configHome, "/home/someone/.config");
        EXPECT_TRUE(roots.wow64);
        EXPECT_EQ(SpecialFolderPath(roots, SpecialFolderRoamingData), "/elsewhere/data");
        // An id without a folder here yields an empty string, not a fallback path.
        EXPECT_EQ(SpecialFolderPath(roots, 35), "");

        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink returns -1 on failure, which would become a huge length in the cast below, so
        // the test must stop here. It also writes no terminating null, hence the string built from
        // n.
        ASSERT_GT(n, 0);
        EXPECT_EQ(roots.executable, std::string(self, std::size_t(n)));
    }
    {
        // Relative XDG folders are ignored, as the XDG rules say.
        ScopedVariable home("HOME", "/home/someone/");
        ScopedVariable data("XDG_DATA_HOME", "relative/data");
        // An empty variable counts as unset. The slash ending HOME must not be doubled in the
        // default paths.
        ScopedVariable config("XDG_CONFIG_HOME", "");
        const SystemRoots roots = SystemRoots::fromEnvironment();
        EXPECT_EQ(roots.dataHome, "/home/someone/.local/share");
        EXPECT_EQ(roots.configHome, "/home/someone/.config");
    }
    {
        ScopedVariable home("HOME", std::nullopt);
        ScopedVariable data("XDG_DATA_HOME", std::nullopt);
        // Without HOME the default has no base, so the result is empty, not "/.local/share".
        // XDG_CONFIG_HOME is not set up in this block, so configHome goes unchecked.
        EXPECT_EQ(SystemRoots::fromEnvironment().dataHome, "");
    }
}

TEST(SystemFolders, SplitTextKeepsEmptyPiecesAndAppends)
{
    struct Case
    {
        const char *text;
        std::vector<std::string> pieces;
    };
    // Each separator adds one piece, so ";" gives two empty ones; empty text is the exception and
    // adds none.
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {";", {"", ""}},
        {"a;", {"a", ""}},
        {"Ampliro 3", {"Ampliro 3"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        // The existing entry shows that SplitText appends without clearing the list.
        std::vector<std::string> list{"kept"};
        SplitText(c.text, ";", list);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(list, expected) << c.text;
    }
    std::vector<std::string> list;
    // The separator is matched as a whole string: three "<>" give four pieces, the last two empty.
    SplitText("a<>b<><>", "<>", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "", ""}));
}
