// The network side of the photo-service client: the access manager, the
// requests in flight and the handling of their replies.
#pragma once

#include "flickr/QtfEndpoints.h"
#include "flickr/QtfLimits.h"
#include "flickr/QtfRecords.h"

#include <QMap>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QtFlickr;

// What is kept of a request until its reply has finished.
struct QtfPending
{
    void *userData = nullptr;
    QtfSelection selection;
    int requestId = 0;
    // Why the client itself ended the request (a time-out, a reply past
    // its size), or empty.
    QString failure;
    // What has arrived of the answer, taken from the network as it comes:
    // at most one byte past maxAnswerBytes.
    QByteArray answer;
    qint64 maxAnswerBytes = 0;
    // What the network layer last said of the request's body.
    qint64 bytesSent = 0;
    qint64 bytesToSend = -1;
    // The whole body of an upload is with the network: its answer clock runs.
    bool handedOver = false;

    // Part of the body is still to go out.
    bool sending() const { return bytesToSend > 0 && bytesSent < bytesToSend; }
};

class QtFlickrPrivate : public QObject
{
    Q_OBJECT

public:
    explicit QtFlickrPrivate(QtFlickr *owner);
    ~QtFlickrPrivate() override;

    int call(const QtfCall &call, const QtfSelection &selection, bool useGet, void *userData);
    int upload(const QtfUpload &photo, const QtfSelection &selection, void *userData);
    QUrl authorizationUrl(const QString &frob, const QString &perms) const;

    QString token;
    QString apiKey;
    QString sharedSecret;
    QtfEndpoints endpoints;
    QtfLimits limits;

public slots:
    void replyFinished(QNetworkReply *reply);
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    int nextRequestId() { return ++m_requestCounter; }
    // The request as this client sends every one: no redirect followed, no
    // compressed answer (whose size would only show once unpacked).
    static QNetworkRequest request(const QUrl &url);
    // How long a request may take in all: a REST call from its start, an
    // upload from the moment its whole body was handed to the network.
    enum class TotalClock { FromStart, FromHandOver };
    int send(QNetworkReply *reply, const QtfSelection &selection, void *userData, TotalClock clock);
    // Takes what the reply holds into the pending answer; false once the
    // answer is larger than the limit (what is past it is not taken).
    static bool takeAnswer(QNetworkReply *reply, QtfPending &pending);
    // Ends the reply in flight with reason as its outcome.
    void fail(QNetworkReply *reply, const QString &reason);
    // Reports err for the request id from the event loop, as a reply would.
    int finishUnsent(const QtfError &err, void *userData);
    // text without the token, key or secret, nor the query of url.
    QString withoutSecrets(QString text, const QUrl &url) const;

    QNetworkAccessManager *m_manager;
    QMap<QNetworkReply *, QtfPending> m_pending;
    QtFlickr *m_owner;
    int m_requestCounter = 0;
};
