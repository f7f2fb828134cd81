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
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The maker's photo editor registers raw formats as well.
const std::vector<std::string> rawImageExtensions = {
    "jpeg", "jpg", "tif", "tiff", "cr2", "crw", "nef", "dng", "raw", "erf",
    "raf",  "3fr", "fff", "arw",  "dcr", "kdc", "mrw", "mos", "iiq", "rwl",
    "mef",  "mfw", "nrw", "orf",  "rw2", "pef", "srw", "x3f", "srf", "sr2",
};

std::string systemError(int code)
{
    return std::strerror(code);
}

const char *const logChangedReason = "it was changed while the uninstaller ran, so it stays as it is now";
const char *const uninstallerReplacedReason =
    "it is not the uninstaller that ran: it was put in its place meanwhile, so it stays";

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

// A folder that recorded files may lie below, held open for the whole
// removal, and the first name that a path below it must begin with (empty
// for any).
struct HeldRoot
{
    HeldRoot(const FolderPlace &place, const std::string &first) : firstName(first)
    {
        if (!place.known())
            return;
        const PathComponents components(place.path());
        for (std::size_t i = 0; i < components.componentCount(); ++i)
            names.push_back(components.component(i));
        folder = place.open(&openError, &failedPath);
        known = true;
    }

    // How many leading names of a path are this folder, or 0 when the path
    // does not lie below it. The record may name the folder through a link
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
    int openError = 0;
    std::string failedPath;
    bool known = false;
    mutable std::map<std::string, bool> sameFolder;
};

// What became of one recorded file.
struct FileRemoval
{
    enum Kind {
        Removed,
        Missing,
        Kept,    // the file to keep (the uninstaller itself)
        Outside, // its text names no file below the roots
        Refused, // below them, but not the installation's to remove
        Failed,  // the installation's, and still there
    };
    Kind kind = Removed;
    std::string reason;
    // Below which root, and the names below it (for the folder chain).
    std::size_t root = 0;
    std::vector<std::string> relative;
};

// Why a folder that cannot be opened stops a removal, and whether a second
// run could get past it.
FileRemoval unreachable(int error, const std::string &folder)
{
    FileRemoval result;
    if (error == ENOENT) {
        result.kind = FileRemoval::Missing;
    } else if ((error == ELOOP || error == ENOTDIR) && !folder.empty()) {
        result.kind = FileRemoval::Refused;
        result.reason = folder + (error == ELOOP ? " is a link" : " is not a folder");
    } else {
        result.kind = FileRemoval::Failed;
        result.reason = systemError(error);
    }
    return result;
}

// Which root the path lies below, and its names below it, from its text
// (as HeldRoot::lengthIn tells it): an empty text, or why it lies below
// none of them. *names are all of the path's names.
std::string locate(const std::vector<HeldRoot> &roots, const std::string &path, std::vector<std::string> *names,
                   FileRemoval *result)
{
    std::string refusal = lexicalNames(path, names);
    if (!refusal.empty())
        return refusal;
    for (result->root = 0; result->root < roots.size(); ++result->root) {
        const std::size_t length = roots[result->root].lengthIn(*names);
        if (length == 0)
            continue;
        result->relative.assign(names->begin() + std::ptrdiff_t(length), names->end());
        break;
    }
    if (result->root == roots.size() || !roots[result->root].admits(result->relative))
        return "outside the installation";
    return std::string();
}

// Removes the recorded file at path when it lies below one of the roots,
// reached as HeldRoot says; the file with identity `keep` stays.
FileRemoval removeRecordedFile(const std::vector<HeldRoot> &roots, const std::string &path,
                               const FileIdentity *keep)
{
    FileRemoval result;
    std::vector<std::string> names;
    const std::string refusal = locate(roots, path, &names, &result);
    if (!refusal.empty()) {
        result.kind = FileRemoval::Outside;
        result.reason = refusal;
        return result;
    }
    const HeldRoot &root = roots[result.root];
    if (!root.folder.valid()) {
        FileRemoval stopped = unreachable(root.openError, root.failedPath);
        stopped.root = result.root;
        return stopped;
    }

    int error = 0;
    std::size_t failedName = 0;
    const HeldFolder folder = root.folder.descend(
        std::vector<std::string>(result.relative.begin(), result.relative.end() - 1), &error, &failedName);
    if (error != 0) {
        // The folder that failed, spelled as the path names it.
        std::string failedFolder;
        const std::size_t leading = names.size() - result.relative.size();
        for (std::size_t i = 0; i <= leading + failedName && i < names.size(); ++i)
            failedFolder += "/" + names[i];
        FileRemoval stopped = unreachable(error, failedFolder);
        stopped.root = result.root;
        stopped.relative = std::move(result.relative);
        return stopped;
    }
    const std::string &name = result.relative.back();
    FileIdentity identity;
    if (keep && FileIdentityAt(folder, name, &identity) == 0 && identity.device == keep->device
        && identity.inode == keep->inode) {
        result.kind = FileRemoval::Kept;
        return result;
    }
    const int removed = folder.removeFile(name);
    if (removed == 0) {
        result.kind = FileRemoval::Removed;
    } else if (removed == ENOENT) {
        result.kind = FileRemoval::Missing;
    } else if (removed == EISDIR) {
        result.kind = FileRemoval::Refused;
        result.reason = "a folder, not a file";
    } else {
        result.kind = FileRemoval::Failed;
        result.reason = systemError(removed);
    }
    return result;
}

} // namespace

bool AnyFailed(const std::vector<LeftBehind> &left)
{
    return std::any_of(left.begin(), left.end(), [](const LeftBehind &entry) { return entry.failed; });
}

// The two menu folders, held open from their first use to the end of the
// removal.
struct Removal::MenuFolders
{
    std::vector<HeldRoot> roots;
};

Removal::Removal(const SystemRoots &roots, const RegistryHelper &registry)
    : m_roots(roots), m_registry(registry), m_ownRecord(ReadInstallationRecord(roots)), m_record(m_ownRecord)
{
}

Removal::Removal(const SystemRoots &roots, const RegistryHelper &registry, const InstallationRecord &record)
    : m_roots(roots), m_registry(registry), m_record(record)
{
}

Removal::~Removal() = default;

const Removal::MenuFolders &Removal::menuFolders()
{
    if (!m_menuFolders) {
        const installation::Paths paths(m_roots);
        m_menuFolders = std::make_unique<MenuFolders>();
        m_menuFolders->roots.push_back(HeldRoot(paths.menuPlace, std::string()));
        m_menuFolders->roots.push_back(HeldRoot(paths.userMenuPlace, std::string()));
    }
    return *m_menuFolders;
}

RegistryView Removal::machineView() const
{
    return m_registry.wow64() ? RegistryView::View64 : RegistryView::Default;
}

void Removal::note(const std::string &item, const std::string &reason, bool failed)
{
    m_leftBehind.push_back({item, reason, failed});
    m_anyFailed = m_anyFailed || failed;
}

bool Removal::noteRegistryResult(int result, const std::string &item, const std::string &why)
{
    switch (result) {
    case RegistryOk:
    case RegistryMissing:
        return false;
    case RegistryCorrupt:
        note(item, why.empty() ? std::string("the registry file is damaged") : why, false);
        return false;
    case RegistryLinked:
        note(item, why.empty() ? std::string("the registry's folder or file is a link") : why, false);
        return false;
    default:
        note(item, why.empty() ? std::string("the registry cannot be changed") : why, true);
        return true;
    }
}

bool Removal::deleteRegistryTree(RegistryRoot root, const std::string &subkey, const std::string &name,
                                 RegistryView view, const std::string &item)
{
    std::string why;
    const int result = m_registry.deleteTree(root, subkey, name, view, &why);
    return noteRegistryResult(result, item, why);
}

void Removal::removeShortcut(const std::string &path)
{
    const bool menuEntry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
    // Removed only in its menu folder held open: never through a link.
    FileRemoval removal;
    removal.kind = FileRemoval::Outside;
    if (menuEntry)
        removal = removeRecordedFile(menuFolders().roots, path, nullptr);
    switch (removal.kind) {
    case FileRemoval::Outside:
        if (EntryExists(path))
            note(path, "not a menu entry of this installation", false);
        break;
    case FileRemoval::Refused:
    case FileRemoval::Failed:
        note(path, removal.reason, removal.kind == FileRemoval::Failed);
        break;
    case FileRemoval::Removed:
    case FileRemoval::Missing:
    case FileRemoval::Kept:
        break;
    }
}

bool Removal::inMenuFolders(const std::string &path)
{
    const bool menuEntry = path.size() > 8 && path.compare(path.size() - 8, 8, ".desktop") == 0;
    std::vector<std::string> names;
    FileRemoval located;
    return menuEntry && locate(menuFolders().roots, path, &names, &located).empty();
}

void Removal::removeShortcuts()
{
    using namespace installation;
    const std::string shortcutsKey = std::string(InstallationKeyPath) + "\\" + ShortcutsSubkey;
    // The installation's own records, then those of earlier install steps
    // in the user's tree that name a menu entry of this installation.
    for (const RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
        const RegistryView view = root == RegistryRoot::LocalMachine ? machineView() : RegistryView::Default;
        for (const std::string &name : m_registry.valueNames(root, shortcutsKey, view)) {
            const std::string path = m_registry.readString(root, shortcutsKey, name, view);
            if (root == RegistryRoot::CurrentUser) {
                // Another installation's record: it stays, and so does what
                // it names.
                if (!inMenuFolders(path)) {
                    m_otherUserShortcuts = true;
                    continue;
                }
                m_userShortcutValues.push_back(name);
            }
            // The uninstaller's own entry stays while the uninstaller does.
            if (RegistryNamesEqual(name, UninstallerMenuEntryValue))
                m_uninstallerMenuEntries.push_back(path);
            else
                removeShortcut(path);
        }
    }

    const std::string serverPathsKey = std::string(InstallationKeyPath) + "\\" + ServerPathsSubkey;
    bool serverKeyFailed = false;
    for (const std::string &name : m_registry.valueNames(RegistryRoot::CurrentUser, serverPathsKey)) {
        // One key below the maker's key, never the maker's key itself or
        // a path that reaches past it.
        if (name.empty() || name.find('\\') != std::string::npos) {
            note(serverPathsKey + " \"" + name + "\"", "not the name of one key", false);
            continue;
        }
        if (deleteRegistryTree(RegistryRoot::LocalMachine, MakerKey, name, machineView(),
                               std::string(MakerKey) + "\\" + name))
            serverKeyFailed = true;
    }
    // The names stay while a key they name could not go.
    if (!serverKeyFailed)
        deleteRegistryTree(RegistryRoot::CurrentUser, InstallationKeyPath, ServerPathsSubkey, RegistryView::Default,
                           serverPathsKey);
}

void Removal::removeProgIds(const std::vector<std::string> &progIds, const std::vector<std::string> &extensions)
{
    using namespace installation;
    for (const std::string &progId : progIds)
        deleteRegistryTree(RegistryRoot::LocalMachine, ClassesKey, progId, machineView(),
                           std::string(ClassesKey) + "\\" + progId);
    for (const std::string &extension : extensions) {
        std::string why;
        const int result = m_registry.deleteValue(RegistryRoot::LocalMachine, OpenWithKey(extension),
                                                  progIds.front(), machineView(), &why);
        noteRegistryResult(result, OpenWithKey(extension) + " \"" + progIds.front() + "\"", why);
    }
}

void Removal::removeLoggedFiles()
{
    const installation::Paths paths(m_roots);
    if (m_record.state != InstallationRecord::State::Usable) {
        if (m_record.state == InstallationRecord::State::Unusable)
            note(paths.uninstallLog, m_record.problem, false);
        return;
    }
    // The two places an installation leaves files in: anything below the
    // prefix, and below the user's data folder only the maker's folder.
    std::vector<HeldRoot> roots;
    roots.push_back(HeldRoot(FolderPlace(paths.prefix, {}), std::string()));
    roots.push_back(HeldRoot(FolderPlace(m_roots.dataHome, {}), installation::MakerFolder));

    // The uninstaller's own file goes last, in finish().
    FileIdentity uninstaller;
    bool uninstallerKnown = false;
    {
        int error = 0;
        const HeldFolder bin = paths.binPlace.open(&error);
        uninstallerKnown = error == 0 && FileIdentityAt(bin, installation::UninstallerName, &uninstaller) == 0;
    }

    // The folders that may go once empty, each with the lines that lead a
    // later run to it, should it stay.
    std::map<std::pair<std::size_t, std::vector<std::string>>, std::vector<std::string>> folders;
    for (const std::string &line : m_record.lines) {
        // No longer line names a file (the report shows only its start).
        if (line.size() >= PATH_MAX) {
            note(line, "longer than any path", false);
            continue;
        }
        const std::string path = Utf8ToWide(line);
        if (path.empty()) {
            note(line, "not a UTF-8 path", false);
            continue;
        }
        FileRemoval removal = removeRecordedFile(roots, path, uninstallerKnown ? &uninstaller : nullptr);
        switch (removal.kind) {
        case FileRemoval::Outside:
        case FileRemoval::Refused:
            note(line, removal.reason, false);
            continue;
        case FileRemoval::Failed:
            note(line, removal.reason, true);
            m_keptLines.push_back(line);
            break;
        case FileRemoval::Kept:
            m_keptLines.push_back(line);
            break;
        case FileRemoval::Removed:
        case FileRemoval::Missing:
            break;
        }
        if (removal.relative.empty())
            continue;

        // The folders of the maker's chain, up to and with the nearest
        // "Brindle Fox" below the root; never the root or above it.
        std::vector<std::string> chain(removal.relative.begin(), removal.relative.end() - 1);
        std::vector<std::vector<std::string>> candidates;
        while (!chain.empty()) {
            candidates.push_back(chain);
            if (chain.back() == installation::MakerFolder) {
                for (const std::vector<std::string> &candidate : candidates)
                    folders[{removal.root, candidate}].push_back(line);
                break;
            }
            chain.pop_back();
        }
    }
    // Deepest first, so that a folder comes after the folders inside it;
    // a folder that is not empty stays. One that is empty and cannot go
    // (a disk error) is a failure: the log keeps the lines that lead to
    // it, for the run that removes it.
    std::vector<std::pair<std::size_t, std::vector<std::string>>> deepestFirst;
    for (const auto &folder : folders)
        deepestFirst.push_back(folder.first);
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(),
                     [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
    for (const auto &entry : deepestFirst) {
        int error = 0;
        const HeldFolder parent = roots[entry.first].folder.descend(
            std::vector<std::string>(entry.second.begin(), entry.second.end() - 1), &error);
        if (error == 0)
            error = parent.removeEmptyFolder(entry.second.back());
        if (!EmptyFolderRemovalFailed(error))
            continue;
        std::string path;
        for (const std::string &name : roots[entry.first].names)
            path += "/" + name;
        for (const std::string &name : entry.second)
            path += "/" + name;
        note(path, systemError(error), true);
        for (const std::string &line : folders[entry])
            if (std::find(m_keptLines.begin(), m_keptLines.end(), line) == m_keptLines.end())
                m_keptLines.push_back(line);
    }
}

void Removal::removeUninstallerMenuEntry()
{
    using namespace installation;
    std::set<std::string> removed;
    for (const std::string &path : m_uninstallerMenuEntries)
        if (!path.empty() && removed.insert(path).second)
            removeShortcut(path);
    // The records go with the last entry that could be removed: the
    // installation's key, and of the user's key the values that were this
    // installation's, the key itself with the last of them.
    if (m_anyFailed)
        return;
    const std::string shortcutsKey = std::string(InstallationKeyPath) + "\\" + ShortcutsSubkey;
    deleteRegistryTree(RegistryRoot::LocalMachine, InstallationKeyPath, ShortcutsSubkey, machineView(),
                       shortcutsKey);
    if (!m_otherUserShortcuts) {
        deleteRegistryTree(RegistryRoot::CurrentUser, InstallationKeyPath, ShortcutsSubkey, RegistryView::Default,
                           shortcutsKey);
        return;
    }
    for (const std::string &name : m_userShortcutValues) {
        std::string why;
        const int result = m_registry.deleteValue(RegistryRoot::CurrentUser, shortcutsKey, name,
                                                  RegistryView::Default, &why);
        noteRegistryResult(result, shortcutsKey + " \"" + name + "\"", why);
    }
}

void Removal::removeUninstallEntry()
{
    using namespace installation;
    deleteRegistryTree(RegistryRoot::LocalMachine, UninstallListKey, UninstallEntry, machineView(),
                       std::string(UninstallListKey) + "\\" + UninstallEntry);
}

bool Removal::logStillAsRead()
{
    if (m_logChanged)
        return false;
    if (m_logRemoved)
        return true;
    int error = 0;
    if (LogStillAsRead(m_record, &error))
        return true;
    m_logChanged = true;
    const installation::Paths paths(m_roots);
    if (error != 0)
        note(paths.uninstallLog,
             "it cannot be looked at again (" + systemError(error) + "), so it stays as it is", true);
    else
        note(paths.uninstallLog, logChangedReason, true);
    return false;
}

void Removal::removeLog()
{
    // A finishing record has none, and there is none since (logStillAsRead).
    if (m_record.state != InstallationRecord::State::Usable || m_record.finishing)
        return;
    // Only the log that was read: one put in its place meanwhile (a new
    // installation's) stays.
    if (!logStillAsRead())
        return;
    const int error = m_record.companyFolder.removeFile(installation::UninstallLogName);
    if (error == 0)
        m_logRemoved = true;
    else if (error != ENOENT)
        note(installation::Paths(m_roots).uninstallLog, systemError(error), true);
}

void Removal::markUninstaller()
{
    const installation::Paths paths(m_roots);
    int error = 0;
    const HeldFolder bin = paths.binPlace.open(&error);
    // A folder of its own that cannot be reached, no uninstaller, or
    // something else in its place, which the last step names: nothing to
    // mark.
    if (error != 0)
        return;
    // A file where none was found when the record was read was put there
    // meanwhile: as one put in the place of the uninstaller that ran, it
    // is not this run's to remove, and while the log names it the rest of
    // the record stays with it.
    if (!m_record.uninstallerFound) {
        FileIdentity now;
        if (FileIdentityAt(bin, installation::UninstallerName, &now) == 0)
            note(paths.uninstaller, uninstallerReplacedReason, true);
        return;
    }
    error = MarkUninstaller(bin, m_record.uninstallerIdentity, &m_uninstallerMode);
    if (error == 0)
        m_uninstallerMarked = true;
    else if (error == ESTALE)
        note(paths.uninstaller, uninstallerReplacedReason, true);
    else if (error != ENOENT && error != EINVAL)
        note(paths.uninstaller, systemError(error), true);
}

void Removal::unmarkUninstaller()
{
    // Once the log went, the mark is what lets a second run finish.
    if (!m_uninstallerMarked || m_logRemoved || m_record.finishing)
        return;
    int error = 0;
    const HeldFolder bin = installation::Paths(m_roots).binPlace.open(&error);
    if (error == 0)
        UnmarkUninstaller(bin, m_record.uninstallerIdentity, m_uninstallerMode);
    m_uninstallerMarked = false;
}

void Removal::removeUninstaller()
{
    const installation::Paths paths(m_roots);
    int error = 0;
    std::string failedPath;
    const HeldFolder bin = paths.binPlace.open(&error, &failedPath);
    // Only the file that ran goes: one put in its place since the record
    // was read (a new installation's) stays, and is named as not this
    // installation's. A folder there is named below.
    if (error == 0) {
        struct stat st;
        error = bin.entryStatus(installation::UninstallerName, &st);
        if (error == 0 && !S_ISDIR(st.st_mode)
            && (!m_record.uninstallerFound || FileIdentity::of(st) != m_record.uninstallerIdentity)) {
            note(paths.uninstaller, uninstallerReplacedReason, false);
            return;
        }
    }
    // A running program's file can go: the program keeps running.
    if (error == 0)
        error = bin.removeFile(installation::UninstallerName);
    // An unknown place is missing as well.
    if (error == 0 || error == ENOENT)
        return;
    if (error == EISDIR) {
        note(paths.uninstaller, "a folder, not a file", false);
        return;
    }
    const FileRemoval stopped = unreachable(error, failedPath);
    note(paths.uninstaller, stopped.reason, stopped.kind == FileRemoval::Failed);
}

void Removal::keepRecord()
{
    // Once the log is gone, the marked uninstaller is the record.
    if (m_record.state != InstallationRecord::State::Usable || m_logChanged || m_logRemoved
        || m_record.finishing)
        return;
    const installation::Paths paths(m_roots);
    // A complete new log in place of the one that was read, never over
    // another one put there meanwhile.
    const Replacement replacement =
        ReplaceFileContentAt(m_record.companyFolder, installation::UninstallLogName, UninstallLogText(m_keptLines),
                             m_logRemoved ? nullptr : &m_record.logIdentity);
    if (replacement.changed) {
        FileIdentity now;
        if (FileIdentityAt(m_record.companyFolder, installation::UninstallLogName, &now) == ENOENT)
            note(paths.uninstallLog, "it was removed while the uninstaller ran, so what is left is recorded nowhere",
                 true);
        else
            note(paths.uninstallLog, logChangedReason, true);
    } else if (replacement.replaced && replacement.error != 0) {
        note(paths.uninstallLog,
             "it was brought up to date, but the disk did not confirm it: " + systemError(replacement.error)
                 + "; after a crash it may be found naming everything it named",
             true);
    } else if (replacement.error != 0) {
        note(paths.uninstallLog,
             "it could not be brought up to date: " + systemError(replacement.error)
                 + "; it still names everything it named",
             true);
    }
}

void Removal::removeInterruptedRewrites(const HeldFolder &folder, const std::string &path,
                                        const std::string &firstLine)
{
    int error = 0;
    for (const LeftoverReplacement &found : RemoveInterruptedReplacements(folder, firstLine, &error)) {
        PathComponents item(path);
        item.append(found.name);
        switch (found.outcome) {
        case LeftoverReplacement::Removed:
            break;
        case LeftoverReplacement::InUse:
            note(item.toString(), "another run of the uninstaller, or of the install step, is writing it now", true);
            break;
        case LeftoverReplacement::NotOne:
            note(item.toString(),
                 "it is named as the uninstaller's own replacement files are, but it is none of them, so it stays",
                 false);
            break;
        case LeftoverReplacement::Failed:
            note(item.toString(),
                 "an interrupted run left it, and it cannot be removed: " + systemError(found.error), true);
            break;
        }
    }
    if (error != 0)
        note(path, "what an interrupted run may have left in it cannot be told: " + systemError(error), true);
}

void Removal::removeInterruptedRewrites()
{
    if (m_record.state != InstallationRecord::State::Usable)
        return;
    // A finishing record may find no company folder any more.
    if (m_record.companyFolder.valid())
        removeInterruptedRewrites(m_record.companyFolder, installation::Paths(m_roots).companyFolder,
                                  UninstallLogHeading);
    for (const FolderPlace *place : {&m_registry.store().machinePlace(), &m_registry.store().userPlace()}) {
        int error = 0;
        const HeldFolder folder = place->open(&error);
        // A folder of the store that cannot be opened is named by the
        // registry's own steps.
        if (error == 0)
            removeInterruptedRewrites(folder, place->path(), RegistryFileHeader);
    }
}

void Removal::finish()
{
    // What earlier runs that were interrupted left of their own goes first:
    // the uninstall is complete only without it.
    removeInterruptedRewrites();
    // A log that is not the one that was read is not this run's to remove
    // or rewrite, and the uninstaller stays with it for a run that reads it.
    logStillAsRead();
    // What the uninstaller needs to run again goes only with the last of
    // the installation, each step only while nothing failed. Its own file
    // is marked first and goes last: it is there while anything of its
    // installation is, and a run killed on the way finds it marked.
    using Step = void (Removal::*)();
    for (const Step step : {&Removal::markUninstaller, &Removal::removeUninstallerMenuEntry,
                            &Removal::removeUninstallEntry, &Removal::removeLog, &Removal::removeEmptyStoreFolders,
                            &Removal::removeUninstaller}) {
        if (m_anyFailed)
            break;
        (this->*step)();
    }
    if (m_anyFailed) {
        keepRecord();
        unmarkUninstaller();
    }
}

void Removal::removeEmptyStoreFolders()
{
    // One that stays keeps the marked uninstaller, for the run that
    // removes it.
    for (const auto &failed : m_registry.store().removeEmptyFolders())
        note(failed.first, systemError(failed.second), true);
}

std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots, const InstallationRecord &record)
{
    if (record.state != InstallationRecord::State::Usable) {
        const installation::Paths paths(roots);
        return {{paths.uninstallLog.empty() ? std::string("the uninstall log") : paths.uninstallLog, record.problem,
                 false}};
    }
    const RegistryHelper registry(roots);
    Removal removal(roots, registry, record);
    removal.removeShortcuts();
    removal.removeProgIds({"BrindleFox.HalcyraX.1.Image", "BrindleFox.HalcyraX.1.Sidecar"}, rawImageExtensions);
    removal.removeProgIds({"BrindleFox.Pentrel.1.Image"}, installation::ProductExtensions);
    removal.removeProgIds({installation::ProductProgId}, installation::ProductExtensions);
    removal.removeLoggedFiles();
    removal.finish();
    return removal.leftBehind();
}

std::vector<LeftBehind> RemoveInstallation(const SystemRoots &roots)
{
    return RemoveInstallation(roots, ReadInstallationRecord(roots));
}
