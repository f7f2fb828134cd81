// The process list from /proc.
#include "uninstaller/ProcessList.h"

#include "uninstaller/PathComponents.h"
#include "uninstaller/TextEncoding.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

// True for a non-empty string of ASCII digits. In /proc such entries are the processes, while
// "self" and "meminfo" are not.
bool isNumber(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

std::string executableName(const std::string &processFolder)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the length marks the end. A result that fills the
    // buffer may be cut and counts as unreadable.
    const ssize_t length = ::readlink((processFolder + "/exe").c_str(), buffer, sizeof buffer);
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return std::string();
    std::string target(buffer, std::size_t(length));
    // The link of a program whose file was replaced or removed meanwhile.
    const std::string deleted = " (deleted)";
    // The length test comes first so that the subtraction cannot wrap below zero.
    if (target.size() > deleted.size()
        && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.erase(target.size() - deleted.size());
    return PathComponents(target).lastComponent();
}

// The fallback for executableName. The arguments in cmdline are separated by NULs, so a program
// path with spaces stays whole.
std::string commandName(const std::string &processFolder)
{
    const int fd = ::open((processFolder + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buffer[PATH_MAX];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // Kernel threads have an empty cmdline, so they end up without a name here.
    if (length <= 0)
        return std::string();
    // The first field ends at its NUL (or at the end of what was read).
    std::string first(buffer, std::size_t(length));
    first = first.substr(0, first.find('\0'));
    return PathComponents(first).lastComponent();
}

} // namespace

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> processes;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return processes;
    // A process may end between readdir and the lookups below; both then give an empty name and
    // the entry is dropped.
    while (const dirent *entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name))
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::string name = executableName(folder);
        if (name.empty())
            name = commandName(folder);
        if (!name.empty())
            processes.push_back({std::atoi(entry->d_name), name});
    }
    ::closedir(proc);
    return processes;
}

void ListProcessNames(std::vector<std::string> &names)
{
    names.clear();
    // The temporary list lives until the loop ends, so its names can be moved out instead of
    // copied.
    for (ProcessEntry &process : ListProcesses())
        names.push_back(std::move(process.name));
}

bool ImageNameMatches(const std::string &image, const std::string &wanted)
{
    // This is a prefix test: "ampliro 3" matches "Ampliro 3 x64.exe", while an image shorter than
    // wanted does not match.
    return !wanted.empty() && image.size() >= wanted.size()
           && EqualIgnoringAsciiCase(image.substr(0, wanted.size()), wanted);
}

bool IsProcessRunning(const std::string &path)
{
    const std::string wanted = PathComponents(path).lastComponent();
    if (wanted.empty())
        return false;
    std::vector<std::string> names;
    ListProcessNames(names);
    for (const std::string &name : names)
        if (ImageNameMatches(name, wanted))
            return true;
    return false;
}
