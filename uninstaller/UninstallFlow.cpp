// The uninstall sequence.
#include "uninstaller/UninstallFlow.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/Installation.h"
#include "uninstaller/RemoveInstallation.h"
#include "uninstaller/WebPage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace {

const char *const stillRunning = "%PROCESS% is still running. Please quit it before uninstalling.";
const char *const notComplete = "The uninstall is not complete.";
const std::size_t listedAtMost = 20;

// A name from the log or the registry as it may be shown: control
// characters (a terminal's escape sequences among them) become "?", and a
// name longer than a line is cut.
std::string shown(const std::string &text)
{
    std::size_t length = text.size();
    if (length > ReportedNameLength) {
        length = ReportedNameLength;
        // Back to the start of a UTF-8 character.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
            --length;
    }
    std::string out = text.substr(0, length);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (length < text.size())
        out += "…";
    return out;
}

} // namespace

const std::size_t ReportedNameLength = 200;

UninstallSetup SystemUninstallSetup(int argc, char **argv)
{
    UninstallSetup setup;
    setup.arguments.assign(argv, argv + argc);
    setup.roots = SystemRoots::fromEnvironment();
    setup.changeRefusal = [](const HeldFolder &folder) {
        // The effective user's right, and the file system's own refusal
        // (EROFS) as the system tells it.
        return ::faccessat(folder.descriptor(), ".", W_OK, AT_EACCESS) == 0 ? 0 : errno;
    };
    setup.superUser = ::geteuid() == 0;
    setup.openUrl = [](const std::string &url) {
        SystemLauncher launcher;
        OpenUrlAsDesktopUser(url, launcher, DesktopUserIdentity(::geteuid(), std::getenv), std::cerr);
    };
    return setup;
}

int RunUninstaller(const UninstallSetup &setup, Prompt &prompt)
{
    const std::string product =
        setup.arguments.size() >= 2 ? setup.arguments[1] : std::string(installation::ProductName);
    const TextLanguage language = ChooseTextLanguage(setup.distributionLocale);
    const std::string caption = LoadLocalizedString(TextCaption, language);

    // Only an installation recorded where the uninstaller lies is removed;
    // anything else (the uninstaller run from its build folder, a copy)
    // ends here, before any question. So does a record that cannot be
    // read as the install record writes it: what it names is not known.
    const installation::Paths paths(setup.roots);
    if (!paths.known()) {
        prompt.show(caption, "The uninstaller cannot tell which folder it was installed in, so it removes nothing.",
                    Prompt::Buttons::Ok, Prompt::Icon::Error);
        return ExitNoInstallation;
    }
    const InstallationRecord record = ReadInstallationRecord(setup.roots);
    if (record.state == InstallationRecord::State::Missing) {
        prompt.show(caption,
                    std::string("No installation of ") + installation::ProductName + " was found in " + paths.prefix
                        + " (its record " + paths.uninstallLog + " is missing), so nothing was removed.",
                    Prompt::Buttons::Ok, Prompt::Icon::Error);
        return ExitNoInstallation;
    }
    if (record.state == InstallationRecord::State::Unusable) {
        prompt.show(caption,
                    "The record of the installation, " + paths.uninstallLog + ", cannot be used: " + record.problem
                        + ". It tells what to remove, so nothing was removed.",
                    Prompt::Buttons::Ok, Prompt::Icon::Error);
        return ExitNoInstallation;
    }
    const int refusal = setup.changeRefusal ? setup.changeRefusal(record.folderToChange()) : 0;
    if (refusal == EACCES || (refusal == EPERM && !setup.superUser)) {
        prompt.show(caption,
                    LoadLocalizedString(TextNotAdministrator, language) + "\n\nsudo \"" + paths.uninstaller + "\"",
                    Prompt::Buttons::Ok, Prompt::Icon::Error);
        return ExitNotAllowed;
    }
    // A file system that refuses every change refuses it to any user:
    // nothing can be removed now, and no other user would do better.
    if (refusal != 0) {
        prompt.show(caption,
                    std::string(installation::ProductName) + " cannot be uninstalled now: its folder "
                        + shown(paths.companyFolder) + " cannot be changed (" + std::strerror(refusal)
                        + "). Nothing was removed. Once the cause is mended, run the uninstaller again:\n\""
                        + paths.uninstaller + "\"",
                    Prompt::Buttons::Ok, Prompt::Icon::Error);
        return ExitNotComplete;
    }

    const std::string question = ReplaceAll(LoadLocalizedString(TextConfirmUninstall, language), "%PRODUCT%", product);
    if (prompt.show(caption, question, Prompt::Buttons::YesNo, Prompt::Icon::Question) != Prompt::Answer::Yes)
        return ExitDeclined;

    const InstallModel model(setup.roots, setup.processes);
    for (;;) {
        const RunningPrograms running = model.CheckRunningPrograms();
        if (running.empty())
            break;
        const std::string message = ReplaceAll(stillRunning, "%PROCESS%", running.first()->value(InfoDisplayName));
        if (prompt.show(caption, message, Prompt::Buttons::RetryCancel, Prompt::Icon::Question)
            != Prompt::Answer::Retry)
            return ExitDeclined;
    }

    // The record may have changed while the user was asked (a new
    // installation over this one, say): what it names now is not what was
    // read, so nothing is removed by the old reading.
    int lookError = 0;
    if (!LogStillAsRead(record, &lookError)) {
        const std::string what = lookError == 0 ? std::string("was changed while the uninstaller asked")
                                                : "cannot be looked at again (" + std::string(std::strerror(lookError))
                                                      + ")";
        prompt.show(caption,
                    std::string(notComplete) + "\n\nThe record of the installation, " + shown(paths.uninstallLog)
                        + ", " + what + ", so nothing was removed. Run the uninstaller again to remove what the "
                        "record names now:\n\"" + paths.uninstaller + "\"",
                    Prompt::Buttons::Ok, Prompt::Icon::Warning);
        return ExitNotComplete;
    }

    const std::vector<LeftBehind> left = RemoveInstallation(setup.roots, record);
    const bool complete = !AnyFailed(left);
    // "Uninstall Complete" only when nothing is left; what stayed is named,
    // and why.
    std::string notice;
    if (!complete)
        notice = std::string(notComplete) + "\n\nThese could not be removed:";
    else if (!left.empty())
        notice = std::string(installation::ProductName)
                 + " was removed. These stayed, as they are not the installation's own:";
    else
        notice = LoadLocalizedString(TextUninstallComplete, language);
    if (!left.empty()) {
        for (std::size_t i = 0; i < left.size() && i < listedAtMost; ++i)
            notice += "\n" + shown(left[i].item) + " (" + left[i].reason + ")";
        if (left.size() > listedAtMost)
            notice += "\nand " + std::to_string(left.size() - listedAtMost) + " more";
    }
    // The uninstaller goes last of its installation: while anything is
    // left it stays to run again, unless it was removed some other way. Its
    // log stays with it unless the rest failed after the log went.
    if (!complete && EntryExists(paths.uninstaller))
        notice += std::string(EntryExists(paths.uninstallLog) ? "\n\nThe uninstaller and its record stay."
                                                              : "\n\nThe uninstaller stays.")
                  + " Once the cause is mended, run it again to remove the rest:\n\"" + paths.uninstaller + "\"";
    else if (!complete)
        notice += "\n\nThe uninstaller itself was removed already, so it cannot be run again: remove what is listed "
                  "above by hand.";
    prompt.show(caption, notice, Prompt::Buttons::Ok,
                left.empty() ? Prompt::Icon::Information : Prompt::Icon::Warning);

    if (!complete)
        return ExitNotComplete;
    if (setup.distributionLocale == "zh_CN" && setup.openUrl)
        setup.openUrl(LoadLocalizedString(TextRegionalWebPage, language));
    return left.empty() ? 0 : ExitLeftBehind;
}
