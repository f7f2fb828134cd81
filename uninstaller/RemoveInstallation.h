// The removal steps: shortcuts, file associations, the logged files and the
// folders they leave empty, the uninstall entry and the uninstaller itself.
#pragma once

#include "uninstaller/FileAccess.h"
#include "uninstaller/HeldFolder.h"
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

// The installation's record as the uninstaller finds it: the company
// folder, reached from the prefix without following a link and held open,
// and the uninstall log read from it. The log is read only when it is a
// regular file (no link, pipe, device or folder is opened), and used only
// when it reads as the install record writes it.
struct InstallationRecord
{
    enum class State {
        Missing,  // no company folder or no log: no installation here
        Unusable, // something is there, but not a record to remove by
        Usable,
    };
    State state = State::Missing;
    // Why the record is missing or cannot be used.
    std::string problem;
    HeldFolder companyFolder;
    FileIdentity logIdentity;
    std::vector<std::string> lines;
};

InstallationRecord ReadInstallationRecord(const SystemRoots &roots);

// Whether the record's log is still the file that was read, or gone (then
// there is nothing of it to mistake). When it is not, *error is 0 for a log
// replaced or written to since, or the errno of the failure to look at it.
bool LogStillAsRead(const InstallationRecord &record, int *error);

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
// own file first: should a later one of them fail, the uninstaller is gone
// and the rest of them stays.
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
    // removes with the shortcuts key.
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
    // failed and the log is still the file that was read: the uninstaller,
    // its menu entry and the shortcuts key, the uninstall entry, the log and
    // the empty folders of the registry, in that order and each only while
    // nothing failed. Once anything failed, the log is rewritten to name
    // what is left, and the rest stays; a log changed meanwhile is a
    // failure and stays as it is.
    void finish();

    void removeUninstallEntry();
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
    void removeUninstallerMenuEntry();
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
    // The uninstaller's menu entry, for finish().
    std::string m_uninstallerMenuEntry;
    // The log lines that stay in the record: the files that could not be
    // removed and the uninstaller's own file.
    std::vector<std::string> m_keptLines;
    bool m_logRemoved = false;
    bool m_logChanged = false;
    // Whether any note so far is a failure (AnyFailed of m_leftBehind).
    bool m_anyFailed = false;
    std::unique_ptr<MenuFolders> m_menuFolders;
};
