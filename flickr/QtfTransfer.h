// One request to the photo service on a connection of its own: a REST call
// (a GET, or a POST of a form) or a photo upload. The request goes out as
// the service takes it, and the answer is read as it comes, also while the
// request is still going out (a service may answer, or refuse, before it
// has read the request). Every byte the service sends counts against the
// answer's limits (QtfLimits), no more of the answer is ever kept than its
// limit, and how far the request got is what the service has taken (what
// the other end acknowledged), not what was handed to this system's buffers.
#pragma once

#include "flickr/QtfLimits.h"
#include "platform/ConnectionEnd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QAbstractSocket;
class QIODevice;
class QTimer;

class QtfTransfer : public QObject
{
    Q_OBJECT

public:
    // verb ("GET", "POST") of url (https, or http) with its query; body,
    // when there is one, goes out as contentType, read as the service
    // takes it. The answer is bounded by the sizes of limits.
    QtfTransfer(const QByteArray &verb, const QUrl &url, const QByteArray &contentType,
                std::unique_ptr<QIODevice> body, const QtfLimits &limits, QObject *parent = nullptr);
    // Drops the connection; no signal is emitted.
    ~QtfTransfer() override;

    // Connects and sends; the rest comes through the signals.
    void start();
    // Ends the transfer with reason as its outcome, unless it ended already.
    void fail(const QString &reason);
    // Looks again how much of the request the service has taken, and
    // signals what moved.
    void sample();

    const QUrl &url() const { return m_url; }
    bool isFinished() const { return m_finished; }
    // The connection (with TLS, its encryption) is made.
    bool isConnected() const { return m_connected; }
    // Connected, and part of the request is not taken by the service yet.
    bool sending() const { return m_connected && !m_requestTaken; }
    // Bytes the service has sent so far, all counted against the answer's
    // limit (no more than the limit).
    qint64 received() const { return m_received; }
    // Once finished: why it failed (empty when a whole answer with a 2xx
    // status came), and the answer's body, which the transfer lets go of.
    const QString &failure() const { return m_failure; }
    QByteArray takeAnswer() { return std::move(m_answer); }

signals:
    // The connection came, or the service took more of the request.
    void moved();
    // More of the answer came.
    void answerMoved();
    // Bytes of the body the service has taken, of all.
    void uploadProgress(qint64 taken, qint64 total);
    // The service has taken the whole request: only its answer is awaited.
    void requestTaken();
    // Once, from the event loop.
    void finished();

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    void connectedToService();
    void pump();
    qint64 backlog() const;
    void readAnswer();
    void take(const char *bytes, int size);
    // Reads the answer on from offset at of what is not yet read through,
    // and moves at past what it read.
    void readThrough(int &at);
    // The end of the header or line that begins at offset at of what is
    // not yet read through (just past its terminator), or -1 while it has
    // not come; a header or line that has no end within most bytes ends
    // the transfer with its message, and then too -1.
    int endOf(int at, const QByteArray &terminator, int most);
    // How much more of the answer may come after offset at.
    qint64 room(int at) const;
    // Reads the status line and headers, the size bytes at begin of what
    // is not yet read through (without the empty line that ends them),
    // with limitLeft bytes of the answer's limit left after them; false
    // when that ended the transfer.
    bool readHead(int begin, int size, qint64 limitLeft);
    // Adds to the answer's body; false when that made it too large.
    bool append(const char *bytes, int size);
    // The service ended the connection: in order, or with a reset, which
    // breaks off an answer that would end with the connection.
    void closedByService();
    void socketFailed();
    // The answer passed its limit: it went on past it, or announced that
    // it would be announcedTotal bytes in all (a length), or at least that
    // many (a chunk).
    void tooLarge(qint64 announcedTotal = -1, bool atLeast = false);
    void invalid();
    void finish(const QString &failure);

    QUrl m_url;
    QByteArray m_verb;
    QByteArray m_contentType;
    std::unique_ptr<QIODevice> m_body;
    qint64 m_bodySize = 0;
    QtfLimits m_limits;
    QAbstractSocket *m_socket = nullptr;
    // The connection, held until the transfer ends, so that how the service
    // ended it can be asked.
    ConnectionEnd m_end;
    bool m_tls = false;
    QTimer *m_watch = nullptr;
    QByteArray m_head;
    qint64 m_requestSize = 0;
    // Request bytes handed to the socket, and of them those the service took.
    qint64 m_written = 0;
    qint64 m_taken = 0;
    bool m_connected = false;
    bool m_requestTaken = false;
    // The service closed or reset the connection, or it failed: the system
    // no longer tells what the other end took, and nothing more counts.
    bool m_ended = false;
    // The answer: bytes of it received (all of them count against its
    // limit) and of them read through, the buffer each piece is read
    // into, bytes not yet read through, where
    // the reading is, how far the header or line being read was searched
    // for its end, what is left of the body or of its chunk (-1: up to the
    // end of the connection), the interim answers passed over, and the
    // body so far.
    qint64 m_received = 0;
    qint64 m_consumed = 0;
    QByteArray m_piece;
    QByteArray m_unread;
    Stage m_stage = Stage::Head;
    int m_searched = 0;
    qint64 m_left = -1;
    bool m_chunked = false;
    int m_interim = 0;
    QByteArray m_answer;
    bool m_finished = false;
    QString m_failure;
};
