// A stand-in for the photo service inside the test process: an HTTP/1.1
// server on 127.0.0.1 that reads REST calls (query or urlencoded form) and
// multipart uploads, checks every signature with the test secret, records
// each request and answers the service's XML, by method or by path, with
// failures scripted by the test.
#pragma once

#include "flickr/QtfEndpoints.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// One request as the fake read it.
struct FakeRequest
{
    QByteArray verb;                            // "GET" or "POST"
    QString path;                               // "/services/rest/"
    QByteArray rawQuery;                        // after "?", as sent
    QMap<QByteArray, QByteArray> headers;       // names in lower case
    QByteArray body;                            // as sent
    QList<QPair<QString, QString>> parameters;  // decoded, in the order sent; no file
    QByteArray fileName;                        // of the file part, as sent
    QByteArray fileContentType;
    QByteArray fileBytes;
    bool hasFile = false;
    bool signatureValid = false;
    int number = 0; // 1 for the first request the fake received

    QString value(const QString &name) const;
    bool has(const QString &name) const;
    QStringList names() const;
    // The REST method, or "upload" / "replace" for the two upload paths.
    QString key() const;
};

// What the fake sends back.
struct FakeAnswer
{
    int status = 200;
    QByteArray body;
    bool hangUp = false; // close the connection without an answer
    int delayMs = 0;     // answer after this long, from the event loop
    bool hold = false;   // keep until release()

    static FakeAnswer ok(const QByteArray &inner = QByteArray());
    static FakeAnswer fail(int code, const QString &message);
    static FakeAnswer raw(const QByteArray &body, int status = 200);
};

// The fake's listening socket: plain HTTP, or HTTPS with a certificate.
class FakeServiceServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;

protected:
    void incomingConnection(qintptr descriptor) override;
};

class FakeFlickrService : public QObject
{
    Q_OBJECT

public:
    static const QString ApiKey;
    static const QString Secret;

    explicit FakeFlickrService(const QString &secret = Secret, QObject *parent = nullptr);
    ~FakeFlickrService() override;

    // Listens on 127.0.0.1 at a port of the system's choosing; with a
    // certificate (for 127.0.0.1) and its key, over HTTPS.
    bool listen();
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const;
    // All four addresses at the fake.
    QtfEndpoints endpoints() const;

    using Handler = std::function<FakeAnswer(const FakeRequest &)>;
    // Answers requests of key (a method name, or "upload" / "replace").
    void on(const QString &key, Handler handler);
    void on(const QString &key, const FakeAnswer &answer);

    // Answers the held requests.
    void release();
    int heldCount() const { return m_held.size(); }

    QList<FakeRequest> requests;
    // Requests of a key, in the order received.
    QList<FakeRequest> requestsFor(const QString &key) const;
    // The highest number of requests of key that were received and not yet
    // answered at one time.
    int mostInFlight(const QString &key) const { return m_mostInFlight.value(key); }

signals:
    void requestReceived(const FakeRequest &request);

private:
    void readFrom(QTcpSocket *socket);
    void handle(QTcpSocket *socket, FakeRequest request);
    void answer(QTcpSocket *socket, const QString &key, const FakeAnswer &answer);

    QString m_secret;
    FakeServiceServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QMap<QString, Handler> m_handlers;
    QList<std::function<void()>> m_held;
    QMap<QString, int> m_inFlight;
    QMap<QString, int> m_mostInFlight;
};
