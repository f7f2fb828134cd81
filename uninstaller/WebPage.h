// Opening a web page in the desktop user's browser, never with the rights
// of root that the uninstaller may have been given through sudo or pkexec.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <sys/types.h>
#include <vector>

// Trailing white space, then trailing NULs, then leading white space gone.
std::string TrimText(const std::string &text);

// The system's message for an errno value with its number, as
// "<message> (Error # 2 = 0x00000002)", or "Error # N (0x...)" when the
// system has no message for it.
std::string FormatErrorText(int code);

// The address trimmed when it is an absolute http or https address without
// blanks or control characters; otherwise an empty text. Only such an
// address is handed to the browser, so it can never be read as an option
// or a local file.
std::string CanonicalizeUrl(const std::string &url);

// Whom a program started by the uninstaller runs as.
struct LaunchIdentity
{
    enum class Kind {
        CurrentUser, // the uninstaller does not run as root: start as it is
        DesktopUser, // root, started by the user uid (sudo, pkexec): drop to them
        Nobody,      // root, and no user to drop to: start nothing
    };
    Kind kind = Kind::Nobody;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The identity for a process whose effective user is euid, with the
// environment read through variable (SUDO_UID and SUDO_GID, or PKEXEC_UID).
LaunchIdentity DesktopUserIdentity(uid_t euid, const std::function<const char *(const char *)> &variable);

// Starts programs: the real one runs them, tests record them.
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;
    // Starts argv (argv[0] looked up in PATH) as identity says, without a
    // shell and without waiting for it; false, with the reason appended to
    // diagnostics, when it did not start.
    virtual bool launch(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                        std::ostream &diagnostics) = 0;
};

// Starts the program: as it is for the current user; for the desktop user
// in a child that drops root's groups, group and user and checks the drop
// held (it can no longer become root) before it starts the program; for
// nobody not at all.
bool RunAsDesktopUser(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                      std::ostream &diagnostics);

class SystemLauncher : public ProgramLauncher
{
public:
    bool launch(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                std::ostream &diagnostics) override;
};

// Opens url with xdg-open in the desktop user's session. An address that
// is not a plain http or https address opens nothing; when the browser
// cannot be started as the desktop user, nothing starts and the address is
// written to notice for the user to open. Returns whether it was started.
bool OpenUrlAsDesktopUser(const std::string &url, ProgramLauncher &launcher, const LaunchIdentity &identity,
                          std::ostream &notice);
