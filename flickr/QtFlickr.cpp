// The photo service's REST client.
#include "flickr/QtFlickr.h"

#include "flickr/QtFlickrPrivate.h"
#include "flickr/QtfReplyReader.h"
#include "flickr/QtfTransfer.h"
#include "flickr/QtfUploadBody.h"
#include "flickr/QtfWire.h"
#include "platform/FileNameCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

namespace {

// Signs REST calls and photo uploads, sends each on its own QtfTransfer and reports the outcome
// through requestFinished. The public object forwards to its private half, which checks the
// address, builds the signed form, attaches the time limits and then starts the transfer. A map
// from transfer to pending record ties a finished transfer back to its id, selection and user
// data. Requests refused before sending end in the same signal, by way of the event loop.
// Arguments must be complete before they are signed, and timers and record must be in place before
// the transfer starts.
const QString rootName = QStringLiteral("rsp");

QString translated(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

QString seconds(int milliseconds)
{
    // Dividing by a double keeps fractions: 20000 gives "20" and 1500 gives "1.5".
    return QString::number(milliseconds / 1000.0);
}

// Why a request ended at the idle limit, as far as it got.
QString idleVerdict(const QtfTransfer &transfer, int idleMs, bool isUpload)
{
    const QString limit = seconds(idleMs);
    // The tests follow the stages of a request, and the first one not completed picks the message.
    // With the connection made, the request out and 512 bytes received, none of them holds and the
    // last message names the 512 bytes.
    if (!transfer.isConnected())
        return translated("The service did not take the connection within %1 s.").arg(limit);
    if (transfer.sending())
        return (isUpload ? translated("The service stopped taking the upload: nothing went out for %1 s.")
                         : translated("The service stopped taking the request: nothing went out for %1 s."))
            .arg(limit);
    if (transfer.received() == 0)
        return translated("The service sent nothing for %1 s.").arg(limit);
    return translated("The service stopped answering: nothing more came for %1 s after %2 bytes of its answer.")
        .arg(limit)
        .arg(transfer.received());
}

} // namespace

QtFlickr::QtFlickr(const QString &apiKey, const QString &sharedSecret, QObject *parent)
    : QObject(parent), d(new QtFlickrPrivate(this))
{
    d->apiKey = apiKey;
    d->sharedSecret = sharedSecret;
    // Only the limits come from the user settings here; the endpoints keep their built-in defaults
    // until setEndpoints() is called.
    d->limits = QtfLimits::fromProductSettings();
}

QtFlickr::~QtFlickr()
{
    // The private half is created without a QObject parent, so nothing else deletes it.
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
    // The token is read when a request is built, so requests already sent keep the one they were
    // signed with.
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

QtFlickrPrivate::QtFlickrPrivate(QtFlickr *owner) : m_owner(owner) {}

QtFlickrPrivate::~QtFlickrPrivate()
{
    // The requests in flight go unreported.
    const QList<QtfTransfer *> transfers = m_pending.keys();
    // The transfers are children of this object, but they are deleted here, while its members
    // still exist; left to the QObject destructor, they would go after m_pending is gone.
    m_pending.clear();
    qDeleteAll(transfers);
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
    // The query is percent-encoded already, so strict mode takes it as it stands instead of trying
    // to repair it.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

int QtFlickrPrivate::call(const QtfCall &call, const QtfSelection &selection, bool useGet, void *userData)
{
    QMap<QString, QString> arguments = call.arguments;
    arguments.insert(QStringLiteral("method"), call.method);
    arguments.insert(QStringLiteral("api_key"), apiKey);
    // Without a token the argument is left out altogether, not sent empty, and so it is not signed
    // either. An "auth_token" among the caller's own arguments then stays.
    if (!token.isEmpty())
        arguments.insert(QStringLiteral("auth_token"), token);
    // The signature covers the arguments as they stand here, so anything that is to be sent and
    // signed has to be inserted above.
    const QByteArray form = QtfWire::formEncoded(arguments, QtfWire::signature(sharedSecret, arguments));

    QUrl url = endpoints.restEndpoint();
    const QString refusal = QtfEndpoints::refusalFor(url);
    if (!refusal.isEmpty())
        return finishUnsent({QtfError::NetworkError, refusal}, userData);
    // On a connection of its own, as an upload: its answer is read as it
    // comes, under the same limits.
    QtfTransfer *transfer = nullptr;
    // The same signed form travels either way: as the query of a GET, which has no body, or as the
    // body of a POST, whose address stays bare.
    if (useGet) {
        url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
        transfer = new QtfTransfer("GET", url, QByteArray(), nullptr, limits, this);
    } else {
        auto body = std::make_unique<QBuffer>();
        // QBuffer ignores setData() once it is open, so the data goes in first.
        body->setData(form);
        body->open(QIODevice::ReadOnly);
        transfer =
            new QtfTransfer("POST", url, "application/x-www-form-urlencoded", std::move(body), limits, this);
    }
    // The timers are set up before send() starts the transfer, so the wait for the connection
    // counts as well.
    limitCall(transfer);
    return send(transfer, selection, userData);
}

int QtFlickrPrivate::upload(const QtfUpload &photo, const QtfSelection &selection, void *userData)
{
    const QUrl url = endpoints.uploadEndpoint(!photo.photoId.isEmpty());
    const QString refusal = QtfEndpoints::refusalFor(url);
    if (!refusal.isEmpty())
        return finishUnsent({QtfError::NetworkError, refusal}, userData);

    QString reason;
    // The file is opened before anything is built or sent, so an unusable one costs no connection;
    // reason then holds the text for the user.
    std::unique_ptr<QtfUploadBody> body = QtfUploadBody::open(photo.filePath, limits.maxUploadBytes, &reason);
    if (!body)
        return finishUnsent(
            {QtfError::NetworkError,
             tr("Could not read the photo %1: %2").arg(shownFileName(QFileInfo(photo.filePath).fileName()), reason)},
            userData);

    const QByteArray boundary = QtfWire::makeBoundary();
    QMap<QString, QString> arguments = photo.arguments;
    arguments.insert(QStringLiteral("api_key"), apiKey);
    if (!token.isEmpty())
        arguments.insert(QStringLiteral("auth_token"), token);
    // A replacement carries the id as a signed argument, besides going to a different address. For
    // a new photo neither applies.
    if (!photo.photoId.isEmpty())
        arguments.insert(QStringLiteral("photo_id"), photo.photoId);

    QByteArray head;
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        head += QtfWire::formPart(it.key(), it.value(), boundary);
    // The signature is made over the arguments alone: the photo and its file name are not part of
    // it. It is therefore added after the loop, as a part of its own, and the photo's part comes
    // last so that the file's bytes can follow the head directly.
    head += QtfWire::formPart(QStringLiteral("api_sig"), QtfWire::signature(sharedSecret, arguments), boundary);
    head += QtfWire::filePart(QStringLiteral("photo"), QtfWire::partFileName(photo.filePath), boundary);
    // The leading line break ends the photo's data and the two dashes after the boundary close the
    // form: with the boundary "abc" the tail reads "--abc--" on a line of its own.
    body->setParts(head, "\r\n--" + boundary + "--\r\n\r\n");

    // On a connection of its own, so that its answer is read also while
    // the photo still goes out, and its progress is what the service took.
    auto *transfer = new QtfTransfer("POST", url, "multipart/form-data; boundary=" + boundary, std::move(body),
                                     limits, this);
    limitUpload(transfer);
    return send(transfer, selection, userData);
}

int QtFlickrPrivate::send(QtfTransfer *transfer, const QtfSelection &selection, void *userData)
{
    QtfPending pending;
    pending.userData = userData;
    pending.selection = selection;
    pending.requestId = nextRequestId();
    // Record and connection come before start(), so that the transfer finds both however soon it
    // finishes.
    m_pending.insert(transfer, pending);
    connect(transfer, &QtfTransfer::finished, this, [this, transfer]() { transferFinished(transfer); });
    transfer->start();
    return pending.requestId;
}

QTimer *QtFlickrPrivate::idleTimer(QtfTransfer *transfer, bool isUpload)
{
    // The timer goes with the transfer.
    auto *idle = new QTimer(transfer);
    idle->setSingleShot(true);
    // Copied, so that the interval and the seconds named in the message agree even when
    // setLimits() is called while the request runs.
    const int idleMs = limits.connectTimeoutMs;
    idle->setInterval(idleMs);
    connect(idle, &QTimer::timeout, transfer, [transfer, idle, idleMs, isUpload]() {
        // What arrived while this thread was held back waits in the event
        // queue, maybe behind this time-out, and what the service took
        // meanwhile is asked for: either restarts the clock.
        QMetaObject::invokeMethod(
            idle,
            [transfer, idle, idleMs, isUpload]() {
                // Asked before the test below: a single-shot timer that has run out is inactive,
                // so an active one means that progress restarted it in the meantime.
                transfer->sample();
                // An upload's whole photo taken: its answer has its own time.
                if (idle->isActive() || transfer->isFinished() ||
                    (isUpload && transfer->isConnected() && !transfer->sending()))
                    return;
                transfer->fail(idleVerdict(*transfer, idleMs, isUpload));
            },
            Qt::QueuedConnection);
    });
    return idle;
}

void QtFlickrPrivate::limitCall(QtfTransfer *transfer)
{
    // The idle limit: nothing moved either way (no connection, no byte of
    // the request taken, no byte of the answer).
    QTimer *idle = idleTimer(transfer, false);
    // The overload without arguments restarts the timer with the interval it already has.
    connect(transfer, &QtfTransfer::moved, idle, qOverload<>(&QTimer::start));
    connect(transfer, &QtfTransfer::answerMoved, idle, qOverload<>(&QTimer::start));
    idle->start();

    // This timer is never restarted. With the default limits, an answer that trickles in one byte
    // every 10 s never reaches the 20 s idle limit, but the call still ends after 120 s.
    auto *total = new QTimer(transfer);
    total->setSingleShot(true);
    const int totalMs = limits.requestTimeoutMs;
    connect(total, &QTimer::timeout, transfer, [transfer, totalMs]() {
        transfer->fail(translated("The service did not finish answering within %1 s.").arg(seconds(totalMs)));
    });
    total->start(totalMs);
}

void QtFlickrPrivate::limitUpload(QtfTransfer *transfer)
{
    // The idle limit: nothing moved (no connection, no byte of the request
    // taken by the service; what it sends meanwhile does not count). Once
    // the service has taken the whole photo, it has the answer's time.
    QTimer *idle = idleTimer(transfer, true);
    // Takes over from the idle timer once the photo is taken. Bytes of the answer do not extend
    // it, so the whole answer has to arrive within this one period.
    auto *answer = new QTimer(transfer);
    answer->setSingleShot(true);
    const int answerMs = limits.requestTimeoutMs;
    answer->setInterval(answerMs);
    connect(answer, &QTimer::timeout, transfer, [transfer, answerMs]() {
        const QString limit = seconds(answerMs);
        transfer->fail(transfer->received() == 0
                           ? translated("The service did not answer within %1 s of the whole photo being sent.")
                                 .arg(limit)
                           : translated("The service did not finish its answer within %1 s of the whole photo "
                                        "being sent (%2 bytes of it came).")
                                 .arg(limit)
                                 .arg(transfer->received()));
    });
    connect(transfer, &QtfTransfer::moved, idle, [idle, answer]() {
        // Once the answer's time runs, a late sign of movement must not bring the idle limit back,
        // or it could end the upload before the answer's time is up.
        if (!answer->isActive())
            idle->start();
    });
    connect(transfer, &QtfTransfer::requestTaken, answer, [idle, answer]() {
        idle->stop();
        answer->start();
    });
    // Connected for uploads only, so REST calls report no progress.
    connect(transfer, &QtfTransfer::uploadProgress, this, &QtFlickrPrivate::uploadProgress);
    idle->start();
}

void QtFlickrPrivate::transferFinished(QtfTransfer *transfer)
{
    // Deleted later, because this runs inside the transfer's own finished signal.
    transfer->deleteLater();
    // Taking the record out also keeps the destructor from deleting this transfer by way of the
    // map.
    const QtfPending pending = m_pending.take(transfer);
    QtfResponse response;
    QtfError err;
    if (!transfer->failure().isEmpty()) {
        err.code = QtfError::NetworkError;
        err.message = withoutSecrets(transfer->failure(), transfer->url());
    } else {
        err = readServiceReply(transfer->takeAnswer(), rootName, pending.selection, response, limits);
        // The service writes its own error text and could repeat the key or token in it, so this
        // message is cleaned like a network failure.
        err.message = withoutSecrets(err.message, transfer->url());
    }
    emit m_owner->requestFinished(pending.requestId, response, err, pending.userData);
}

int QtFlickrPrivate::finishUnsent(const QtfError &err, void *userData)
{
    const int id = nextRequestId();
    // Put off to the event loop so that the caller has the returned id before the signal carries
    // it. With this object as context, the report is dropped if the client is destroyed first.
    QTimer::singleShot(0, this, [this, id, err, userData]() {
        emit m_owner->requestFinished(id, QtfResponse(), err, userData);
    });
    return id;
}

QString QtFlickrPrivate::withoutSecrets(QString text, const QUrl &url) const
{
    // The network layer names the whole address, query and all.
    const QString bare = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // The address may appear fully encoded, in readable form or in display form, so each spelling
    // is replaced. This comes before the secrets: with a key already turned into "..." the address
    // would no longer match, and its query would stay in the text.
    text.replace(url.toString(QUrl::FullyEncoded), bare);
    text.replace(url.toString(), bare);
    text.replace(url.toDisplayString(), bare);
    for (const QString &secret : {token, apiKey, sharedSecret}) {
        // Replacing an empty string would put "..." between all the characters of the text.
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("..."));
    }
    return text;
}

void QtFlickrPrivate::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    emit m_owner->uploadProgress(QtfWire::uploadPercent(bytesSent, bytesTotal));
}
