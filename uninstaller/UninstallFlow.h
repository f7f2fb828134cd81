// The uninstaller from start to end: the question, the running-program
// check, the removal and the closing notice.
#pragma once

#include "uninstaller/InstallModel.h"
#include "uninstaller/LocalizedText.h"
#include "uninstaller/Prompt.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Exit codes besides 0 (everything removed).
enum UninstallExitCode : int {
    ExitLeftBehind = 1,      // removed; things that are not the
                             // installation's stayed and are named (the log
                             // named them, or they lie in its folders under
                             // the names of the uninstaller's own copies)
    ExitNoInstallation = 2,  // no installation where the uninstaller lies, or
                             // its record cannot be used: nothing removed
    ExitNotComplete = 3,     // some of the installation could not be removed,
                             // or none of it now (its folder refuses every
                             // change, its record changed while the question
                             // was open): the uninstaller and its record stay
                             // for a second run
    ExitDeclined = 4,        // the user declined or cancelled: nothing removed
    ExitNotAllowed = 1244,   // this user may not change the installation
};

// The longest name a report shows whole, in bytes; a longer one is cut
// (at a character's start) and ends in "…".
extern const std::size_t ReportedNameLength;

struct UninstallSetup
{
    // The command line; argument 1, when given, names the product in the
    // question.
    std::vector<std::string> arguments;
    SystemRoots roots;
    std::string distributionLocale = DistributionLocale;
    ProcessLister processes = RunningProcessNames;
    // Why this user cannot change the installation in its company folder,
    // held open: 0 when it can, else the errno. EACCES, and EPERM for any
    // user but the superuser, are a missing right; any other (a read-only
    // or full file system, a folder marked immutable that even the
    // superuser is refused) a folder that refuses every change, whoever asks.
    std::function<int(const HeldFolder &companyFolder)> changeRefusal;
    // Whether the uninstaller runs as the superuser, whom no right is missing.
    bool superUser = false;
    // Opens a web page (the regional page after a completed uninstall).
    std::function<void(const std::string &url)> openUrl;
};

// The setup of the running program: its own arguments, location and user.
UninstallSetup SystemUninstallSetup(int argc, char **argv);

// Runs the uninstaller and returns its exit code.
int RunUninstaller(const UninstallSetup &setup, Prompt &prompt);
