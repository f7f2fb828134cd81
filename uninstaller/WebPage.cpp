// Opening a web page as the desktop user.
#include "uninstaller/WebPage.h"

#include "uninstaller/TextEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Opens a web address for the user behind a root process without running the browser as root.
// DesktopUserIdentity works out that user first, and OpenUrlAsDesktopUser then checks the address
// and passes it with xdg-open to the launcher. RunAsDesktopUser either spawns directly, when not
// root, or forks a child that gives up its rights and reports a failure through a pipe. When
// nothing could be started, the address is printed instead.
extern char **environ;

namespace {

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A positive decimal id, or 0.
unsigned long parseId(const char *text)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // strtoul also takes leading blanks and signs, and would turn "-1" into a huge number, so the
    // first character must be a digit. As 0 also stands for "no id", root's own id is never
    // returned as a user to drop to.
    if (errno != 0 || *end != '\0' || text[0] < '0' || text[0] > '9' || value > 0x7fffffffUL)
        return 0;
    return value;
}

// A user's account entry: name, home and group.
struct Account
{
    bool found = false;
    std::string name;
    std::string home;
    gid_t gid = 0;
};

Account accountOf(uid_t uid)
{
    Account account;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd *found = nullptr;
    // A missing entry is reported as success with found left null, so both are tested. The entry's
    // strings lie in buffer and are copied before it goes.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        account.found = true;
        account.name = found->pw_name;
        account.home = found->pw_dir;
        account.gid = found->pw_gid;
    }
    return account;
}

// Builds the null-ended array that the exec calls expect. The pointers lead into texts, which must
// outlive them and stay unchanged.
std::vector<char *> pointersOf(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// What the child reports through the pipe before it starts the program.
struct ChildFailure
{
    char step; // 'd' the drop, 'e' the start
    int error;
};

void reportAndExit(int fd, char step)
{
    // errno is read before any other call can change it, so callers must come here straight after
    // the failing call or set errno themselves.
    const ChildFailure failure = {step, errno};
    if (::write(fd, &failure, sizeof failure) < 0) {
        // Nothing else can be told: the parent sees the child end.
    }
    ::_exit(127);
}

bool startAsCurrentUser(const std::vector<std::string> &argv, std::ostream &diagnostics)
{
    std::vector<std::string> arguments = argv;
    std::vector<char *> pointers = pointersOf(arguments);
    pid_t pid = 0;
    // The error comes back as the result and not through errno.
    const int result = ::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (result != 0) {
        diagnostics << "Can't start " << argv[0] << ":  " << FormatErrorText(result);
        return false;
    }
    return true;
}

bool startAsDesktopUser(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                        std::ostream &diagnostics)
{
    // Everything the child needs is prepared here: after fork it only makes
    // system calls.
    const Account account = accountOf(identity.uid);
    if (!account.found) {
        diagnostics << "Can't find the desktop user " << identity.uid;
        return false;
    }
    int groupCount = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(groupCount));
    // When the array is too small the call fails and sets groupCount to the number needed, so a
    // second try with that size can succeed. If that fails too, the list is reduced to the user's
    // own group.
    if (::getgrouplist(account.name.c_str(), identity.gid, groups.data(), &groupCount) < 0) {
        groups.resize(std::size_t(groupCount));
        if (::getgrouplist(account.name.c_str(), identity.gid, groups.data(), &groupCount) < 0)
            groupCount = 0;
    }
    groups.resize(std::size_t(groupCount));
    if (groups.empty())
        groups.push_back(identity.gid);

    std::vector<std::string> environment;
    // The environment is passed on except for the three variables that name the user, which would
    // otherwise still point to root's home and settings.
    for (char **variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        if (name != "HOME" && name != "USER" && name != "LOGNAME")
            environment.push_back(text);
    }
    environment.push_back("HOME=" + account.home);
    environment.push_back("USER=" + account.name);
    environment.push_back("LOGNAME=" + account.name);
    std::vector<char *> environmentPointers = pointersOf(environment);
    std::vector<std::string> arguments = argv;
    std::vector<char *> argumentPointers = pointersOf(arguments);

    int channel[2];
    // O_CLOEXEC makes a successful exec close the child's write end, so the parent reads an end of
    // file. A failure arrives as a ChildFailure instead.
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        diagnostics << "Can't start a process:  " << FormatErrorText(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved because the close calls may overwrite errno.
        const int error = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        diagnostics << "Can't start a process:  " << FormatErrorText(error);
        return false;
    }
    if (pid == 0) {
        ::close(channel[0]);
        // The user id has to go last: once it is dropped, the process may no longer change its
        // groups.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(identity.gid) != 0
            || ::setuid(identity.uid) != 0)
            reportAndExit(channel[1], 'd');
        // The drop held only if root's rights cannot be taken back.
        if (::setuid(0) == 0 || ::getuid() != identity.uid || ::geteuid() != identity.uid
            || ::getgid() != identity.gid || ::getegid() != identity.gid) {
            // The checks above leave no fitting errno, since they fail by a call that succeeded or
            // by a comparison.
            errno = EPERM;
            reportAndExit(channel[1], 'd');
        }
        ::execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        // Reached only when the exec failed, as a successful one does not return.
        reportAndExit(channel[1], 'e');
    }
    ::close(channel[1]);
    // The parent's own write end must be closed by now, or the read would wait forever for an end
    // of file.
    ChildFailure failure = {0, 0};
    ssize_t got;
    do
        got = ::read(channel[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    ::close(channel[0]);
    if (got == 0)
        return true; // the program runs: its start closed the channel
    // The child ends right after its report, so this wait is short and keeps no dead process entry
    // behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got == ssize_t(sizeof failure) && failure.step == 'd')
        diagnostics << "Can't drop to the desktop user:  " << FormatErrorText(failure.error);
    else
        diagnostics << "Can't start " << argv[0] << ":  " << FormatErrorText(failure.error);
    return false;
}

} // namespace

std::string TrimText(const std::string &text)
{
    std::string out = text;
    while (!out.empty() && isWhiteSpace(out.back()))
        out.pop_back();
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    std::string::size_type first = 0;
    while (first < out.size() && isWhiteSpace(out[first]))
        ++first;
    return out.substr(first);
}

std::string FormatErrorText(int code)
{
    char hex[16];
    // Sixteen bytes are enough: "0x", eight digits and the closing NUL take eleven.
    std::snprintf(hex, sizeof hex, "0x%08x", unsigned(code));
    const std::string message = std::strerror(code);
    if (message.empty() || message.rfind("Unknown error", 0) == 0)
        return "Error # " + std::to_string(code) + " (" + hex + ")";
    return message + " (Error # " + std::to_string(code) + " = " + hex + ")";
}

std::string CanonicalizeUrl(const std::string &url)
{
    const std::string address = TrimText(url);
    const std::string lowered = ToLowerAscii(address);
    std::string::size_type hostStart;
    if (lowered.rfind("https://", 0) == 0)
        hostStart = 8;
    else if (lowered.rfind("http://", 0) == 0)
        hostStart = 7;
    else
        return std::string();
    if (hostStart >= address.size() || address[hostStart] == '/')
        return std::string();
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::string();
    return address;
}

LaunchIdentity DesktopUserIdentity(uid_t euid, const std::function<const char *(const char *)> &variable)
{
    LaunchIdentity identity;
    if (euid != 0) {
        identity.kind = LaunchIdentity::Kind::CurrentUser;
        identity.uid = euid;
        return identity;
    }
    // sudo's variables are tried before pkexec's. With SUDO_UID=1000 and SUDO_GID=1000 the result
    // is user 1000 and group 1000; with just PKEXEC_UID=1000 the group is looked up in the account
    // entry.
    unsigned long uid = parseId(variable("SUDO_UID"));
    unsigned long gid = uid ? parseId(variable("SUDO_GID")) : 0;
    if (!uid)
        uid = parseId(variable("PKEXEC_UID"));
    if (!uid)
        return identity; // root started by root, or no one to tell
    if (!gid) {
        const Account account = accountOf(uid_t(uid));
        // Group 0 is root's, so a user whose main group it is gets no launch at all.
        if (!account.found || account.gid == 0)
            return identity;
        gid = account.gid;
    }
    identity.kind = LaunchIdentity::Kind::DesktopUser;
    identity.uid = uid_t(uid);
    identity.gid = gid_t(gid);
    return identity;
}

bool RunAsDesktopUser(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                      std::ostream &diagnostics)
{
    if (argv.empty())
        return false;
    switch (identity.kind) {
    case LaunchIdentity::Kind::CurrentUser:
        return startAsCurrentUser(argv, diagnostics);
    case LaunchIdentity::Kind::DesktopUser:
        return startAsDesktopUser(argv, identity, diagnostics);
    case LaunchIdentity::Kind::Nobody:
        break;
    }
    diagnostics << "No desktop user to start " << argv[0] << " as";
    return false;
}

bool SystemLauncher::launch(const std::vector<std::string> &argv, const LaunchIdentity &identity,
                            std::ostream &diagnostics)
{
    return RunAsDesktopUser(argv, identity, diagnostics);
}

bool OpenUrlAsDesktopUser(const std::string &url, ProgramLauncher &launcher, const LaunchIdentity &identity,
                          std::ostream &notice)
{
    const std::string address = CanonicalizeUrl(url);
    if (address.empty())
        return false;
    if (identity.kind != LaunchIdentity::Kind::Nobody) {
        // Why a start failed is of no use to the user; the address is.
        std::ostream discarded(nullptr);
        // The address is one argument of its own and passes through no shell, so characters like
        // "&" in it have no special meaning. True means that xdg-open started, not that a page was
        // shown.
        if (launcher.launch({"xdg-open", address}, identity, discarded))
            return true;
    }
    notice << "Open " << address << " in your web browser." << std::endl;
    return false;
}
