// The check of XML from outside before QXmlStreamReader reads it.
#include "platform/OutsideXml.h"

#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace OutsideXml {

namespace {

// The longest XML declaration looked for an encoding.
constexpr int declarationBytes = 1024;
// How much of an entity's name a verdict keeps: characters, and the most
// UTF-8 bytes they take.
constexpr int entityNameShown = 40;
constexpr int entityNameBytes = 4 * entityNameShown;
constexpr int utf8Mib = 106;

// The markup is ASCII: a character of the text (UTF-16), or a byte of its
// UTF-8 form, in which no byte of a character beyond ASCII is one.
bool is(QChar c, char ascii)
{
    return c.unicode() == ushort(uchar(ascii));
}
bool is(char c, char ascii)
{
    return c == ascii;
}

template <typename Char>
bool startsWith(const Char *at, const Char *end, const char *text)
{
    const std::size_t size = std::strlen(text);
    return std::size_t(end - at) >= size && std::equal(text, text + size, at, [](char a, Char c) { return is(c, a); });
}

// Just past the first text at or after from, or end when there is none.
template <typename Char>
const Char *past(const Char *from, const Char *end, const char *text)
{
    const std::size_t size = std::strlen(text);
    const Char *found = std::search(from, end, text, text + size, [](Char c, char a) { return is(c, a); });
    return found == end ? end : found + size;
}

// What cannot be part of an entity's name: where a reference without its
// ";" ends.
template <typename Char>
bool endsName(Char c)
{
    for (const char stop : {';', ' ', '\t', '\r', '\n', '<', '>', '&', '"', '\'', '='}) {
        if (is(c, stop))
            return true;
    }
    return false;
}

QString nameOf(const QChar *name, const QChar *end)
{
    return QString(name, int(std::min<qsizetype>(end - name, entityNameShown)));
}
QString nameOf(const char *name, const char *end)
{
    return QString::fromUtf8(name, int(std::min<qsizetype>(end - name, entityNameBytes))).left(entityNameShown);
}

// The reference that begins at amp ("&"): true when it is a character
// reference or one of the five predefined entities, or no reference at all
// (the reader refuses a lone "&"); otherwise verdict names the entity.
template <typename Char>
bool referenceIsRead(const Char *amp, const Char *end, Verdict &verdict)
{
    const Char *name = amp + 1;
    if (name < end && is(*name, '#'))
        return true;
    const Char *nameEnd = name;
    while (nameEnd < end && !endsName(*nameEnd))
        ++nameEnd;
    if (nameEnd == name)
        return true;
    if (nameEnd < end && is(*nameEnd, ';')) {
        for (const char *predefined : {"amp;", "lt;", "gt;", "apos;", "quot;"}) {
            if (std::size_t(nameEnd + 1 - name) == std::strlen(predefined) && startsWith(name, end, predefined))
                return true;
        }
    }
    verdict.refusal = Refusal::Entity;
    verdict.entity = nameOf(name, nameEnd);
    return false;
}

template <typename Char>
Verdict checkText(const Char *at, const Char *const end, int maxAttributes)
{
    Verdict verdict;
    while (at < end) {
        if (is(*at, '&')) {
            if (!referenceIsRead(at, end, verdict))
                return verdict;
            ++at;
            continue;
        }
        if (!is(*at, '<')) {
            ++at;
            continue;
        }
        if (startsWith(at, end, "<!--")) {
            at = past(at + 4, end, "-->");
        } else if (startsWith(at, end, "<![CDATA[")) {
            at = past(at + 9, end, "]]>");
        } else if (startsWith(at, end, "<?")) {
            at = past(at + 2, end, "?>");
        } else if (startsWith(at, end, "<!")) {
            verdict.refusal = Refusal::Declaration;
            return verdict;
        } else {
            // A tag, up to the ">" that ends it: each attribute is a name,
            // "=" and a quoted value (which may hold ">" and references).
            int attributes = 0;
            for (++at; at < end && !is(*at, '>'); ++at) {
                if (is(*at, '=') && ++attributes > maxAttributes) {
                    verdict.refusal = Refusal::TooManyAttributes;
                    return verdict;
                }
                if (!is(*at, '"') && !is(*at, '\''))
                    continue;
                const Char quote = *at;
                for (++at; at < end && *at != quote; ++at) {
                    if (is(*at, '&') && !referenceIsRead(at, end, verdict))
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

// The encoding of the document: its byte-order mark's, else the one its
// declaration names when the system knows it, else UTF-8. The second is
// true when a mark was found.
QTextCodec *encodingOf(const QByteArray &bytes, bool &marked)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr);
    marked = codec != nullptr;
    // The declaration alone goes to a reader, which tells the encoding it
    // names.
    if (!codec && bytes.startsWith("<?xml")) {
        const int end = bytes.indexOf("?>");
        if (end > 0 && end < declarationBytes) {
            QXmlStreamReader declaration(bytes.left(end + 2));
            declaration.readNext();
            if (declaration.isStartDocument() && !declaration.documentEncoding().isEmpty())
                codec = QTextCodec::codecForName(declaration.documentEncoding().toLatin1());
        }
    }
    return codec ? codec : QTextCodec::codecForMib(utf8Mib);
}

} // namespace

QString decode(const QByteArray &bytes)
{
    bool marked = false;
    QString text = encodingOf(bytes, marked)->toUnicode(bytes);
    // Some of the system's decoders keep the mark: it is no character of
    // the document.
    if (marked && text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

QByteArray utf8(QByteArray bytes)
{
    bool marked = false;
    if (encodingOf(bytes, marked)->mibEnum() != utf8Mib)
        return decode(bytes).toUtf8();
    if (marked)
        bytes.remove(0, 3);
    return bytes;
}

Verdict check(const QString &text, int maxAttributes)
{
    return checkText(text.constData(), text.constData() + text.size(), maxAttributes);
}

Verdict check(const QByteArray &utf8, int maxAttributes)
{
    return checkText(utf8.constData(), utf8.constData() + utf8.size(), maxAttributes);
}

} // namespace OutsideXml
