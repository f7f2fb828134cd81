// Request encoding of the photo-service client.
#include "flickr/QtfWire.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

namespace QtfWire {

namespace {

// Turns names and values into the bytes of a request, with no state kept between calls.
// signature() hashes the plain values, while formEncoded() percent-encodes them, so both need the
// same argument map. In a multipart body, every formPart() and filePart() has to be given the same
// makeBoundary() result.
const QByteArray crlf("\r\n");

QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

QString signature(const QString &sharedSecret, const QMap<QString, QString> &arguments)
{
    QString text = sharedSecret;
    // No separators go in: secret "s" with a=1 and b=2 is hashed as "sa1b2", whatever order they
    // were inserted in.
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        text += it.key() + it.value();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray formEncoded(const QList<QPair<QString, QString>> &items)
{
    QByteArray out;
    for (const auto &item : items) {
        if (!out.isEmpty())
            out += '&';
        out += encoded(item.first) + '=' + encoded(item.second);
    }
    return out;
}

QByteArray formEncoded(const QMap<QString, QString> &arguments, const QString &apiSig)
{
    QList<QPair<QString, QString>> items;
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        items.append({it.key(), it.value()});
    // Added after the map's arguments, because the signature cannot cover itself.
    items.append({QStringLiteral("api_sig"), apiSig});
    return formEncoded(items);
}

QByteArray makeBoundary()
{
    QRandomGenerator *random = QRandomGenerator::global();
    QByteArray boundary;
    for (int i = 0; i < 15; ++i) {
        // One draw picks digit or letter, a second the character: remainder 8 gives "9", remainder
        // 22 gives "x".
        if (random->generate() % 2)
            boundary += char('1' + random->generate() % 9);
        else
            boundary += char('b' + random->generate() % 23);
    }
    return boundary;
}

QByteArray formPart(const QString &name, const QString &value, const QByteArray &boundary)
{
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name.toUtf8() + '"' + crlf + crlf +
           value.toUtf8() + crlf;
}

QByteArray filePart(const QString &name, const QString &fileName, const QByteArray &boundary)
{
    // Ends with the blank line that closes the headers. The CRLF due between the photo and the
    // next delimiter is not written here, so it has to open whatever follows the photo.
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" +
           fileName.toUtf8() + '"' + crlf + "Content-Type: image/jpeg" + crlf + crlf;
}

QString partFileName(const QString &filePath)
{
    QString name = QFileInfo(filePath).fileName();
    for (QChar &c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char('_');
    }
    return name;
}

int uploadPercent(qint64 bytesSent, qint64 bytesTotal)
{
    // Tested before the check below, which would otherwise turn an unknown total into 0.
    if (bytesTotal == -1)
        return -1;
    if (bytesTotal <= 0)
        return 0;
    // 2 of 3 gives 67. The result is not clamped, so it stays within 100 only while bytesSent does
    // not exceed bytesTotal.
    return qRound(double(bytesSent) / double(bytesTotal) * 100.0);
}

} // namespace QtfWire
