// The real installation: `cmake --install` of this build into a temporary
// prefix, with the user's home and XDG folders in the same temporary
// folder, and its removal. Nothing outside the temporary folder is touched.
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"
#include "uninstaller/UninstallLog.h"

#include "../UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace uninstallertest;

namespace {

class Installed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.valid());
        roots = sandboxRoots(temp.path());
        environment = {
            {"HOME", temp.file("home")},
            {"XDG_DATA_HOME", roots.dataHome},
            {"XDG_CONFIG_HOME", roots.configHome},
            {"DESTDIR", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"LANGUAGE", std::nullopt},
            {"LC_ALL", std::nullopt},
            {"LC_MESSAGES", std::nullopt},
            {"LANG", "C.UTF-8"},
        };
    }

    void install()
    {
        const ProgramRun run =
            runProgram({AMPLIRO_CMAKE_COMMAND, "--install", AMPLIRO_BUILD_DIR, "--prefix", temp.file("prefix")},
                       environment);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    }

    // Every file (and link) below the prefix, as absolute paths.
    std::set<std::string> filesBelowPrefix() const
    {
        std::set<std::string> files;
        for (const auto &entry : snapshot(temp.file("prefix")))
            if (entry.second != "<dir>")
                files.insert(temp.file("prefix/" + entry.first));
        return files;
    }

    TempFolder temp;
    SystemRoots roots;
    std::map<std::string, std::optional<std::string>> environment;
};

} // namespace

TEST_F(Installed, TheLogListsEveryInstalledFileAndTheRemovalLeavesNone)
{
    install();
    const installation::Paths paths(roots);
    const std::vector<std::string> logged = ReadUninstallLog(paths.uninstallLog);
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
    EXPECT_EQ(registry.valueNames(RegistryRoot::CurrentUser,
                                  std::string(installation::InstallationKeyPath) + "\\shortcuts")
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

namespace {

// The uninstaller's run in a process namespace of its own where that can be
// had, so that the running-program check sees only its own processes, never
// another test run's programs on this machine.
std::vector<std::string> isolated(std::vector<std::string> argv)
{
    static const bool canIsolate =
        runProgram({"unshare", "--pid", "--fork", "--mount-proc", "true"}, {}).exitCode == 0;
    if (canIsolate)
        argv.insert(argv.begin(), {"unshare", "--pid", "--fork", "--mount-proc"});
    return argv;
}

} // namespace

TEST_F(Installed, TheInstalledUninstallerAsksAndRemovesFromATerminal)
{
    install();
    const installation::Paths paths(roots);
    ASSERT_TRUE(exists(paths.uninstaller));
    const std::vector<std::string> logged = ReadUninstallLog(paths.uninstallLog);
    EXPECT_NE(std::find(logged.begin(), logged.end(), paths.uninstaller), logged.end());

    // No: nothing changes.
    const auto before = snapshot(temp.path());
    ProgramRun run = runProgram(isolated({paths.uninstaller}), environment, "n\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Are you sure you want to uninstall Ampliro 3?"), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(temp.path()), before);

    // German, and the end of the input declines too.
    std::map<std::string, std::optional<std::string>> german = environment;
    german["LANG"] = "de_DE.UTF-8";
    run = runProgram(isolated({paths.uninstaller}), german, "");
    EXPECT_EQ(run.exitCode, 0) << run.err;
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
