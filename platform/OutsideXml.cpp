// The check of XML from outside before QXmlStreamReader reads it.
#include "platform/OutsideXml.h"

#include <QStringView>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace OutsideXml {

namespace {

// The longest XML declaration looked for an encoding.
constexpr int declarationBytes = 1024;
// How much of an entity's name a verdict keeps.
constexpr int entityNameShown = 40;

bool startsWith(const QChar *at, const QChar *end, QLatin1String text)
{
    return end - at >= text.size() && QStringView(at, text.size()) == text;
}

// Just past the first text at or after from, or end when there is none.
const QChar *past(const QChar *from, const QChar *end, QLatin1String text)
{
    const qsizetype found = QStringView(from, end).indexOf(text);
    return found < 0 ? end : from + found + text.size();
}

// What cannot be part of an entity's name: where a reference without its
// ";" ends.
bool endsName(QChar c)
{
    return c == QLatin1Char(';') || c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') ||
           c == QLatin1Char('&') || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('=');
}

// The reference that begins at amp ("&"): true when it is a character
// reference or one of the five predefined entities, or no reference at all
// (the reader refuses a lone "&"); otherwise verdict names the entity.
bool referenceIsRead(const QChar *amp, const QChar *end, Verdict &verdict)
{
    const QChar *name = amp + 1;
    if (name < end && *name == QLatin1Char('#'))
        return true;
    const QChar *nameEnd = name;
    while (nameEnd < end && !endsName(*nameEnd))
        ++nameEnd;
    if (nameEnd == name)
        return true;
    const QStringView entity(name, nameEnd);
    const bool terminated = nameEnd < end && *nameEnd == QLatin1Char(';');
    if (terminated) {
        for (const char *predefined : {"amp", "lt", "gt", "apos", "quot"}) {
            if (entity == QLatin1String(predefined))
                return true;
        }
    }
    verdict.refusal = Refusal::Entity;
    verdict.entity = entity.left(entityNameShown).toString();
    return false;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    if (QTextCodec *marked = QTextCodec::codecForUtfText(bytes, nullptr)) {
        // Some of the system's decoders keep the mark: it is no character
        // of the document.
        QString text = marked->toUnicode(bytes);
        if (text.startsWith(QChar(0xfeff)))
            text.remove(0, 1);
        return text;
    }
    QTextCodec *codec = nullptr;
    // The declaration alone goes to a reader, which tells the encoding it
    // names.
    if (bytes.startsWith("<?xml")) {
        const int end = bytes.indexOf("?>");
        if (end > 0 && end < declarationBytes) {
            QXmlStreamReader declaration(bytes.left(end + 2));
            declaration.readNext();
            if (declaration.isStartDocument() && !declaration.documentEncoding().isEmpty())
                codec = QTextCodec::codecForName(declaration.documentEncoding().toLatin1());
        }
    }
    if (!codec)
        codec = QTextCodec::codecForMib(106); // UTF-8
    return codec->toUnicode(bytes);
}

Verdict check(const QString &text, int maxAttributes)
{
    Verdict verdict;
    const QChar *at = text.constData();
    const QChar *const end = at + text.size();
    while (at < end) {
        if (*at == QLatin1Char('&')) {
            if (!referenceIsRead(at, end, verdict))
                return verdict;
            ++at;
            continue;
        }
        if (*at != QLatin1Char('<')) {
            ++at;
            continue;
        }
        if (startsWith(at, end, QLatin1String("<!--"))) {
            at = past(at + 4, end, QLatin1String("-->"));
        } else if (startsWith(at, end, QLatin1String("<![CDATA["))) {
            at = past(at + 9, end, QLatin1String("]]>"));
        } else if (startsWith(at, end, QLatin1String("<?"))) {
            at = past(at + 2, end, QLatin1String("?>"));
        } else if (startsWith(at, end, QLatin1String("<!"))) {
            verdict.refusal = Refusal::Declaration;
            return verdict;
        } else {
            // A tag, up to the ">" that ends it: each attribute is a name,
            // "=" and a quoted value (which may hold ">" and references).
            int attributes = 0;
            for (++at; at < end && *at != QLatin1Char('>'); ++at) {
                if (*at == QLatin1Char('=') && ++attributes > maxAttributes) {
                    verdict.refusal = Refusal::TooManyAttributes;
                    return verdict;
                }
                if (*at != QLatin1Char('"') && *at != QLatin1Char('\''))
                    continue;
                const QChar quote = *at;
                for (++at; at < end && *at != quote; ++at) {
                    if (*at == QLatin1Char('&') && !referenceIsRead(at, end, verdict))
                        return verdict;
                }
                if (at == end)
                    break;
            }
            if (at < end)
                ++at;
        }
    }
    return verdict;
}

} // namespace OutsideXml
