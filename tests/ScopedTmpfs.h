// A small tmpfs of the test's own, mounted for the lifetime of the object:
// a disk that really fills up under a program. Mounting needs root.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class ScopedTmpfs
{
public:
    // Mounts size bytes of tmpfs on a new folder. When that fails,
    // isMounted() is false and failure() says why.
    explicit ScopedTmpfs(qint64 size)
    {
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        m_folder.reset(new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ampliro-tmpfs-XXXXXX")));
        if (!m_folder->isValid()) {
            m_failure = QStringLiteral("no folder to mount on");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_folder->path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData()) != 0) {
            m_failure = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }

    // Unmounts (lazily, should a program still hold a file there) before
    // the folder goes.
    ~ScopedTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder->path()).constData(), MNT_DETACH);
    }

    ScopedTmpfs(const ScopedTmpfs &) = delete;
    ScopedTmpfs &operator=(const ScopedTmpfs &) = delete;

    bool isMounted() const { return m_mounted; }
    const QString &failure() const { return m_failure; }
    QString path() const { return m_folder ? m_folder->path() : QString(); }
    QString filePath(const QString &name) const { return path() + QLatin1Char('/') + name; }

    qint64 freeBytes() const
    {
        struct statvfs st;
        if (::statvfs(QFile::encodeName(path()).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    // Takes all but room bytes (in whole pages) with a file of the given
    // name; an existing one is replaced. False when that fails.
    bool leaveRoom(qint64 room, const QString &name)
    {
        QFile::remove(filePath(name));
        const qint64 take = (freeBytes() - room) / 4096 * 4096;
        if (take <= 0)
            return take == 0;
        const int fd = ::open(QFile::encodeName(filePath(name)).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::posix_fallocate(fd, 0, off_t(take)) == 0;
        ::close(fd);
        return ok;
    }

    // Whether a folder is a mount point now, by the system's table.
    static bool isMountPoint(const QString &folder)
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray field = ' ' + QFile::encodeName(folder) + ' ';
        return table.readAll().contains(field);
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_mounted = false;
    QString m_failure;
};
