// The uninstall log: its text, and reading it from the installation.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"
#include "uninstaller/UninstallLog.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace uninstallertest;
using Lines = std::vector<std::string>;

// Checks the uninstall log as text and as a file: what UninstallLogText writes goes through
// ParseUninstallLog, and ReadInstallationRecord reads it from an installation made in a sandbox.
// The parser's lines and its problem are judged apart, and an empty problem means a usable log.
// The last test puts a different thing in the log's place for each case and compares state,
// problem and lines. The tests share no state.
TEST(UninstallLog, LinesComeBackAsTheyWereWritten)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        Lines lines;
    };
    // A carriage return goes only as part of a "\r\n" line end, so "/p/a\r" at the end of the text
    // keeps its own. A lone "x" is dropped like an empty line.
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
    for (const Case &c : cases)
        EXPECT_EQ(ParseUninstallLog(c.bytes).lines, c.lines) << c.what;
}

TEST(UninstallLog, OnlyWellFormedUtf8MakesAPath)
{
    EXPECT_EQ(Utf8ToWide("/p/Ünïcødé 東京.txt"), "/p/Ünïcødé 東京.txt");
    EXPECT_EQ(Utf8ToWide("/p/emoji 😀"), "/p/emoji 😀");
    // A refusal gives an empty text, not a shortened path that could name another file. The lone
    // "\xc3" begins a two-byte character whose second byte is missing.
    for (const std::string &invalid : {std::string("/p/\xff.txt"), std::string("/p/\xc3"),
                                       std::string("/p/\xc0\xaf"),      // overlong "/"
                                       std::string("/p/\xed\xa0\x80"),  // a surrogate
                                       std::string("/p/\xf4\x90\x80\x80")}) // above U+10FFFF
        EXPECT_EQ(Utf8ToWide(invalid), "") << invalid;
}

TEST(UninstallLog, OnlyAWholeLogAsTheRecordWritesItIsUsable)
{
    // The cuts at the end are counted from this text: 3 bytes take the line feed and two bytes of
    // the end line, 1 byte takes the line feed alone.
    const std::string whole = UninstallLogText({"/p/bin/ampliro", "/p/share/a b.f1s"});
    const std::string heading = std::string(UninstallLogHeading) + "\n";
    struct Case
    {
        const char *what;
        std::string text;
        bool usable;
    };
    // With the heading, the end line decides: a log naming no file is usable with it, one with a
    // whole path is not without it. A text without the heading has no such proof and needs at
    // least one path in a finished line.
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

// The log as the uninstaller reads it from its installation: only a regular
// file of at most 16 MiB is read (an installation's log holds a few hundred
// paths). A pipe or device is never opened, so never waited on; anything
// else in the log's place gives no lines and says what it is.
TEST(UninstallLog, OnlyARegularFileOfAtMost16MiBIsRead)
{
    using State = InstallationRecord::State;
    const std::size_t largest = std::size_t(16) << 20;
    // A whole log of exactly that size, in lines of 4 KiB and what is left.
    Lines largestLines;
    for (std::size_t size = UninstallLogText({}).size(); size < largest;) {
        // Once 8192 bytes or fewer are left, the last line takes them all, so it never gets too
        // short for its "/" and line feed, which the - 2 below leaves room for. With 8193 left,
        // one more line of 4096 leaves a last one of 4097.
        const std::size_t line = largest - size > 8192 ? 4096 : largest - size;
        largestLines.push_back("/" + std::string(line - 2, 'a'));
        size += line;
    }
    ASSERT_EQ(UninstallLogText(largestLines).size(), largest);
    struct Case
    {
        const char *what;
        std::function<bool(const std::string &log)> make;
        State state;
        const char *problem;
        Lines lines;
    };
    // The link must be reported as a link, so it is not followed to its device. The oversized file
    // is an empty one that truncate lengthens to 16777217 bytes.
    const Case cases[] = {
        {"missing", [](const std::string &) { return true; }, State::Missing, "it is missing", {}},
        {"a folder", [](const std::string &log) { return ::mkdir(log.c_str(), 0700) == 0; }, State::Unusable,
         "it is a folder", {}},
        {"a named pipe", [](const std::string &log) { return ::mkfifo(log.c_str(), 0600) == 0; }, State::Unusable,
         "it is a named pipe, not a file", {}},
        {"a link to a device that never ends",
         [](const std::string &log) { return ::symlink("/dev/zero", log.c_str()) == 0; }, State::Unusable,
         "it is a link", {}},
        {"a whole log", [](const std::string &log) { return writeFile(log, UninstallLogText({"/p/a"})); },
         State::Usable, "", {"/p/a"}},
        {"a whole log of 16 MiB",
         [&](const std::string &log) { return writeFile(log, UninstallLogText(largestLines)); }, State::Usable, "",
         largestLines},
        {"a file of 16 MiB and one byte",
         [&](const std::string &log) { return writeFile(log, "") && ::truncate(log.c_str(), off_t(largest + 1)) == 0; },
         State::Unusable, "it is larger than any record", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        ASSERT_TRUE(temp.valid());
        const SystemRoots roots = sandboxRoots(temp.path());
        const installation::Paths paths(roots);
        // True only when a folder was newly made, which holds because each case has its own empty
        // temporary folder.
        ASSERT_TRUE(std::filesystem::create_directories(paths.companyFolder));
        ASSERT_TRUE(c.make(paths.uninstallLog));
        const InstallationRecord record = ReadInstallationRecord(roots);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.problem, c.problem);
        // Compared as a bool so that a failure prints two counts, not thousands of lines of 4 KiB.
        EXPECT_TRUE(record.lines == c.lines) << record.lines.size() << " lines, not " << c.lines.size();
    }
}
