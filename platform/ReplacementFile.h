// The new content of a file, written where no reader sees it and put in
// place of the file only once all of it is known to be on the disk.
#pragma once

#include "platform/FileIdentity.h"

#include <QIODevice>
#include <QString>

#include <sys/types.h>

// A random-access device without a buffer of its own, open for reading and
// writing. Where the file system has them, the content goes into an
// unnamed file in the target's folder, which a crash or a kill takes with
// it; elsewhere into a hidden file beside the target whose name tells the
// host and the process that made it. Such a file is removed on every way
// out but a kill, and after a kill by the next save into that folder
// (removeStaleTemporaries).
//
// Every write, read and seek is checked, and the first failure is kept:
// once anything failed, commit refuses. An error that a writer ignored, or
// that a later successful write (a header rewritten at offset 0) would
// hide, can therefore never put a damaged file in place of the target.
// errorString() holds the system's reason ("No space left on device").
//
// What is replaced is what the user sees under the target's name: a link
// is followed and its final target replaced in that target's folder (the
// link stays a link). A target the user may not write (no write
// permission, or marked immutable or append-only) is refused with EACCES,
// and one that exists but is not a regular file with EINVAL: renaming
// over it would replace what a rename must not. The new file gets the
// target's permission bits, owner where allowed, and extended attributes
// (user attributes, access lists). It is a new file: other hard links to
// the target keep the old content.
//
// In a process that installed the interrupt handlers (Interruption.h) a
// SIGINT or SIGTERM that arrived before the rename stops it: the target
// stays as it was.
// Implemented per operating system (ReplacementFile_unix.cpp).
class ReplacementFile : public QIODevice
{
public:
    explicit ReplacementFile(const QString &targetPath);
    // Discards the content unless it was committed.
    ~ReplacementFile() override;

    // Makes the empty file in the target's folder and opens the device.
    // False with the reason when the folder is missing or not writable.
    bool create();
    // Flushes the content to the disk, gives it the permission bits (and,
    // where allowed, the owner) and extended attributes of a target that
    // exists and renames it over the target in one step: readers see the
    // old or the new content, never a mix. Closes the device. False with
    // the reason after any failure of this or an earlier step; the target
    // is then unchanged and the content discarded.
    bool commit();

    // The target must still be this file when the new content takes its
    // place (checked right before the rename): another program that
    // replaced, rewrote or truncated it meanwhile keeps its work, and
    // commit fails with targetChanged() set.
    void setExpectedTarget(const FileIdentity &identity) { m_expected = identity; }
    bool targetChanged() const { return m_targetChanged; }
    // Discards the content; the target stays as it was.
    void close() override;

    const QString &targetPath() const { return m_targetPath; }
    // The file that is replaced: targetPath with its links followed; set by
    // create().
    const QString &replacedPath() const { return m_replacedPath; }
    // errno of the first failure; 0 while there was none.
    int systemError() const { return m_errno; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

    // Removes the hidden files that saves into folder left when they were
    // killed: those made on this host by a process that no longer runs.
    // Looks at each folder once per process.
    static void removeStaleTemporaries(const QString &folder);
    // Whether a file name is one that this class gives its hidden files.
    static bool isTemporaryName(const QString &fileName);
    // A new name for a hidden file beside targetPath, as this process names
    // them.
    static QString temporaryPathFor(const QString &targetPath);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

    // The system calls that can fail for want of room or on a broken disk,
    // with the contracts of write(2), fsync(2) and close(2); tests play a
    // failing disk through them.
    virtual ssize_t systemWrite(int fd, const char *data, size_t size);
    virtual int systemSync(int fd);
    virtual int systemClose(int fd);

private:
    // Keeps the first failure and its reason; always false.
    bool fail(int error, const QString &reason = QString());
    bool failCommit(int error, const QString &reason = QString());
    // Follows targetPath's links into m_replacedPath.
    bool resolveTarget();
    // Whether the user may replace the file at m_replacedPath; false with
    // the reason when not.
    bool checkReplaceable();
    // The target's extended attributes onto the new file.
    bool copyAttributes();
    void discard();

    QString m_targetPath;
    QString m_replacedPath;
    FileIdentity m_expected;
    bool m_targetChanged = false;
    // The hidden file's path; empty for an unnamed file until it is linked.
    QString m_namedPath;
    int m_fd = -1;
    int m_errno = 0;
};
