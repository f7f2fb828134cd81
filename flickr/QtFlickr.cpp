// The photo service's REST client.
#include "flickr/QtFlickr.h"

#include "flickr/QtFlickrPrivate.h"
#include "flickr/QtfReplyReader.h"
#include "flickr/QtfUploadBody.h"
#include "flickr/QtfWire.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

const QString rootName = QStringLiteral("rsp");

} // namespace

QtFlickr::QtFlickr(const QString &apiKey, const QString &sharedSecret, QObject *parent)
    : QObject(parent), d(new QtFlickrPrivate(this))
{
    d->apiKey = apiKey;
    d->sharedSecret = sharedSecret;
    d->limits = QtfLimits::fromProductSettings();
}

QtFlickr::~QtFlickr()
{
    delete d;
}

void QtFlickr::setLimits(const QtfLimits &limits)
{
    d->limits = limits;
}

QtfLimits QtFlickr::limits() const
{
    return d->limits;
}

void QtFlickr::setEndpoints(const QtfEndpoints &endpoints)
{
    d->endpoints = endpoints;
}

QtfEndpoints QtFlickr::endpoints() const
{
    return d->endpoints;
}

void QtFlickr::setToken(const QString &token)
{
    d->token = token;
}

QString QtFlickr::token() const
{
    return d->token;
}

QUrl QtFlickr::authorizationUrl(const QString &frob, const QString &perms) const
{
    return d->authorizationUrl(frob, perms);
}

int QtFlickr::get(const QtfCall &call, const QtfSelection &selection, void *userData)
{
    return d->call(call, selection, true, userData);
}

int QtFlickr::post(const QtfCall &call, const QtfSelection &selection, void *userData)
{
    return d->call(call, selection, false, userData);
}

int QtFlickr::upload(const QtfUpload &photo, const QtfSelection &selection, void *userData)
{
    return d->upload(photo, selection, userData);
}

QtFlickrPrivate::QtFlickrPrivate(QtFlickr *owner) : m_manager(new QNetworkAccessManager(this)), m_owner(owner)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &QtFlickrPrivate::replyFinished);
}

QtFlickrPrivate::~QtFlickrPrivate()
{
    // The replies in flight go with the manager; none of them is reported.
    m_manager->disconnect(this);
}

QUrl QtFlickrPrivate::authorizationUrl(const QString &frob, const QString &perms) const
{
    const QUrl page = endpoints.authPage();
    if (!QtfEndpoints::refusalFor(page).isEmpty())
        return QUrl();
    QMap<QString, QString> signedArguments;
    signedArguments.insert(QStringLiteral("api_key"), apiKey);
    signedArguments.insert(QStringLiteral("frob"), frob);
    signedArguments.insert(QStringLiteral("perms"), perms);
    // The page takes its parameters in its own order; the signature is over
    // the sorted names all the same.
    const QByteArray query = QtfWire::formEncoded({{QStringLiteral("api_key"), apiKey},
                                                   {QStringLiteral("perms"), perms},
                                                   {QStringLiteral("frob"), frob},
                                                   {QStringLiteral("api_sig"),
                                                    QtfWire::signature(sharedSecret, signedArguments)}});
    QUrl url = page;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

int QtFlickrPrivate::call(const QtfCall &call, const QtfSelection &selection, bool useGet, void *userData)
{
    QMap<QString, QString> arguments = call.arguments;
    arguments.insert(QStringLiteral("method"), call.method);
    arguments.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        arguments.insert(QStringLiteral("auth_token"), token);
    const QByteArray form = QtfWire::formEncoded(arguments, QtfWire::signature(sharedSecret, arguments));

    QUrl url = endpoints.restEndpoint();
    const QString refusal = QtfEndpoints::refusalFor(url);
    if (!refusal.isEmpty())
        return finishUnsent({QtfError::NetworkError, refusal}, userData);
    if (useGet) {
        url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
        return send(m_manager->get(request(url)), selection, userData, limits.requestTimeoutMs);
    }
    QNetworkRequest post = request(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return send(m_manager->post(post, form), selection, userData, limits.requestTimeoutMs);
}

int QtFlickrPrivate::upload(const QtfUpload &photo, const QtfSelection &selection, void *userData)
{
    const QUrl url = endpoints.uploadEndpoint(!photo.photoId.isEmpty());
    const QString refusal = QtfEndpoints::refusalFor(url);
    if (!refusal.isEmpty())
        return finishUnsent({QtfError::NetworkError, refusal}, userData);

    QString reason;
    std::unique_ptr<QtfUploadBody> body = QtfUploadBody::open(photo.filePath, limits.maxUploadBytes, &reason);
    if (!body)
        return finishUnsent({QtfError::NetworkError,
                             tr("Could not read the photo %1: %2").arg(QFileInfo(photo.filePath).fileName(), reason)},
                            userData);

    const QByteArray boundary = QtfWire::makeBoundary();
    QMap<QString, QString> arguments = photo.arguments;
    arguments.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        arguments.insert(QStringLiteral("auth_token"), token);
    if (!photo.photoId.isEmpty())
        arguments.insert(QStringLiteral("photo_id"), photo.photoId);

    QByteArray head;
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        head += QtfWire::formPart(it.key(), it.value(), boundary);
    head += QtfWire::formPart(QStringLiteral("api_sig"), QtfWire::signature(sharedSecret, arguments), boundary);
    head += QtfWire::filePart(QStringLiteral("photo"), QtfWire::partFileName(photo.filePath), boundary);
    body->setParts(head, "\r\n--" + boundary + "--\r\n\r\n");

    QNetworkRequest post = request(url);
    post.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    // With its length known the body is sent as it is read, not gathered
    // first.
    post.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    QNetworkReply *reply = m_manager->post(post, body.get());
    body.release()->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    return send(reply, selection, userData, limits.uploadTimeoutMs);
}

QNetworkRequest QtFlickrPrivate::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Asked for explicitly, so the network layer does not unpack (and
    // count only afterwards) a compressed answer.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

int QtFlickrPrivate::send(QNetworkReply *reply, const QtfSelection &selection, void *userData, int totalTimeoutMs)
{
    QtfPending pending;
    pending.userData = userData;
    pending.selection = selection;
    pending.requestId = nextRequestId();
    m_pending.insert(reply, pending);

    // Silence (no connection, no next byte either way) and the whole
    // request each have their time; both timers go with the reply.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    const int connectTimeoutMs = limits.connectTimeoutMs;
    connect(idle, &QTimer::timeout, this, [this, reply, connectTimeoutMs]() {
        fail(reply, tr("The service sent nothing for %1 s.").arg(connectTimeoutMs / 1000.0));
    });
    idle->start(connectTimeoutMs);
    const auto alive = [idle]() { idle->start(); };
    connect(reply, &QNetworkReply::uploadProgress, idle, alive);
    auto *total = new QTimer(reply);
    total->setSingleShot(true);
    connect(total, &QTimer::timeout, this, [this, reply, totalTimeoutMs]() {
        fail(reply, tr("The service did not finish answering within %1 s.").arg(totalTimeoutMs / 1000.0));
    });
    total->start(totalTimeoutMs);

    // An answer that announces more than the limit ends at its headers,
    // one that does not say is ended once more has arrived.
    const qint64 maxBytes = limits.maxReplyBytes;
    const auto checkSize = [this, reply, idle, maxBytes]() {
        idle->start();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > maxBytes || (announced.isValid() && announced.toLongLong() > maxBytes))
            fail(reply, tr("The service's answer is larger than %1 KB.").arg(maxBytes / 1024));
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, checkSize);
    connect(reply, &QNetworkReply::readyRead, this, checkSize);
    connect(reply, &QNetworkReply::downloadProgress, idle, alive);
    return pending.requestId;
}

void QtFlickrPrivate::fail(QNetworkReply *reply, const QString &reason)
{
    const auto pending = m_pending.find(reply);
    if (pending == m_pending.end() || reply->isFinished() || !pending->failure.isEmpty())
        return;
    pending->failure = reason;
    // Finishes the reply, which reports the reason.
    reply->abort();
}

int QtFlickrPrivate::finishUnsent(const QtfError &err, void *userData)
{
    const int id = nextRequestId();
    QTimer::singleShot(0, this, [this, id, err, userData]() {
        emit m_owner->requestFinished(id, QtfResponse(), err, userData);
    });
    return id;
}

QString QtFlickrPrivate::withoutSecrets(QString text, const QUrl &url) const
{
    // The network layer names the whole address, query and all.
    const QString bare = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    text.replace(url.toString(QUrl::FullyEncoded), bare);
    text.replace(url.toString(), bare);
    text.replace(url.toDisplayString(), bare);
    for (const QString &secret : {token, apiKey, sharedSecret}) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("..."));
    }
    return text;
}

void QtFlickrPrivate::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QtfPending pending = m_pending.take(reply);
    QtfResponse response;
    QtfError err;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!pending.failure.isEmpty()) {
        err.code = QtfError::NetworkError;
        err.message = pending.failure;
    } else if (reply->error() != QNetworkReply::NoError) {
        err.code = QtfError::NetworkError;
        err.message = withoutSecrets(reply->errorString(), reply->url());
    } else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        // The service answers every call, failures included, with 200; a
        // redirect or anything else is not its answer.
        err.code = QtfError::NetworkError;
        err.message = tr("The service answered with HTTP status %1 instead of a reply.").arg(status.toInt());
    } else if (reply->bytesAvailable() > limits.maxReplyBytes) {
        err.code = QtfError::NetworkError;
        err.message = tr("The service's answer is larger than %1 KB.").arg(limits.maxReplyBytes / 1024);
    } else {
        err = readServiceReply(reply->readAll(), rootName, pending.selection, response, limits.maxReplyDepth);
        err.message = withoutSecrets(err.message, reply->url());
    }
    emit m_owner->requestFinished(pending.requestId, response, err, pending.userData);
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit m_owner->uploadProgress(QtfWire::uploadPercent(bytesSent, bytesTotal));
}
