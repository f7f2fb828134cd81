// Where a file lies: its folder, opened once, and its name in that folder.
#pragma once

#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

#include <sys/stat.h>

// Whatever is done through a location (reading the file, looking at it,
// putting a new file in its place) happens in the folder that was opened,
// by the file's name in it: a path looked up again at each step could lead
// elsewhere after another user renamed or swapped a folder on the way. The
// file's own name is never followed as a link once the location is found.
//
// Copies share the open folder; it closes with the last of them.
// Implemented per operating system (FileLocation_unix.cpp).
class FileLocation
{
public:
    // No location; error() is ENOENT.
    FileLocation();

    // Opens the folder of path and names the file in it. Links among the
    // folders on the way are followed as the system follows them; a link at
    // path itself is followed (a link to such a link too) to the file it
    // finally leads to, which must exist. A path that names no file in a
    // folder (a missing folder, a link that leads nowhere, "/") gives an
    // invalid location with error() set to the system's reason. The file
    // itself need not exist.
    static FileLocation of(const QString &path);
    // The file name in the folder open at folder (the caller's descriptor,
    // which it keeps), found as of() finds a path's own name: a link there
    // is followed, from that folder, to the file it finally leads to.
    // path is the path that names the file (what leadsHereNow looks up
    // again); the folder is named by what comes before its last name. Where
    // the folder found is the one near holds open (the same device and
    // inode), the location shares near's descriptor; else it holds one of
    // its own.
    static FileLocation inFolder(int folder, const QByteArray &name, const QString &path,
                                 const FileLocation &near = FileLocation());

    bool isValid() const { return bool(m_folder); }
    // errno of the failure when not valid; 0 otherwise.
    int error() const { return m_error; }

    // The path the location was found from.
    const QString &path() const { return m_path; }
    // The file's name in its folder (the final target's, when path is a
    // link), as the system has it.
    const QByteArray &name() const { return m_name; }
    // The path by which the folder was reached, with the file's name; for
    // messages.
    QString filePath() const;
    // The open folder; -1 when not valid.
    int folder() const;

    // A link on the way that another user may replace: one in a folder of
    // another user's (root's and this user's own are trusted), or in a
    // folder that others may write (its group too, unless that is the
    // user's own group of the same name), unless that folder is sticky and
    // the link is this user's or root's. Such a link can lead this user's
    // program where only this user may go; empty when there is none.
    const QString &linkOthersMayChange() const { return m_linkOthersMayChange; }

    // Where path, looked up again now, leads: Here, to this folder (the
    // same folder, not merely one of the same path) and name; Elsewhere, to
    // another folder or name, or to nothing (a folder on the way moved or
    // removed, a file or a link put in a folder's place); or Unknown when
    // the look itself failed (no descriptor or memory left, a disk error, a
    // folder on the way no longer searchable), with the system's errno in
    // error. Only Elsewhere says that the path changed.
    enum class Lead { Here, Elsewhere, Unknown };
    Lead leadsHereNow(int &error) const;
    // Where to reach the file now: this location, where path still leads
    // Here (lead); an invalid one otherwise. A released location is held
    // again by the folder the look at path opened, which is its folder. A
    // link on path that another user may change is noted as one on the
    // way (linkOthersMayChange).
    FileLocation reachedNow(Lead &lead, int &error) const;

    // The same location without its folder held open: it remembers which
    // folder it was (its device and inode) and the path, for reachedNow,
    // and keeps no descriptor. Nothing can be read or written through it
    // as it is (folder() is -1).
    FileLocation released() const;
    // Whether the folder is held open (a valid location that was not
    // released).
    bool holdsFolder() const;
    // Whether both hold the same open folder, one descriptor for both.
    bool sharesFolderWith(const FileLocation &other) const;
    // Whether the location's folder is the one folder describes (the same
    // device and inode).
    bool isFolder(const struct stat &folder) const;

    // The status of what is at the name now, a link not followed; false
    // with errno set when there is nothing (or no valid location).
    bool status(struct stat &status) const;
    // The file at the name now (a link not followed); unknown when there is
    // none.
    FileIdentity identity() const;
    // Whether the name still holds the file that expected describes, with
    // the same content: false when another file or none is there, and
    // false with the system's errno in error when the look itself failed
    // (no memory, a disk error), which tells nothing of the file.
    bool stillHolds(const FileIdentity &expected, int &error) const;

    // Opens the file for reading when it is a regular file, as
    // openRegularFile does, without following a link that was put at its
    // name since the location was found.
    int openRegular(int &systemError, QString &notRegular, FileIdentity *identity = nullptr) const;

private:
    struct Folder;
    // Invalid with error (EIO for 0).
    FileLocation &failed(int error);
    // Holds the folder open at found (the caller's descriptor), or near's,
    // named shown; invalid where it cannot be looked at.
    void hold(int found, const QByteArray &shown, const FileLocation &near);

    std::shared_ptr<const Folder> m_folder;
    QString m_path;
    QByteArray m_name;
    QString m_linkOthersMayChange;
    int m_error = 0;
};

// Where walks of folders found the files they listed, by the path each is
// listed under: what a file is read and saved through, in place of its
// path looked up again.
using FoundLocations = QHash<QString, FileLocation>;

// The working folder's name as the system gives it in one look (the getcwd
// system call); empty where it gives none: a folder deeper than the 4,096
// bytes it names at once, one removed since the process entered it, one
// outside the process's root. The program never changes its working
// folder, so a relative path is read from the folder the process stands in
// (the system's "."), whether it has a name or not.
QString workingFolderName();

// How far absolutePathAsTheSystemReadsIt goes for the working folder's name.
enum class WorkingFolderNaming {
    // What the system gives in one look (workingFolderName).
    AtOnce,
    // Also a folder deeper than that, named by going up from it a folder
    // at a time and looking up each one's name in the folder above (where
    // those may be read; at most 32,768 folders): slower, for a path that
    // must name the file to another process, and for its length.
    AtAnyDepth,
};

// The absolute path that names what path names for the system, for the
// names a run shows and compares: a relative path is taken from the working
// folder, "." and doubled slashes are dropped, and each ".." leads where
// the system takes it: above the folder reached, so that after a link to a
// folder it leads above the link's target (a ".." after a link to
// other/sub is other), never back over the link's own name as text would.
// Such a link gives way to its target's names; every other name is kept as
// written, links too (a photo given by a link is named by the link, as the
// system opens it). The names up to the last ".." are looked at one at a
// time from the folder before them, whatever the path's length; where that
// look fails (a name missing or no folder, no permission, too many links),
// the rest is kept as written, ".." included, and still names what path
// names. A path without ".." is only spelt out: nothing is looked at. Empty
// for an empty path.
//   A relative path from a working folder without a name (see naming) stays
// relative, spelt as above from the working folder: the ".." that lead
// above it are kept at its start ("../x.jpg"), and the folder itself is
// "."; read from the working folder, it names the same file, and it is
// never spelt under "/", where another file may lie.
QString absolutePathAsTheSystemReadsIt(const QString &path, WorkingFolderNaming naming = WorkingFolderNaming::AtOnce);

// The length of path where the libraries would not take it
// (longestPathQtTakes): the longer of the path as given and its whole path
// from the root (absolutePathAsTheSystemReadsIt: a relative path after the
// working folder's name, at any depth; as given only where that folder has
// no name to be found: one removed, or one deeper than the system names at
// once below a folder that may not be read); 0 where they take both.
int lengthPastTheLibrariesLimit(const QString &path);
