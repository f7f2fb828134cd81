// A photo upload over HTTP/1.1, sent and answered at the same time.
#include "flickr/QtfUploadTransfer.h"

#include "flickr/QtfUploadBody.h"
#include "platform/SocketQueue.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// What is handed to the socket ahead of what the system has taken, and in
// pieces of what size.
constexpr qint64 backlogLimit = 64 * 1024;
constexpr qint64 pieceBytes = 16 * 1024;
// The socket's own buffer of the answer, and how much is read at a time.
constexpr qint64 readPieceBytes = 64 * 1024;
// The answer's status line and headers; a chunk's size line and a trailer.
constexpr int maxHeadBytes = 64 * 1024;
constexpr int maxLineBytes = 4 * 1024;
// How often the system is asked what the service has taken.
constexpr int watchMs = 200;

QString translated(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

// A decimal or hexadecimal count without sign or blanks; -1 when it is
// none or past 2^62.
qint64 count(const QByteArray &text, int base)
{
    if (text.isEmpty() || text.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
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

} // namespace

QtfUploadTransfer::QtfUploadTransfer(const QUrl &url, const QByteArray &contentType,
                                     std::unique_ptr<QtfUploadBody> body, qint64 maxAnswerBytes, QObject *parent)
    : QObject(parent), m_url(url), m_body(std::move(body)), m_bodySize(m_body->size()), m_maxAnswer(maxAnswerBytes)
{
    m_tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    m_socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    // Only this much of the answer waits in the socket; the rest stays in
    // the network until it is read through.
    m_socket->setReadBufferSize(readPieceBytes);

    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != (m_tls ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    m_head = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + contentType +
             "\r\nContent-Length: " + QByteArray::number(m_bodySize) +
             // No compressed answer, whose size would only show once
             // unpacked; and the connection is this request's alone.
             "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    m_requestSize = m_head.size() + m_bodySize;

    m_watch = new QTimer(this);
    m_watch->setInterval(watchMs);
    connect(m_watch, &QTimer::timeout, this, &QtfUploadTransfer::sample);
    // More goes to the socket as the system takes what it holds: with TLS,
    // as the encrypted bytes leave.
    const auto wentOut = [this]() {
        pump();
        sample();
    };
    if (m_tls) {
        auto *tls = static_cast<QSslSocket *>(m_socket);
        connect(tls, &QSslSocket::encrypted, this, &QtfUploadTransfer::connectedToService);
        connect(tls, &QSslSocket::encryptedBytesWritten, this, wentOut);
    } else {
        connect(m_socket, &QAbstractSocket::connected, this, &QtfUploadTransfer::connectedToService);
    }
    connect(m_socket, &QAbstractSocket::bytesWritten, this, wentOut);
    connect(m_socket, &QAbstractSocket::readyRead, this, &QtfUploadTransfer::readAnswer);
    connect(m_socket, &QAbstractSocket::disconnected, this, &QtfUploadTransfer::closedByService);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &QtfUploadTransfer::socketFailed);
}

QtfUploadTransfer::~QtfUploadTransfer()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void QtfUploadTransfer::start()
{
    const QString host = m_url.host();
    if (m_tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, quint16(m_url.port(443)));
    else
        m_socket->connectToHost(host, quint16(m_url.port(80)));
}

void QtfUploadTransfer::fail(const QString &reason)
{
    finish(reason);
}

void QtfUploadTransfer::connectedToService()
{
    if (m_finished)
        return;
    m_connected = true;
    emit moved();
    pump();
    m_watch->start();
}

qint64 QtfUploadTransfer::backlog() const
{
    qint64 waiting = m_socket->bytesToWrite();
    if (m_tls)
        waiting += static_cast<QSslSocket *>(m_socket)->encryptedBytesToWrite();
    return waiting;
}

void QtfUploadTransfer::pump()
{
    // The photo is read from the disk only as the service takes it.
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

void QtfUploadTransfer::sample()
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

void QtfUploadTransfer::readAnswer()
{
    // An answer also says that what came before it was taken.
    sample();
    while (!m_finished && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(readPieceBytes);
        if (bytes.isEmpty())
            break;
        take(bytes);
    }
}

void QtfUploadTransfer::take(const QByteArray &bytes)
{
    // Every byte the service sends is part of its answer, whatever it
    // carries (interim answers, the status line and headers, chunk-size
    // lines with their extensions, trailers): no more than the limit is
    // ever read, and an answer not complete within it fails the transfer.
    const int within = int(qMin<qint64>(bytes.size(), qMax<qint64>(0, m_maxAnswer - m_received)));
    m_received += within;
    m_unread.append(bytes.constData(), within);
    // What is read through is dropped once, at the end, so that an answer
    // of many small parts costs no more than one of a few large ones.
    int at = 0;
    readThrough(at);
    if (m_finished)
        return;
    m_unread.remove(0, at);
    m_consumed += at;
    if (within < bytes.size())
        tooLarge();
}

qint64 QtfUploadTransfer::room(int at) const
{
    return m_maxAnswer - (m_consumed + at);
}

void QtfUploadTransfer::readThrough(int &at)
{
    while (!m_finished) {
        const int unread = m_unread.size() - at;
        switch (m_stage) {
        case Stage::Head: {
            const int end = m_unread.indexOf("\r\n\r\n", at);
            if (end < 0 || end - at > maxHeadBytes) {
                if (end - at > maxHeadBytes || unread > maxHeadBytes + 3)
                    tooLarge();
                return;
            }
            const QByteArray head = m_unread.mid(at, end - at);
            at = end + 4;
            if (!readHead(head, room(at)))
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
            const int end = m_unread.indexOf("\r\n", at);
            if (end < 0 || end - at > maxLineBytes) {
                if (end - at > maxLineBytes || unread > maxLineBytes + 1)
                    invalid();
                return;
            }
            const QByteArray line = m_unread.mid(at, end - at);
            at = end + 2;
            if (m_stage == Stage::Trailer) {
                if (line.isEmpty()) {
                    finish(QString());
                    return;
                }
                break;
            }
            const int extension = line.indexOf(';');
            const qint64 size = count((extension < 0 ? line : line.left(extension)).trimmed(), 16);
            if (size < 0) {
                invalid();
                return;
            }
            if (size > room(at)) {
                tooLarge();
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

bool QtfUploadTransfer::readHead(const QByteArray &head, qint64 limitLeft)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    const qint64 status = statusLine.size() >= 2 && statusLine.at(0).startsWith("HTTP/1.") &&
                                  statusLine.at(1).size() == 3
                              ? count(statusLine.at(1), 10)
                              : -1;
    if (status < 100) {
        invalid();
        return false;
    }
    // An interim answer: the real one follows.
    if (status < 200)
        return true;
    if (status > 299) {
        finish(translated("The service answered with HTTP status %1 instead of a reply.").arg(status));
        return false;
    }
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
            const qint64 announced = count(value, 10);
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
        tooLarge();
        return false;
    }
    m_stage = Stage::Body;
    m_left = length;
    if (length == 0 || status == 204) {
        finish(QString());
        return false;
    }
    return true;
}

bool QtfUploadTransfer::append(const char *bytes, int size)
{
    if (size > m_maxAnswer - m_answer.size()) {
        tooLarge();
        return false;
    }
    m_answer.append(bytes, size);
    return true;
}

void QtfUploadTransfer::closedByService()
{
    m_ended = true;
    readAnswer();
    if (m_finished)
        return;
    // An answer without a length ends with the connection.
    if (m_stage == Stage::Body && m_left < 0)
        finish(QString());
    else if (m_stage == Stage::Head && m_unread.isEmpty())
        finish(translated("The service closed the connection without an answer."));
    else
        finish(translated("The service closed the connection before its answer was complete."));
}

void QtfUploadTransfer::socketFailed()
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

void QtfUploadTransfer::tooLarge()
{
    finish(translated("The service's answer is larger than %1 KB.").arg(m_maxAnswer / 1024));
}

void QtfUploadTransfer::invalid()
{
    finish(translated("The service's answer is not valid HTTP."));
}

void QtfUploadTransfer::finish(const QString &failure)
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
    // The photo file is closed with the request.
    m_body.reset();
    QMetaObject::invokeMethod(this, [this]() { emit finished(); }, Qt::QueuedConnection);
}
