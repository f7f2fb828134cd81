// An installation by `cmake --install` of this build into a temporary
// folder, with the user's home and XDG folders beside it, and the runs of
// its uninstaller. Nothing outside the temporary folder is touched.
#pragma once

#include "uninstaller/Installation.h"
#include "uninstaller/RegistryHelper.h"

#include "../UninstallerTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace uninstallertest {

// Whether a run can have a process namespace of its own (root can).
inline bool canIsolate()
{
    static const bool can =
        runProgram({"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "true"}, {}).exitCode == 0;
    return can;
}

// The uninstaller's run in a process namespace of its own where that can be
// had, so that the running-program check sees only its own processes, never
// another test run's programs on this machine.
inline std::vector<std::string> isolated(std::vector<std::string> argv)
{
    // The namespace goes with the uninstaller when the test ends its run.
    if (canIsolate())
        argv.insert(argv.begin(), {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc"});
    return argv;
}

// Installations into a temporary folder of their own: by default the one
// at <sandbox>/prefix, and others beside it under other names, all by the
// one user whose home is <sandbox>/home.
class Sandbox
{
public:
    Sandbox()
    {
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

    // The roots of the installation at <sandbox>/<prefix>.
    SystemRoots rootsAt(const std::string &prefix) const
    {
        SystemRoots at = roots;
        at.executable = temp.file(prefix + "/bin/ampliro-uninstaller");
        return at;
    }

    ::testing::AssertionResult installed(const std::string &prefix = "prefix")
    {
        if (!temp.valid())
            return ::testing::AssertionFailure() << "no temporary folder";
        const ProgramRun run =
            runProgram({AMPLIRO_CMAKE_COMMAND, "--install", AMPLIRO_BUILD_DIR, "--prefix", temp.file(prefix)},
                       environment);
        if (run.exitCode != 0)
            return ::testing::AssertionFailure() << run.out << run.err;
        return ::testing::AssertionSuccess();
    }

    // The installed uninstaller, answered from answers, after the words
    // of `before` (a program that starts it); a run that waits on
    // something is ended after two minutes, far beyond any removal.
    ProgramRun uninstall(const std::string &answers, std::vector<std::string> before = {},
                         const std::string &prefix = "prefix") const
    {
        std::vector<std::string> argv = std::move(before);
        for (const char *word : {"timeout", "-s", "KILL", "120"})
            argv.push_back(word);
        argv.push_back(installation::Paths(rootsAt(prefix)).uninstaller);
        return runProgram(isolated(argv), environment, answers);
    }

    // Moves the records of the installation's menu entries into the user's
    // registry tree, where the install step wrote them before each
    // installation kept its own.
    ::testing::AssertionResult menuEntriesRecordedForTheUser(const std::string &prefix = "prefix") const
    {
        const RegistryHelper registry(rootsAt(prefix));
        const std::string key = std::string(installation::InstallationKeyPath) + "\\shortcuts";
        RegistryKey machine;
        if (registry.store().load(RegistryTree::LocalMachine64, machine) != RegistryOk)
            return ::testing::AssertionFailure() << "the installation's registry cannot be read";
        const RegistryKey *shortcuts = machine.findPath(key);
        if (!shortcuts || shortcuts->values.empty())
            return ::testing::AssertionFailure() << "no menu entries recorded";
        for (const RegistryValue &value : shortcuts->values)
            if (registry.store().setValue(RegistryTree::CurrentUser, key, value.name, value.type, value.data)
                != RegistryOk)
                return ::testing::AssertionFailure() << "the user's registry cannot be written";
        if (registry.deleteTree(RegistryRoot::LocalMachine, installation::InstallationKeyPath,
                                installation::ShortcutsSubkey, RegistryView::View64)
            != RegistryOk)
            return ::testing::AssertionFailure() << "the installation's registry cannot be written";
        return ::testing::AssertionSuccess();
    }

    // Every file (and link) below the prefix, as absolute paths.
    std::set<std::string> filesBelowPrefix(const std::string &prefix = "prefix") const
    {
        std::set<std::string> files;
        for (const auto &entry : snapshot(temp.file(prefix)))
            if (entry.second != "<dir>")
                files.insert(temp.file(prefix + "/" + entry.first));
        return files;
    }

    TempFolder temp;
    SystemRoots roots;
    std::map<std::string, std::optional<std::string>> environment;
};

} // namespace uninstallertest
