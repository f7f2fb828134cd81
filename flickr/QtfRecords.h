// What the photo-service client is given and what it answers: the records of
// a REST call, an upload, the elements picked out of a reply, and the
// outcome of a request.
#pragma once

#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QString>

// A REST call: the service's method name ("flickr.photosets.getList") and
// the method's own arguments.
struct QtfCall
{
    QString method;
    QMap<QString, QString> arguments;
};

// Which reply elements the caller wants back: element name to a
// comma-separated list of the attribute names to take from it ("" for none).
using QtfSelection = QMap<QString, QString>;

// A photo to send: the file, the id of the photo it replaces (empty for a
// new photo) and the upload's own arguments ("tags", "is_public", ...).
struct QtfUpload
{
    QString filePath;
    QString photoId;
    QMap<QString, QString> arguments;
};

// One element taken from a reply: the character data right after its start
// tag (empty when a child or the end tag follows) and one entry per selected
// attribute name (empty when the element lacks it).
struct QtfElement
{
    QString text;
    QMap<QString, QString> attributes;
};

// The selected elements of a reply by name; among elements of one name the
// one that came later in the reply comes first.
using QtfResponse = QMultiMap<QString, QtfElement>;

// The outcome of a request: 0 "No Errors"; 1001 the request could not be
// made or the network failed; 1002 the reply is not a readable service
// answer; any other code is the service's own.
struct QtfError
{
    enum : int { NoError = 0, NetworkError = 1001, ReplyError = 1002 };

    int code = NoError;
    QString message = QStringLiteral("No Errors");
};

Q_DECLARE_METATYPE(QtfError)
Q_DECLARE_METATYPE(QtfResponse)
