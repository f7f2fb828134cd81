// The removal steps: shortcuts, file associations, the logged files and the
// folders they leave empty, the uninstall entry and the uninstaller itself.
#pragma once

#include "uninstaller/FileAccess.h"
#include "uninstaller/HeldFolder.h"
#include "uninstaller/InstallationRecord.h"
#include "uninstaller/RegistryHelper.h"

#include <memory>
#include <string>
#include <vector>

// Something the removal left where it was.
struct LeftBehind
{
    std::string item;   // a path, or a registry key or value
    std::string reason;
    // The item is the installation's own and is still there because its
    // removal failed (no permission, an immutable file, a read-only disk):
    // the record stays for it, so that a second run removes it once the
    // cause is mended. Otherwise the item was refused: it is not the
    // installation's (outside it, reached through a link, a folder where a
    // file was recorded, a damaged registry file), and no run removes it.
    bool failed = false;
};

// Whether any item of the list failed (see LeftBehind::failed): the
// uninstall is then not complete.
bool AnyFailed(const std::vector<LeftBehind> &left);

// Runs every step in order, each one whatever the earlier ones achieved,
// and returns what could not be removed: files and keys that exist and
// stayed, and every entry refused (a log line that is no absolute path
// below the prefix or the roaming "Brindle Fox" folder, climbs with "..",
// passes through a link or names a folder; a shortcut that is no menu entry
// of a menu folder; a server path that names more than one key). Nothing
// missing counts as left behind.
//
// What earlier runs that were interrupted left of their own (replacement
// files of the log and of the registry's files) is removed as well; one
// that cannot go is a failure.
//
// While anything failed, the uninstaller stays with what it needs to run
// again: its own file, its menu entry, the uninstall entry, and the log,
// rewritten to name what is left (the failed files and the uninstaller).
// A log that is no longer the file that was read (replaced or written to
// meanwhile) counts as failed: it stays as it is, and so does the
// uninstaller, for a run that reads it.
// Only a run that leaves nothing failed removes those, the uninstaller's
// own file last and marked before the others (see InstallationRecord):
// should one of them fail after the log went, the marked uninstaller stays
// and a second run finishes.
//
// A record that cannot be used changes nothing; it comes back as the only
// item.
std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots, const InstallationRecord &record);
// The same with the record read first.
std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots);

// The steps one by one, for a registry and installation of the caller's.
class Removal
{
public:
    // With the record read from the installation.
    Removal(const SystemRoots &roots, const RegistryHelper &registry);
    Removal(const SystemRoots &roots, const RegistryHelper &registry, const InstallationRecord &record);
    ~Removal();
    Removal(const Removal &) = delete;
    Removal &operator=(const Removal &) = delete;

    // Every shortcut but the uninstaller's own menu entry, which finish()
    // removes with the shortcuts key. The installation's records lie in its
    // own registry tree; records of earlier install steps lie in the user's
    // tree, which all installations of the user share, so of those only the
    // ones that name a menu entry in this installation's menu folders are
    // its own, and finish() removes only those values (the key with the
    // last of them).
    void removeShortcuts();
    // One file association: its ProgId keys, then the value named after
    // the first of them in each extension's open-with key.
    void removeProgIds(const std::vector<std::string> &progIds, const std::vector<std::string> &extensions);
    // Each line of the log is read as text first: an absolute path without
    // "..", below the prefix or the roaming "Brindle Fox" folder. The file
    // is then reached from that folder, held open, one folder at a time
    // without following links, and unlinked there. The folders that become
    // empty are removed the same way, only those of the chain that ends at
    // the nearest "Brindle Fox" below the held folder. The uninstaller's
    // own file stays for finish(), and so does the log.
    void removeLoggedFiles();
    // First what earlier runs that were interrupted left of their own: the
    // replacement files of the log and of the registry's files in their
    // folders (see RemoveInterruptedReplacements). Then, when nothing
    // failed and the log is still the file that was read: the uninstaller
    // is marked (its folder must let it go, and its file take the mark),
    // then its menu entry and the shortcuts records, the uninstall entry,
    // the log, the empty folders of the registry and the uninstaller go, in
    // that order and each only while nothing failed. Once anything failed
    // while the log was there, the log is rewritten to name what is left,
    // the mark goes and the rest stays; a log changed meanwhile is a
    // failure and stays as it is.
    void finish();

    void removeUninstallEntry();
    void markUninstaller();
    void removeUninstaller();
    // The registry's folders once they are empty.
    void removeEmptyStoreFolders();

    const std::vector<LeftBehind> &leftBehind() const { return m_leftBehind; }

private:
    RegistryView machineView() const;
    // Notes a failed or refused registry operation, with why the store
    // gave; true when it failed.
    bool noteRegistryResult(int result, const std::string &item, const std::string &why);
    // Deletes a key tree and notes the result for item.
    bool deleteRegistryTree(RegistryRoot root, const std::string &subkey, const std::string &name,
                            RegistryView view, const std::string &item);
    void note(const std::string &item, const std::string &reason, bool failed);
    // The menu folders, opened on first use.
    struct MenuFolders;
    const MenuFolders &menuFolders();
    void removeShortcut(const std::string &path);
    // Whether the path names a menu entry in the installation's menu
    // folders (its text alone, and the folders held open).
    bool inMenuFolders(const std::string &path);
    void removeUninstallerMenuEntry();
    void unmarkUninstaller();
    void removeLog();
    void keepRecord();
    // Whether the log is still the file that was read (or gone); once it
    // is not, that is noted as a failure, and it stays so for the run.
    bool logStillAsRead();
    // What interrupted rewrites of the log and of the registry's files
    // left in their folders.
    void removeInterruptedRewrites();
    void removeInterruptedRewrites(const HeldFolder &folder, const std::string &path, const std::string &firstLine);

    SystemRoots m_roots;
    const RegistryHelper &m_registry;
    InstallationRecord m_ownRecord;
    const InstallationRecord &m_record;
    std::vector<LeftBehind> m_leftBehind;
    // The uninstaller's menu entries as its records name them, for
    // finish().
    std::vector<std::string> m_uninstallerMenuEntries;
    // The values of the user's shortcuts key that are this installation's,
    // and whether the key holds others.
    std::vector<std::string> m_userShortcutValues;
    bool m_otherUserShortcuts = false;
    // The uninstaller's mode before it was marked, while it carries the mark.
    bool m_uninstallerMarked = false;
    unsigned m_uninstallerMode = 0;
    // The log lines that stay in the record: the files that could not be
    // removed and the uninstaller's own file.
    std::vector<std::string> m_keptLines;
    bool m_logRemoved = false;
    bool m_logChanged = false;
    // Whether any note so far is a failure (AnyFailed of m_leftBehind).
    bool m_anyFailed = false;
    std::unique_ptr<MenuFolders> m_menuFolders;
};
