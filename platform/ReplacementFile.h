// The new content of a file, written where no reader sees it and put in
// place of the file only once all of it is known to be on the disk.
#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"

#include <QIODevice>
#include <QString>

#include <sys/types.h>

// A random-access device without a buffer of its own, open for reading and
// writing. Where the file system has them, the content goes into an
// unnamed file in the target's folder, which a crash or a kill takes with
// it; elsewhere into a hidden file beside the target whose name tells the
// target's name, the host and the process that made it. Such a file is
// removed on every way out but a kill, and after a kill by the next save
// of the same target by the same user. Before the rename the content gets
// such a name too; it fits within the folder's limit on names whatever
// the target's name (one near the limit is shortened in it, with a tag of
// the whole name that still tells whose it is).
//
// Every write, read and seek is checked, and the first failure is kept:
// once anything failed, commit refuses. An error that a writer ignored, or
// that a later successful write (a header rewritten at offset 0) would
// hide, can therefore never put a damaged file in place of the target.
// errorString() holds the system's reason ("No space left on device").
//
// The target's folder is opened once (FileLocation) and every step works
// in it by the target's name, never by its path again: the look at the
// target, its permission bits, owner and attributes, the hidden file, the
// link and the rename. What is replaced is what the user sees under the
// target's name: a link is followed, once, and its final target replaced
// in that target's folder (the link stays a link); a link that another
// user may replace is not followed for a replacement (EACCES), since it
// could lead to where only this user may write. A target the user may not
// write (no write permission, or marked immutable or append-only) is
// refused with EACCES, and one that exists but is not a regular file with
// EINVAL: renaming over it would replace what a rename must not. The new
// file gets the target's permission bits, owner where allowed, and
// extended attributes (user attributes, access lists); one of them that
// cannot be listed, read or set fails the replacement, except attributes
// of the system's own (security labels, trusted ones) that this process is
// not allowed to read or set. It is a new file: other hard links to the
// target keep the old content.
//
// Right before the rename the target's path must still lead to the folder
// that was opened: a folder moved, or swapped for another or for a link,
// while the content was written fails the commit with folderChanged() set,
// and nothing is changed in either folder. A look that cannot be made (no
// descriptor or memory left for it, a disk error) fails the commit with
// its own reason instead, as any other step does.
//
// In a process that installed the interrupt handlers (Interruption.h) a
// SIGINT or SIGTERM stops the replacement when it came before the last
// look at the request, right before the new file is linked into place:
// the target stays as it was, and commit fails with interrupted() set. That
// look is the one moment that decides: a request after it lets the
// replacement finish (commit succeeds), and the caller says so.
// Implemented per operating system (ReplacementFile_unix.cpp).
class ReplacementFile : public QIODevice
{
public:
    // The target's location is found from its path by create().
    explicit ReplacementFile(const QString &targetPath);
    // The target where it was found before (FileLocation::of of its path),
    // such as where a photo was read: the new content goes into that
    // folder. An invalid location fails create() with its error.
    explicit ReplacementFile(const FileLocation &target);
    // Discards the content unless it was committed.
    ~ReplacementFile() override;

    // Makes the empty file in the target's folder and opens the device.
    // False with the reason when the folder is missing or not writable, or
    // the target may not be replaced.
    bool create();
    // Flushes the content and its folder to the disk, gives it the
    // permission bits (and, where allowed, the owner) and extended
    // attributes of a target that exists and renames it over the target in
    // one step: readers see the old or the new content, never a mix; then
    // flushes the folder again, which makes the rename last. Closes the
    // device. False with the reason after any failure of this or an earlier
    // step; the target is then unchanged and the content discarded, except
    // when only that last flush failed (replacedUnconfirmed()).
    bool commit();
    // The rename was done, but the folder's flush after it failed: the
    // target holds the new content, whole, yet the disk did not confirm
    // that it keeps it (after a crash the old one may be found). commit()
    // answered false, with the reason.
    bool replacedUnconfirmed() const { return m_replacedUnconfirmed; }

    // The target must still be this file when the new content takes its
    // place (checked right before the rename): another program that
    // replaced, rewrote or truncated it meanwhile keeps its work, and
    // commit fails with targetChanged() set. Expected absent, the target
    // must still not exist: the new file takes the name only while it is
    // free (in the same step), and a file that another program made there
    // meanwhile stays as it is. An unknown identity checks nothing.
    void setExpectedTarget(const FileIdentity &identity) { m_expected = identity; }
    bool targetChanged() const { return m_targetChanged; }
    // The target's path no longer led to the folder the content was
    // written for when it was to take its place (commit failed).
    bool folderChanged() const { return m_folderChanged; }
    // The target's folder was deleted (by another program) before the new
    // content could be made in it or take the target's place (create or
    // commit failed with ENOENT).
    bool folderGone() const { return m_folderGone; }
    // The run was asked to stop (SIGINT or SIGTERM) before the content
    // took the target's place: commit failed, and the target is left as it
    // was, as a cancel leaves it.
    bool interrupted() const { return m_interrupted; }
    // Discards the content; the target stays as it was.
    void close() override;

    const QString &targetPath() const { return m_targetPath; }
    // Where the file that is replaced lies (targetPath with a link at it
    // followed); set by create() when the target was given by its path.
    const FileLocation &location() const { return m_location; }
    // errno of the first failure; 0 while there was none.
    int systemError() const { return m_errno; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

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
    // The names of the extended attributes of the file open at fd (also a
    // descriptor that only names it), with the contract of flistxattr(2);
    // and the flush of the folder open at fd (its entries), with that of
    // fsync(2).
    virtual ssize_t systemListAttributes(int fd, char *names, size_t size);
    virtual int systemSyncFolder(int fd);

private:
    // Keeps the first failure and its reason; always false.
    bool fail(int error, const QString &reason = QString());
    bool failCommit(int error, const QString &reason = QString());
    // The target was expected absent, and a file is there now.
    bool failAppeared();
    // Renames the hidden file to the target's name only while no file has
    // that name; false with the reason otherwise.
    bool takeFreeName(int folder, const QByteArray &name);
    // Whether the target's open folder has been deleted; sets folderGone()
    // and the failure when it has.
    bool folderDeleted();
    // Whether the user may replace the target; false with the reason when
    // not.
    bool checkReplaceable();
    // Removes the hidden files that saves of the target left when they were
    // killed: those with the target's own name, of this user, made on this
    // host by a process that no longer runs.
    void removeStaleTemporaries();
    // The target's extended attributes onto the new file.
    bool copyAttributes();
    void discard();

    QString m_targetPath;
    FileLocation m_location;
    // Whether m_location is yet to be found from m_targetPath.
    bool m_locate = true;
    FileIdentity m_expected;
    bool m_targetChanged = false;
    bool m_folderChanged = false;
    bool m_interrupted = false;
    bool m_folderGone = false;
    bool m_replacedUnconfirmed = false;
    // The hidden file's name in the target's folder; empty for an unnamed
    // file until it is linked.
    QByteArray m_namedName;
    int m_fd = -1;
    int m_errno = 0;
};
