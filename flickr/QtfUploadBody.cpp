// A multipart body streamed from the photo file.
#include "flickr/QtfUploadBody.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Joins the form's head, the photo and the form's tail into one random-access device whose
// position runs across all three. open() checks the file and fixes its size; setParts() has to
// come before the body goes to a transfer, which takes size() once for its Content-Length.
// readData() finds which range the position lies in and serves from that one alone, so a single
// call may return less than was asked.
QString translated(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

} // namespace

std::unique_ptr<QtfUploadBody> QtfUploadBody::open(const QString &filePath, qint64 maxBytes, QString *reason)
{
    // Opened without waiting (a FIFO would wait for a writer), then looked
    // at through the descriptor, so what is checked is what is read.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = translated("It is not a regular file.");
        ::close(fd);
        return nullptr;
    }
    // A file of exactly maxBytes passes.
    if (st.st_size > maxBytes) {
        *reason = translated("It is larger than the %1 MB the service takes.").arg(maxBytes / (1024 * 1024));
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>();
    // On success the QFile owns the descriptor and closes it; up to then each failing path closes
    // it by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *reason = file->errorString();
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<QtfUploadBody>(new QtfUploadBody(std::move(file), qint64(st.st_size)));
}

QtfUploadBody::QtfUploadBody(std::unique_ptr<QFile> file, qint64 fileSize)
    : m_file(std::move(file)), m_fileSize(fileSize)
{
    // Qualified because the static open() hides the base's; without this call the base class would
    // refuse every read.
    QIODevice::open(QIODevice::ReadOnly);
}

QtfUploadBody::~QtfUploadBody() = default;

void QtfUploadBody::setParts(const QByteArray &head, const QByteArray &tail)
{
    m_head = head;
    m_tail = tail;
}

qint64 QtfUploadBody::size() const
{
    // Counts the file size recorded at opening, so the total stays as announced even if the file
    // changes meanwhile.
    return m_head.size() + m_fileSize + m_tail.size();
}

bool QtfUploadBody::seek(qint64 pos)
{
    return pos >= 0 && pos <= size() && QIODevice::seek(pos);
}

qint64 QtfUploadBody::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    // -1 marks the end of the body, 0 merely a request for no bytes.
    if (at >= size() || maxSize <= 0)
        return at >= size() ? -1 : 0;
    if (at < m_head.size()) {
        const qint64 n = qMin(maxSize, qint64(m_head.size()) - at);
        std::memcpy(data, m_head.constData() + at, size_t(n));
        return n;
    }
    // With a head of 200 bytes and a photo of 1000, position 1200 gives inFile 1000, which is past
    // the photo, and so inTail 0.
    const qint64 inFile = at - m_head.size();
    if (inFile < m_fileSize) {
        // A photo cut short (the file shrank, a read error) would be taken
        // by the service as the whole photo: the upload fails instead.
        const qint64 n = qMin(maxSize, m_fileSize - inFile);
        // The file's position is derived anew for each read, so seek() on the body need not touch
        // the file.
        if (!m_file->seek(inFile))
            return -1;
        const qint64 got = m_file->read(data, n);
        if (got <= 0) {
            setErrorString(translated("The photo could not be read to its end."));
            return -1;
        }
        return got;
    }
    const qint64 inTail = inFile - m_fileSize;
    const qint64 n = qMin(maxSize, qint64(m_tail.size()) - inTail);
    std::memcpy(data, m_tail.constData() + inTail, size_t(n));
    return n;
}

qint64 QtfUploadBody::writeData(const char *, qint64)
{
    return -1;
}
