// A request to the photo service over HTTP/1.1, sent and answered at the
// same time.
#include "flickr/QtfTransfer.h"

#include "platform/SocketQueue.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>

namespace {

// What is handed to the socket ahead of what the system has taken, and in
// pieces of what size.
constexpr qint64 backlogLimit = 64 * 1024;
constexpr qint64 pieceBytes = 16 * 1024;
// How often the system is asked what the service has taken.
constexpr int watchMs = 200;

QString translated(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

// Where the answer's header and its lines end.
const QByteArray headerEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray lineEnd = QByteArrayLiteral("\r\n");

// A decimal or hexadecimal count without sign (blanks around it allowed);
// -1 when it is none or past 2^62.
qint64 count(const char *text, int size, int base)
{
    while (size > 0 && (*text == ' ' || *text == '\t')) {
        ++text;
        --size;
    }
    while (size > 0 && (text[size - 1] == ' ' || text[size - 1] == '\t'))
        --size;
    if (size == 0 || size > 15)
        return -1;
    qint64 value = 0;
    for (const char c : QLatin1String(text, size)) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

// The status of a status line ("HTTP/1.1 200 OK", without its line end);
// -1 when it is none.
int statusOf(const char *line, int size)
{
    static const char version[] = "HTTP/1.";
    const int versionSize = int(sizeof version) - 1;
    if (size < versionSize || std::memcmp(line, version, size_t(versionSize)) != 0)
        return -1;
    int at = versionSize;
    while (at < size && line[at] != ' ')
        ++at;
    // A blank, three digits, then a blank or the end.
    if (at + 4 > size || (at + 4 < size && line[at + 4] != ' ' && line[at + 4] != '\r'))
        return -1;
    int status = 0;
    for (int i = at + 1; i <= at + 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// Bytes in KB, rounded up: a byte past a limit shows.
qint64 kilobytes(qint64 bytes)
{
    return (bytes + 1023) / 1024;
}

} // namespace

QtfTransfer::QtfTransfer(const QByteArray &verb, const QUrl &url, const QByteArray &contentType,
                         std::unique_ptr<QIODevice> body, const QtfLimits &limits, QObject *parent)
    : QObject(parent), m_url(url), m_verb(verb), m_contentType(contentType), m_body(std::move(body)),
      m_bodySize(m_body ? m_body->size() : 0), m_limits(limits)
{
    m_tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    m_socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    // Only this much of the answer waits in the socket; the rest stays in
    // the network until it is read through.
    m_socket->setReadBufferSize(m_limits.readBufferBytes);

    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != (m_tls ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    m_head = m_verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (m_body)
        m_head += "Content-Type: " + m_contentType + "\r\nContent-Length: " + QByteArray::number(m_bodySize) + "\r\n";
    // No compressed answer, whose size would only show once unpacked; and
    // the connection is this request's alone.
    m_head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    m_requestSize = m_head.size() + m_bodySize;

    m_watch = new QTimer(this);
    m_watch->setInterval(watchMs);
    connect(m_watch, &QTimer::timeout, this, &QtfTransfer::sample);
    // More goes to the socket as the system takes what it holds: with TLS,
    // as the encrypted bytes leave.
    const auto wentOut = [this]() {
        pump();
        sample();
    };
    if (m_tls) {
        auto *tls = static_cast<QSslSocket *>(m_socket);
        connect(tls, &QSslSocket::encrypted, this, &QtfTransfer::connectedToService);
        connect(tls, &QSslSocket::encryptedBytesWritten, this, wentOut);
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, &QtfTransfer::connectedToService);
    }
    connect(m_socket, &QAbstractSocket::bytesWritten, this, wentOut);
    connect(m_socket, &QAbstractSocket::readyRead, this, &QtfTransfer::readAnswer);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QtfTransfer::closedByService);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &QtfTransfer::socketFailed);
}

QtfTransfer::~QtfTransfer()
{
    m_socket->disconnect(this);
    m_socket->abort();
    m_end.release();
}

void QtfTransfer::start()
{
    const QString host = m_url.host();
    if (m_tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, quint16(m_url.port(443)));
    else
        m_socket->connectToHost(host, quint16(m_url.port(80)));
}

void QtfTransfer::fail(const QString &reason)
{
    finish(reason);
}

void QtfTransfer::connectedToService()
{
    if (m_finished)
        return;
    m_connected = true;
    m_end.hold(m_socket->socketDescriptor());
    emit moved();
    pump();
    m_watch->start();
}

qint64 QtfTransfer::backlog() const
{
    qint64 waiting = m_socket->bytesToWrite();
    if (m_tls)
        waiting += static_cast<QSslSocket *>(m_socket)->encryptedBytesToWrite();
    return waiting;
}

void QtfTransfer::pump()
{
    // The body (a photo, from the disk) is read only as the service takes it.
    while (!m_finished && m_connected && m_written < m_requestSize && backlog() < backlogLimit) {
        QByteArray piece;
        if (m_written < m_head.size()) {
            piece = m_head.mid(int(m_written));
        } else {
            piece.resize(int(qMin(pieceBytes, m_requestSize - m_written)));
            const qint64 got = m_body->read(piece.data(), piece.size());
            if (got <= 0) {
                const QString error = m_body->errorString();
                finish(error.isEmpty() || error == QLatin1String("Unknown error")
                           ? translated("The photo could not be read to its end.")
                           : error);
                return;
            }
            piece.resize(int(got));
        }
        if (m_socket->write(piece) != piece.size()) {
            finish(m_socket->errorString());
            return;
        }
        m_written += piece.size();
    }
}

void QtfTransfer::sample()
{
    // Once the connection has ended, the system's queues say nothing of
    // what the other end took (a reset empties them, and the descriptor
    // goes): what it had acknowledged before is all it took.
    if (m_finished || !m_connected || m_ended || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // What the other end acknowledged is what the service took; where the
    // system does not tell, what was handed to it.
    const qint64 unacknowledged = SocketQueue::unacknowledgedBytes(m_socket->socketDescriptor());
    const qint64 taken = qMax<qint64>(0, m_written - backlog() - qMax<qint64>(0, unacknowledged));
    if (taken > m_taken) {
        m_taken = taken;
        emit moved();
        emit uploadProgress(qBound<qint64>(0, m_taken - m_head.size(), m_bodySize), m_bodySize);
    }
    if (!m_requestTaken && m_written == m_requestSize && backlog() == 0 && unacknowledged <= 0) {
        m_requestTaken = true;
        m_watch->stop();
        emit uploadProgress(m_bodySize, m_bodySize);
        emit requestTaken();
    }
}

void QtfTransfer::readAnswer()
{
    // An answer also says that what came before it was taken.
    sample();
    bool came = false;
    // Read into one buffer and kept in another, both of the same storage
    // throughout: an answer of any length costs no new memory as it comes.
    if (m_piece.isEmpty()) {
        m_piece.resize(int(m_limits.readBufferBytes));
        m_unread.reserve(int(m_limits.readBufferBytes) + m_limits.maxHeaderBytes);
    }
    while (!m_finished && m_socket->bytesAvailable() > 0) {
        const qint64 got = m_socket->read(m_piece.data(), m_piece.size());
        if (got <= 0)
            break;
        came = true;
        take(m_piece.constData(), int(got));
    }
    if (came && !m_finished)
        emit answerMoved();
}

void QtfTransfer::take(const char *bytes, int size)
{
    // Every byte the service sends is part of its answer, whatever it
    // carries (interim answers, the status line and headers, chunk-size
    // lines with their extensions, trailers): no more than the limit is
    // ever read, and an answer not complete within it fails the transfer.
    const int within = int(qMin<qint64>(size, qMax<qint64>(0, m_limits.maxReplyBytes - m_received)));
    m_received += within;
    m_unread.append(bytes, within);
    // What is read through is dropped once, at the end, so that an answer
    // of many small parts costs no more than one of a few large ones.
    int at = 0;
    readThrough(at);
    if (m_finished)
        return;
    m_unread.remove(0, at);
    m_consumed += at;
    if (within < size)
        tooLarge();
}

qint64 QtfTransfer::room(int at) const
{
    return m_limits.maxReplyBytes - (m_consumed + at);
}

int QtfTransfer::endOf(int at, const QByteArray &terminator, int most)
{
    // What was searched before is not searched again (but for a terminator
    // that came in two pieces): a header that comes a byte at a time costs
    // no more than one that comes at once.
    const int unread = m_unread.size() - at;
    const int found = m_unread.indexOf(terminator, at + qMax(0, m_searched - (terminator.size() - 1)));
    if (found >= 0 && found + terminator.size() - at <= most) {
        m_searched = 0;
        return found + terminator.size();
    }
    if (found < 0 && unread < most) {
        m_searched = unread;
        return -1;
    }
    const qint64 seen = found >= 0 ? found + terminator.size() - at : unread;
    finish((m_stage == Stage::Head
                ? translated("The service's answer header is larger than %1 KB (%2 KB of it came).")
                : translated("A line of the service's chunked answer is longer than %1 KB (%2 KB of it came)."))
               .arg(most / 1024)
               .arg(kilobytes(seen)));
    return -1;
}

void QtfTransfer::readThrough(int &at)
{
    while (!m_finished) {
        const int unread = m_unread.size() - at;
        switch (m_stage) {
        case Stage::Head: {
            const int end = endOf(at, headerEnd, m_limits.maxHeaderBytes);
            if (end < 0)
                return;
            const int begin = at;
            at = end;
            if (!readHead(begin, end - 4 - begin, room(at)))
                return;
            break;
        }
        case Stage::Body:
        case Stage::ChunkData: {
            if (unread == 0)
                return;
            const int n = m_left < 0 ? unread : int(qMin<qint64>(m_left, unread));
            if (!append(m_unread.constData() + at, n))
                return;
            at += n;
            if (m_left < 0)
                return;
            m_left -= n;
            if (m_left == 0) {
                if (m_stage == Stage::Body) {
                    finish(QString());
                    return;
                }
                m_stage = Stage::ChunkEnd;
            }
            break;
        }
        case Stage::ChunkEnd:
            if (unread < 2)
                return;
            if (m_unread.at(at) != '\r' || m_unread.at(at + 1) != '\n') {
                invalid();
                return;
            }
            at += 2;
            m_stage = Stage::ChunkSize;
            break;
        case Stage::ChunkSize:
        case Stage::Trailer: {
            const int end = endOf(at, lineEnd, m_limits.maxLineBytes);
            if (end < 0)
                return;
            // Read where it lies, as a header's status line.
            const char *line = m_unread.constData() + at;
            const int lineSize = end - 2 - at;
            at = end;
            if (m_stage == Stage::Trailer) {
                if (lineSize == 0) {
                    finish(QString());
                    return;
                }
                break;
            }
            const void *extension = std::memchr(line, ';', size_t(lineSize));
            const qint64 size =
                count(line, extension ? int(static_cast<const char *>(extension) - line) : lineSize, 16);
            if (size < 0) {
                invalid();
                return;
            }
            if (size > room(at)) {
                tooLarge(m_consumed + at + size, true);
                return;
            }
            m_left = size;
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::Done:
            return;
        }
    }
}

bool QtfTransfer::readHead(int begin, int size, qint64 limitLeft)
{
    // The status line is read where it lies: an answer may bring many
    // thousands of interim answers, which cost nothing to pass over.
    const char *bytes = m_unread.constData() + begin;
    const void *statusEnd = std::memchr(bytes, '\n', size_t(size));
    const int status = statusOf(bytes, statusEnd ? int(static_cast<const char *>(statusEnd) - bytes) : size);
    if (status < 100) {
        invalid();
        return false;
    }
    // An interim answer (100 Continue, 102 Processing, 103 Early Hints,
    // ...): the real one follows.
    if (status < 200) {
        ++m_interim;
        return true;
    }
    if (status > 299) {
        finish(translated("The service answered with HTTP status %1 instead of a reply.").arg(status));
        return false;
    }
    const QList<QByteArray> lines = QByteArray(bytes, size).split('\n');
    qint64 length = -1;
    m_chunked = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const qint64 announced = count(value.constData(), value.size(), 10);
            if (announced < 0 || (length >= 0 && announced != length)) {
                invalid();
                return false;
            }
            length = announced;
        } else if (name == "transfer-encoding") {
            m_chunked = value.toLower().split(',').last().trimmed() == "chunked";
        }
    }
    if (m_chunked) {
        m_stage = Stage::ChunkSize;
        return true;
    }
    if (length > limitLeft) {
        tooLarge(m_limits.maxReplyBytes - limitLeft + length);
        return false;
    }
    m_stage = Stage::Body;
    m_left = length;
    if (length == 0 || status == 204) {
        finish(QString());
        return false;
    }
    // Within the limit: held at once rather than grown into.
    if (length > 0)
        m_answer.reserve(int(length));
    return true;
}

bool QtfTransfer::append(const char *bytes, int size)
{
    if (size > m_limits.maxReplyBytes - m_answer.size()) {
        tooLarge();
        return false;
    }
    m_answer.append(bytes, size);
    return true;
}

void QtfTransfer::closedByService()
{
    m_ended = true;
    readAnswer();
    if (m_finished)
        return;
    // An answer without a length ends with the connection, closed in order:
    // a reset may have cut it short.
    const bool reset = m_end.wasReset();
    if (m_stage == Stage::Body && m_left < 0 && !reset)
        finish(QString());
    else if (m_received == 0)
        finish(translated("The service closed the connection without an answer."));
    else if (m_stage == Stage::Head && m_unread.isEmpty())
        finish(translated("The service closed the connection after %1 bytes, before its answer.").arg(m_received));
    else if (reset)
        finish(translated("The connection to the service broke after %1 bytes, before the end of its answer.")
                   .arg(m_received));
    else
        finish(translated("The service closed the connection after %1 bytes, before the end of its answer.")
                   .arg(m_received));
}

void QtfTransfer::socketFailed()
{
    // What came before the failure is read first: it may be the whole
    // answer (a service that refused the rest of the photo).
    m_ended = true;
    readAnswer();
    if (m_finished)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError && m_connected)
        closedByService();
    else
        finish(m_socket->errorString());
}

void QtfTransfer::tooLarge(qint64 announcedTotal, bool atLeast)
{
    const qint64 limit = m_limits.maxReplyBytes / 1024;
    if (announcedTotal >= 0)
        finish((atLeast ? translated("The service's answer is larger than %1 KB: it announced at least %2 KB.")
                        : translated("The service's answer is larger than %1 KB: it announced %2 KB."))
                   .arg(limit)
                   .arg(kilobytes(announcedTotal)));
    else if (m_interim > 0)
        finish(translated("The service's answer is larger than %1 KB: %1 KB came without its end, %2 interim "
                          "answers among them.")
                   .arg(limit)
                   .arg(m_interim));
    else
        finish(translated("The service's answer is larger than %1 KB: %1 KB came without its end.").arg(limit));
}

void QtfTransfer::invalid()
{
    finish(translated("The service's answer is not valid HTTP."));
}

void QtfTransfer::finish(const QString &failure)
{
    if (m_finished)
        return;
    if (failure.isEmpty())
        sample();
    m_finished = true;
    m_stage = Stage::Done;
    m_failure = failure;
    if (!failure.isEmpty())
        m_answer.clear();
    m_unread.clear();
    m_watch->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    m_end.release();
    // The photo file is closed with the request.
    m_body.reset();
    QMetaObject::invokeMethod(this, [this]() { emit finished(); }, Qt::QueuedConnection);
}
