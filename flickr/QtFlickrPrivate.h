// The network side of the photo-service client: the access manager of the
// REST calls, the uploads on connections of their own, the requests in
// flight and the handling of their replies.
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
class QtfUploadTransfer;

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
    // A REST call in flight, with its idle limit and its time in all.
    int send(QNetworkReply *reply, const QtfSelection &selection, void *userData);
    // An upload in flight, with its idle limit and, once the service has
    // taken the whole photo, the answer's time.
    int sendUpload(QtfUploadTransfer *transfer, const QtfSelection &selection, void *userData);
    void uploadFinished(QtfUploadTransfer *transfer);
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
    QMap<QtfUploadTransfer *, QtfPending> m_uploads;
    QtFlickr *m_owner;
    int m_requestCounter = 0;
};
