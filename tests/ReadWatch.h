// Whether this process read what a text from outside names as markup (a
// text from the photo service, a file's name, a setting's description): a
// FIFO (opened, which would wait for a writer for good), a device without
// end (bytes read) or a file of the user's (opened).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Sees whoever opens a FIFO to read it: a writer's open without waiting
// succeeds only while a reader has it open. The writer closes at once, so
// that the reader reads the FIFO's end and waits no longer.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

// Sees the file opened or read by anyone since the watch began.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watching(m_fd >= 0 &&
                     ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0)
    {
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    bool opened() const
    {
        char events[4096];
        if (m_fd >= 0 && ::read(m_fd, events, sizeof events) > 0)
            m_opened = true;
        return m_opened;
    }

private:
    int m_fd;
    bool m_watching;
    mutable bool m_opened = false;
};

// Bytes this process has read so far, from files, devices and sockets
// alike; -1 where the system does not tell.
inline qint64 bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// What hostile markup names, made and watched: a FIFO and a picture of the
// user's in a folder of their own (a device without end, /dev/zero, needs
// no making; bytesReadByProcess tells whether it was read).
class MarkupTargets
{
public:
    MarkupTargets()
    {
        if (!m_folder.isValid())
            return;
        fifo = m_folder.filePath(QStringLiteral("fifo"));
        picture = m_folder.filePath(QStringLiteral("picture.png"));
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 || !image.save(picture))
            return;
        m_fifoWatch.reset(new FifoWatch(fifo));
        m_pictureWatch.reset(new OpenWatch(picture));
    }

    // Both made, and the picture watched.
    bool ready() const { return m_pictureWatch && m_pictureWatch->watching(); }
    bool fifoOpened() const { return m_fifoWatch && m_fifoWatch->opened(); }
    bool pictureOpened() const { return m_pictureWatch && m_pictureWatch->opened(); }

    QString fifo;
    QString picture;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<FifoWatch> m_fifoWatch;
    std::unique_ptr<OpenWatch> m_pictureWatch;
};
