// The network side of the photo-service client: every request on a
// connection of its own (QtfTransfer), the requests in flight, their time
// limits and the handling of their answers.
#pragma once

#include "flickr/QtfEndpoints.h"
#include "flickr/QtfLimits.h"
#include "flickr/QtfRecords.h"

#include <QMap>
#include <QObject>
#include <QString>

class QTimer;
class QtFlickr;
class QtfTransfer;

// What is kept of a request until its answer has been read.
struct QtfPending
{
    void *userData = nullptr;
    QtfSelection selection;
    int requestId = 0;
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
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);

private:
    int nextRequestId() { return ++m_requestCounter; }
    // Sends the transfer with its pending record; the id.
    int send(QtfTransfer *transfer, const QtfSelection &selection, void *userData);
    // A REST call's time limits: the idle limit (nothing moved either way)
    // and its time in all.
    void limitCall(QtfTransfer *transfer);
    // An upload's: the idle limit (the service took nothing of the photo)
    // and, once the service has taken the whole photo, the answer's time.
    void limitUpload(QtfTransfer *transfer);
    // The idle limit's timer, not yet started: when it runs out, the
    // transfer ends with what got how far, unless something moved
    // meanwhile (or an upload's whole photo was taken).
    QTimer *idleTimer(QtfTransfer *transfer, bool isUpload);
    void transferFinished(QtfTransfer *transfer);
    // Reports err for the request id from the event loop, as a reply would.
    int finishUnsent(const QtfError &err, void *userData);
    // text without the token, key or secret, nor the query of url.
    QString withoutSecrets(QString text, const QUrl &url) const;

    QMap<QtfTransfer *, QtfPending> m_pending;
    QtFlickr *m_owner;
    int m_requestCounter = 0;
};
