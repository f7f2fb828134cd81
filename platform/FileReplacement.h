// Replacing a file through a temporary sibling, so that a failed or
// interrupted write never leaves the original damaged.
#pragma once

#include <QString>

// The writer puts the new content into a temporary file in the target's own
// folder (the only place from which a rename can replace the target in one
// step) and then calls replace. Until then the original is not touched.
// Implemented per operating system (FileReplacement_unix.cpp).
class FileReplacement
{
public:
    // Creates an empty, new file beside targetPath, hidden, with a random part
    // in its name and targetPath's suffix as its own (so that tools which go
    // by the suffix see the same format). A new file gets the permissions the
    // process gives new files. Returns its path, or an empty string with the
    // reason in *error when the folder is missing or not writable.
    static QString createTemporary(const QString &targetPath, QString *error);

    // Flushes tempPath to the disk and renames it over targetPath, keeping the
    // permission bits (and, where allowed, the owner) of a target that exists.
    // Readers see the old or the new content, never a mix. On failure returns
    // false with the reason in *error; targetPath is unchanged and tempPath is
    // left for the caller to remove.
    static bool replace(const QString &tempPath, const QString &targetPath, QString *error);
};
