// The removal steps over a sandbox: an installation prefix, a user's home
// and the registry store, all in a temporary folder.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"
#include "uninstaller/UninstallLog.h"

#include "UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace uninstallertest;

namespace {

using Names = std::vector<std::string>;

class RemovalSandbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
        // The installation's own files: without its log there is nothing to
        // read, with one that names no file nothing to remove.
        ASSERT_TRUE(writeFile(paths().uninstallLog, UninstallLogText({})));
    }

    installation::Paths paths() const { return installation::Paths(roots); }
    RegistryStore store() const { return RegistryStore(roots); }
    RegistryHelper registry() const { return RegistryHelper(roots); }

    // A file in the sandbox that the log names.
    std::string logged(const std::string &relative, const std::string &content = "installed")
    {
        const std::string path = temp.file(relative);
        EXPECT_TRUE(writeFile(path, content));
        logLines += path + "\n";
        EXPECT_TRUE(writeFile(paths().uninstallLog, logLines));
        return path;
    }

    void set(RegistryTree tree, const std::string &key, const std::string &name, const std::string &text)
    {
        ASSERT_EQ(store().setString(tree, key, name, text), RegistryOk);
    }

    std::vector<std::string> leftItems(const std::vector<LeftBehind> &left) const
    {
        std::vector<std::string> items;
        for (const LeftBehind &entry : left)
            items.push_back(entry.item);
        return items;
    }

    TempFolder temp;
    SystemRoots roots;
    std::string logLines;
};

} // namespace

TEST_F(RemovalSandbox, TheRoamingChainGoesDeepestFirstEachOnlyWhenEmpty)
{
    const std::string presets = "home/.local/share/Brindle Fox/Ampliro 3/Presets";
    const std::string file = logged(presets + "/Portrait.f1s");
    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    EXPECT_TRUE(left.empty()) << left.front().item;
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(temp.file("home/.local/share/Brindle Fox")));
    EXPECT_TRUE(exists(temp.file("home/.local/share")));
    EXPECT_FALSE(exists(paths().uninstallLog));

    // A file of the user's own keeps its folder and those above it.
    logLines.clear();
    ASSERT_TRUE(writeFile(paths().uninstallLog, ""));
    logged(presets + "/Landscape.f1s");
    ASSERT_TRUE(writeFile(temp.file("home/.local/share/Brindle Fox/Ampliro 3/mine.f1s"), "mine"));
    EXPECT_TRUE(RemoveInstallation(roots).empty());
    EXPECT_FALSE(exists(temp.file(presets)));
    EXPECT_TRUE(exists(temp.file("home/.local/share/Brindle Fox/Ampliro 3/mine.f1s")));
}

TEST_F(RemovalSandbox, OnlyTheMakersFolderWordStartsAChainOfFolders)
{
    const std::string company = "prefix/lib/Halcyra Software/Ampliro 3";
    const std::string companyFile = logged(company + "/plug-in.so");
    const std::string otherCase = logged("prefix/share/brindle fox/Ampliro 3/Presets/a.f1s");
    const std::string readOnly = logged("prefix/share/Brindle Fox/Ampliro 3/read-only.f1s");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

    ::Removal removal(roots, registry());
    removal.removeLoggedFiles();
    EXPECT_TRUE(removal.leftBehind().empty());
    for (const std::string &file : {companyFile, otherCase, readOnly})
        EXPECT_FALSE(exists(file)) << file;
    EXPECT_TRUE(exists(temp.file(company)));
    EXPECT_TRUE(exists(temp.file("prefix/share/brindle fox/Ampliro 3/Presets")));
    EXPECT_FALSE(exists(temp.file("prefix/share/Brindle Fox")));
}

TEST_F(RemovalSandbox, ServerPathsNameOneKeyBelowTheMakersKey)
{
    const RegistryTree machine = RegistryTree::LocalMachine64;
    const std::string serverPaths = std::string(installation::InstallationKeyPath) + "\\ServerPaths";
    set(machine, "Software\\Brindle Fox\\N\\deeper", "x", "1");
    set(machine, "Software\\Brindle Fox\\a\\b", "x", "1");
    set(machine, "Software\\Brindle Fox", "kept", "1");
    set(RegistryTree::CurrentUser, serverPaths, "N", "any data at all");
    set(RegistryTree::CurrentUser, serverPaths, "", "the maker's whole key");
    set(RegistryTree::CurrentUser, serverPaths, "a\\b", "a path");

    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    EXPECT_EQ(leftItems(left), (Names{serverPaths + " \"\"", serverPaths + " \"a\\b\""}));
    EXPECT_EQ(registry().subkeyNames(RegistryRoot::LocalMachine, "Software\\Brindle Fox", RegistryView::View64),
              Names{"a"});
    EXPECT_EQ(registry().readString(RegistryRoot::LocalMachine, "Software\\Brindle Fox", "kept",
                                    RegistryView::View64),
              "1");
    EXPECT_FALSE(registry().keyExists(RegistryRoot::CurrentUser, serverPaths, RegistryView::Default));
}

TEST_F(RemovalSandbox, FileAssociationsGoAndTheExtensionsKeyTheirOtherValues)
{
    const RegistryTree machine = RegistryTree::LocalMachine64;
    const Names progIds = {"BrindleFox.HalcyraX.1.Image", "BrindleFox.HalcyraX.1.Sidecar",
                           "BrindleFox.Pentrel.1.Image", "BrindleFox.Ampliro.1.Image"};
    for (const std::string &progId : progIds) {
        set(machine, "Software\\Classes\\" + progId + "\\shell\\open\\command", "", "open");
        for (const char *extension : {"jpg", "tif", "cr2"})
            ASSERT_EQ(store().setValue(machine, installation::OpenWithKey(extension), progId, RegistryNone, ""),
                      RegistryOk);
    }
    for (const char *extension : {"jpg", "tif", "cr2"})
        set(machine, installation::OpenWithKey(extension), "Other.Editor", "");
    set(machine, "Software\\Classes\\.jpg", "", "jpegfile");

    EXPECT_TRUE(RemoveInstallation(roots).empty());
    const RegistryHelper after = registry();
    EXPECT_EQ(after.subkeyNames(RegistryRoot::LocalMachine, "Software\\Classes", RegistryView::View64),
              (Names{".jpg", ".tif", ".cr2"}));
    // Of the maker's values only the photo editor's sidecar value stays.
    RegistryKey tree;
    ASSERT_EQ(store().load(machine, tree), RegistryOk);
    // The product and the other product registered only the common types.
    const std::map<std::string, Names> expected = {
        {"jpg", {"BrindleFox.HalcyraX.1.Sidecar", "Other.Editor"}},
        {"tif", {"BrindleFox.HalcyraX.1.Sidecar", "Other.Editor"}},
        {"cr2", {"BrindleFox.HalcyraX.1.Sidecar", "BrindleFox.Pentrel.1.Image", "BrindleFox.Ampliro.1.Image",
                 "Other.Editor"}},
    };
    for (const auto &extension : expected) {
        const RegistryKey *key = tree.findPath(installation::OpenWithKey(extension.first));
        ASSERT_NE(key, nullptr) << extension.first;
        Names values;
        for (const RegistryValue &value : key->values)
            values.push_back(value.name);
        EXPECT_EQ(values, extension.second) << extension.first;
    }
    EXPECT_EQ(after.readString(RegistryRoot::LocalMachine, "Software\\Classes\\.jpg", "", RegistryView::View64),
              "jpegfile");
}

TEST_F(RemovalSandbox, TheInstallationKeyStaysWithoutShortcutsAndServerPaths)
{
    using namespace installation;
    const std::string menuEntry = temp.file("prefix/share/applications/ampliro.desktop");
    const std::string userEntry = temp.file("home/.local/share/applications/sub/ampliro-uninstaller.desktop");
    ASSERT_TRUE(writeFile(menuEntry, "[Desktop Entry]\n"));
    ASSERT_TRUE(writeFile(userEntry, "[Desktop Entry]\n"));
    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    set(RegistryTree::CurrentUser, shortcuts, MenuEntryValue, menuEntry);
    set(RegistryTree::CurrentUser, shortcuts, UninstallerMenuEntryValue, userEntry);
    set(RegistryTree::CurrentUser, std::string(InstallationKeyPath) + "\\ServerPaths", "N", "");
    set(RegistryTree::CurrentUser, InstallationKeyPath, "Version", "3.0.0");
    const std::string entry = std::string(UninstallListKey) + "\\" + UninstallEntry;
    set(RegistryTree::LocalMachine64, entry, "DisplayName", ProductName);
    set(RegistryTree::LocalMachine64, UninstallListKey + std::string("\\Other Program"), "DisplayName", "Other");

    EXPECT_TRUE(RemoveInstallation(roots).empty());
    const RegistryHelper after = registry();
    EXPECT_FALSE(exists(menuEntry));
    EXPECT_FALSE(exists(userEntry));
    EXPECT_TRUE(after.keyExists(RegistryRoot::CurrentUser, InstallationKeyPath, RegistryView::Default));
    EXPECT_EQ(after.subkeyNames(RegistryRoot::CurrentUser, InstallationKeyPath, RegistryView::Default), Names{});
    EXPECT_EQ(after.readString(RegistryRoot::CurrentUser, InstallationKeyPath, "Version"), "3.0.0");
    EXPECT_EQ(after.subkeyNames(RegistryRoot::LocalMachine, UninstallListKey, RegistryView::View64),
              Names{"Other Program"});
}

// Earlier install steps recorded the menu entries in the user's tree, which
// every installation of the user shares, so the last installation's
// records stood there. They are still read: those that name this
// installation's menu entries go with them; another installation's stay,
// with its entries and unnamed. This installation's own records (in its own
// tree) go either way.
TEST_F(RemovalSandbox, TheUsersShortcutRecordsGoOnlyWhereTheyNameThisInstallation)
{
    using namespace installation;
    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    const std::string ownEntry = temp.file("prefix/share/applications/ampliro.desktop");
    const std::string ownUninstallerEntry = temp.file("prefix/share/applications/ampliro-uninstaller.desktop");
    const std::string otherEntry = temp.file("other/share/applications/ampliro.desktop");
    const std::string otherUninstallerEntry = temp.file("other/share/applications/ampliro-uninstaller.desktop");
    const std::string another = "another installation's entry";
    struct Case
    {
        const char *whose;
        std::vector<std::pair<std::string, std::string>> userValues;
        Names userValuesAfter; // none: the user's tree is gone
    };
    const Case cases[] = {
        {"this installation's", {{MenuEntryValue, ownEntry}, {UninstallerMenuEntryValue, ownUninstallerEntry}}, {}},
        {"another installation's",
         {{MenuEntryValue, otherEntry}, {UninstallerMenuEntryValue, otherUninstallerEntry}},
         {MenuEntryValue, UninstallerMenuEntryValue}},
        {"both, under one key",
         {{MenuEntryValue, ownEntry}, {UninstallerMenuEntryValue, ownUninstallerEntry}, {another, otherEntry}},
         {another}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.whose);
        for (const char *folder : {"prefix", "home", "other"})
            std::filesystem::remove_all(temp.file(folder));
        ASSERT_TRUE(writeFile(paths().uninstallLog, UninstallLogText({})));
        for (const std::string &entry : {ownEntry, ownUninstallerEntry, otherEntry, otherUninstallerEntry})
            ASSERT_TRUE(writeFile(entry, "[Desktop Entry]\n"));
        for (const auto &value : c.userValues)
            set(RegistryTree::CurrentUser, shortcuts, value.first, value.second);
        set(RegistryTree::LocalMachine64, shortcuts, MenuEntryValue, ownEntry);
        set(RegistryTree::LocalMachine64, shortcuts, UninstallerMenuEntryValue, ownUninstallerEntry);

        const std::vector<LeftBehind> left = RemoveInstallation(roots);
        EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
        EXPECT_FALSE(exists(ownEntry));
        EXPECT_FALSE(exists(ownUninstallerEntry));
        EXPECT_TRUE(exists(otherEntry));
        EXPECT_TRUE(exists(otherUninstallerEntry));
        EXPECT_FALSE(registry().keyExists(RegistryRoot::LocalMachine, shortcuts, RegistryView::View64));
        EXPECT_EQ(registry().valueNames(RegistryRoot::CurrentUser, shortcuts), c.userValuesAfter);
        EXPECT_EQ(exists(temp.file("home/.config/Brindle Fox")), !c.userValuesAfter.empty());
    }
}

TEST_F(RemovalSandbox, NothingOutsideTheInstallationIsTouched)
{
    using namespace installation;
    const std::string outsideFile = temp.file("outside/precious.txt");
    const std::string outsideEntry = temp.file("outside/applications/other.desktop");
    ASSERT_TRUE(writeFile(outsideFile, "precious"));
    ASSERT_TRUE(writeFile(outsideEntry, "[Desktop Entry]\n"));
    const std::string notAnEntry = temp.file("prefix/share/applications/notes.txt");
    ASSERT_TRUE(writeFile(notAnEntry, "notes"));

    // Log lines outside, through a linked folder, with "..", or relative.
    logLines = outsideFile + "\n" + temp.file("prefix/share/../../outside/precious.txt") + "\n"
               + "outside/precious.txt\n" + "/p/invalid \xff utf-8\n";
    ASSERT_EQ(::symlink(temp.file("outside").c_str(), temp.file("prefix/share/escape").c_str()), 0);
    logLines += temp.file("prefix/share/escape/precious.txt") + "\n";
    ASSERT_TRUE(writeFile(paths().uninstallLog, logLines));
    // A logged link inside the prefix goes; what it points to stays.
    ASSERT_EQ(::symlink(outsideFile.c_str(), temp.file("prefix/share/link.txt").c_str()), 0);
    logged("prefix/share/kept-name.txt");
    logLines += temp.file("prefix/share/link.txt") + "\n";
    ASSERT_TRUE(writeFile(paths().uninstallLog, logLines));

    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    set(RegistryTree::LocalMachine64, shortcuts, "outside", outsideEntry);
    set(RegistryTree::LocalMachine64, shortcuts, "not an entry", notAnEntry);
    set(RegistryTree::LocalMachine64, shortcuts, "missing", temp.file("outside/gone.desktop"));
    const auto before = snapshot(temp.file("outside"));

    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    EXPECT_EQ(snapshot(temp.file("outside")), before);
    EXPECT_TRUE(exists(notAnEntry));
    EXPECT_FALSE(exists(temp.file("prefix/share/link.txt")));
    EXPECT_FALSE(exists(temp.file("prefix/share/kept-name.txt")));
    EXPECT_EQ(leftItems(left),
              (Names{outsideEntry, notAnEntry, outsideFile, temp.file("prefix/share/../../outside/precious.txt"),
                     "outside/precious.txt", "/p/invalid \xff utf-8", temp.file("prefix/share/escape/precious.txt")}));
    for (const LeftBehind &entry : left)
        EXPECT_FALSE(entry.reason.empty()) << entry.item;
}

TEST_F(RemovalSandbox, EveryStepRunsWhateverTheOthersAchieved)
{
    using namespace installation;
    const std::string file = logged("prefix/share/Brindle Fox/Ampliro 3/a.f1s");
    set(RegistryTree::LocalMachine64, std::string(UninstallListKey) + "\\" + UninstallEntry, "DisplayName",
        ProductName);
    // A damaged user registry: the shortcuts cannot be read or deleted.
    ASSERT_TRUE(writeFile(store().filePath(RegistryTree::CurrentUser), "damaged"));
    ASSERT_TRUE(writeFile(paths().uninstaller, "the uninstaller itself"));

    // The shortcuts key goes last, with the uninstaller's own menu entry.
    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    EXPECT_EQ(leftItems(left), (Names{std::string(InstallationKeyPath) + "\\ServerPaths",
                                      std::string(InstallationKeyPath) + "\\shortcuts"}));
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(paths().uninstaller));
    EXPECT_TRUE(exists(temp.file("prefix/bin")));
    EXPECT_EQ(readFile(store().filePath(RegistryTree::CurrentUser)), "damaged");
    // The machine's store is gone with its last value, and its folders.
    EXPECT_FALSE(exists(paths().companyFolder));
    EXPECT_TRUE(exists(paths().programFiles));
}

// The uninstaller's own folder replaced by a link, or by a file: it is
// named, and nothing it leads to is touched.
TEST_F(RemovalSandbox, TheUninstallersFolderThatIsALinkOrAFileIsNamed)
{
    const std::string bin = temp.file("prefix/bin");
    const std::string outside = temp.file("outside");
    ASSERT_TRUE(writeFile(outside + "/ampliro-uninstaller", "another uninstaller"));
    struct Case
    {
        const char *what;
        std::function<bool()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"a link", [&] { return ::symlink(outside.c_str(), bin.c_str()) == 0; }, bin + " is a link"},
        {"a file", [&] { return writeFile(bin, "a file"); }, bin + " is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bin);
        ASSERT_TRUE(writeFile(paths().uninstallLog, UninstallLogText({})));
        ASSERT_TRUE(c.make());
        const std::vector<LeftBehind> left = RemoveInstallation(roots);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].item, paths().uninstaller);
        EXPECT_EQ(left[0].reason, c.reason);
        EXPECT_FALSE(left[0].failed);
        EXPECT_EQ(readFile(outside + "/ampliro-uninstaller"), "another uninstaller");
    }
}

// The ways a file is kept from being removed, and the error each gives.
struct Stuck
{
    const char *name;
    StuckFile::Way way;
    int error;
};

void PrintTo(const Stuck &stuck, std::ostream *out)
{
    *out << stuck.name;
}

class StuckRemoval : public RemovalSandbox, public ::testing::WithParamInterface<Stuck>
{
};

INSTANTIATE_TEST_SUITE_P(Ways, StuckRemoval,
                         ::testing::Values(Stuck{"Immutable", StuckFile::Way::Immutable, EPERM},
                                           Stuck{"FolderWithoutWrite", StuckFile::Way::FolderWithoutWrite, EACCES}),
                         [](const ::testing::TestParamInfo<Stuck> &info) { return std::string(info.param.name); });

// A recorded file that cannot be removed, one of the installation's or the
// uninstaller itself: the record stays, rewritten to name what is left,
// with the uninstaller, its menu entry and its uninstall entry; removing
// again once the file may go removes the rest.
TEST_P(StuckRemoval, AFileThatCannotBeRemovedKeepsTheRecordForASecondRun)
{
    using namespace installation;
    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    const std::string entry = std::string(UninstallListKey) + "\\" + UninstallEntry;
    const std::string menuEntry = temp.file("prefix/share/applications/ampliro.desktop");
    const std::string uninstallerEntry = temp.file("prefix/share/applications/ampliro-uninstaller.desktop");
    const std::string file = temp.file("prefix/share/Brindle Fox/Ampliro 3/Stuck/stuck.f1s");
    const std::string other = temp.file("prefix/share/Brindle Fox/Ampliro 3/other.f1s");
    const std::string uninstaller = paths().uninstaller;
    struct Case
    {
        std::string stuck;
        std::vector<std::string> kept; // what the log names afterwards
    };
    const Case cases[] = {
        {file, {file, uninstaller}},
        {uninstaller, {uninstaller}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stuck);
        for (const char *folder : {"prefix", "home"})
            std::filesystem::remove_all(temp.file(folder));
        logLines.clear();
        for (const std::string &path : {file, other, uninstaller})
            logged(path.substr(temp.path().size() + 1));
        ASSERT_TRUE(writeFile(menuEntry, "[Desktop Entry]\n"));
        ASSERT_TRUE(writeFile(uninstallerEntry, "[Desktop Entry]\n"));
        set(RegistryTree::CurrentUser, shortcuts, MenuEntryValue, menuEntry);
        set(RegistryTree::CurrentUser, shortcuts, UninstallerMenuEntryValue, uninstallerEntry);
        set(RegistryTree::LocalMachine64, entry, "UninstallString", uninstaller);
        StuckFile stuck(c.stuck, GetParam().way);
        if (!stuck.made())
            GTEST_SKIP() << stuck.why();

        std::vector<LeftBehind> left = RemoveInstallation(roots);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].item, c.stuck);
        EXPECT_EQ(left[0].reason, std::strerror(GetParam().error));
        EXPECT_TRUE(left[0].failed);
        EXPECT_EQ(readFile(paths().uninstallLog), UninstallLogText(c.kept));
        EXPECT_FALSE(exists(other));
        EXPECT_FALSE(exists(menuEntry));
        EXPECT_EQ(exists(file), c.stuck == file);
        for (const std::string &path : {uninstaller, uninstallerEntry})
            EXPECT_TRUE(exists(path)) << path;
        EXPECT_EQ(registry().readString(RegistryRoot::CurrentUser, shortcuts, UninstallerMenuEntryValue),
                  uninstallerEntry);
        EXPECT_EQ(registry().readString(RegistryRoot::LocalMachine, entry, "UninstallString", RegistryView::View64),
                  uninstaller);

        stuck.release();
        left = RemoveInstallation(roots);
        EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
        for (const std::string &path : {file, uninstaller, uninstallerEntry, paths().companyFolder,
                                        temp.file("prefix/share/Brindle Fox"), temp.file("home/.config/Brindle Fox")})
            EXPECT_FALSE(exists(path)) << path;
    }
}

// A registry file that cannot be rewritten: each key or value it keeps is
// named with the file and the system's reason, and the uninstall is not
// complete.
TEST_P(StuckRemoval, ARegistryFileThatCannotBeWrittenIsNamedWithTheReason)
{
    using namespace installation;
    const std::string entry = std::string(UninstallListKey) + "\\" + UninstallEntry;
    set(RegistryTree::LocalMachine64, entry, "DisplayName", ProductName);
    // Another program's entry, so that the file is rewritten, not removed.
    set(RegistryTree::LocalMachine64, std::string(UninstallListKey) + "\\Other Program", "DisplayName", "Other");
    const std::string file = store().filePath(RegistryTree::LocalMachine64);
    StuckFile stuck(file, GetParam().way);
    if (!stuck.made())
        GTEST_SKIP() << stuck.why();
    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0].item, entry);
    EXPECT_EQ(left[0].reason, "the registry file " + file + " cannot be written: " + std::strerror(GetParam().error));
    EXPECT_TRUE(left[0].failed);
    EXPECT_TRUE(registry().keyExists(RegistryRoot::LocalMachine, entry, RegistryView::View64));
}

// The log rewritten to name what is left, but the flush of its folder after
// the rename fails: the report says that the disk did not confirm it, with
// the system's reason. A run of this test by itself, with the fault library
// failing that flush (the sandbox has no registry file, so it is the run's
// only flush of a folder).
TEST_P(StuckRemoval, ARewrittenLogThatTheDiskDidNotConfirmIsReported)
{
    if (std::getenv("AMPLIRO_TEST_FAULT")) {
        const std::string file = logged("prefix/share/Brindle Fox/Ampliro 3/stuck.f1s");
        const std::string uninstaller = logged("prefix/bin/ampliro-uninstaller");
        StuckFile stuck(file, GetParam().way);
        if (!stuck.made())
            GTEST_SKIP() << stuck.why();
        const std::vector<LeftBehind> left = RemoveInstallation(roots);
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(left[0].item, file);
        EXPECT_EQ(left[1].item, paths().uninstallLog);
        EXPECT_EQ(left[1].reason, "it was brought up to date, but the disk did not confirm it: "
                                      + std::string(std::strerror(EIO))
                                      + "; after a crash it may be found naming everything it named");
        EXPECT_TRUE(left[1].failed);
        EXPECT_EQ(readFile(paths().uninstallLog), UninstallLogText({file, uninstaller}));
        return;
    }
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::error_code error;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    const char *asan = std::getenv("ASAN_OPTIONS");
    const ProgramRun run = runProgram(
        {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
        {{"LD_PRELOAD", AMPLIRO_TEST_FAULTS_LIBRARY},
         {"AMPLIRO_TEST_FAULT", "fsync-folder:EIO"},
         // A sanitized build takes the library ahead of its runtime.
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    if (run.out.find("[  SKIPPED ] 1 test") != std::string::npos)
        GTEST_SKIP() << run.out;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
}

// The log replaced, or written over, between reading the record and the end
// of the removal (a new installation's, say): it is neither removed nor
// rewritten, whether everything else went or a file could not go, and the
// report says why it stays. The uninstall is then not complete: the
// uninstaller stays with the log, for a run that reads it.
TEST_F(RemovalSandbox, ALogChangedSinceItWasReadStaysAsItIsNow)
{
    struct Change
    {
        const char *what;
        std::function<bool(const std::string &log, const std::string &text)> make;
    };
    const Change changes[] = {
        {"replaced",
         [&](const std::string &log, const std::string &text) {
             return writeFile(temp.file("new.log"), text) && ::rename(temp.file("new.log").c_str(), log.c_str()) == 0;
         }},
        {"written over", [](const std::string &log, const std::string &text) { return writeFile(log, text); }},
    };
    // Nothing stuck, or a file kept from being removed in one of the ways.
    const std::optional<StuckFile::Way> ways[] = {std::nullopt, StuckFile::Way::Immutable,
                                                  StuckFile::Way::FolderWithoutWrite};
    const std::string changed = UninstallLogText({"/another/installation/file"});
    for (const Change &change : changes) {
        for (const std::optional<StuckFile::Way> &way : ways) {
            SCOPED_TRACE(std::string(change.what) + (way ? ", with a file that cannot go" : ""));
            for (const char *folder : {"prefix", "home"})
                std::filesystem::remove_all(temp.file(folder));
            logLines.clear();
            const std::string file = logged("prefix/share/Brindle Fox/Ampliro 3/a.f1s");
            const std::string stuckFile = logged("prefix/share/Brindle Fox/Ampliro 3/Stuck/stuck.f1s");
            const std::string uninstaller = logged("prefix/bin/ampliro-uninstaller");
            std::unique_ptr<StuckFile> stuck;
            if (way) {
                stuck = std::make_unique<StuckFile>(stuckFile, *way);
                if (!stuck->made()) {
                    std::cout << "[  SKIPPED ] " << stuck->why() << std::endl;
                    continue;
                }
            }
            const InstallationRecord record = ReadInstallationRecord(roots);
            ASSERT_EQ(record.state, InstallationRecord::State::Usable);
            ASSERT_TRUE(change.make(paths().uninstallLog, changed));

            const std::vector<LeftBehind> left = RemoveInstallation(roots, record);
            EXPECT_EQ(readFile(paths().uninstallLog), changed);
            EXPECT_FALSE(exists(file));
            EXPECT_EQ(exists(stuckFile), way.has_value());
            const auto named = std::find_if(left.begin(), left.end(), [&](const LeftBehind &entry) {
                return entry.item == paths().uninstallLog;
            });
            EXPECT_EQ(named == left.end() ? std::string() : named->reason,
                      "it was changed while the uninstaller ran, so it stays as it is now");
            EXPECT_TRUE(named == left.end() || named->failed);
            EXPECT_EQ(std::count_if(left.begin(), left.end(),
                                    [&](const LeftBehind &entry) { return entry.item == paths().uninstallLog; }),
                      1);
            EXPECT_TRUE(exists(uninstaller));
        }
    }
}

// A record that is not whole, or no regular file, is not removed by: the
// removal changes nothing at all and names the log. Nothing waits on it.
TEST_F(RemovalSandbox, ARecordThatCannotBeUsedChangesNothing)
{
    using namespace installation;
    const std::string file = logged("prefix/share/Brindle Fox/Ampliro 3/a.f1s");
    const std::string whole = readFile(paths().uninstallLog);
    const std::string menuEntry = temp.file("prefix/share/applications/ampliro.desktop");
    ASSERT_TRUE(writeFile(menuEntry, "[Desktop Entry]\n"));
    set(RegistryTree::CurrentUser, std::string(InstallationKeyPath) + "\\shortcuts", MenuEntryValue, menuEntry);
    set(RegistryTree::LocalMachine64, std::string(UninstallListKey) + "\\" + UninstallEntry, "DisplayName",
        ProductName);
    const std::string log = paths().uninstallLog;
    const std::string copy = temp.file("copy.log");
    ASSERT_TRUE(writeFile(copy, whole));

    struct Case
    {
        const char *what;
        std::function<bool()> make;
    };
    const auto text = [&](const std::string &bytes) { return [&, bytes] { return writeFile(log, bytes); }; };
    const Case cases[] = {
        {"empty", text("")},
        {"cut inside its only line", text(whole.substr(0, whole.size() / 2))},
        {"without its last line feed", text(whole.substr(0, whole.size() - 1))},
        {"with its heading but no end line", text(std::string(UninstallLogHeading) + "\n" + whole)},
        {"only line feeds", text("\n\n")},
        {"a named pipe", [&] { return ::unlink(log.c_str()) == 0 && ::mkfifo(log.c_str(), 0600) == 0; }},
        {"a folder", [&] { return ::unlink(log.c_str()) == 0 && ::mkdir(log.c_str(), 0700) == 0; }},
        {"a link to a whole log", [&] { return ::unlink(log.c_str()) == 0 && ::symlink(copy.c_str(), log.c_str()) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(log);
        ASSERT_TRUE(writeFile(log, whole));
        ASSERT_TRUE(c.make());
        const auto before = snapshot(temp.path());
        const std::vector<LeftBehind> left = RemoveInstallation(roots);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].item, log);
        EXPECT_FALSE(left[0].reason.empty());
        EXPECT_FALSE(left[0].failed);
        EXPECT_EQ(snapshot(temp.path()), before);
        EXPECT_EQ(ReadInstallationRecord(roots).state, InstallationRecord::State::Unusable);
    }
}

// A shortcut that the installation's own record names is a menu entry
// (".desktop") below one of the menu folders, reached from the folder held
// open: a link to the menu folder leads to it; a ".." is refused, and so is
// a link below it, by name. What is not an entry of the installation stays
// and is named, unless it is missing.
TEST_F(RemovalSandbox, AShortcutGoesOnlyFromBelowAMenuFolder)
{
    using namespace installation;
    const std::string menu = temp.file("prefix/share/applications");
    const std::string outside = temp.file("outside");
    ASSERT_TRUE(std::filesystem::create_directories(menu + "/sub"));
    ASSERT_TRUE(std::filesystem::create_directories(outside));
    ASSERT_EQ(::symlink(menu.c_str(), temp.file("alias").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (menu + "/escape").c_str()), 0);
    const std::string notAnEntry = "not a menu entry of this installation";
    struct Case
    {
        std::string shortcut;
        std::string file; // what the shortcut names, made first (none: missing)
        bool removed;
        std::string reason; // empty: not named
    };
    const Case cases[] = {
        {menu + "/a.desktop", menu + "/a.desktop", true, ""},
        {menu + "/sub/b.desktop", menu + "/sub/b.desktop", true, ""},
        {temp.file("alias/sub/c.desktop"), menu + "/sub/c.desktop", true, ""},
        {temp.file("home/.local/share/applications/d.desktop"), temp.file("home/.local/share/applications/d.desktop"),
         true, ""},
        {menu + "/sub/../e.desktop", menu + "/e.desktop", false, notAnEntry},
        {menu + "/escape/f.desktop", outside + "/f.desktop", false, menu + "/escape is a link"},
        {temp.file("alias/escape/g.desktop"), outside + "/g.desktop", false, temp.file("alias/escape") + " is a link"},
        {menu + "/notes.txt/h.desktop", "", false, menu + "/notes.txt is not a folder"},
        {menu + "/../g.desktop", temp.file("prefix/share/g.desktop"), false, notAnEntry},
        {outside + "/h.desktop", outside + "/h.desktop", false, notAnEntry},
        {menu + "/notes.txt", menu + "/notes.txt", false, notAnEntry},
        {menu + "/sub", menu + "/sub", false, notAnEntry},
        {menu + "/folder.desktop", menu + "/folder.desktop/", false, "a folder, not a file"},
        {outside + "/gone.desktop", "", false, ""},
        {menu + "/missing/gone.desktop", "", false, ""},
        {"applications/relative.desktop", "", false, ""},
    };
    const std::string shortcuts = std::string(InstallationKeyPath) + "\\shortcuts";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        if (!c.file.empty() && c.file.back() == '/') {
            ASSERT_TRUE(std::filesystem::create_directories(c.file)) << c.file;
        } else if (!c.file.empty() && !exists(c.file)) {
            ASSERT_TRUE(writeFile(c.file, "[Desktop Entry]\n")) << c.file;
        }
        set(RegistryTree::LocalMachine64, shortcuts, "entry " + std::to_string(i), c.shortcut);
    }

    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shortcut);
        if (!c.file.empty()) {
            EXPECT_EQ(exists(c.file), !c.removed);
        }
        const auto named = std::find_if(left.begin(), left.end(),
                                        [&](const LeftBehind &entry) { return entry.item == c.shortcut; });
        EXPECT_EQ(named == left.end() ? std::string() : named->reason, c.reason);
    }
    EXPECT_EQ(left.size(), 9u);
    EXPECT_FALSE(AnyFailed(left));
}

// What an earlier run that was killed left of its own in the folders it
// writes (the replacement of the log, or of a registry file, named as its
// temporary files are and beginning with the file's first line, or holding
// no more than a beginning of it) goes, and the uninstall is complete only
// then. A file only named so, a link or a folder of such a name, stays and
// is named; a file named otherwise is not looked at.
TEST_F(RemovalSandbox, WhatAnInterruptedRunLeftOfItsOwnGoesAndNothingElse)
{
    using namespace installation;
    const std::string company = "prefix/lib/Halcyra Software";
    const std::string machine = company + "/registry";
    const std::string user = "home/.config/Brindle Fox/registry";
    const std::string logStart = std::string(UninstallLogHeading) + "\n";
    const std::string storeStart = std::string(RegistryFileHeader) + "\n";
    const std::string notOne = "it is named as the uninstaller's own replacement files are, but it is none of them, "
                               "so it stays";
    struct Case
    {
        const char *what;
        std::string folder;
        std::string name;
        std::string content; // "-> path": a link to path; "<dir>": a folder
        bool removed;
        std::string reason;  // empty: not named
    };
    const Case cases[] = {
        {"the log's replacement", company, ".ampliro-3-1", UninstallLogText({temp.file("prefix/bin/x")}), true, ""},
        {"the log's replacement, cut short", company, ".ampliro-12-7", logStart + "/pre", true, ""},
        {"the machine's store's replacement", machine, ".ampliro-3-1", storeStart + "K\tSoftware\nend\n", true, ""},
        {"the store's replacement, cut short", machine, ".ampliro-3-2", storeStart + "K\tSoft", true, ""},
        {"the user's store's replacement", user, ".ampliro-3-1", storeStart + "end\n", true, ""},
        {"a store's replacement beside the log", company, ".ampliro-3-1", storeStart + "end\n", false, notOne},
        {"the log's replacement beside the stores", machine, ".ampliro-3-1", logStart, false, notOne},
        // Where the system has no unnamed files, a run killed before the
        // first line was whole leaves no more than a beginning of it.
        {"empty", machine, ".ampliro-3-1", "", true, ""},
        {"cut inside its first line", machine, ".ampliro-3-1", storeStart.substr(0, 10), true, ""},
        {"the log's, cut inside its first line", company, ".ampliro-3-1", logStart.substr(0, 3), true, ""},
        {"a beginning of the first line, then other text", machine, ".ampliro-3-1",
         storeStart.substr(0, 10) + "my notes", false, notOne},
        {"the log's first line cut, beside the stores", machine, ".ampliro-3-1", logStart.substr(0, 3), false,
         notOne},
        {"another file", user, ".ampliro-3-1", "the user's notes\n", false, notOne},
        {"a link to a replacement", machine, ".ampliro-3-1", "-> " + temp.file("outside/.ampliro-3-1"), false,
         notOne},
        {"a folder", machine, ".ampliro-3-1", "<dir>", false, notOne},
        {"named otherwise", machine, "ampliro-3-1", storeStart, false, ""},
        {"named otherwise", machine, ".ampliro-3-", storeStart, false, ""},
        {"named otherwise", machine, ".ampliro-x-1", storeStart, false, ""},
        {"named otherwise", machine, ".ampliro-3-1.txt", storeStart, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.folder + "/" + c.name);
        for (const char *folder : {"prefix", "home", "outside"})
            std::filesystem::remove_all(temp.file(folder));
        ASSERT_TRUE(writeFile(paths().uninstallLog, UninstallLogText({})));
        set(RegistryTree::LocalMachine64, std::string(UninstallListKey) + "\\" + UninstallEntry, "DisplayName",
            ProductName);
        set(RegistryTree::CurrentUser, InstallationKeyPath, "Version", "3.0.0");
        const std::string leftover = temp.file(c.folder + "/" + c.name);
        const std::string outside = temp.file("outside/.ampliro-3-1");
        ASSERT_TRUE(writeFile(outside, storeStart));
        if (c.content.rfind("-> ", 0) == 0) {
            ASSERT_EQ(::symlink(c.content.substr(3).c_str(), leftover.c_str()), 0);
        } else if (c.content == "<dir>") {
            ASSERT_TRUE(std::filesystem::create_directories(leftover));
        } else {
            ASSERT_TRUE(writeFile(leftover, c.content));
        }

        const std::vector<LeftBehind> left = RemoveInstallation(roots);
        EXPECT_EQ(exists(leftover), !c.removed);
        EXPECT_EQ(readFile(outside), storeStart);
        if (c.reason.empty()) {
            EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].item, leftover);
            EXPECT_EQ(left[0].reason, c.reason);
            EXPECT_FALSE(left[0].failed);
        }
        // The folders it kept go with it.
        if (c.removed && c.folder != user) {
            EXPECT_FALSE(exists(paths().companyFolder));
        }
    }
}

// A leftover that cannot go now: one that a replacement under way still
// holds (its lock, taken here as that replacement would), or that cannot
// be removed. The uninstall is not complete, so the uninstaller stays with
// its record; once the cause is gone a second run completes.
TEST_F(RemovalSandbox, ALeftoverThatCannotGoNowLeavesTheUninstallNotComplete)
{
    const std::string leftover = temp.file("prefix/lib/Halcyra Software/registry/.ampliro-3-1");
    struct Case
    {
        const char *what;
        std::optional<StuckFile::Way> way; // none: held by a replacement
        std::string reason;
    };
    const Case cases[] = {
        {"held by a replacement under way", std::nullopt,
         "another run of the uninstaller, or of the install step, is writing it now"},
        {"immutable", StuckFile::Way::Immutable,
         std::string("an interrupted run left it, and it cannot be removed: ") + std::strerror(EPERM)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *folder : {"prefix", "home"})
            std::filesystem::remove_all(temp.file(folder));
        logLines.clear();
        const std::string uninstaller = logged("prefix/bin/ampliro-uninstaller");
        set(RegistryTree::LocalMachine64,
            std::string(installation::UninstallListKey) + "\\" + installation::UninstallEntry, "UninstallString",
            uninstaller);
        ASSERT_TRUE(writeFile(leftover, std::string(RegistryFileHeader) + "\nK\tSoftware\n"));
        std::unique_ptr<StuckFile> stuck;
        int held = -1;
        if (c.way) {
            stuck = std::make_unique<StuckFile>(leftover, *c.way);
            if (!stuck->made()) {
                std::cout << "[  SKIPPED ] " << stuck->why() << std::endl;
                continue;
            }
        } else {
            held = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }

        std::vector<LeftBehind> left = RemoveInstallation(roots);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].item, leftover);
        EXPECT_EQ(left[0].reason, c.reason);
        EXPECT_TRUE(left[0].failed);
        EXPECT_TRUE(exists(leftover));
        EXPECT_TRUE(exists(uninstaller));
        EXPECT_EQ(readFile(paths().uninstallLog), UninstallLogText({uninstaller}));

        if (stuck)
            stuck->release();
        if (held >= 0)
            ::close(held);
        left = RemoveInstallation(roots);
        EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
        for (const std::string &path : {leftover, uninstaller, paths().companyFolder})
            EXPECT_FALSE(exists(path)) << path;
    }
}

// The uninstaller's own file replaced while the uninstaller runs (a new
// installation's put in its place: other bytes, or the same ones), or a
// file put where there was none when the record was read: it is not the
// one that ran, so it stays as it is, without the mark, and is named.
// Replaced before the last steps, the log stays with it, naming it, and the
// uninstall is not complete; replaced once the uninstaller was marked and
// its log went, only the uninstaller stays, as not the installation's.
TEST_F(RemovalSandbox, AnUninstallerPutInThePlaceOfTheOneThatRanStays)
{
    struct Case
    {
        const char *what;
        bool thereWhenRead;
        std::string content;
        bool afterTheMark;
    };
    const Case cases[] = {
        {"replaced by another", true, "a new installation's uninstaller", false},
        {"replaced by a copy of itself", true, "uninstaller", false},
        {"put where there was none", false, "a new installation's uninstaller", false},
        {"replaced by another once marked", true, "a new installation's uninstaller", true},
        {"replaced by a copy of itself once marked", true, "uninstaller", true},
    };
    const std::string reason = "it is not the uninstaller that ran: it was put in its place meanwhile, so it stays";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *folder : {"prefix", "home"})
            std::filesystem::remove_all(temp.file(folder));
        logLines.clear();
        const std::string file = logged("prefix/share/Brindle Fox/Ampliro 3/a.f1s");
        const std::string uninstaller = paths().uninstaller;
        if (c.thereWhenRead) {
            ASSERT_EQ(logged("prefix/bin/ampliro-uninstaller", "uninstaller"), uninstaller);
            ASSERT_EQ(::chmod(uninstaller.c_str(), 0755), 0);
        } else {
            logLines += uninstaller + "\n";
            ASSERT_TRUE(writeFile(paths().uninstallLog, logLines));
        }
        const InstallationRecord record = ReadInstallationRecord(roots);
        ASSERT_EQ(record.state, InstallationRecord::State::Usable);
        // As an installation puts a file in place: whole, under another
        // name first.
        const auto replace = [&] {
            return writeFile(uninstaller + ".new", c.content) && ::chmod((uninstaller + ".new").c_str(), 0755) == 0
                   && ::rename((uninstaller + ".new").c_str(), uninstaller.c_str()) == 0;
        };
        std::vector<LeftBehind> left;
        if (c.afterTheMark) {
            const RegistryHelper helper = registry();
            ::Removal removal(roots, helper, record);
            removal.removeLoggedFiles();
            removal.markUninstaller();
            struct stat marked;
            ASSERT_EQ(::lstat(uninstaller.c_str(), &marked), 0);
            ASSERT_NE(marked.st_mode & S_ISVTX, 0u);
            ASSERT_TRUE(std::filesystem::remove(paths().uninstallLog));
            ASSERT_TRUE(replace());
            removal.removeUninstaller();
            left = removal.leftBehind();
        } else {
            ASSERT_TRUE(replace());
            left = RemoveInstallation(roots, record);
        }
        EXPECT_EQ(readFile(uninstaller), c.content);
        struct stat now;
        ASSERT_EQ(::lstat(uninstaller.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, 0755u);
        EXPECT_FALSE(exists(file));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].item, uninstaller);
        EXPECT_EQ(left[0].reason, reason);
        // Replaced before the last steps: the record stays, naming what is
        // left, for a run of the uninstaller that is there now.
        EXPECT_EQ(left[0].failed, !c.afterTheMark);
        EXPECT_EQ(exists(paths().uninstallLog), !c.afterTheMark);
        if (!c.afterTheMark) {
            EXPECT_EQ(loggedFiles(roots), std::vector<std::string>{uninstaller});
        }
    }
}

// A run that removes the last of the installation marks the uninstaller
// first and removes it last, its log before it. An uninstaller that finds
// no log, but itself marked, was left so by a run killed on the way: it
// finishes, and nothing else reads as a record without its log.
TEST_F(RemovalSandbox, AMarkedUninstallerWithoutItsLogFinishesTheRemoval)
{
    using namespace installation;
    const std::string uninstaller = paths().uninstaller;
    const std::string leftover = paths().companyFolder + "/registry/.ampliro-3-1";
    struct Case
    {
        const char *what;
        bool log;
        std::function<bool()> make; // the uninstaller's file
        InstallationRecord::State state;
        bool finishing;
    };
    const auto file = [&](mode_t mode) {
        return [&, mode] { return writeFile(uninstaller, "uninstaller") && ::chmod(uninstaller.c_str(), mode) == 0; };
    };
    const Case cases[] = {
        {"a log, the uninstaller marked", true, file(01755), InstallationRecord::State::Usable, false},
        {"no log, the uninstaller marked", false, file(01755), InstallationRecord::State::Usable, true},
        {"no log, the uninstaller not marked", false, file(0755), InstallationRecord::State::Missing, false},
        {"no log, no uninstaller", false, [] { return true; }, InstallationRecord::State::Missing, false},
        {"no log, a link to a marked file in its place", false,
         [&] {
             const std::string target = temp.file("outside/marked");
             return writeFile(target, "x") && ::chmod(target.c_str(), 01755) == 0
                    && std::filesystem::create_directories(temp.file("prefix/bin"))
                    && ::symlink(target.c_str(), uninstaller.c_str()) == 0;
         },
         InstallationRecord::State::Missing, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *folder : {"prefix", "home", "outside"})
            std::filesystem::remove_all(temp.file(folder));
        if (c.log) {
            logLines.clear();
            logged("prefix/share/Brindle Fox/Ampliro 3/a.f1s");
        }
        // What the killed run had not removed yet: a registry value and a
        // leftover of its rewrite.
        set(RegistryTree::LocalMachine64, std::string(UninstallListKey) + "\\" + UninstallEntry, "DisplayName",
            ProductName);
        ASSERT_TRUE(writeFile(leftover, std::string(RegistryFileHeader) + "\nend\n"));
        ASSERT_TRUE(c.make());
        const auto before = snapshot(temp.path());

        const InstallationRecord record = ReadInstallationRecord(roots);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.finishing, c.finishing);
        if (c.state != InstallationRecord::State::Usable) {
            EXPECT_EQ(snapshot(temp.path()), before);
            continue;
        }
        const std::vector<LeftBehind> left = RemoveInstallation(roots, record);
        EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
        for (const std::string &path : {uninstaller, leftover, paths().companyFolder})
            EXPECT_FALSE(exists(path)) << path;
    }
}
