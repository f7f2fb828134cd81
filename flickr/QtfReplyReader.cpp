// The photo service's XML answers.
#include "flickr/QtfReplyReader.h"

#include "platform/OutsideXml.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("QtFlickr", text);
}

// How much of the answer the reader is handed at a time.
constexpr int pieceBytes = 32 * 1024;
constexpr int utf8Mib = 106;

// The checked UTF-8 text, handed to the reader a piece at a time as it
// comes to the end of what it has: the reader holds no copy of the whole
// answer.
class Feed
{
public:
    explicit Feed(const QByteArray &utf8) : m_utf8(utf8) {}

    // The next token.
    void readNext(QXmlStreamReader &xml)
    {
        xml.readNext();
        while (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_at < m_utf8.size()) {
            int size = qMin(pieceBytes, m_utf8.size() - m_at);
            // A character goes whole: the piece ends before the first byte
            // of the next one (a character has at most three more).
            for (int more = 0; more < 3 && m_at + size < m_utf8.size() &&
                               (uchar(m_utf8.at(m_at + size)) & 0xc0) == 0x80;
                 ++more)
                --size;
            xml.addData(QString::fromUtf8(m_utf8.constData() + m_at, size));
            m_at += size;
            xml.readNext();
        }
    }

private:
    const QByteArray m_utf8;
    int m_at = 0;
};

QString notUtf8(const QString &why)
{
    return tr("The reply is not UTF-8 text: %1").arg(why);
}

// Why body (without a byte-order mark of UTF-8) is not UTF-8 text, or an
// empty string when it is: UTF-8 without a zero byte, whose declaration
// names no other encoding. Were QXmlStreamReader to guess an encoding from
// the first bytes of such a text, it would guess UTF-8 too: every other
// guess needs a zero byte or one that is no part of UTF-8 text.
QString whyNotUtf8(const QByteArray &body)
{
    static const struct
    {
        QByteArray mark;
        const char *encoding;
    } marks[] = {
        {QByteArray("\x00\x00\xfe\xff", 4), "UTF-32BE"},
        {QByteArray("\xff\xfe\x00\x00", 4), "UTF-32LE"},
        {QByteArray("\xfe\xff", 2), "UTF-16BE"},
        {QByteArray("\xff\xfe", 2), "UTF-16LE"},
    };
    for (const auto &m : marks) {
        if (body.startsWith(m.mark))
            return notUtf8(tr("it begins with the byte-order mark of %1.").arg(QLatin1String(m.encoding)));
    }
    const int zero = body.indexOf('\0');
    if (zero >= 0)
        return notUtf8(tr("byte %1 is zero (as in UTF-16 or UTF-32 text).").arg(zero + 1));
    // A piece at a time, the characters that run across two pieces
    // included: no copy of the whole answer.
    QTextCodec *utf8 = QTextCodec::codecForMib(utf8Mib);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    for (int at = 0; at < body.size() && state.invalidChars == 0; at += pieceBytes)
        utf8->toUnicode(body.constData() + at, qMin(pieceBytes, body.size() - at), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return notUtf8(tr("it holds bytes that are no UTF-8 character."));
    // The encoding the XML declaration names, also one the system does not
    // know (the reader says whether the rest of the declaration is right).
    static const QRegularExpression declaration(QStringLiteral(
        R"re(^<\?xml\s+version\s*=\s*(["'])[^"']*\1\s+encoding\s*=\s*(["'])([^"']*)\2)re"));
    const int end = body.startsWith("<?xml") ? body.indexOf("?>") : -1;
    if (end > 0) {
        const QString named = declaration.match(QString::fromUtf8(body.constData(), end)).captured(3);
        const QTextCodec *codec = named.isEmpty() ? nullptr : QTextCodec::codecForName(named.toLatin1());
        if (!named.isEmpty() && (!codec || codec->mibEnum() != utf8Mib))
            return notUtf8(tr("it declares the encoding %1.").arg(named.left(40)));
    }
    return QString();
}

QString declaresDocumentType()
{
    return tr("The reply declares a document type, which the client does not read.");
}

QString refusal(const OutsideXml::Verdict &verdict, const QtfLimits &limits)
{
    switch (verdict.refusal) {
    case OutsideXml::Refusal::Declaration:
        return declaresDocumentType();
    case OutsideXml::Refusal::Entity:
        return tr("The reply refers to the entity &%1;, which the client does not read.").arg(verdict.entity);
    case OutsideXml::Refusal::TooManyAttributes:
        return tr("An element of the reply has more than %1 attributes.").arg(limits.maxReplyAttributes);
    case OutsideXml::Refusal::None:
        break;
    }
    return QString();
}

// Reads the next token, keeping count of the open elements; false (with
// the reader's error raised) once they are more than the limit. A document
// type or an entity the reader could not resolve never gets here (the
// text was checked before); should one, it ends the reading.
bool readNextCounted(QXmlStreamReader &xml, Feed &feed, int &depth, const QtfLimits &limits)
{
    feed.readNext(xml);
    if (xml.tokenType() == QXmlStreamReader::DTD || xml.isEntityReference()) {
        xml.raiseError(declaresDocumentType());
        return false;
    }
    if (xml.isStartElement() && ++depth > limits.maxReplyDepth) {
        xml.raiseError(tr("The reply is nested more than %1 elements deep.").arg(limits.maxReplyDepth));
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
// in its own right. A loop, not recursion: nesting costs no stack. Each
// element kept shares its name and attribute names with the selection.
void collectElements(QXmlStreamReader &xml, Feed &feed, const QtfSelection &selection, QtfResponse &response,
                     int depth, const QtfLimits &limits)
{
    QMap<QString, QStringList> attributeNames;
    for (auto it = selection.constBegin(); it != selection.constEnd(); ++it)
        attributeNames.insert(it.key(), it.value().split(QLatin1Char(',')));
    int kept = 0;
    bool haveToken = false;
    while (!xml.atEnd()) {
        if (!haveToken && !readNextCounted(xml, feed, depth, limits))
            return;
        haveToken = false;
        if (!xml.isStartElement())
            continue;
        const auto wanted = attributeNames.constFind(xml.name().toString());
        if (wanted == attributeNames.constEnd())
            continue;
        if (kept == limits.maxReplyElements) {
            xml.raiseError(
                tr("The reply holds more than %1 of the elements asked for.").arg(limits.maxReplyElements));
            return;
        }
        QtfElement element;
        const QXmlStreamAttributes attributes = xml.attributes();
        // Copies of their own: a reference that covers all of the reader's
        // buffer would share it, with all the room it keeps.
        for (const QString &attribute : wanted.value()) {
            const QStringRef value = attributes.value(attribute);
            element.attributes.insert(attribute, QString(value.unicode(), value.size()));
        }
        if (!readNextCounted(xml, feed, depth, limits))
            return;
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                element.text += xml.text();
            if (!readNextCounted(xml, feed, depth, limits))
                return;
        }
        response.insert(wanted.key(), element);
        ++kept;
        // The token after the text is looked at on the next round.
        haveToken = true;
    }
}

void readFailure(QXmlStreamReader &xml, Feed &feed, QtfError &error, const QtfLimits &limits)
{
    bool sawErr = false;
    bool numeric = false;
    int code = 0;
    QString message;
    // Only the root's own children count; what lies deeper is passed over.
    int depth = 1;
    while (readNextCounted(xml, feed, depth, limits) && depth > 0) {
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

QtfError readServiceReply(QByteArray body, const QString &rootName, const QtfSelection &selection,
                          QtfResponse &response, const QtfLimits &limits)
{
    QtfError error;
    // The bytes that came are the text that is checked and read: UTF-8, or
    // refused.
    if (body.startsWith("\xef\xbb\xbf"))
        body.remove(0, 3);
    QString refused = whyNotUtf8(body);
    if (refused.isEmpty()) {
        const OutsideXml::Verdict verdict = OutsideXml::check(body, limits.maxReplyAttributes);
        refused = refusal(verdict, limits);
    }
    if (!refused.isEmpty()) {
        error.code = QtfError::ReplyError;
        error.message = refused;
        return error;
    }
    // Made from text, the reader decodes what it is given as UTF-8 from its
    // first byte on: it guesses no encoding from the first bytes and takes
    // none from the declaration.
    QXmlStreamReader xml{QString()};
    Feed feed(body);
    while (!xml.atEnd() && !xml.isStartElement()) {
        feed.readNext(xml);
        if (xml.tokenType() == QXmlStreamReader::DTD)
            xml.raiseError(declaresDocumentType());
    }
    if (xml.isStartElement()) {
        if (xml.name() != rootName) {
            xml.raiseError(tr("The file is not an RSP file."));
        } else if (xml.attributes().value(QLatin1String("stat")) == QLatin1String("ok")) {
            collectElements(xml, feed, selection, response, 1, limits);
        } else {
            readFailure(xml, feed, error, limits);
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
