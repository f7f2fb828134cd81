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

QString tooDeep(int maxDepth)
{
    return tr("The reply is nested more than %1 elements deep.").arg(maxDepth);
}

// Reads the next token, keeping count of the open elements; false (with
// the reader's error raised) once they are more than maxDepth.
bool readNextCounted(QXmlStreamReader &xml, int &depth, int maxDepth)
{
    xml.readNext();
    if (xml.isStartElement() && ++depth > maxDepth) {
        xml.raiseError(tooDeep(maxDepth));
        return false;
    }
    if (xml.isEndElement())
        --depth;
    return !xml.hasError();
}

// The rest of a successful reply. Every start tag is offered for
// collection; a selected element's text is everything up to the next tag,
// which the reader may hand over in pieces (entities, CDATA sections). A
// child that follows without text between is still an element of the reply
// in its own right. A loop, not recursion: nesting costs no stack.
void collectElements(QXmlStreamReader &xml, const QtfSelection &selection, QtfResponse &response, int depth,
                     int maxDepth)
{
    bool haveToken = false;
    while (!xml.atEnd()) {
        if (!haveToken && !readNextCounted(xml, depth, maxDepth))
            return;
        haveToken = false;
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        const auto wanted = selection.constFind(name);
        if (wanted == selection.constEnd())
            continue;
        QtfElement element;
        const QXmlStreamAttributes attributes = xml.attributes();
        for (const QString &attribute : wanted.value().split(QLatin1Char(',')))
            element.attributes.insert(attribute, attributes.value(attribute).toString());
        if (!readNextCounted(xml, depth, maxDepth))
            return;
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                element.text += xml.text();
            if (!readNextCounted(xml, depth, maxDepth))
                return;
        }
        response.insert(name, element);
        // The token after the text is looked at on the next round.
        haveToken = true;
    }
}

void readFailure(QXmlStreamReader &xml, QtfError &error, int maxDepth)
{
    bool sawErr = false;
    bool numeric = false;
    int code = 0;
    QString message;
    // Only the root's own children count; what lies deeper is passed over.
    int depth = 1;
    while (readNextCounted(xml, depth, maxDepth) && depth > 0) {
        if (depth != 2 || !xml.isStartElement() || xml.name() != QLatin1String("err"))
            continue;
        sawErr = true;
        code = xml.attributes().value(QLatin1String("code")).toString().toInt(&numeric);
        message = xml.attributes().value(QLatin1String("msg")).toString();
    }
    if (xml.hasError())
        return;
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
                          QtfResponse &response, int maxDepth)
{
    QtfError error;
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (xml.isStartElement()) {
        if (xml.name() != rootName) {
            xml.raiseError(tr("The file is not an RSP file."));
        } else if (xml.attributes().value(QLatin1String("stat")) == QLatin1String("ok")) {
            collectElements(xml, selection, response, 1, maxDepth);
        } else {
            readFailure(xml, error, maxDepth);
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
