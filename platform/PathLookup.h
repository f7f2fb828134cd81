// Paths of any length: a folder tree may be deeper than the system looks
// up in one call (PATH_MAX, 4096 bytes on Linux), and a file below that
// depth is still a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The longest path, in UTF-16 units (QString's length), that Qt's file
// names take: QFileInfo keeps the place of a path's last slash in 16 bits,
// and past that it finds another name and suffix than the path has. The
// photos' readers and writers, and every name a run shows, go through it,
// so a file at a longer path is refused with that reason, never taken for
// another name.
constexpr int longestPathQtTakes = 32767;

// Where the lookup of a path starts and what is left to look up from
// there. A path within the system's limit is looked up whole, from the
// working folder (AT_FDCWD). A longer one has its leading folders opened a
// stretch of whole names at a time, each stretch within the limit and
// looked up from the folder the one before it reached (links on the way
// followed as the system follows them), until what is left is within the
// limit: the rest then names what the whole path would name were there no
// limit. Only what a single call could not take is opened this way.
// Implemented per operating system (PathLookup_unix.cpp).
class PathLookup
{
public:
    explicit PathLookup(const QString &path);
    ~PathLookup();
    PathLookup(const PathLookup &) = delete;
    PathLookup &operator=(const PathLookup &) = delete;

    // The folder to look rest() up in: AT_FDCWD or a folder opened on the
    // way; -1 when a folder on the way could not be opened, its errno then
    // in error(), or when a single name is longer than the limit
    // (ENAMETOOLONG).
    int folder() const { return m_folder; }
    const QByteArray &rest() const { return m_rest; }
    int error() const { return m_error; }

private:
    int m_folder;
    QByteArray m_rest;
    int m_error = 0;
};

// stat of a path of any length (lstat without followLink); false with
// errno set.
bool pathStatus(const QString &path, struct stat &status, bool followLink = true);
// open of a path of any length with the flags of open (close-on-exec
// added); -1 with errno set.
int openPath(const QString &path, int flags);
