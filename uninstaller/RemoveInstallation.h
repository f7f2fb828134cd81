// The removal steps: shortcuts, file associations, the logged files and the
// folders they leave empty, the uninstall entry and the uninstaller itself.
#pragma once

#include "uninstaller/RegistryHelper.h"

#include <string>
#include <vector>

// Something the removal left where it was.
struct LeftBehind
{
    std::string item;   // a path, or a registry key or value
    std::string reason;
};

// Runs every step in order, each one whatever the earlier ones achieved,
// and returns what could not be removed: files and keys that exist and
// stayed, and every entry refused (a log line that is no absolute path
// below the prefix or the roaming "Brindle Fox" folder, climbs with "..",
// passes through a link or names a folder; a shortcut that is no menu entry
// of a menu folder; a server path that names more than one key). Nothing
// missing counts as left behind.
std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots);

// The steps one by one, for a registry and installation of the caller's.
class Removal
{
public:
    Removal(const SystemRoots &roots, const RegistryHelper &registry);

    void removeShortcuts();
    // One file association: its ProgId keys, then the value named after
    // the first of them in each extension's open-with key.
    void removeProgIds(const std::vector<std::string> &progIds, const std::vector<std::string> &extensions);
    // Each line of the log is read as text first: an absolute path without
    // "..", below the prefix or the roaming "Brindle Fox" folder. The file
    // is then reached from that folder, held open, one folder at a time
    // without following links, and unlinked there. The folders that become
    // empty are removed the same way, only those of the chain that ends at
    // the nearest "Brindle Fox" below the held folder.
    void removeLoggedFiles();
    void removeUninstallEntry();
    void removeUninstaller();
    // The registry's folders once they are empty.
    void removeEmptyStoreFolders();

    const std::vector<LeftBehind> &leftBehind() const { return m_leftBehind; }

private:
    RegistryView machineView() const;
    void noteRegistryResult(int result, const std::string &item);
    void noteUnlink(const std::string &path);
    bool insideAny(const std::string &path, const std::vector<std::string> &folders) const;

    SystemRoots m_roots;
    const RegistryHelper &m_registry;
    std::vector<LeftBehind> m_leftBehind;
};

// For the shortcuts: a name is unlinked, never followed, and a file
// counts as inside a folder only when its parent, with every link
// resolved, is that folder (resolved the same way) or lies below it.
bool IsInsideFolder(const std::string &path, const std::string &folder);
