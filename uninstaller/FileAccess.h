// Reading whole small files, replacing a file only by a complete new one
// (the uninstaller's records are never left half written), and asking
// whether a path names anything.
#pragma once

#include "uninstaller/HeldFolder.h"

#include <cstddef>
#include <string>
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

// Writes content to a new temporary file in the folder held open, flushes
// it to the disk and renames it over `name`; every write, flush and close
// is checked. A regular file's permission bits are kept; a new file, and
// one in place of anything else (a link is replaced, never followed), gets
// 0666 less the umask. With `expected` given, only while `name` still is
// that file (ESTALE otherwise, and nothing is replaced). Returns 0, or the
// errno of the first failure, in which case `name` is as it was and no
// temporary file is left.
int ReplaceFileContentAt(const HeldFolder &folder, const std::string &name, const std::string &content,
                         const FileIdentity *expected = nullptr);

// The same for a path: its folder is opened once (links followed) and the
// last name replaced in it.
int ReplaceFileContent(const std::string &path, const std::string &content);

// Creates the folder and its missing parents (0777 less the umask).
// Returns 0, or the errno of the failure.
int MakeFolders(const std::string &path);

// Whether path names an existing file or folder (links followed).
bool PathExists(const std::string &path);
// Whether the name itself exists, a link to nothing included.
bool EntryExists(const std::string &path);
