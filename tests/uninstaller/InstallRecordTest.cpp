// The record an installation leaves: its log, menu entries and registry
// entries, written into a sandbox.
#include "uninstaller/InstallRecord.h"
#include "uninstaller/Installation.h"
#include "uninstaller/RegistryHelper.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

using namespace uninstallertest;

namespace {

class Record : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
    }

    // A request that can be recorded as it stands, so that a test changes just the field it is
    // about. The prefix lies in the temporary folder and is not created here.
    InstallRecordRequest request(std::vector<std::string> files = {}) const
    {
        InstallRecordRequest r;
        r.prefix = temp.file("prefix");
        r.version = "3.0.0";
        r.installedFiles = std::move(files);
        return r;
    }

    TempFolder temp;
    SystemRoots roots;
};

} // namespace

TEST(MenuEntry, ProgramPathsAreQuotedForTheExecLine)
{
    struct Case
    {
        std::string path, exec;
    };
    // Two layers of escaping meet here. Quoting puts a backslash before a quote, a dollar sign, a
    // backtick or a backslash, and the rules for text values then double every backslash. One
    // backslash in the path thus becomes four in the file, and a quote becomes two backslashes and
    // the quote. A percent sign would begin a field code such as %F, so it is doubled instead.
    const Case cases[] = {
        {"/usr/local/bin/ampliro", "\"/usr/local/bin/ampliro\""},
        {"/opt/My Programs/bin/ampliro", "\"/opt/My Programs/bin/ampliro\""},
        {"/opt/a\"b/ampliro", "\"/opt/a\\\\\"b/ampliro\""},
        {"/opt/$HOME/`x`/ampliro", "\"/opt/\\\\$HOME/\\\\`x\\\\`/ampliro\""},
        {"/opt/back\\slash/ampliro", "\"/opt/back\\\\\\\\slash/ampliro\""},
        {"/opt/100%/ampliro", "\"/opt/100%%/ampliro\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuotedExecArgument(c.path), c.exec) << c.path;

    MenuEntry entry;
    entry.name = "Ampliro 3";
    // Written out as it is, this path would start a second Exec line. The whole entry is refused
    // with an empty text.
    entry.program = "/opt/new\nExec=/bin/sh/ampliro";
    EXPECT_EQ(MenuEntryText(entry), "");
    entry.program = "/opt/ampliro";
    // The arguments follow the quoted program unchanged: the blank in front is the caller's to
    // give, and the percent sign of %F stays single, or it would no longer be a field code.
    entry.programArguments = " %F";
    entry.extraLines = {"MimeType=image/jpeg;image/tiff;"};
    // Fields that were not set are still written, with nothing after the equals sign, and the
    // extra lines come last.
    EXPECT_EQ(MenuEntryText(entry), "[Desktop Entry]\nType=Application\nName=Ampliro 3\nComment=\n"
                                    "Exec=\"/opt/ampliro\" %F\nIcon=\nTerminal=false\n"
                                    "MimeType=image/jpeg;image/tiff;\n");
}

TEST_F(Record, AnInstallationIsRecordedWhereTheUninstallerFindsIt)
{
    // Neither file exists on disk: the record takes the names as given. The second has blanks and
    // letters beyond ASCII, which the log must give back unchanged.
    const std::vector<std::string> files = {temp.file("prefix/bin/ampliro"),
                                            temp.file("prefix/share/Brindle Fox/Ampliro 3/Ampliro/Ünïcødé.f1s")};
    // The result is an error text, and an empty one means success.
    ASSERT_EQ(WriteInstallRecord(request(files), roots), "");
    // Worked out from the roots and not from the request, so the checks below pass only if the
    // record was written where these paths point.
    const installation::Paths paths(roots);
    EXPECT_EQ(loggedFiles(roots), files);
    // The line end is part of the search, so nothing may follow %F on that line.
    EXPECT_NE(readFile(paths.menuFolder + "/ampliro.desktop").find("Exec=\"" + paths.program + "\" %F\n"),
              std::string::npos);
    EXPECT_NE(readFile(paths.menuFolder + "/ampliro-uninstaller.desktop").find("Name=Uninstall Ampliro 3\n"),
              std::string::npos);

    using namespace installation;
    const RegistryHelper registry(roots);
    // The menu entries are recorded in the installation's own tree, never in
    // the user's, which every installation of the user shares.
    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, shortcuts, MenuEntryValue, RegistryView::View64),
              paths.menuFolder + "/ampliro.desktop");
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, shortcuts, UninstallerMenuEntryValue,
                                  RegistryView::View64),
              paths.menuFolder + "/ampliro-uninstaller.desktop");
    // A registry tree without values has no file, so a missing file shows that nothing at all was
    // written for the user.
    EXPECT_FALSE(exists(RegistryStore(roots).filePath(RegistryTree::CurrentUser)));
    const std::string entry = std::string(UninstallListKey) + "\\" + UninstallEntry;
    const std::vector<std::pair<std::string, std::string>> values = {
        {"DisplayName", "Ampliro 3"},       {"DisplayVersion", "3.0.0"},
        {"Publisher", "Halcyra Software"},  {"InstallLocation", paths.prefix},
        {"UninstallString", paths.uninstaller}};
    for (const auto &value : values)
        EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine, entry, value.first, RegistryView::View64),
                  value.second);
    EXPECT_TRUE(registry.keyExists(RegistryRoot::LocalMachine, std::string(ClassesKey) + "\\" + ProductProgId,
                                   RegistryView::View64));
    // readString() answers with empty text both for a missing value and for one that has no text.
    // The tree is therefore loaded and the value itself looked up.
    RegistryKey machine;
    ASSERT_EQ(RegistryStore(roots).load(RegistryTree::LocalMachine64, machine), RegistryOk);
    for (const std::string &extension : ProductExtensions) {
        const RegistryKey *key = machine.findPath(OpenWithKey(extension));
        // A key that is not there comes back as null, so the test has to end here before the key
        // is used.
        ASSERT_NE(key, nullptr) << extension;
        EXPECT_NE(key->findValue(ProductProgId), nullptr) << extension;
    }

    // Installing again records the new file list in place of the old.
    ASSERT_EQ(WriteInstallRecord(request({files[0]}), roots), "");
    // The second path must be gone, since the log is replaced and not added to.
    EXPECT_EQ(loggedFiles(roots), std::vector<std::string>{files[0]});
}

TEST_F(Record, AStagedInstallationGetsItsMenuEntriesOnly)
{
    const std::string stage = temp.file("stage");
    // temp.file() gives an absolute path, so the stage is followed by the whole final path. The
    // prefix of the request stays the final one, and only destdir names the stage.
    InstallRecordRequest staged = request({stage + temp.file("prefix/bin/ampliro")});
    staged.destdir = stage;
    ASSERT_EQ(WriteInstallRecord(staged, roots), "");
    const std::string menuFolder = stage + temp.file("prefix/share/applications");
    const std::string entry = readFile(menuFolder + "/ampliro.desktop");
    // The entry names where the program will be, not where it was staged.
    EXPECT_NE(entry.find("Exec=\"" + temp.file("prefix/bin/ampliro") + "\" %F\n"), std::string::npos) << entry;
    // Nothing but the two entries below the stage, nothing outside it.
    std::vector<std::string> files;
    // Walks the whole temporary folder and not just the stage, so a log or registry file written
    // anywhere in the sandbox would turn up in the list. Folders are left out.
    for (const auto &found : snapshot(temp.path()))
        if (found.second != "<dir>")
            files.push_back(temp.file(found.first));
    // The uninstaller's entry comes first because '-' sorts before '.' in ASCII.
    EXPECT_EQ(files, (std::vector<std::string>{menuFolder + "/ampliro-uninstaller.desktop",
                                                menuFolder + "/ampliro.desktop"}));
}

TEST_F(Record, WhatCannotBeRecordedFailsTheRecord)
{
    // Each request in this test is wrong in one way only, so each failure has a single cause.
    InstallRecordRequest relative = request();
    relative.prefix = "relative/prefix";
    EXPECT_NE(WriteInstallRecord(relative, roots), "");
    InstallRecordRequest newline = request();
    newline.prefix = temp.file("pre\nfix");
    EXPECT_NE(WriteInstallRecord(newline, roots), "");
    // A line break and a relative path again, this time in the file list while the prefix is good.
    EXPECT_NE(WriteInstallRecord(request({temp.file("prefix/bin/a\nb")}), roots), "");
    EXPECT_NE(WriteInstallRecord(request({"bin/relative"}), roots), "");
    // A menu folder that cannot be made.
    InstallRecordRequest blocked = request();
    blocked.prefix = temp.file("blocked");
    // A plain file where a folder is needed stops every user, root included, which folder
    // permissions would not do.
    ASSERT_TRUE(writeFile(temp.file("blocked/share"), "a file"));
    const std::string failure = WriteInstallRecord(blocked, roots);
    // Asks only that the text names the folder that could not be made, so its wording may change.
    EXPECT_NE(failure.find("applications"), std::string::npos) << failure;
}
