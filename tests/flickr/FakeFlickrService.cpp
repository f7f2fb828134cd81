// The photo service's stand-in.
#include "FakeFlickrService.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// handle() compares this with the api_key of a request, after the signature has been checked.
// Secret is only the constructor's default: a test that passes another secret changes the
// signatures accepted, not the key.
const QString FakeFlickrService::ApiKey = QStringLiteral("11112222333344445555666677778888");
const QString FakeFlickrService::Secret = QStringLiteral("0123456789abcdef");

namespace {

QString formDecoded(QByteArray text)
{
    // Plus signs turn into spaces before the percent codes are decoded: "a+b%2Bc" gives "a b+c".
    // The other way round, the decoded plus would become a space too.
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

// Splits first and decodes afterwards, so an encoded "&" or "=" stays inside its value. Order and
// repeated names are kept: "a=1&b" gives ("a", "1") and ("b", null).
QList<QPair<QString, QString>> formFields(const QByteArray &text)
{
    QList<QPair<QString, QString>> fields;
    // Splitting an empty array gives one empty piece, which would count as a field without a name.
    if (text.isEmpty())
        return fields;
    for (const QByteArray &pair : text.split('&')) {
        // Only the first "=" separates name and value: "a=b=c" gives "a" and "b=c".
        const int equals = pair.indexOf('=');
        if (equals < 0)
            fields.append({formDecoded(pair), QString()});
        else
            fields.append({formDecoded(pair.left(equals)), formDecoded(pair.mid(equals + 1))});
    }
    return fields;
}

// The value of a header parameter such as name="photo".
QByteArray headerParameter(const QByteArray &header, const QByteArray &name)
{
    const QByteArray key = name + "=\"";
    int at = 0;
    while ((at = header.indexOf(key, at)) >= 0) {
        // "filename=" also ends in "name=".
        if (at == 0 || header.at(at - 1) == ' ' || header.at(at - 1) == ';')
            break;
        at += key.size();
    }
    if (at < 0)
        return QByteArray();
    const int start = at + key.size();
    const int end = header.indexOf('"', start);
    // A value whose closing quote is missing counts as absent.
    return end < 0 ? QByteArray() : header.mid(start, end - start);
}

// Walks from delimiter to delimiter and adds each part to the request. A part with a file name
// fills the file members, any other becomes a parameter, after those handle() has taken from the
// query.
void readMultipart(FakeRequest &request, const QByteArray &boundary)
{
    const QByteArray delimiter = "--" + boundary;
    int at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const int partStart = at + delimiter.size();
        // Two dashes after the delimiter mark the end of the whole body.
        if (request.body.mid(partStart, 2) == "--")
            break;
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps those two bytes out of the file's data.
        const int next = request.body.indexOf("\r\n" + delimiter, partStart);
        if (next < 0)
            break;
        // The 2 skips the line break after the delimiter. With the delimiter "--abc" at 0,
        // partStart is 5 and the part's headers begin at 7; if next is 57, the part is 50 bytes
        // long.
        const QByteArray part = request.body.mid(partStart + 2, next - partStart - 2);
        const int headerEnd = part.indexOf("\r\n\r\n");
        const QByteArray headers = part.left(headerEnd);
        const QByteArray data = part.mid(headerEnd + 4);
        QByteArray disposition, contentType;
        for (const QByteArray &line : headers.split('\n')) {
            // Splitting at the line feed leaves a carriage return on the line; trimming takes it
            // off. The lower-case copies serve only the comparison, so a file name keeps its case.
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:"))
                disposition = l;
            else if (l.toLower().startsWith("content-type:"))
                contentType = l.mid(13).trimmed();
        }
        const QString name = QString::fromUtf8(headerParameter(disposition, "name"));
        // The file stays out of the parameters, and so out of the text that handle() signs. A
        // second file part would replace the first.
        if (disposition.contains("filename=\"")) {
            request.hasFile = true;
            request.fileName = headerParameter(disposition, "filename");
            request.fileContentType = contentType;
            request.fileBytes = data;
        } else {
            request.parameters.append({name, QString::fromUtf8(data)});
        }
        // Steps over the line break so that at is again the position of the delimiter's dashes, as
        // partStart assumes.
        at = next + 2;
    }
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// The first of several parameters with one name wins. An absent name gives a null string, which
// compares equal to an empty value; has() tells the two apart.
QString FakeRequest::value(const QString &name) const
{
    for (const auto &p : parameters)
        if (p.first == name)
            return p.second;
    return QString();
}

bool FakeRequest::has(const QString &name) const
{
    for (const auto &p : parameters)
        if (p.first == name)
            return true;
    return false;
}

QStringList FakeRequest::names() const
{
    QStringList out;
    for (const auto &p : parameters)
        out.append(p.first);
    return out;
}

// The path decides before the method does, and must match to the last slash. A request with
// neither gives a null key, under which handle() will normally find no handler.
QString FakeRequest::key() const
{
    if (path == QLatin1String("/services/upload/"))
        return QStringLiteral("upload");
    if (path == QLatin1String("/services/replace/"))
        return QStringLiteral("replace");
    return value(QStringLiteral("method"));
}

// inner goes in as it stands, so it must already be well-formed XML with its special characters
// escaped.
FakeAnswer FakeAnswer::ok(const QByteArray &inner)
{
    FakeAnswer a;
    a.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n" + inner + "\n</rsp>\n";
    return a;
}

// The status stays 200, since the service reports its failures in the body. The message is escaped
// because it stands in an attribute: the quotes in handle()'s "not found" text would otherwise end
// it early.
FakeAnswer FakeAnswer::fail(int code, const QString &message)
{
    FakeAnswer a;
    a.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n\t<err code=\"" +
             QByteArray::number(code) + "\" msg=\"" + message.toHtmlEscaped().toUtf8() + "\" />\n</rsp>\n";
    return a;
}

FakeAnswer FakeAnswer::raw(const QByteArray &body, int status)
{
    FakeAnswer a;
    a.body = body;
    a.status = status;
    return a;
}

FakeFlickrService::FakeFlickrService(const QString &secret, QObject *parent) : QObject(parent), m_secret(secret)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // An entry in m_buffers also marks the socket as connected; readFrom() relies on that
            // after answering.
            m_buffers.insert(socket, QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_buffers.remove(socket);
                // The socket is still emitting this signal, so it may only be deleted later, from
                // the event loop.
                socket->deleteLater();
            });
        }
    });
}

FakeFlickrService::~FakeFlickrService()
{
    // The sockets go with the server, after this object's maps.
    for (QTcpSocket *socket : m_buffers.keys())
        socket->disconnect(this);
    m_buffers.clear();
    m_server.close();
}

void FakeServiceServer::incomingConnection(qintptr descriptor)
{
    // Without a certificate, Qt's own handling gives a plain socket.
    if (certificate.isNull()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    socket->startServerEncryption();
    // The override replaces Qt's queueing as well: without this call nextPendingConnection() would
    // never return the socket.
    addPendingConnection(socket);
}

bool FakeFlickrService::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool FakeFlickrService::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    // Set before listening, because incomingConnection() and endpoints() choose between HTTP and
    // HTTPS by the certificate.
    m_server.certificate = certificate;
    m_server.key = key;
    return listen();
}

quint16 FakeFlickrService::port() const
{
    return m_server.serverPort();
}

// Call this after listen(): until then the port is 0.
QtfEndpoints FakeFlickrService::endpoints() const
{
    QtfEndpoints e;
    const QUrl base(QStringLiteral("%1://127.0.0.1:%2")
                        .arg(m_server.certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
                        .arg(port()));
    e.auth = e.rest = e.upload = e.web = base;
    return e;
}

// A later call for the same key replaces the earlier one, so a test can change an answer between
// two requests.
void FakeFlickrService::on(const QString &key, Handler handler)
{
    m_handlers.insert(key, std::move(handler));
}

void FakeFlickrService::on(const QString &key, const FakeAnswer &answer)
{
    m_handlers.insert(key, [answer](const FakeRequest &) { return answer; });
}

void FakeFlickrService::release()
{
    const QList<std::function<void()>> held = m_held;
    // The list is emptied before anything is sent. A request that is held while the loop runs
    // lands in the fresh list and waits for the next release().
    m_held.clear();
    for (const auto &send : held)
        send();
}

QList<FakeRequest> FakeFlickrService::requestsFor(const QString &key) const
{
    QList<FakeRequest> out;
    for (const FakeRequest &r : requests)
        if (r.key() == key)
            out.append(r);
    return out;
}

// Data arrives in pieces of any size. The loop answers every complete request in the buffer and
// stores the rest for the next call.
void FakeFlickrService::readFrom(QTcpSocket *socket)
{
    // Answering may close the socket, which drops its buffer.
    QPointer<QTcpSocket> guarded(socket);
    QByteArray buffer = m_buffers.value(socket) + socket->readAll();
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        FakeRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.verb = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // Without a Content-Length the request counts as having no body.
        const int length = request.headers.value("content-length", "0").toInt();
        // The body is not all here yet. The headers stay in the buffer and are read again next
        // time: with headerEnd 200 and a length of 1000, 1204 bytes are needed.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const int question = target.indexOf('?');
        request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
        request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        handle(socket, request);
        // An answer that hangs up removes the buffer entry at once, while the socket lives on
        // until the event loop runs. Storing the rest would bring back an entry for a closed
        // socket.
        if (!guarded || !m_buffers.contains(socket))
            return;
    }
    m_buffers.insert(socket, buffer);
}

void FakeFlickrService::handle(QTcpSocket *socket, FakeRequest request)
{
    request.parameters = formFields(request.rawQuery);
    const QByteArray contentType = request.headers.value("content-type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        readMultipart(request, at < 0 ? QByteArray() : contentType.mid(at + 9));
    } else if (request.verb == "POST") {
        request.parameters += formFields(request.body);
    }

    // The map sorts by name, as the signature requires. Secret "S" with b=2 and a=1 gives the text
    // "Sa1b2", whose MD5 in hex is expected. api_sig itself cannot be part of what it signs.
    QMap<QString, QString> signedArguments;
    for (const auto &p : request.parameters)
        if (p.first != QLatin1String("api_sig"))
            signedArguments.insert(p.first, p.second);
    QString text = m_secret;
    for (auto it = signedArguments.constBegin(); it != signedArguments.constEnd(); ++it)
        text += it.key() + it.value();
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    request.signatureValid = request.value(QStringLiteral("api_sig")) == expected;
    // Taken before the append, so the first request gets 1. Requests that are refused below are
    // recorded and numbered too.
    request.number = requests.size() + 1;
    requests.append(request);

    const QString key = request.key();
    // Counted up here and down in answer() when the reply goes out, so held and delayed requests
    // count as in flight: three held at once give a peak of 3.
    const int inFlight = ++m_inFlight[key];
    m_mostInFlight[key] = qMax(m_mostInFlight.value(key), inFlight);
    // Emitted before the handler is looked up, so a directly connected slot can still set the
    // answer to this very request with on().
    emit requestReceived(request);

    FakeAnswer reply;
    // The order matters when several things are wrong: a bad signature hides a bad key, and either
    // hides an unknown method.
    if (!request.signatureValid)
        reply = FakeAnswer::fail(96, QStringLiteral("Invalid signature"));
    else if (request.value(QStringLiteral("api_key")) != ApiKey)
        reply = FakeAnswer::fail(100, QStringLiteral("Invalid API Key (Key not found)"));
    else if (m_handlers.contains(key))
        reply = m_handlers.value(key)(request);
    else
        reply = FakeAnswer::fail(112, QStringLiteral("Method \"%1\" not found").arg(key));
    answer(socket, key, reply);
}

void FakeFlickrService::answer(QTcpSocket *socket, const QString &key, const FakeAnswer &reply)
{
    QPointer<QTcpSocket> guarded(socket);
    // Does the sending, now or later. It holds the socket weakly, since the client may have gone
    // by the time a held or delayed reply is due.
    const auto send = [this, guarded, key, reply]() {
        // Comes before the check of the socket: a request whose client has left must also stop
        // counting as in flight.
        --m_inFlight[key];
        if (!guarded)
            return;
        if (reply.hangUp) {
            guarded->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
        out += "Content-Type: text/xml; charset=utf-8\r\n";
        // The length tells the client where the body ends, as the connection stays open for
        // further requests.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
        out += reply.body;
        guarded->write(out);
    };
    // hold outranks delayMs: a reply with both waits for release() and then goes out at once.
    if (reply.hold) {
        m_held.append(send);
    } else if (reply.delayMs > 0) {
        // With this as its context, the timer's call is dropped if the fake is destroyed first.
        QTimer::singleShot(reply.delayMs, this, send);
    } else {
        send();
    }
}
