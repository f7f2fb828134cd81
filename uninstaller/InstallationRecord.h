// The record of an installation as the uninstaller finds it, and the mark
// its uninstaller carries while it removes the last of the installation.
#pragma once

#include "uninstaller/FileAccess.h"
#include "uninstaller/HeldFolder.h"
#include "uninstaller/SystemFolders.h"

#include <string>
#include <vector>

// The installation's record as the uninstaller finds it: the company
// folder, reached from the prefix without following a link and held open,
// and the uninstall log read from it. The log is read only when it is a
// regular file (no link, pipe, device or folder is opened), and used only
// when it reads as the install record writes it.
//
// A run that removes the last of the installation marks the uninstaller's
// own file first (the sticky bit, which means nothing on a file here) and
// removes it after everything else, its log included. So the uninstaller
// is there as long as anything of its installation is, and a run killed on
// the way leaves it marked: a later run of it finds no log, but the mark,
// and finishes (a finishing record, without lines).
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
    // The log is gone and the uninstaller is marked: what is left is the
    // registry's records, the empty folders and the uninstaller itself.
    bool finishing = false;
    FolderPlace companyPlace;
    // Not valid when a finishing record finds no company folder.
    HeldFolder companyFolder;
    // The folder of the uninstaller, held for a finishing record.
    HeldFolder binFolder;
    // The uninstaller's own file as the record was read: the one file at
    // its name that the removal marks and removes. Another one found there
    // later (a new installation's) is not this run's, and neither is one
    // where none was found.
    bool uninstallerFound = false;
    FileIdentity uninstallerIdentity;
    FileIdentity logIdentity;
    std::vector<std::string> lines;

    // The folder whose rights decide whether this user may remove the
    // installation: the company folder, or for a finishing record without
    // one the uninstaller's folder.
    const HeldFolder &folderToChange() const { return companyFolder.valid() ? companyFolder : binFolder; }
};

InstallationRecord ReadInstallationRecord(const SystemRoots &roots);

// Whether the record's log is still the file that was read, or gone (then
// there is nothing of it to mistake); for a finishing record, whether there
// still is no log. When it is not, *error is 0 for a log replaced, written
// to or made since, or the errno of the failure to look at it.
bool LogStillAsRead(const InstallationRecord &record, int *error);

// The mark of the uninstaller's own file (see InstallationRecord), in its
// folder held open.
// Whether the file is a regular file that carries the mark.
bool UninstallerIsMarked(const HeldFolder &bin);
// Marks the file, when it is the file own, once its folder lets it go (it
// may be removed from there) and it takes the mark (it is neither
// immutable nor on a read-only disk). Returns 0 and *unmarkedMode, the
// file's permission bits without the mark; or ENOENT when there is no
// file, EINVAL when it is no regular file, ESTALE when it is another file
// than own, or the errno of the failure.
int MarkUninstaller(const HeldFolder &bin, const FileIdentity &own, unsigned *unmarkedMode);
// Gives the file the permission bits it had before it was marked, when it
// is still the file own.
void UnmarkUninstaller(const HeldFolder &bin, const FileIdentity &own, unsigned unmarkedMode);
