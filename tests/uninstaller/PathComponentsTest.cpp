// Paths taken apart and put together again.
#include "uninstaller/PathComponents.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(PathComponents, SplitsAtSlashesOnlyAndWritesTheSamePathBack)
{
    struct Case
    {
        const char *text;
        std::vector<std::string> components;
        bool absolute;
        const char *written;
    };
    // Empty parts between slashes are dropped, and a leading slash is remembered apart from the
    // components. That is why "" and "/" both have no component but are written back differently.
    const Case cases[] = {
        {"/opt/Program Files/Folder/", {"opt", "Program Files", "Folder"}, true, "/opt/Program Files/Folder"},
        {"a//b///c", {"a", "b", "c"}, false, "a/b/c"},
        {"", {}, false, ""},
        {"/", {}, true, "/"},
        {"///", {}, true, "/"},
        // A backslash is part of the name: splitting there would name another file.
        {"dir\\name.txt", {"dir\\name.txt"}, false, "dir\\name.txt"},
        {"//server/share", {"server", "share"}, true, "/server/share"},
        {"/x", {"x"}, true, "/x"},
    };
    for (const Case &c : cases) {
        const PathComponents path(c.text);
        // Ends the test on a wrong count, because component() would raise in the loop below.
        ASSERT_EQ(path.componentCount(), c.components.size()) << c.text;
        for (std::size_t i = 0; i < c.components.size(); ++i)
            EXPECT_EQ(path.component(i), c.components[i]) << c.text;
        EXPECT_EQ(path.isAbsolute(), c.absolute) << c.text;
        // Holds for "//server/share" too, which is an ordinary absolute path here.
        EXPECT_FALSE(path.isNetworkPath()) << c.text;
        EXPECT_EQ(path.toString(), c.written) << c.text;
    }
}

TEST(PathComponents, AppendedTextOnlyAddsComponents)
{
    PathComponents path("prefix");
    // Slashes at the start of appended text only part components, so a relative path stays
    // relative.
    path.append("//x");
    path.append("");
    path.append("y/");
    EXPECT_FALSE(path.isAbsolute());
    EXPECT_FALSE(path.isNetworkPath());
    EXPECT_EQ(path.toString(), "prefix/x/y");
    EXPECT_EQ(path.lastComponent(), "y");

    // A path that is still empty does take its root from the first text appended to it.
    PathComponents empty;
    empty.append("/usr/local");
    EXPECT_EQ(empty.toString(), "/usr/local");
}

TEST(PathComponents, RemovingTheLastKeepsTheRoot)
{
    PathComponents path("/x");
    path.removeLast();
    EXPECT_EQ(path.componentCount(), 0u);
    EXPECT_EQ(path.toString(), "/");
    EXPECT_EQ(path.lastComponent(), "");
    // Nothing is left to remove, and the call changes nothing. lastComponent() likewise answers
    // with empty text here, where component() would raise.
    path.removeLast();
    EXPECT_EQ(path.toString(), "/");
}

TEST(PathComponents, AnIndexOutOfRangeRaises)
{
    const PathComponents path("/a/b");
    EXPECT_EQ(path.component(1), "b");
    // Index 2 equals the number of components, the first one out of range.
    EXPECT_THROW(path.component(2), std::out_of_range);
    EXPECT_THROW(PathComponents().component(0), std::out_of_range);
}
