// The installation's and the user's folders on this system.
#include "uninstaller/SystemFolders.h"

#include "uninstaller/PathComponents.h"

#include <cstdlib>
#include <limits.h>
#include <unistd.h>

namespace {

std::string environmentFolder(const char *name)
{
    const char *value = std::getenv(name);
    // An unset variable gives null, which must be tested before its first character is read; an
    // empty value fails the slash test just as a relative one does.
    if (value && value[0] == '/')
        return value;
    return std::string();
}

std::string xdgFolder(const char *variable, const char *fallbackUnderHome)
{
    std::string folder = environmentFolder(variable);
    if (!folder.empty())
        return folder;
    // HOME passes the same check, so a relative HOME counts as missing and the result is empty,
    // not a path that depends on the working directory.
    const std::string home = environmentFolder("HOME");
    if (home.empty())
        return std::string();
    PathComponents path(home);
    path.append(fallbackUnderHome);
    return path.toString();
}

std::string ownExecutable()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminating null and cuts a long target without an error, so a completely
    // filled buffer may hold a shortened path and is treated as unknown.
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return std::string();
    return std::string(buffer, std::size_t(length));
}

} // namespace

SystemRoots SystemRoots::fromEnvironment()
{
    // The profiles folder and the wow64 flag keep their defaults from the struct.
    SystemRoots roots;
    roots.executable = ownExecutable();
    roots.dataHome = xdgFolder("XDG_DATA_HOME", ".local/share");
    roots.configHome = xdgFolder("XDG_CONFIG_HOME", ".config");
    return roots;
}

bool IsWow64(const SystemRoots &roots)
{
    return roots.wow64;
}

std::string ProgramFilesFolder(const SystemRoots &roots)
{
    PathComponents path(roots.executable);
    // A relative name would make every folder of the installation relative
    // to wherever the uninstaller was started.
    if (!path.isAbsolute() || path.componentCount() < 2)
        return std::string();
    // For example, /usr/bin/ampliro-uninstaller shrinks to /usr/bin, then /usr, and ends as
    // /usr/lib.
    path.removeLast(); // the program
    path.removeLast(); // bin
    path.append("lib");
    return path.toString();
}

std::string SpecialFolderPath(const SystemRoots &roots, int id)
{
    if (id == SpecialFolderRoamingData)
        return roots.dataHome;
    return std::string();
}

void SplitText(const std::string &text, const std::string &delimiter, std::vector<std::string> &list)
{
    // An empty delimiter would match at the same position forever, so the text is added whole.
    if (text.empty() || delimiter.empty()) {
        if (!text.empty())
            list.push_back(text);
        return;
    }
    std::string::size_type start = 0;
    for (std::string::size_type at = text.find(delimiter); at != std::string::npos;
         at = text.find(delimiter, start)) {
        list.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    // With ";" as delimiter, "a;;b" gives "a", "" and "b"; after a trailing delimiter start equals
    // the text's size, and substr yields an empty last piece.
    list.push_back(text.substr(start));
}
