// Reading the uninstall log.
#include "uninstaller/UninstallLog.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(UninstallLog, OnlyAWholeLogAsTheRecordWritesItIsUsable)
{
    const std::string whole = UninstallLogText({"/p/bin/ampliro", "/p/share/a b.f1s"});
    const std::string heading = std::string(UninstallLogHeading) + "\n";
    struct Case
    {
        const char *what;
        std::string text;
        bool usable;
    };
    const Case cases[] = {
        {"as written", whole, true},
        {"naming no file", UninstallLogText({}), true},
        {"an earlier installation's", "/p/bin/ampliro\n/p/share/a b.f1s\n", true},
        {"with Windows line ends", heading + "/p/bin/ampliro\r\n" + UninstallLogEnd + "\r\n", true},
        {"with lines added after its end", whole + "/p/added\n", true},
        {"empty", "", false},
        {"cut inside its heading", heading.substr(0, 10), false},
        {"cut after its heading", heading, false},
        {"cut inside its first path", heading + "/p/bi", false},
        {"cut after a whole path", heading + "/p/bin/ampliro\n", false},
        {"cut inside its end line", whole.substr(0, whole.size() - 3), false},
        {"without its last line feed", whole.substr(0, whole.size() - 1), false},
        {"an earlier installation's, cut inside its first path", "/p/bi", false},
        {"an earlier installation's, naming no file", "\n\nx\n", false},
    };
    for (const Case &c : cases) {
        const UninstallLogContent content = ParseUninstallLog(c.text);
        EXPECT_EQ(content.problem.empty(), c.usable) << c.what << ": " << content.problem;
    }
    EXPECT_EQ(ParseUninstallLog(whole).lines, (Lines{"/p/bin/ampliro", "/p/share/a b.f1s"}));
    EXPECT_EQ(ParseUninstallLog(whole + "/p/added\n").lines, (Lines{"/p/bin/ampliro", "/p/share/a b.f1s", "/p/added"}));
}

TEST(UninstallLog, APipeOrDeviceGivesNoLinesAndIsNotWaitedOn)
{
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    ASSERT_EQ(::mkfifo(temp.file("pipe.log").c_str(), 0600), 0);
    EXPECT_EQ(ReadUninstallLog(temp.file("pipe.log")), Lines{});
    EXPECT_EQ(ReadUninstallLog("/dev/zero"), Lines{});
}
