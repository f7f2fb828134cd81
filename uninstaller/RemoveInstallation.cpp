// Removing an installation.
#include "uninstaller/RemoveInstallation.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/HeldFolder.h"
#include "uninstaller/Installation.h"
#include "uninstaller/PathComponents.h"
#include "uninstaller/UninstallLog.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <unistd.h>

namespace {

// The maker's photo editor registers raw formats as well.
const std::vector<std::string> rawImageExtensions = {
    "jpeg", "jpg", "tif", "tiff", "cr2", "crw", "nef", "dng", "raw", "erf",
    "raf",  "3fr", "fff", "arw",  "dcr", "kdc", "mrw", "mos", "iiq", "rwl",
    "mef",  "mfw", "nrw", "orf",  "rw2", "pef", "srw", "x3f", "srf", "sr2",
};

std::string canonical(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string text(resolved);
    std::free(resolved);
    return text;
}

std::string systemError(int code)
{
    return std::strerror(code);
}

// The names of an absolute path, taken from its text alone: empty and "."
// names dropped. A ".." is refused rather than resolved: the text and the
// file system would disagree about it wherever a folder before it is a link.
// Returns why the path is refused, or an empty text.
std::string lexicalNames(const std::string &path, std::vector<std::string> *names)
{
    const PathComponents components(path);
    if (!components.isAbsolute())
        return "not an absolute path";
    names->clear();
    for (std::size_t i = 0; i < components.componentCount(); ++i) {
        const std::string &name = components.component(i);
        if (name == "..")
            return "climbs with \"..\"";
        if (name != ".")
            names->push_back(name);
    }
    return std::string();
}

// A folder that logged files may lie below, held open for the whole
// removal, and the first name that a path below it must begin with (empty
// for any).
struct LogRoot
{
    LogRoot(const std::string &path, const std::string &first) : firstName(first)
    {
        if (path.empty())
            return;
        const PathComponents components(path);
        for (std::size_t i = 0; i < components.componentCount(); ++i)
            names.push_back(components.component(i));
        folder = HeldFolder::open(path);
        known = true;
    }

    // How many leading names of a path are this folder, or 0 when the path
    // does not lie below it. The log may name the folder through a link
    // (an installation prefix given through one); such a leading part
    // counts only when it is this very folder, and everything after it is
    // walked from the held folder, so the link is never followed again.
    std::size_t lengthIn(const std::vector<std::string> &path) const
    {
        if (!known)
            return 0;
        if (path.size() > names.size() && std::equal(names.begin(), names.end(), path.begin()))
            return names.size();
        std::string leading;
        for (std::size_t length = 1; length < path.size(); ++length) {
            leading += "/" + path[length - 1];
            // No longer path names a folder (and a garbage line could
            // make very many of them).
            if (leading.size() >= PATH_MAX)
                break;
            auto cached = sameFolder.find(leading);
            if (cached == sameFolder.end())
                cached = sameFolder.emplace(leading, folder.sameFolderAs(leading)).first;
            if (cached->second)
                return length;
        }
        return 0;
    }

    bool admits(const std::vector<std::string> &relative) const
    {
        if (firstName.empty())
            return !relative.empty();
        return relative.size() >= 2 && relative.front() == firstName;
    }

    std::vector<std::string> names;
    std::string firstName;
    HeldFolder folder;
    bool known = false;
    mutable std::map<std::string, bool> sameFolder;
};

} // namespace

bool IsInsideFolder(const std::string &path, const std::string &folder)
{
    PathComponents components(path);
    const std::string name = components.lastComponent();
    if (!components.isAbsolute() || name.empty() || name == "." || name == "..")
        return false;
    components.removeLast();
    const std::string parent = canonical(components.toString());
    const std::string root = canonical(folder);
    if (parent.empty() || root.empty())
        return false;
    if (root == "/" || parent == root)
        return true;
    return parent.size() > root.size() && parent.compare(0, root.size(), root) == 0
           && parent[root.size()] == '/';
}

Removal::Removal(const SystemRoots &roots, const RegistryHelper &registry) : m_roots(roots), m_registry(registry)
{
}

RegistryView Removal::machineView() const
{
    return m_registry.wow64() ? RegistryView::View64 : RegistryView::Default;
}

void Removal::noteRegistryResult(int result, const std::string &item)
{
    if (result != RegistryOk && result != RegistryMissing)
        m_leftBehind.push_back({item, result == RegistryCorrupt ? "the registry file is damaged"
                                                                : "the registry file cannot be written"});
}

void Removal::noteUnlink(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        m_leftBehind.push_back({path, systemError(errno)});
}

bool Removal::insideAny(const std::string &path, const std::vector<std::string> &folders) const
{
    for (const std::string &folder : folders)
        if (!folder.empty() && IsInsideFolder(path, folder))
            return true;
    return false;
}

void Removal::removeShortcuts()
{
    using namespace installation;
    const installation::Paths paths(m_roots);
    const std::string shortcutsKey = std::string(InstallationKeyPath) + "\\" + ShortcutsSubkey;
    for (const std::string &name : m_registry.valueNames(RegistryRoot::CurrentUser, shortcutsKey)) {
        const std::string path = m_registry.readString(RegistryRoot::CurrentUser, shortcutsKey, name);
        const bool menuEntry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
        if (!menuEntry || !insideAny(path, {paths.menuFolder, paths.userMenuFolder})) {
            if (EntryExists(path))
                m_leftBehind.push_back({path, "not a menu entry of this installation"});
            continue;
        }
        noteUnlink(path);
    }
    noteRegistryResult(m_registry.deleteTree(RegistryRoot::CurrentUser, InstallationKeyPath, ShortcutsSubkey,
                                             RegistryView::Default),
                       shortcutsKey);

    const std::string serverPathsKey = std::string(InstallationKeyPath) + "\\" + ServerPathsSubkey;
    for (const std::string &name : m_registry.valueNames(RegistryRoot::CurrentUser, serverPathsKey)) {
        // One key below the maker's key, never the maker's key itself or
        // a path that reaches past it.
        if (name.empty() || name.find('\\') != std::string::npos) {
            m_leftBehind.push_back({serverPathsKey + " \"" + name + "\"", "not the name of one key"});
            continue;
        }
        noteRegistryResult(m_registry.deleteTree(RegistryRoot::LocalMachine, MakerKey, name, machineView()),
                           std::string(MakerKey) + "\\" + name);
    }
    noteRegistryResult(m_registry.deleteTree(RegistryRoot::CurrentUser, InstallationKeyPath, ServerPathsSubkey,
                                             RegistryView::Default),
                       serverPathsKey);
}

void Removal::removeProgIds(const std::vector<std::string> &progIds, const std::vector<std::string> &extensions)
{
    using namespace installation;
    for (const std::string &progId : progIds)
        noteRegistryResult(m_registry.deleteTree(RegistryRoot::LocalMachine, ClassesKey, progId, machineView()),
                           std::string(ClassesKey) + "\\" + progId);
    for (const std::string &extension : extensions)
        noteRegistryResult(m_registry.deleteValue(RegistryRoot::LocalMachine, OpenWithKey(extension),
                                                  progIds.front(), machineView()),
                           OpenWithKey(extension) + " \"" + progIds.front() + "\"");
}

void Removal::removeLoggedFiles()
{
    const installation::Paths paths(m_roots);
    if (paths.uninstallLog.empty())
        return;
    // The two places an installation leaves files in: anything below the
    // prefix, and below the user's data folder only the maker's folder.
    std::vector<LogRoot> roots;
    roots.push_back(LogRoot(paths.prefix, std::string()));
    roots.push_back(LogRoot(m_roots.dataHome, installation::MakerFolder));

    std::set<std::pair<std::size_t, std::vector<std::string>>> folders;
    for (const std::string &line : ReadUninstallLog(paths.uninstallLog)) {
        const std::string path = Utf8ToWide(line);
        std::vector<std::string> names;
        std::string refusal = path.empty() ? "not a UTF-8 path" : lexicalNames(path, &names);
        std::size_t rootIndex = roots.size();
        std::vector<std::string> relative;
        if (refusal.empty()) {
            for (rootIndex = 0; rootIndex < roots.size(); ++rootIndex) {
                const std::size_t length = roots[rootIndex].lengthIn(names);
                if (length == 0)
                    continue;
                relative.assign(names.begin() + std::ptrdiff_t(length), names.end());
                break;
            }
            if (rootIndex == roots.size() || !roots[rootIndex].admits(relative))
                refusal = "outside the installation";
        }
        if (!refusal.empty()) {
            m_leftBehind.push_back({line, refusal});
            continue;
        }
        const LogRoot &root = roots[rootIndex];
        // A root that does not exist holds nothing to remove.
        if (!root.folder.valid())
            continue;

        int error = 0;
        const HeldFolder folder =
            root.folder.descend(std::vector<std::string>(relative.begin(), relative.end() - 1), &error);
        if (error == ELOOP || error == ENOTDIR) {
            m_leftBehind.push_back({line, "a folder on its way is a link or not a folder"});
            continue;
        }
        if (error != 0 && error != ENOENT) {
            m_leftBehind.push_back({line, systemError(error)});
            continue;
        }
        if (error == 0) {
            const int removed = folder.removeFile(relative.back());
            if (removed == EISDIR) {
                m_leftBehind.push_back({line, "a folder, not a file"});
                continue;
            }
            if (removed != 0 && removed != ENOENT)
                m_leftBehind.push_back({line, systemError(removed)});
        }

        // The folders of the maker's chain, up to and with the nearest
        // "Brindle Fox" below the root; never the root or above it.
        std::vector<std::string> chain(relative.begin(), relative.end() - 1);
        std::vector<std::vector<std::string>> candidates;
        while (!chain.empty()) {
            candidates.push_back(chain);
            if (chain.back() == installation::MakerFolder) {
                for (const std::vector<std::string> &candidate : candidates)
                    folders.insert({rootIndex, candidate});
                break;
            }
            chain.pop_back();
        }
    }
    // Deepest first, so that a folder comes after the folders inside it;
    // a folder that is not empty stays.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> deepestFirst(folders.begin(), folders.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    for (const auto &entry : deepestFirst) {
        int error = 0;
        const HeldFolder parent = roots[entry.first].folder.descend(
            std::vector<std::string>(entry.second.begin(), entry.second.end() - 1), &error);
        if (error == 0)
            parent.removeEmptyFolder(entry.second.back());
    }
    noteUnlink(paths.uninstallLog);
}

void Removal::removeUninstallEntry()
{
    using namespace installation;
    noteRegistryResult(
        m_registry.deleteTree(RegistryRoot::LocalMachine, UninstallListKey, UninstallEntry, machineView()),
        std::string(UninstallListKey) + "\\" + UninstallEntry);
}

void Removal::removeUninstaller()
{
    const installation::Paths paths(m_roots);
    // A running program's file can go: the program keeps running.
    if (!paths.uninstaller.empty())
        noteUnlink(paths.uninstaller);
}

void Removal::removeEmptyStoreFolders()
{
    for (const std::string &folder : {m_registry.store().machineFolder(), m_registry.store().userFolder()}) {
        if (folder.empty())
            continue;
        // The store's own folder, then the company's or maker's folder
        // holding it; each only when empty.
        PathComponents path(folder);
        ::rmdir(path.toString().c_str());
        path.removeLast();
        ::rmdir(path.toString().c_str());
    }
}

std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots)
{
    const RegistryHelper registry(roots);
    Removal removal(roots, registry);
    removal.removeShortcuts();
    removal.removeProgIds({"BrindleFox.HalcyraX.1.Image", "BrindleFox.HalcyraX.1.Sidecar"}, rawImageExtensions);
    removal.removeProgIds({"BrindleFox.Pentrel.1.Image"}, installation::ProductExtensions);
    removal.removeProgIds({installation::ProductProgId}, installation::ProductExtensions);
    removal.removeLoggedFiles();
    removal.removeUninstallEntry();
    removal.removeUninstaller();
    removal.removeEmptyStoreFolders();
    return removal.leftBehind();
}
