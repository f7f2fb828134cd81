// The photo service's REST client.
#include "flickr/QtFlickr.h"

#include "flickr/QtFlickrPrivate.h"
#include "flickr/QtfReplyReader.h"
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
}

QtFlickr::~QtFlickr()
{
    delete d;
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
        return send(m_manager->get(QNetworkRequest(url)), selection, userData);
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return send(m_manager->post(request, form), selection, userData);
}

int QtFlickrPrivate::upload(const QtfUpload &photo, const QtfSelection &selection, void *userData)
{
    const QUrl url = endpoints.uploadEndpoint(!photo.photoId.isEmpty());
    const QString refusal = QtfEndpoints::refusalFor(url);
    if (!refusal.isEmpty())
        return finishUnsent({QtfError::NetworkError, refusal}, userData);

    // A photo cut short by a read error would be taken by the service as
    // the whole photo, so only a file read to its end is sent.
    QFile file(photo.filePath);
    QByteArray bytes;
    bool complete = file.open(QIODevice::ReadOnly);
    if (complete) {
        bytes = file.readAll();
        complete = file.error() == QFileDevice::NoError && bytes.size() == file.size();
    }
    if (!complete) {
        const QString reason = file.errorString().isEmpty() ? tr("The file could not be read.") : file.errorString();
        return finishUnsent({QtfError::NetworkError,
                             tr("Could not read the photo %1: %2").arg(QFileInfo(photo.filePath).fileName(), reason)},
                            userData);
    }

    const QByteArray boundary = QtfWire::makeBoundary();
    QMap<QString, QString> arguments = photo.arguments;
    arguments.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        arguments.insert(QStringLiteral("auth_token"), token);
    if (!photo.photoId.isEmpty())
        arguments.insert(QStringLiteral("photo_id"), photo.photoId);

    QByteArray body;
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        body += QtfWire::formPart(it.key(), it.value(), boundary);
    body += QtfWire::formPart(QStringLiteral("api_sig"), QtfWire::signature(sharedSecret, arguments), boundary);
    body += QtfWire::filePart(QStringLiteral("photo"), QtfWire::partFileName(photo.filePath), boundary);
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n\r\n";

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    QNetworkReply *reply = m_manager->post(request, body);
    connect(reply, &QNetworkReply::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    return send(reply, selection, userData);
}

int QtFlickrPrivate::send(QNetworkReply *reply, const QtfSelection &selection, void *userData)
{
    QtfPending pending;
    pending.userData = userData;
    pending.selection = selection;
    pending.requestId = nextRequestId();
    m_pending.insert(reply, pending);
    return pending.requestId;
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
    const QByteArray body = reply->readAll();
    const QtfPending pending = m_pending.take(reply);
    QtfResponse response;
    QtfError err;
    if (reply->error() != QNetworkReply::NoError) {
        err.code = QtfError::NetworkError;
        err.message = withoutSecrets(reply->errorString(), reply->url());
    } else {
        err = readServiceReply(body, rootName, pending.selection, response);
        err.message = withoutSecrets(err.message, reply->url());
    }
    emit m_owner->requestFinished(pending.requestId, response, err, pending.userData);
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit m_owner->uploadProgress(QtfWire::uploadPercent(bytesSent, bytesTotal));
}
