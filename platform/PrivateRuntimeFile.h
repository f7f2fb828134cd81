// A file of this user's alone, in a folder of this user's alone: what one
// user's processes share at run time (the single-instance hand-over) where no
// other user can read it, change it or put something in its place.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

class PrivateRuntimeFile
{
public:
    enum class OpenResult {
        // An existing file of this user's, mode 0600.
        Opened,
        // Made now: empty, mode 0600.
        Created,
        // The folder or the file is there but belongs to another user, is
        // not a plain folder or file (a link, a pipe) or grants anyone but
        // the user access: it is neither read nor written.
        Refused,
        // The system refused (no folder to put it in, no space, a bad name).
        Failed
    };

    PrivateRuntimeFile() = default;
    // Closes the file, which releases its lock.
    ~PrivateRuntimeFile();
    PrivateRuntimeFile(const PrivateRuntimeFile &) = delete;
    PrivateRuntimeFile &operator=(const PrivateRuntimeFile &) = delete;

    // The folder folderName (made with mode 0700 when missing) of the user's
    // runtime folder: XDG_RUNTIME_DIR when it names an absolute folder that
    // belongs to this user and grants nobody else access; else the temporary
    // folder, with "-" and the user id after folderName. Both the folder and
    // the file are checked (owner, type, mode) on the descriptors that are
    // then used, so a name swapped in between is of no help.
    OpenResult open(const QString &folderName, const QString &fileName);
    bool isOpen() const { return m_descriptor >= 0; }
    void close();

    // The folder open() chose (also when it refused it), and the file in it.
    QString folderPath() const { return m_folderPath; }
    QString filePath() const { return m_filePath; }

    // Takes the file's exclusive lock, waiting at most maximum; false when
    // someone else held it all that time. Released by unlock() or close(),
    // and by the system when the process ends. Each open file is a holder of
    // its own, also within one process.
    bool lock(std::chrono::milliseconds maximum);
    void unlock();

    // The whole contents into out; false when the file is longer than limit
    // bytes or cannot be read (out is then unchanged).
    bool readAll(QByteArray &out, qint64 limit) const;
    // Makes bytes the whole contents; false when they could not all be
    // written (the contents are then undefined).
    bool writeAll(const QByteArray &bytes);

private:
    int m_descriptor = -1;
    bool m_locked = false;
    QString m_folderPath;
    QString m_filePath;
};
