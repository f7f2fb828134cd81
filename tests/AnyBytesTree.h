// Folders whose names hold any bytes, for tests that make them. Qt's own
// listing passes over a name that ends in half a UTF-8 character (as
// "\xE9t\xE9" does), so QTemporaryDir and QDir::removeRecursively would
// leave such a folder behind.
#pragma once

#include <QFile>
#include <QString>

#include <cstdio>

#include <ftw.h>

// Removes path and everything below it, whatever the bytes of the names;
// links are removed, never followed.
inline void removeTreeOfAnyNames(const QString &path)
{
    ::nftw(
        QFile::encodeName(path).constData(),
        [](const char *name, const struct stat *, int, struct FTW *) {
            std::remove(name);
            return 0;
        }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Removes its folder and everything below it when it goes, also when a
// test ends early.
struct RemovedTreeOfAnyNames
{
    explicit RemovedTreeOfAnyNames(const QString &folder) : path(folder) {}
    ~RemovedTreeOfAnyNames() { removeTreeOfAnyNames(path); }
    RemovedTreeOfAnyNames(const RemovedTreeOfAnyNames &) = delete;
    RemovedTreeOfAnyNames &operator=(const RemovedTreeOfAnyNames &) = delete;

    QString path;
};
