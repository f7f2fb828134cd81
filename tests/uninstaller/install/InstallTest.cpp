// The real installation: `cmake --install` of this build into a temporary
// prefix, with the user's home and XDG folders in the same temporary
// folder, and its removal. Nothing outside the temporary folder is touched.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"

#include "../UninstallerTestSupport.h"
#include "InstallSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

using namespace uninstallertest;

namespace {

class Installed : public ::testing::Test, protected Sandbox
{
protected:
    void SetUp() override { ASSERT_TRUE(temp.valid()); }

    void install() { ASSERT_TRUE(installed()); }
};

} // namespace

TEST_F(Installed, TheLogListsEveryInstalledFileAndTheRemovalLeavesNone)
{
    install();
    const installation::Paths paths(roots);
    const std::vector<std::string> logged = loggedFiles(roots);
    const std::set<std::string> loggedSet(logged.begin(), logged.end());
    ASSERT_FALSE(logged.empty());
    for (const std::string &file : logged)
        EXPECT_TRUE(exists(file)) << file;
    EXPECT_TRUE(loggedSet.count(paths.program));
    EXPECT_TRUE(loggedSet.count(temp.file("prefix/share/icons/hicolor/128x128/apps/ampliro.png")));

    // Everything below the prefix is logged but the record itself.
    const std::string menuFolder = paths.menuFolder + "/";
    for (const std::string &file : filesBelowPrefix()) {
        const bool record = file == paths.uninstallLog || file.rfind(paths.companyFolder + "/registry/", 0) == 0
                            || file.rfind(menuFolder, 0) == 0;
        EXPECT_TRUE(record || loggedSet.count(file)) << file;
    }

    // The menu entries start the installed programs.
    const std::string entry = readFile(paths.menuFolder + "/ampliro.desktop");
    EXPECT_NE(entry.find("Name=Ampliro 3\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + paths.program + "\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=image/jpeg;image/tiff;\n"), std::string::npos) << entry;
    const std::string uninstallerEntry = readFile(paths.menuFolder + "/ampliro-uninstaller.desktop");
    EXPECT_NE(uninstallerEntry.find("Name=Uninstall Ampliro 3\n"), std::string::npos) << uninstallerEntry;
    EXPECT_NE(uninstallerEntry.find("Exec=\"" + paths.uninstaller + "\"\n"), std::string::npos) << uninstallerEntry;

    const RegistryHelper registry(roots);
    EXPECT_EQ(registry.readString(RegistryRoot::LocalMachine,
                                  std::string(installation::UninstallListKey) + "\\" + installation::UninstallEntry,
                                  "InstallLocation", RegistryView::View64),
              paths.prefix);
    EXPECT_EQ(registry.valueNames(RegistryRoot::LocalMachine,
                                  std::string(installation::InstallationKeyPath) + "\\shortcuts", RegistryView::View64)
                  .size(),
              2u);

    const bool hadSharedData = exists(temp.file("prefix/share/Brindle Fox"));
    const std::vector<LeftBehind> left = RemoveInstallation(roots);
    EXPECT_TRUE(left.empty()) << left.front().item << ": " << left.front().reason;
    EXPECT_EQ(filesBelowPrefix(), std::set<std::string>());
    EXPECT_TRUE(exists(temp.file("prefix/bin")));
    EXPECT_TRUE(exists(temp.file("prefix/share")));
    EXPECT_FALSE(exists(temp.file("prefix/share/Brindle Fox"))) << "was there: " << hadSharedData;
    EXPECT_FALSE(exists(paths.companyFolder));
    EXPECT_FALSE(exists(temp.file("home/.config/Brindle Fox")));
}

TEST_F(Installed, TheInstalledUninstallerAsksAndRemovesFromATerminal)
{
    install();
    const installation::Paths paths(roots);
    ASSERT_TRUE(exists(paths.uninstaller));
    const std::vector<std::string> logged = loggedFiles(roots);
    EXPECT_NE(std::find(logged.begin(), logged.end(), paths.uninstaller), logged.end());

    // No: nothing changes, and the exit code says so.
    const auto before = snapshot(temp.path());
    ProgramRun run = runProgram(isolated({paths.uninstaller}), environment, "n\n");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("Are you sure you want to uninstall Ampliro 3?"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(temp.path()), before);

    // German, and the end of the input declines too.
    std::map<std::string, std::optional<std::string>> german = environment;
    german["LANG"] = "de_DE.UTF-8";
    run = runProgram(isolated({paths.uninstaller}), german, "");
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("Sind Sie sicher, dass Sie Ampliro 3 deinstallieren möchten?"), std::string::npos)
        << run.err;
    EXPECT_EQ(snapshot(temp.path()), before);

    // Yes: everything goes, the folders the system shares stay.
    run = runProgram(isolated({paths.uninstaller}), environment, "y\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
    EXPECT_EQ(filesBelowPrefix(), std::set<std::string>());
    EXPECT_TRUE(exists(temp.file("prefix/bin")));
    EXPECT_FALSE(exists(temp.file("prefix/share/Brindle Fox")));
    EXPECT_FALSE(exists(paths.menuFolder + "/ampliro.desktop"));
    EXPECT_FALSE(exists(paths.menuFolder + "/ampliro-uninstaller.desktop"));
    EXPECT_FALSE(exists(temp.file("home/.config/Brindle Fox")));

    // Run again, it finds nothing to remove.
    install();
    ASSERT_EQ(::unlink(paths.uninstallLog.c_str()), 0);
    run = runProgram(isolated({paths.uninstaller}), environment, "y\n");
    EXPECT_EQ(run.exitCode, 2) << run.err;
}

TEST_F(Installed, AFileOutsideTheInstallationStaysAndIsNamed)
{
    install();
    const installation::Paths paths(roots);
    const std::string outside = temp.file("outside/not-ours.txt");
    ASSERT_TRUE(writeFile(outside, "not ours"));
    ASSERT_TRUE(writeFile(paths.uninstallLog, readFile(paths.uninstallLog) + outside + "\n"));
    const ProgramRun run = runProgram(isolated({paths.uninstaller}), environment, "y\n");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_NE(run.err.find(outside), std::string::npos) << run.err;
    EXPECT_EQ(filesBelowPrefix(), std::set<std::string>());
}

TEST_F(Installed, TheUninstallerOfTheBuildFindsNoInstallation)
{
    const ProgramRun run = runProgram(isolated({AMPLIRO_UNINSTALLER_BINARY}), environment, "y\n");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err.find("Are you sure"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No installation of Ampliro 3 was found"), std::string::npos) << run.err;
}

// A folder that the uninstaller works in, moved elsewhere with a link to it
// in its place: the uninstaller refuses the link, says so, and touches
// nothing in the other folder. Without its company folder it cannot read
// its record at all, so it removes nothing; past any other link the rest
// of the installation goes.
TEST(InstalledLinks, AFolderOfTheInstallationThatIsALinkIsRefusedAndNothingBeyondItIsTouched)
{
    struct Case
    {
        const char *what;
        const char *folder;
        int exitCode;
        // The menu entries recorded in the user's registry, as the install
        // step recorded them before each installation kept its own.
        bool recordedForTheUser = false;
    };
    const Case cases[] = {
        {"the company folder", "prefix/lib/Halcyra Software", 2},
        {"the folder above it", "prefix/lib", 2},
        {"its registry folder", "prefix/lib/Halcyra Software/registry", 1},
        {"the menu folder", "prefix/share/applications", 1},
        {"the user's registry folder", "home/.config/Brindle Fox/registry", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        if (c.recordedForTheUser) {
            ASSERT_TRUE(sandbox.menuEntriesRecordedForTheUser());
        }
        const installation::Paths paths(sandbox.roots);
        const std::string folder = sandbox.temp.file(c.folder);
        const std::string elsewhere = sandbox.temp.file("elsewhere");
        ASSERT_EQ(::rename(folder.c_str(), elsewhere.c_str()), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
        const auto elsewhereBefore = snapshot(elsewhere);
        const auto prefixBefore = snapshot(sandbox.temp.file("prefix"));
        ASSERT_FALSE(elsewhereBefore.empty());

        const ProgramRun run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(snapshot(elsewhere), elsewhereBefore);
        EXPECT_NE(run.err.find(" link"), std::string::npos) << run.err;
        if (c.exitCode == 2) {
            EXPECT_EQ(run.err.find("Are you sure"), std::string::npos) << run.err;
            EXPECT_EQ(snapshot(sandbox.temp.file("prefix")), prefixBefore);
        } else {
            EXPECT_FALSE(exists(paths.program));
            EXPECT_FALSE(exists(paths.uninstaller));
        }
    }
}

// The log replaced by something that is no regular file: the uninstaller
// ends at once, before its question, names what it found, and changes
// nothing. A pipe would make it wait for a writer, a device that never
// ends would make it read for ever.
TEST(InstalledLog, ALogThatIsNoRegularFileIsRefusedAtOnce)
{
    struct Case
    {
        const char *what;
        std::function<int(const std::string &log, const std::string &copy)> make;
        const char *named;
    };
    const Case cases[] = {
        {"a named pipe", [](const std::string &log, const std::string &) { return ::mkfifo(log.c_str(), 0600); },
         "named pipe"},
        {"a folder", [](const std::string &log, const std::string &) { return ::mkdir(log.c_str(), 0700); },
         "folder"},
        {"a link to a copy of it",
         [](const std::string &log, const std::string &copy) { return ::symlink(copy.c_str(), log.c_str()); },
         "link"},
        {"a device that never ends (as /dev/zero)",
         [](const std::string &log, const std::string &) {
             return ::mknod(log.c_str(), S_IFCHR | 0600, makedev(1, 5));
         },
         "device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const installation::Paths paths(sandbox.roots);
        const std::string copy = sandbox.temp.file("copy.log");
        ASSERT_EQ(::rename(paths.uninstallLog.c_str(), copy.c_str()), 0);
        if (c.make(paths.uninstallLog, copy) != 0) {
            const int error = errno;
            if (error == EPERM)
                std::cout << "[  SKIPPED ] " << c.what << ": making one needs root" << std::endl;
            else
                ADD_FAILURE() << "cannot make " << c.what << ": " << std::strerror(error);
            continue;
        }
        const auto before = snapshot(sandbox.temp.path());

        const ProgramRun run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.find("Are you sure"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(paths.uninstallLog), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(snapshot(sandbox.temp.path()), before);
    }
}

// A log that is not as the install record wrote it, cut short or emptied:
// what it no longer names would stay installed for good once the record
// was gone, so the uninstaller removes nothing and says why.
TEST(InstalledLog, ALogCutShortIsRefusedAndNothingIsRemoved)
{
    struct Case
    {
        const char *what;
        // The damaged log from the whole one.
        std::function<std::string(const std::string &whole)> damage;
    };
    // The log up to the middle of its first path.
    const auto cutInFirstPath = [](const std::string &log) {
        const std::string::size_type path = log[0] == '/' ? 0 : log.find("\n/") + 1;
        return log.substr(0, path + (log.find('\n', path) - path) / 2);
    };
    const Case cases[] = {
        {"empty", [](const std::string &) { return std::string(); }},
        {"cut in its first path", cutInFirstPath},
        {"cut at the end of its third line",
         [](const std::string &log) {
             std::string::size_type end = 0;
             for (int line = 0; line < 3; ++line)
                 end = log.find('\n', end) + 1;
             return log.substr(0, end);
         }},
        {"an earlier installation's log (paths only), cut in its first path",
         [&](const std::string &log) {
             std::string paths;
             std::istringstream lines(log);
             for (std::string line; std::getline(lines, line);)
                 if (line.rfind('/', 0) == 0)
                     paths += line + "\n";
             return cutInFirstPath(paths);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const installation::Paths paths(sandbox.roots);
        const std::string whole = readFile(paths.uninstallLog);
        ASSERT_GT(loggedFiles(sandbox.roots).size(), 3u);
        ASSERT_TRUE(writeFile(paths.uninstallLog, c.damage(whole)));
        const auto before = snapshot(sandbox.temp.path());

        const ProgramRun run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err.find("Are you sure"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was removed"), std::string::npos) << run.err;
        EXPECT_EQ(snapshot(sandbox.temp.path()), before);
    }
}

namespace {

// A folder read-only for the first run only: a bind mount in a mount
// namespace of that run's own (the second run is outside it, and the mount
// goes with the namespace whatever becomes of the run). Removing probe, a
// file in the folder, must fail there.
std::string readOnlyForOneRun(const std::string &folder, const std::string &probe, std::vector<std::string> *wrapper)
{
    *wrapper = {"unshare", "--mount", "sh", "-c",
                "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && shift && exec \"$@\"",
                "sh", folder};
    std::vector<std::string> check = *wrapper;
    check.insert(check.end(), {"sh", "-c", "! rm -f \"$0\"", probe});
    const ProgramRun run = runProgram(check, {});
    if (run.exitCode != 0)
        return "a read-only bind mount in a mount namespace of its own needs root: " + run.err;
    return std::string();
}

} // namespace

// A recorded file that cannot be removed: everything else goes, but the
// uninstaller stays with its menu entry, its uninstall entry and its log,
// which now names only the file and the uninstaller; the run says the
// uninstall is not complete and ends with 3. Once the cause is mended a
// second run removes the rest and ends with 0.
TEST(InstalledRemovalFailure, WhatCouldNotBeRemovedKeepsTheRecordUntilASecondRunRemovesIt)
{
    // Each way a file is kept from being removed; each needs root, or a
    // user other than root, and where it cannot be had it is skipped.
    struct Blocker
    {
        const char *what;
        // None: the file's folder read-only for the first run only.
        std::optional<StuckFile::Way> way;
    };
    const Blocker blockers[] = {
        {"an immutable file", StuckFile::Way::Immutable},
        {"a file in a folder this user may not write", StuckFile::Way::FolderWithoutWrite},
        {"a file in a read-only folder", std::nullopt},
    };
    int ran = 0;
    for (const Blocker &blocker : blockers) {
        SCOPED_TRACE(blocker.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const installation::Paths paths(sandbox.roots);
        const std::string file = sandbox.temp.file("prefix/share/Brindle Fox/Ampliro 3/README.md");
        ASSERT_TRUE(exists(file));
        // The words that run the first uninstaller run.
        std::vector<std::string> wrapper;
        std::unique_ptr<StuckFile> stuck;
        std::string unavailable;
        if (blocker.way) {
            stuck = std::make_unique<StuckFile>(file, *blocker.way);
            unavailable = stuck->why();
        } else {
            unavailable = readOnlyForOneRun(file.substr(0, file.rfind('/')), file, &wrapper);
        }
        if (!unavailable.empty()) {
            std::cout << "[  SKIPPED ] " << blocker.what << ": " << unavailable << std::endl;
            continue;
        }
        ++ran;
        const std::vector<std::string> logged = loggedFiles(sandbox.roots);

        ProgramRun run = sandbox.uninstall("y\n", wrapper);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("The uninstall is not complete."), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
        // The file is named, unless it is one of more than the notice lists.
        EXPECT_TRUE(run.err.find(file + " (") != std::string::npos || run.err.find("\nand ") != std::string::npos)
            << run.err;
        EXPECT_TRUE(exists(file));
        EXPECT_FALSE(exists(paths.program));
        EXPECT_FALSE(exists(paths.menuFolder + "/ampliro.desktop"));
        // What the uninstaller needs to run again.
        EXPECT_TRUE(exists(paths.uninstaller));
        EXPECT_TRUE(exists(paths.menuFolder + "/ampliro-uninstaller.desktop"));
        EXPECT_EQ(RegistryHelper(sandbox.roots)
                      .readString(RegistryRoot::LocalMachine,
                                  std::string(installation::UninstallListKey) + "\\" + installation::UninstallEntry,
                                  "UninstallString", RegistryView::View64),
                  paths.uninstaller);
        // The log names what is left: the blocked files (the folder's, for a
        // read-only folder) and the uninstaller, nothing that went.
        const std::vector<std::string> kept = loggedFiles(sandbox.roots);
        EXPECT_NE(std::find(kept.begin(), kept.end(), file), kept.end());
        EXPECT_NE(std::find(kept.begin(), kept.end(), paths.uninstaller), kept.end());
        for (const std::string &line : kept)
            EXPECT_TRUE(exists(line)) << line;
        EXPECT_LT(kept.size(), logged.size());

        if (stuck)
            stuck->release();
        run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
        EXPECT_EQ(sandbox.filesBelowPrefix(), std::set<std::string>());
        EXPECT_FALSE(exists(paths.companyFolder));
        EXPECT_FALSE(exists(sandbox.temp.file("home/.config/Brindle Fox")));
    }
    if (ran == 0)
        GTEST_SKIP() << "no way to keep a file from being removed can be had here";
}

// The whole prefix on a read-only file system, run as root: that is no
// missing right, so the uninstaller names the system's reason, asks
// nothing, removes nothing (the user's registry outside the prefix
// included), and the uninstall is not complete. A second run, with the
// prefix writable again, removes everything.
TEST(InstalledReadOnly, AReadOnlyInstallationIsNamedAsSuchUntilASecondRunRemovesIt)
{
    Sandbox sandbox;
    ASSERT_TRUE(sandbox.installed());
    const installation::Paths paths(sandbox.roots);
    std::vector<std::string> wrapper;
    const std::string unavailable = readOnlyForOneRun(paths.prefix, paths.program, &wrapper);
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    const auto before = snapshot(sandbox.temp.path());

    ProgramRun run = sandbox.uninstall("y\n", wrapper);
    EXPECT_NE(run.exitCode, 0) << run.err;
    EXPECT_NE(run.exitCode, 220) << run.err;
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("(Read-only file system)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Administrator"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Are you sure"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(sandbox.temp.path()), before);

    run = sandbox.uninstall("y\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
    EXPECT_EQ(sandbox.filesBelowPrefix(), std::set<std::string>());
    EXPECT_FALSE(exists(paths.companyFolder));
    EXPECT_FALSE(exists(sandbox.temp.file("home/.config/Brindle Fox")));
}

namespace {

// The environment of a run with the fault library preloaded, playing fault.
std::map<std::string, std::optional<std::string>> withFault(std::map<std::string, std::optional<std::string>> base,
                                                            const std::string &fault)
{
    base["LD_PRELOAD"] = AMPLIRO_TEST_FAULTS_LIBRARY;
    base["AMPLIRO_TEST_FAULT"] = fault;
    return base;
}

// The files below folder named as the uninstaller names the copies it
// writes before they take a file's place.
std::vector<std::string> replacementFiles(const std::string &folder)
{
    std::vector<std::string> found;
    for (const auto &entry : snapshot(folder)) {
        const std::string name = entry.first.substr(entry.first.rfind('/') + 1);
        if (name.rfind(".ampliro-", 0) == 0)
            found.push_back(folder + "/" + entry.first);
    }
    return found;
}

} // namespace

// A run killed while it flushes the new copy of a registry file (the fault
// library stalls that flush; the run is killed there) leaves no copy beside
// the file: the copy has no name until it is whole. The next run removes the
// rest of the installation: it ends with 0 only when nothing is left below
// the prefix, and otherwise names what is left. The rows stall at the first
// flush (the machine's registry file without the product's file type) and
// at the fifth (without the last of its extensions' values).
TEST(InstalledInterrupted, ARunKilledWhileItRewritesARegistryFileIsFinishedByTheNextRun)
{
    for (const int flush : {0, 4}) {
        SCOPED_TRACE("killed in flush " + std::to_string(flush));
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const installation::Paths paths(sandbox.roots);
        {
            TalkingProgram killed(isolated({paths.uninstaller}),
                                  withFault(sandbox.environment, "fsync-file:stall:" + std::to_string(flush)));
            ASSERT_TRUE(killed.started());
            ASSERT_TRUE(killed.write("y\n"));
            ASSERT_TRUE(killed.waitForOutput("test fault: stalled in fsync-file")) << killed.said();
            killed.kill();
            killed.finish();
        }
        EXPECT_EQ(replacementFiles(sandbox.temp.path()), std::vector<std::string>());

        const ProgramRun run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (run.exitCode == 0) {
            EXPECT_NE(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
            EXPECT_EQ(sandbox.filesBelowPrefix(), std::set<std::string>());
        } else {
            EXPECT_EQ(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
            for (const std::string &file : sandbox.filesBelowPrefix())
                EXPECT_NE(run.err.find(file), std::string::npos) << file << "\n" << run.err;
        }
        EXPECT_EQ(replacementFiles(sandbox.temp.path()), std::vector<std::string>());
        EXPECT_FALSE(exists(paths.companyFolder));
        EXPECT_FALSE(exists(sandbox.temp.file("home/.config/Brindle Fox")));
    }
}

// The log replaced, or a line added to it, while the question is open:
// nothing is removed, the uninstaller and its menu entry stay with the log
// as it is now, the run does not say it is complete, and it ends with 3. A
// second run reads the log as it is now and finishes.
TEST(InstalledLog, ALogChangedWhileTheQuestionIsOpenKeepsTheUninstallerForASecondRun)
{
    struct Case
    {
        const char *what;
        std::function<bool(const std::string &log, const std::string &outside)> change;
        int secondExit;
    };
    const Case cases[] = {
        {"replaced by a copy of itself",
         [](const std::string &log, const std::string &) {
             return writeFile(log + ".new", readFile(log)) && ::rename((log + ".new").c_str(), log.c_str()) == 0;
         },
         0},
        {"a line added",
         [](const std::string &log, const std::string &outside) {
             std::ofstream out(log, std::ios::app);
             out << outside << "\n";
             out.close();
             return bool(out);
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sandbox;
        ASSERT_TRUE(sandbox.installed());
        const installation::Paths paths(sandbox.roots);
        const std::string outside = sandbox.temp.file("outside/not-ours.txt");
        ASSERT_TRUE(writeFile(outside, "not ours"));

        TalkingProgram asking(isolated({paths.uninstaller}), sandbox.environment);
        ASSERT_TRUE(asking.started());
        ASSERT_TRUE(asking.waitForOutput("Are you sure you want to uninstall Ampliro 3?")) << asking.said();
        ASSERT_TRUE(c.change(paths.uninstallLog, outside));
        const auto changed = snapshot(sandbox.temp.path());
        ASSERT_TRUE(asking.write("y\n"));
        ProgramRun run = asking.finish();
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(run.err.find("Uninstall Complete"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("was changed while the uninstaller asked"), std::string::npos) << run.err;
        EXPECT_EQ(snapshot(sandbox.temp.path()), changed);
        EXPECT_TRUE(exists(paths.uninstaller));
        EXPECT_TRUE(exists(paths.menuFolder + "/ampliro-uninstaller.desktop"));

        run = sandbox.uninstall("y\n");
        EXPECT_EQ(run.exitCode, c.secondExit) << run.err;
        // "Uninstall Complete" only when nothing is left.
        EXPECT_EQ(run.err.find("Uninstall Complete") != std::string::npos, c.secondExit == 0) << run.err;
        EXPECT_EQ(sandbox.filesBelowPrefix(), std::set<std::string>());
        EXPECT_EQ(readFile(outside), "not ours");
    }
}
