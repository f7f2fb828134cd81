// How the photo-service client writes its requests: signatures, form
// encoding, multipart parts and their boundary, and the upload percentage.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QMap>
#include <QString>
#include <QtGlobal>

namespace QtfWire {

// The request signature: MD5 of the UTF-8 bytes of the shared secret
// followed by each argument name and its value, names in ascending QString
// order (the map's), as 32 lower-case hexadecimal digits.
QString signature(const QString &sharedSecret, const QMap<QString, QString> &arguments);

// "name=value&..." in the list's order, every byte other than letters,
// digits and "-._~" percent-encoded from UTF-8, so that no value can add, cut
// or change a parameter ("&", "=", "#", "+").
QByteArray formEncoded(const QList<QPair<QString, QString>> &items);
// The signed arguments in the map's order, then "api_sig".
QByteArray formEncoded(const QMap<QString, QString> &arguments, const QString &apiSig);

// Fifteen characters, each a digit "1" to "9" or a letter "b" to "x".
QByteArray makeBoundary();

// "--boundary" CRLF and the part's headers, then for a plain part the value
// and CRLF; with a file name, the headers of a JPEG file part, ready for the
// file's bytes.
QByteArray formPart(const QString &name, const QString &value, const QByteArray &boundary);
QByteArray filePart(const QString &name, const QString &fileName, const QByteArray &boundary);

// The file name that an upload part carries: the path's last component, with
// quotes and line breaks (which would end the header) replaced by "_".
QString partFileName(const QString &filePath);

// bytesSent of bytesTotal in percent, rounded; -1 for an unknown total and 0
// for an empty one.
int uploadPercent(qint64 bytesSent, qint64 bytesTotal);

} // namespace QtfWire
