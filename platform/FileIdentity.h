// Which file a path names, and opening only regular files for reading.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// A file as it was when it was read: the same device and inode, size and
// modification time later mean nobody has replaced, truncated or rewritten
// it since (an editor that saves in place changes the time, one that
// saves a new file changes the inode).
struct FileIdentity
{
    bool known = false;
    // Nothing was at the path (ofPath found none: ENOENT). Expected of a
    // replacement's target, the new file takes only a place that is still
    // empty.
    bool absent = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    static FileIdentity of(const struct stat &status);
    // The file path names now, links followed, whatever the path's length
    // (pathStatus); unknown (errno set) when there is none, and absent as
    // well when nothing is there.
    static FileIdentity ofPath(const QString &path);

    // The same file, still with the same content.
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
    // The same file, whatever happened to its content since.
    bool sameFile(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

// What a path names when it is not a regular file ("a named pipe (FIFO)",
// "a device", "a folder", "a socket", "a symbolic link" where a link is not
// followed); empty for a regular file.
QString describeFileType(mode_t mode);

// Opens path (of any length, PathLookup) for reading when it names a
// regular file (links followed), without ever waiting: a named pipe, a
// device or a socket is refused from its type before it is opened, and the
// open itself does not block should one have been put in its place
// meanwhile (the type is checked again on the open file). Returns the
// descriptor (close-on-exec), or -1 with systemError set to the system's
// errno, or to 0 and notRegular to the description (describeFileType) of
// what the path names.
int openRegularFile(const QString &path, int &systemError, QString &notRegular,
                    FileIdentity *identity = nullptr);
// As openRegularFile, for the file name in the open folder (AT_FDCWD: the
// working folder); a link at name is followed only with followLink, and
// without it what is a link is refused as "a symbolic link".
int openRegularFileAt(int folder, const QByteArray &name, bool followLink, int &systemError, QString &notRegular,
                      FileIdentity *identity = nullptr);
