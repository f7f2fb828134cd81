// Reading the uninstall log.
#include "uninstaller/UninstallLog.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

using namespace uninstallertest;
using Lines = std::vector<std::string>;

TEST(UninstallLog, LinesComeBackAsTheyWereWritten)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"line feeds", "/p/bin/ampliro\n/p/share/a b.f1s\n", {"/p/bin/ampliro", "/p/share/a b.f1s"}},
        {"carriage returns", "/p/bin/ampliro\r\n/p/share/a b.f1s\r\n", {"/p/bin/ampliro", "/p/share/a b.f1s"}},
        {"no last line feed", "/p/a\n/p/b", {"/p/a", "/p/b"}},
        {"short lines dropped", "/p/a\n\nx\n\r\n/p/b\n", {"/p/a", "/p/b"}},
        {"lone carriage return kept", "/p/a\r", {"/p/a\r"}},
        {"inner carriage return kept", "/p/a\rb\n", {"/p/a\rb"}},
        {"not ascii", "/p/Ünïcødé 東京.txt\n", {"/p/Ünïcødé 東京.txt"}},
        {"empty", "", {}},
    };
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    for (const Case &c : cases) {
        const std::string path = temp.file("Ampliro 3 Uninstaller.log");
        ASSERT_TRUE(writeFile(path, c.bytes));
        EXPECT_EQ(ReadUninstallLog(path), c.lines) << c.what;
    }
    EXPECT_EQ(ReadUninstallLog(temp.file("missing.log")), Lines{});
    EXPECT_EQ(ReadUninstallLog(temp.path()), Lines{});
}

TEST(UninstallLog, OnlyWellFormedUtf8MakesAPath)
{
    EXPECT_EQ(Utf8ToWide("/p/Ünïcødé 東京.txt"), "/p/Ünïcødé 東京.txt");
    EXPECT_EQ(Utf8ToWide("/p/emoji 😀"), "/p/emoji 😀");
    for (const std::string &invalid : {std::string("/p/\xff.txt"), std::string("/p/\xc3"),
                                       std::string("/p/\xc0\xaf"),      // overlong "/"
                                       std::string("/p/\xed\xa0\x80"),  // a surrogate
                                       std::string("/p/\xf4\x90\x80\x80")}) // above U+10FFFF
        EXPECT_EQ(Utf8ToWide(invalid), "") << invalid;
}
