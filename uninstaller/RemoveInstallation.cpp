// Removing an installation.
#include "uninstaller/RemoveInstallation.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/Installation.h"
#include "uninstaller/PathComponents.h"
#include "uninstaller/UninstallLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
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
    std::set<std::string> folders;
    for (const std::string &line : ReadUninstallLog(paths.uninstallLog)) {
        const std::string path = Utf8ToWide(line);
        if (path.empty() || !insideAny(path, {paths.prefix, paths.roamingMakerFolder})) {
            if (path.empty() || EntryExists(path))
                m_leftBehind.push_back({line, "outside the installation"});
            continue;
        }
        noteUnlink(path);

        // The folders of the maker's chain, up to and with "Brindle Fox".
        PathComponents folder(path);
        folder.removeLast();
        std::vector<std::string> candidates;
        while (folder.componentCount() > 1) {
            candidates.push_back(folder.toString());
            if (folder.lastComponent() == installation::MakerFolder) {
                folders.insert(candidates.begin(), candidates.end());
                break;
            }
            folder.removeLast();
        }
    }
    std::vector<std::string> deepestFirst(folders.begin(), folders.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    for (const std::string &folder : deepestFirst)
        ::rmdir(folder.c_str());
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
