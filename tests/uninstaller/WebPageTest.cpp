// Opening the regional web page: addresses, identities and launches.
#include "uninstaller/WebPage.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace uninstallertest;

namespace {

// Checks how a web page is opened for the person at the desktop, from the address to the started
// program. This launcher starts nothing: it notes each request and answers as the test sets it, so
// the address tests can see what would have been run. DesktopUserIdentity is tested with made-up
// variables, while the last two tests start real programs through RunAsDesktopUser and wait for
// the files these leave behind.
class RecordingLauncher : public ProgramLauncher
{
public:
    bool launch(const std::vector<std::string> &argv, const LaunchIdentity &identity, std::ostream &) override
    {
        launches.push_back(argv);
        identities.push_back(identity);
        return succeeds;
    }
    // The answer to the next launch; a request is recorded even when this is false.
    bool succeeds = true;
    std::vector<std::vector<std::string>> launches;
    std::vector<LaunchIdentity> identities;
};

LaunchIdentity currentUser()
{
    LaunchIdentity identity;
    identity.kind = LaunchIdentity::Kind::CurrentUser;
    identity.uid = 1000;
    return identity;
}

} // namespace

TEST(WebPage, OnlyPlainWebAddressesReachTheBrowserAsOneArgument)
{
    struct Case
    {
        std::string url;
        std::string opened; // empty: refused
    };
    const Case cases[] = {
        {"https://www.example.com/redirect/?product=Halcyra&version=4.0.2&referer=uninstall",
         "https://www.example.com/redirect/?product=Halcyra&version=4.0.2&referer=uninstall"},
        {"  http://example.com/a  \n", "http://example.com/a"},
        {std::string("HTTPS://example.com/\0\0", 22), "HTTPS://example.com/"},
        {"https://example.com/a b", ""},
        {"https://example.com/a\tb", ""},
        {"https://example.com/\x7f", ""},
        {"file:///etc/passwd", ""},
        {"--help", ""},
        {"javascript:alert(1)", ""},
        {"https://", ""},
        {"https:///path", ""},
        {"example.com", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        RecordingLauncher launcher;
        std::ostringstream notice;
        EXPECT_EQ(OpenUrlAsDesktopUser(c.url, launcher, currentUser(), notice), !c.opened.empty()) << c.url;
        if (c.opened.empty()) {
            EXPECT_TRUE(launcher.launches.empty()) << c.url;
        } else {
            ASSERT_EQ(launcher.launches.size(), 1u) << c.url;
            EXPECT_EQ(launcher.launches[0], (std::vector<std::string>{"xdg-open", c.opened}));
        }
        // A refused address is dropped silently, unlike a good one that could not be opened, which
        // the next test expects in the notice.
        EXPECT_EQ(notice.str(), "") << c.url;
    }
}

TEST(WebPage, NoBrowserStartsWithRootsRights)
{
    const std::string url = "https://www.example.com/page";
    RecordingLauncher launcher;
    std::ostringstream notice;
    EXPECT_FALSE(OpenUrlAsDesktopUser(url, launcher, LaunchIdentity(), notice));
    EXPECT_TRUE(launcher.launches.empty());
    EXPECT_NE(notice.str().find(url), std::string::npos);

    // A start that fails leaves the address for the user to open.
    launcher.succeeds = false;
    std::ostringstream failed;
    EXPECT_FALSE(OpenUrlAsDesktopUser(url, launcher, currentUser(), failed));
    // One launch in all: the call without a user never reached the launcher, and the failed start
    // was tried once, not repeated.
    EXPECT_EQ(launcher.launches.size(), 1u);
    EXPECT_NE(failed.str().find(url), std::string::npos);
}

TEST(WebPage, TheDesktopUserIsTheOneWhoStartedRoot)
{
    struct Case
    {
        const char *what;
        uid_t euid;
        std::map<std::string, std::string> variables;
        LaunchIdentity::Kind kind;
        uid_t uid;
        gid_t gid;
    };
    // The variables count only for root, so "not root" stays user 1000 despite SUDO_UID. A value
    // must be a number to its last character: "1000x" gives nobody, not user 1000. The pkexec case
    // has no group variable, yet expects group 65534.
    const Case cases[] = {
        {"not root", 1000, {{"SUDO_UID", "0"}}, LaunchIdentity::Kind::CurrentUser, 1000, 0},
        {"sudo", 0, {{"SUDO_UID", "1000"}, {"SUDO_GID", "1001"}}, LaunchIdentity::Kind::DesktopUser, 1000, 1001},
        {"pkexec", 0, {{"PKEXEC_UID", "65534"}}, LaunchIdentity::Kind::DesktopUser, 65534, 65534},
        {"root without anyone", 0, {}, LaunchIdentity::Kind::Nobody, 0, 0},
        {"root by root", 0, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, LaunchIdentity::Kind::Nobody, 0, 0},
        {"not a number", 0, {{"SUDO_UID", "1000x"}}, LaunchIdentity::Kind::Nobody, 0, 0},
        {"negative", 0, {{"SUDO_UID", "-5"}}, LaunchIdentity::Kind::Nobody, 0, 0},
        {"unknown user", 0, {{"PKEXEC_UID", "1999999999"}}, LaunchIdentity::Kind::Nobody, 0, 0},
    };
    for (const Case &c : cases) {
        // Answers like getenv, with null for a variable that is not set; the texts belong to the
        // case and outlive the call.
        const LaunchIdentity identity = DesktopUserIdentity(c.euid, [&](const char *name) -> const char * {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(identity.kind, c.kind) << c.what;
        if (c.kind != LaunchIdentity::Kind::Nobody) {
            EXPECT_EQ(identity.uid, c.uid) << c.what;
            if (c.kind == LaunchIdentity::Kind::DesktopUser) {
                EXPECT_EQ(identity.gid, c.gid) << c.what;
            }
        }
    }
}

TEST(WebPage, TextsAreTrimmedAndErrorsFormatted)
{
    // The length 11 counts the literal's own closing NUL too. The NULs at the end go, but the
    // space and line feed before them stay.
    EXPECT_EQ(TrimText(std::string(" \t a b \n\0\0", 11)), "a b \n");
    EXPECT_EQ(TrimText(std::string("x\0 ", 3)), "x");
    EXPECT_EQ(TrimText("   "), "");
    EXPECT_EQ(FormatErrorText(2), "No such file or directory (Error # 2 = 0x00000002)");
    EXPECT_EQ(FormatErrorText(99999), "Error # 99999 (0x0001869f)");
}

TEST(WebPage, ProgramsStartWithoutAShell)
{
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    // A shell would split this name and run parts of it; as a single argument it is simply the
    // name of the file that touch makes.
    const std::string marker = temp.file("started $(touch injected); true");
    std::ostringstream diagnostics;
    ASSERT_TRUE(RunAsDesktopUser({"touch", marker}, currentUser(), diagnostics)) << diagnostics.str();
    // The start does not wait for touch to finish, so the file is looked for every 10 ms, for 2
    // seconds at most.
    for (int i = 0; i < 200 && !exists(marker); ++i)
        ::usleep(10000);
    EXPECT_TRUE(exists(marker));
    EXPECT_FALSE(exists(temp.file("injected")));

    std::ostringstream missing;
    EXPECT_FALSE(RunAsDesktopUser({"/no/such/program"}, currentUser(), missing));
    EXPECT_NE(missing.str().find("/no/such/program"), std::string::npos);
    std::ostringstream nobody;
    EXPECT_FALSE(RunAsDesktopUser({"true"}, LaunchIdentity(), nobody));
}

TEST(WebPage, AStartForTheDesktopUserDropsRootFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can drop to another user";
    TempFolder temp;
    ASSERT_TRUE(temp.valid());
    // The folder is made for its owner alone, so user 65534 could not write the report in it
    // otherwise.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0777), 0);
    LaunchIdentity nobody;
    nobody.kind = LaunchIdentity::Kind::DesktopUser;
    nobody.uid = 65534;
    nobody.gid = 65534;
    // Handed to sh as $0, so the path is never part of the script's text.
    const std::string report = temp.file("identity");
    std::ostringstream diagnostics;
    // The program's own view of who it is, and whether root is still in reach.
    ASSERT_TRUE(RunAsDesktopUser({"sh", "-c", "echo $(id -u) $(id -g) $(id -G) $HOME > \"$0\"", report}, nobody,
                                 diagnostics))
        << diagnostics.str();
    // The shell creates the file before echo fills it, so this waits for content, not for the file
    // to exist.
    for (int i = 0; i < 500 && readFile(report).empty(); ++i)
        ::usleep(10000);
    ::usleep(50000);
    const std::string seen = readFile(report);
    EXPECT_EQ(seen.substr(0, 12), "65534 65534 ") << seen;
    // The groups from id -G stand between the group id and $HOME, so root's group kept among them
    // would show up as " 0 ".
    EXPECT_EQ(seen.find(" 0 "), std::string::npos) << seen;

    std::ostringstream missing;
    EXPECT_FALSE(RunAsDesktopUser({"/no/such/program"}, nobody, missing));
    EXPECT_NE(missing.str().find("Can't start /no/such/program"), std::string::npos) << missing.str();
}
