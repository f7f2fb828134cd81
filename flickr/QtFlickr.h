// The photo service's REST client: signed calls, photo uploads and their
// answers, all asynchronous.
#pragma once

#include "flickr/QtfEndpoints.h"
#include "flickr/QtfLimits.h"
#include "flickr/QtfRecords.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QtFlickrPrivate;

// Every request returns its id at once (1, 2, 3, ... across all kinds) and
// its outcome arrives exactly once through requestFinished, in the order the
// replies finish. Requests are signed with the shared secret, which never
// leaves the client; the token, key and secret appear in no error text.
// Requests to an address that is neither HTTPS nor this machine's own
// loopback host are not sent: they finish with NetworkError and the reason.
// Nothing a service sends can hold a request for ever or make it cost
// without bound (QtfLimits): a REST call with nothing moving either way for
// the idle limit or that takes too long in all, an upload that the service
// took nothing of for the idle limit or whose answer takes too long once
// the service has taken the whole photo (an upload that the service keeps
// taking takes as long as it needs), an answer past one of its size limits
// and an answer other than 2xx (a redirect is not followed) finish with
// NetworkError and a message that says which; a reply whose XML passes one
// of its limits (nested too deep, a document type or an entity of its own,
// an element of too many attributes, more of the elements asked for than
// are kept) finishes with ReplyError, and nothing of it is expanded. Every
// request, REST call or upload, goes on a connection of its own and its
// answer is read as it comes, also while the request still goes out: every
// byte the service sends (interim answers, headers, chunk lines, trailers,
// body) counts towards the answer's limit, no more than the limit is ever
// held of it, and an answer that refuses the request or grows past the
// limit ends it at once. An answer without a length ends with the
// connection closed in order; a reset breaks it off.
// Everything runs on the thread that owns the client; destroying it drops
// the replies in flight without a report.
class QtFlickr : public QObject
{
    Q_OBJECT

public:
    QtFlickr(const QString &apiKey, const QString &sharedSecret, QObject *parent = nullptr);
    ~QtFlickr() override;

    // The limits, for requests sent afterwards; a new client takes them
    // from the user settings (QtfLimits::fromProductSettings).
    void setLimits(const QtfLimits &limits);
    QtfLimits limits() const;

    // The service's addresses, for requests sent afterwards.
    void setEndpoints(const QtfEndpoints &endpoints);
    QtfEndpoints endpoints() const;

    // The user's authentication token, sent and signed with every later
    // request as "auth_token"; empty: requests go unauthenticated.
    void setToken(const QString &token);
    QString token() const;

    // The browser page where the user grants perms ("write") for frob:
    // api_key, perms, frob and api_sig, percent-encoded. Empty when the
    // authorisation address may not be used (see QtfEndpoints::refusalFor).
    QUrl authorizationUrl(const QString &frob, const QString &perms) const;

    // A REST call as GET or POST. "method", "api_key" and (while a token is
    // held) "auth_token" replace arguments of those names.
    int get(const QtfCall &call, const QtfSelection &selection, void *userData = nullptr);
    int post(const QtfCall &call, const QtfSelection &selection, void *userData = nullptr);
    // The photo file as a signed multipart form: a new photo, or the
    // replacement of photo.photoId. Only a regular file of at most
    // QtfLimits::maxUploadBytes is sent, read from the disk as it goes out;
    // anything else (a device, a FIFO, a folder, a file too large or that
    // cannot be opened) is refused at once: the request finishes with
    // NetworkError and the reason. A file that cannot be read to its end
    // while it is sent fails the upload.
    int upload(const QtfUpload &photo, const QtfSelection &selection, void *userData = nullptr);

signals:
    void requestFinished(int reqId, QtfResponse response, QtfError err, void *userData);
    // The upload in flight, in percent (-1 when the total is unknown).
    void uploadProgress(int percent);

private:
    friend class QtFlickrPrivate;
    QtFlickrPrivate *d;
};
