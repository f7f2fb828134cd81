// One photo upload on a connection of its own: the request goes out as the
// service takes it, and the answer is read as it comes, also while the
// photo is still going out (a service may answer, or refuse, before it has
// read the request). No more of the answer is ever kept than its limit, and
// how far the upload got is what the service has taken (what the other end
// acknowledged), not what was handed to this system's buffers.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QAbstractSocket;
class QTimer;
class QtfUploadBody;

class QtfUploadTransfer : public QObject
{
    Q_OBJECT

public:
    // A POST of body to url (https, or http) with the content type given;
    // an answer past maxAnswerBytes fails the transfer.
    QtfUploadTransfer(const QUrl &url, const QByteArray &contentType, std::unique_ptr<QtfUploadBody> body,
                      qint64 maxAnswerBytes, QObject *parent = nullptr);
    // Drops the connection; no signal is emitted.
    ~QtfUploadTransfer() override;

    // Connects and sends; the rest comes through the signals.
    void start();
    // Ends the transfer with reason as its outcome, unless it ended already.
    void fail(const QString &reason);
    // Looks again how much of the request the service has taken, and
    // signals what moved.
    void sample();

    const QUrl &url() const { return m_url; }
    bool isFinished() const { return m_finished; }
    // Connected, and part of the request is not taken by the service yet.
    bool sending() const { return m_connected && !m_requestTaken; }
    // Once finished: why it failed (empty when a whole answer with a 2xx
    // status came), and the answer's body.
    const QString &failure() const { return m_failure; }
    const QByteArray &answer() const { return m_answer; }

signals:
    // The connection came, or the service took more of the request. What
    // it sends meanwhile does not move the upload: a service that stopped
    // taking the photo cannot hold it by answering slowly.
    void moved();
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
    void take(const QByteArray &bytes);
    // Reads the answer on from offset at of what is not yet read through,
    // and moves at past what it read.
    void readThrough(int &at);
    // How much more of the answer may come after offset at.
    qint64 room(int at) const;
    // Reads the status line and headers, with limitLeft bytes of the
    // answer's limit left after them; false when that ended the transfer.
    bool readHead(const QByteArray &head, qint64 limitLeft);
    // Adds to the answer's body; false when that made it too large.
    bool append(const char *bytes, int size);
    void closedByService();
    void socketFailed();
    void tooLarge();
    void invalid();
    void finish(const QString &failure);

    QUrl m_url;
    std::unique_ptr<QtfUploadBody> m_body;
    qint64 m_bodySize = 0;
    qint64 m_maxAnswer = 0;
    QAbstractSocket *m_socket = nullptr;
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
    // limit) and of them read through, bytes not yet read through, where
    // the reading is, what is left of the body or of its chunk (-1: up to
    // the end of the connection), and the body so far.
    qint64 m_received = 0;
    qint64 m_consumed = 0;
    QByteArray m_unread;
    Stage m_stage = Stage::Head;
    qint64 m_left = -1;
    bool m_chunked = false;
    QByteArray m_answer;
    bool m_finished = false;
    QString m_failure;
};
