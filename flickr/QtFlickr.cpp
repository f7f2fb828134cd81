// The photo service's REST client.
#include "flickr/QtFlickr.h"

#include "flickr/QtFlickrPrivate.h"
#include "flickr/QtfReplyReader.h"
#include "flickr/QtfUploadBody.h"
#include "flickr/QtfUploadTransfer.h"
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
    // The replies in flight go with the manager, the uploads here; none of
    // them is reported.
    m_manager->disconnect(this);
    const QList<QtfUploadTransfer *> uploads = m_uploads.keys();
    m_uploads.clear();
    qDeleteAll(uploads);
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
        return send(m_manager->get(request(url)), selection, userData);
    }
    QNetworkRequest post = request(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return send(m_manager->post(post, form), selection, userData);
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

    // On a connection of its own, so that its answer is read also while
    // the photo still goes out, and its progress is what the service took.
    auto *transfer = new QtfUploadTransfer(url, "multipart/form-data; boundary=" + boundary, std::move(body),
                                           limits.maxReplyBytes, this);
    return sendUpload(transfer, selection, userData);
}

int QtFlickrPrivate::sendUpload(QtfUploadTransfer *transfer, const QtfSelection &selection, void *userData)
{
    QtfPending pending;
    pending.userData = userData;
    pending.selection = selection;
    pending.requestId = nextRequestId();
    m_uploads.insert(transfer, pending);

    // The idle limit: nothing moved (no connection, no byte of the request
    // taken by the service; what it sends meanwhile does not count). Once
    // the service has taken the whole photo, it has the answer's time.
    // Both timers go with the transfer.
    auto *idle = new QTimer(transfer);
    idle->setSingleShot(true);
    const int idleMs = limits.connectTimeoutMs;
    connect(idle, &QTimer::timeout, this, [transfer, idle, idleMs]() {
        // What arrived while this thread was held back waits in the event
        // queue, maybe behind this time-out, and what the service took
        // meanwhile is asked for: either restarts the clock.
        QMetaObject::invokeMethod(
            idle,
            [transfer, idle, idleMs]() {
                transfer->sample();
                if (idle->isActive() || transfer->isFinished())
                    return;
                const QString seconds = QString::number(idleMs / 1000.0);
                transfer->fail(transfer->sending()
                                   ? tr("The service stopped taking the upload: nothing went out for %1 s.")
                                         .arg(seconds)
                                   : tr("The service sent nothing for %1 s.").arg(seconds));
            },
            Qt::QueuedConnection);
    });
    auto *answer = new QTimer(transfer);
    answer->setSingleShot(true);
    const int answerMs = limits.requestTimeoutMs;
    answer->setInterval(answerMs);
    connect(answer, &QTimer::timeout, this, [transfer, answerMs]() {
        transfer->fail(tr("The service did not answer within %1 s of the whole photo being sent.")
                           .arg(QString::number(answerMs / 1000.0)));
    });
    connect(transfer, &QtfUploadTransfer::moved, idle, [idle, answer]() {
        if (!answer->isActive())
            idle->start();
    });
    connect(transfer, &QtfUploadTransfer::requestTaken, answer, [idle, answer]() {
        idle->stop();
        answer->start();
    });
    connect(transfer, &QtfUploadTransfer::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    connect(transfer, &QtfUploadTransfer::finished, this, [this, transfer]() { uploadFinished(transfer); });
    idle->start(idleMs);
    transfer->start();
    return pending.requestId;
}

void QtFlickrPrivate::uploadFinished(QtfUploadTransfer *transfer)
{
    transfer->deleteLater();
    const QtfPending pending = m_uploads.take(transfer);
    QtfResponse response;
    QtfError err;
    if (!transfer->failure().isEmpty()) {
        err.code = QtfError::NetworkError;
        err.message = withoutSecrets(transfer->failure(), transfer->url());
    } else {
        err = readServiceReply(transfer->answer(), rootName, pending.selection, response, limits.maxReplyDepth);
        err.message = withoutSecrets(err.message, transfer->url());
    }
    emit m_owner->requestFinished(pending.requestId, response, err, pending.userData);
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

int QtFlickrPrivate::send(QNetworkReply *reply, const QtfSelection &selection, void *userData)
{
    QtfPending pending;
    pending.userData = userData;
    pending.selection = selection;
    pending.requestId = nextRequestId();
    pending.maxAnswerBytes = limits.maxReplyBytes;
    m_pending.insert(reply, pending);
    // The network layer keeps no more than this of the answer before it is
    // taken; past it the rest waits in the network, however fast it comes.
    reply->setReadBufferSize(limits.readBufferBytes);

    // The idle limit: nothing moved either way (no connection, no byte of
    // the form taken, no byte of the answer). Both timers go with the reply.
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    const int idleMs = limits.connectTimeoutMs;
    connect(idle, &QTimer::timeout, this, [this, reply, idle, idleMs]() {
        // What arrived while this thread was held back waits in the event
        // queue, maybe behind this time-out: it is let in before the
        // verdict, and restarts the clock if it moved anything.
        QMetaObject::invokeMethod(
            idle,
            [this, reply, idle, idleMs]() {
                if (idle->isActive() || !m_pending.contains(reply))
                    return;
                fail(reply, tr("The service sent nothing for %1 s.").arg(QString::number(idleMs / 1000.0)));
            },
            Qt::QueuedConnection);
    });
    idle->start(idleMs);
    connect(reply, &QNetworkReply::downloadProgress, idle, [idle]() { idle->start(); });

    auto *total = new QTimer(reply);
    total->setSingleShot(true);
    const int totalMs = limits.requestTimeoutMs;
    connect(total, &QTimer::timeout, this, [this, reply, totalMs]() {
        fail(reply, tr("The service did not finish answering within %1 s.").arg(QString::number(totalMs / 1000.0)));
    });
    total->start(totalMs);
    connect(reply, &QNetworkReply::uploadProgress, idle, [idle]() { idle->start(); });

    // Every byte of the answer is taken as it comes and counted; an answer
    // that announces more than the limit ends at its headers.
    const auto take = [this, reply, idle]() {
        const auto pending = m_pending.find(reply);
        if (pending == m_pending.end() || !pending->failure.isEmpty() || reply->isFinished())
            return;
        idle->start();
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 limit = pending->maxAnswerBytes;
        if ((announced.isValid() && announced.toLongLong() > limit) || !takeAnswer(reply, *pending))
            fail(reply, tr("The service's answer is larger than %1 KB.").arg(limit / 1024));
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, take);
    connect(reply, &QNetworkReply::readyRead, this, take);
    return pending.requestId;
}

bool QtFlickrPrivate::takeAnswer(QNetworkReply *reply, QtfPending &pending)
{
    while (pending.answer.size() <= pending.maxAnswerBytes && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(pending.maxAnswerBytes + 1 - pending.answer.size());
        if (chunk.isEmpty())
            break;
        pending.answer += chunk;
    }
    return pending.answer.size() <= pending.maxAnswerBytes;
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
    QtfPending pending = m_pending.take(reply);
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
    } else if (!takeAnswer(reply, pending)) {
        err.code = QtfError::NetworkError;
        err.message = tr("The service's answer is larger than %1 KB.").arg(pending.maxAnswerBytes / 1024);
    } else {
        err = readServiceReply(pending.answer, rootName, pending.selection, response, limits.maxReplyDepth);
        err.message = withoutSecrets(err.message, reply->url());
    }
    emit m_owner->requestFinished(pending.requestId, response, err, pending.userData);
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit m_owner->uploadProgress(QtfWire::uploadPercent(bytesSent, bytesTotal));
}
