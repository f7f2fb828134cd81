// Reading whole small files, replacing a file only by a complete new one
// (the uninstaller's records are never left half written), and asking
// whether a path names anything.
#pragma once

#include "uninstaller/HeldFolder.h"

#include <cstddef>
#include <string>
#include <vector>
#include <sys/types.h>
#include <time.h>

// Which file a name held when it was read: another file put in its place
// since, or this one changed, gives another identity.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    // The identity of the file that st describes.
    static FileIdentity of(const struct stat &st);

    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// Reads the whole of the entry `name` of a folder held open into *content
// when it is a regular file of at most maxSize bytes, without following a
// link. Returns 0, or the errno of the failure: ENOENT when it is missing,
// ELOOP for a link, EISDIR for a folder, EINVAL for another kind of file (a
// pipe, device or socket, which is not opened at all, so never waited on),
// EFBIG when it is too large, EAGAIN when it grew while it was read.
// *identity, when given, is the file's.
int ReadSmallFileAt(const HeldFolder &folder, const std::string &name, std::size_t maxSize,
                    std::string *content, FileIdentity *identity = nullptr);

// The identity of the entry `name` (a link itself, not followed): 0, or the
// errno.
int FileIdentityAt(const HeldFolder &folder, const std::string &name, FileIdentity *identity);

// What became of a replacement (ReplaceFileContentAt).
struct Replacement
{
    // 0, or the errno of the first failure.
    int error = 0;
    // The name was no longer the file the caller expected, so nothing was
    // replaced (error is 0).
    bool changed = false;
    // The new content took the name. With an error as well, only the flush
    // of the folder after the rename failed: the new file is in place, but
    // the disk did not confirm it, so after a crash the old one may be
    // found again.
    bool replaced = false;

    bool done() const { return replaced && error == 0; }
};

// Writes content to a new file in the folder held open, flushes it to the
// disk, gives it a temporary name, renames it over `name` and flushes the
// folder; every write, flush and close is checked. The new file has no name
// until it is complete (an unnamed file, linked in once flushed), so a run
// killed at any step leaves no temporary file or a whole one; where the
// system has no unnamed files, it is made under its temporary name, and a
// run killed while writing it leaves the start of the content. A regular
// file's permission bits are kept; a new file, and one in place of anything
// else (a link is replaced, never followed), gets 0666 less the umask. With
// `expected` given, only while `name` still is that file (changed
// otherwise, and nothing is replaced). The temporary file is locked (flock)
// until it was renamed or removed, so that RemoveInterruptedReplacements
// never takes the file of a replacement that is still under way. On every
// failure before the rename, `name` is as it was and no temporary file is
// left.
Replacement ReplaceFileContentAt(const HeldFolder &folder, const std::string &name, const std::string &content,
                                 const FileIdentity *expected = nullptr);

// The same for a path: its folder is opened once (links followed) and the
// last name replaced in it. Returns 0, or the errno of the first failure,
// a failed flush of the folder after the rename included.
int ReplaceFileContent(const std::string &path, const std::string &content);

// Whether a name is one that ReplaceFileContentAt gives its temporary
// files: ".ampliro-", a number, "-" and a number.
bool IsReplacementName(const std::string &name);

// An entry named as a temporary file of ReplaceFileContentAt, as
// RemoveInterruptedReplacements found it.
struct LeftoverReplacement
{
    enum Outcome {
        Removed,
        InUse,   // a replacement under way holds it
        NotOne,  // no regular file beginning with the expected first line
        Failed,  // one, but it could not be removed (error says why)
    };
    std::string name;
    Outcome outcome = Removed;
    int error = 0;
};

// Removes from the folder held open what replacements that were
// interrupted (the program killed, the machine stopped) left: each entry
// named as ReplaceFileContentAt names its temporary files that is a
// regular file (a link is not followed), begins with the line `firstLine`
// (or holds nothing but a beginning of that line, or nothing at all, as a
// run killed while writing it leaves one where the system has no unnamed
// files) and is held by no replacement under way. Anything else of such a
// name stays. Returns every entry of such a name with what became of it;
// *error is 0, or why the folder could not be listed.
std::vector<LeftoverReplacement> RemoveInterruptedReplacements(const HeldFolder &folder,
                                                               const std::string &firstLine, int *error);

// Creates the folder and its missing parents (0777 less the umask).
// Returns 0, or the errno of the failure.
int MakeFolders(const std::string &path);

// Whether path names an existing file or folder (links followed).
bool PathExists(const std::string &path);
// Whether the name itself exists, a link to nothing included.
bool EntryExists(const std::string &path);
