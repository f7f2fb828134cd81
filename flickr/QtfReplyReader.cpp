// The photo service's XML answers.
#include "flickr/QtfReplyReader.h"

#include <QCoreApplication>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

void collectElement(QXmlStreamReader &xml, const QtfSelection &selection, QtfResponse &response)
{
    const QString name = xml.name().toString();
    const auto wanted = selection.constFind(name);
    if (wanted == selection.constEnd())
        return;
    QtfElement element;
    const QXmlStreamAttributes attributes = xml.attributes();
    for (const QString &attribute : wanted.value().split(QLatin1Char(',')))
        element.attributes.insert(attribute, attributes.value(attribute).toString());

    // The text is everything up to the next tag; the reader may hand it over
    // in pieces (entities, CDATA sections).
    xml.readNext();
    while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
        if (xml.isCharacters())
            element.text += xml.text();
        xml.readNext();
    }
    response.insert(name, element);
    // A child that follows without text between is still an element of the
    // reply in its own right.
    if (xml.isStartElement())
        collectElement(xml, selection, response);
}

void readFailure(QXmlStreamReader &xml, QtfError &error)
{
    bool sawErr = false;
    bool numeric = false;
    int code = 0;
    QString message;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("err")) {
            sawErr = true;
            code = xml.attributes().value(QLatin1String("code")).toString().toInt(&numeric);
            message = xml.attributes().value(QLatin1String("msg")).toString();
            xml.readElementText(QXmlStreamReader::SkipChildElements);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!sawErr) {
        error.code = QtfError::ReplyError;
        error.message = tr("The service reported a failure without saying why.");
    } else if (!numeric || code == QtfError::NoError) {
        error.code = QtfError::ReplyError;
        error.message = message.isEmpty() ? tr("The service reported a failure without an error code.") : message;
    } else {
        error.code = code;
        error.message = message;
    }
}

} // namespace

QtfError readServiceReply(const QByteArray &body, const QString &rootName, const QtfSelection &selection,
                          QtfResponse &response)
{
    QtfError error;
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (xml.isStartElement()) {
        if (xml.name() != rootName) {
            xml.raiseError(tr("The file is not an RSP file."));
        } else if (xml.attributes().value(QLatin1String("stat")) == QLatin1String("ok")) {
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement())
                    collectElement(xml, selection, response);
            }
        } else {
            readFailure(xml, error);
        }
    } else if (!xml.hasError()) {
        xml.raiseError(tr("The reply holds no XML document."));
    }
    if (xml.hasError()) {
        error.code = QtfError::ReplyError;
        error.message = xml.errorString();
    }
    return error;
}
