// XMP packets through exempi.
#include "app/XmpPacket.h"

#include "app/XmpShape.h"

#include <QFile>

#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

namespace {

// exempi's parts are set up once for the process and never torn down: its
// handlers are shared by every packet and file handle.
bool ensureInitialised()
{
    static const bool initialised = xmp_init();
    return initialised;
}

XmpFilePtr openFile(const QByteArray &path, XmpOpenFileOptions first, XmpOpenFileOptions second)
{
    XmpFilePtr f = xmp_files_open_new(path.constData(), first);
    if (!f)
        f = xmp_files_open_new(path.constData(), second);
    return f;
}

class XmpString
{
public:
    XmpString() : m_s(xmp_string_new()) {}
    ~XmpString() { xmp_string_free(m_s); }
    XmpString(const XmpString &) = delete;
    XmpString &operator=(const XmpString &) = delete;
    XmpStringPtr get() const { return m_s; }
    QByteArray bytes() const { return QByteArray(xmp_string_cstr(m_s)); }

private:
    XmpStringPtr m_s;
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Whether text holds opening at i.
bool opensAt(const QByteArray &text, int i, const char *opening)
{
    const int length = int(qstrlen(opening));
    return i + length <= text.size() && std::memcmp(text.constData() + i, opening, std::size_t(length)) == 0;
}

// Text or an attribute's value from i on: a character the library would
// read as a space is written so that it reads it as itself. The library
// takes every reference of one or two hexadecimal digits ("&#x7F;",
// "&#xE9;", "&#x41;") for a control character and reads a space, and so
// it does with a raw DEL; the same character given by a decimal reference
// passes. C0 controls but tab, line feed and carriage return stay as they
// are: XML cannot hold them, and the space keeps the packet readable.
// Where the next byte is.
int keepCharacter(const QByteArray &text, int i, QByteArray &out)
{
    const char c = text.at(i);
    if (c == '\x7F') {
        out += "&#127;";
        return i + 1;
    }
    if (c == '&' && opensAt(text, i, "&#x")) {
        int end = i + 3;
        while (end < text.size() && end < i + 5 && isHexDigit(text.at(end)))
            ++end;
        if (end > i + 3 && end < text.size() && text.at(end) == ';') {
            int value = 0;
            for (int k = i + 3; k < end; ++k)
                value = value * 16 + hexValue(text.at(k));
            if (value >= 0x20) {
                out += "&#" + QByteArray::number(value) + ';';
                return end + 1;
            }
        }
    }
    out += c;
    return i + 1;
}

// Where the markup that opens at i (after its first bytes) ends, past
// closing.
int pastClosing(const QByteArray &text, int from, const char *closing)
{
    const int at = text.indexOf(closing, from);
    return at < 0 ? text.size() : at + int(qstrlen(closing));
}

// The packet as the library is to read it: every character of its text and
// of its attributes' values (not of comments, processing instructions,
// declarations and CDATA sections, which it leaves as they are) read as
// itself. A packet the library reads as UTF-16 is read as it is.
QByteArray keepingCharacters(const QByteArray &text)
{
    if (!XmpShape::readAsEightBit(text) || (text.indexOf("&#x") < 0 && text.indexOf('\x7F') < 0))
        return text;
    QByteArray out;
    out.reserve(text.size() + 16);
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) != '<') {
            i = keepCharacter(text, i, out);
            continue;
        }
        int end = -1;
        if (opensAt(text, i, "<!--"))
            end = pastClosing(text, i + 4, "-->");
        else if (opensAt(text, i, "<?"))
            end = pastClosing(text, i + 2, "?>");
        else if (opensAt(text, i, "<![CDATA["))
            end = pastClosing(text, i + 9, "]]>");
        else if (opensAt(text, i, "<!"))
            end = pastClosing(text, i + 2, ">");
        if (end >= 0) {
            out += text.mid(i, end - i);
            i = end;
            continue;
        }
        // A tag: its attributes' values are text.
        char quote = 0;
        out += '<';
        for (++i; i < text.size();) {
            const char c = text.at(i);
            if (quote != 0 && c != quote) {
                i = keepCharacter(text, i, out);
                continue;
            }
            if (c == quote)
                quote = 0;
            else if (c == '"' || c == '\'')
                quote = c;
            out += c;
            ++i;
            if (quote == 0 && c == '>')
                break;
        }
    }
    return out;
}

bool parseText(XmpPtr xmp, const QByteArray &text)
{
    const QByteArray kept = keepingCharacters(text);
    // The library also prints why it cannot read a packet on std::cerr
    // ("XML parsing failure"): a line of its own in the middle of the
    // program's report. Its callers say what failed, in their words. The
    // program writes nothing else on std::cerr, and the library takes one
    // lock for all its calls.
    static std::mutex quiet;
    const std::lock_guard<std::mutex> lock(quiet);
    std::streambuf *const err = std::cerr.rdbuf(nullptr);
    const bool parsed = xmp_parse(xmp, kept.constData(), std::size_t(kept.size()));
    std::cerr.rdbuf(err);
    return parsed;
}

// The library writes DEL and C1 controls raw; it would read a raw DEL
// again as a space, and XML 1.1 takes a raw next line (U+0085) for a line
// break. Each is written as a reference, as the packet may well have
// given it.
QByteArray referringToControls(QByteArray text)
{
    bool any = false;
    for (int i = 0; i < text.size() && !any; ++i)
        any = text.at(i) == '\x7F' || (text.at(i) == '\xC2' && i + 1 < text.size() &&
                                        (quint8(text.at(i + 1)) & 0xE0) == 0x80);
    if (!any)
        return text;
    QByteArray out;
    out.reserve(text.size() + 64);
    for (int i = 0; i < text.size(); ++i) {
        const quint8 c = quint8(text.at(i));
        if (c == 0x7F) {
            out += "&#x7F;";
        } else if (c == 0xC2 && i + 1 < text.size() && (quint8(text.at(i + 1)) & 0xE0) == 0x80) {
            out += "&#x" + QByteArray::number(quint8(text.at(i + 1)), 16).toUpper() + ';';
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The packet serialised with the options; empty when the library fails.
QByteArray serialized(XmpPtr xmp, uint32_t options, uint32_t padding)
{
    XmpString text;
    if (!xmp || !xmp_serialize(xmp, text.get(), options, padding))
        return QByteArray();
    return referringToControls(text.bytes());
}

// The packet as RDF/XML for a copy, without the whitespace that indents it
// (which grows with the nesting, and would come back as a piece of text for
// every line); empty when the library fails. exempi's own copy shares the
// packet with the original (and putting a packet into a file edits it).
QByteArray copyText(XmpPtr source)
{
    return serialized(source, XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0);
}

} // namespace

XmpPacket::XmpPacket()
{
    ensureInitialised();
    m_xmp = xmp_new_empty();
}

XmpPacket::XmpPacket(const XmpPacket &other)
{
    ensureInitialised();
    copyFrom(other);
}

XmpPacket &XmpPacket::operator=(const XmpPacket &other)
{
    if (this != &other) {
        if (m_xmp)
            xmp_free(m_xmp);
        m_xmp = nullptr;
        copyFrom(other);
    }
    return *this;
}

XmpPacket::~XmpPacket()
{
    if (m_xmp)
        xmp_free(m_xmp);
}

void XmpPacket::copyFrom(const XmpPacket &other)
{
    if (!other.m_xmp) {
        m_text = other.m_text;
        return;
    }
    const QByteArray text = other.m_text.isEmpty() ? copyText(other.m_xmp) : other.m_text;
    if (text.isEmpty()) {
        // What cannot be written out cannot be copied: the copy is empty,
        // the original stays as it is.
        m_xmp = xmp_new_empty();
        m_text.clear();
        return;
    }
    m_xmp = other.m_xmp;
    m_text = text;
    other.m_xmp = nullptr;
    other.m_text = text;
}

_Xmp *XmpPacket::tree() const
{
    if (!m_xmp) {
        m_xmp = xmp_new_empty();
        if (m_xmp && !m_text.isEmpty() && !parseText(m_xmp, m_text))
            m_text.clear();
    }
    return m_xmp;
}

_Xmp *XmpPacket::treeToChange()
{
    _Xmp *const xmp = tree();
    m_text.clear();
    return xmp;
}

void XmpPacket::clear()
{
    XmpPtr fresh = xmp_new_empty();
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
    m_text.clear();
}

bool XmpPacket::readFromFile(const QString &path)
{
    XmpPtr xmp = ensureInitialised() ? treeToChange() : nullptr;
    if (!xmp)
        return false;
    XmpFilePtr f = openFile(QFile::encodeName(path), XMP_OPEN_READ,
                            XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING));
    if (!f)
        return false;
    xmp_files_get_xmp(f, xmp);
    xmp_files_close(f, XMP_CLOSE_NOOPTION);
    xmp_files_free(f);
    return true;
}

bool XmpPacket::hasProperty(const char *schema, const char *name) const
{
    const XmpPtr xmp = tree();
    return xmp && xmp_has_property(xmp, schema, name);
}

bool XmpPacket::intProperty(const char *schema, const char *name, int *value) const
{
    const XmpPtr xmp = tree();
    int32_t v = 0;
    if (!xmp || !xmp_get_property_int32(xmp, schema, name, &v, nullptr))
        return false;
    *value = v;
    return true;
}

QString XmpPacket::property(const char *schema, const char *name) const
{
    const XmpPtr xmp = tree();
    XmpString s;
    if (!xmp || !xmp_get_property(xmp, schema, name, s.get(), nullptr))
        return QString();
    return QString::fromUtf8(s.bytes());
}

bool XmpPacket::setProperty(const char *schema, const char *name, const QString &value)
{
    const XmpPtr xmp = treeToChange();
    return xmp && xmp_set_property(xmp, schema, name, value.toUtf8().constData(), 0);
}

bool XmpPacket::setIntProperty(const char *schema, const char *name, int value)
{
    const XmpPtr xmp = treeToChange();
    return xmp && xmp_set_property_int32(xmp, schema, name, value, 0);
}

bool XmpPacket::deleteProperty(const char *schema, const char *name)
{
    const XmpPtr xmp = tree();
    if (!xmp || !xmp_has_property(xmp, schema, name))
        return false;
    m_text.clear();
    return xmp_delete_property(xmp, schema, name);
}

QByteArray XmpPacket::serializePacket(int padding, bool compact, bool formatted) const
{
    const uint32_t options = (compact ? uint32_t(XMP_SERIAL_USECOMPACTFORMAT) : 0u) |
                             (formatted ? 0u : uint32_t(XMP_SERIAL_OMITALLFORMATTING));
    return serialized(tree(), options, uint32_t(padding));
}

QByteArray XmpPacket::serialize() const
{
    return serialized(tree(), XMP_SERIAL_OMITPACKETWRAPPER, 0);
}

std::vector<std::pair<QByteArray, QByteArray>> XmpPacket::topLevelProperties() const
{
    std::vector<std::pair<QByteArray, QByteArray>> properties;
    const XmpPtr xmp = tree();
    if (!xmp)
        return properties;
    std::vector<QByteArray> schemas;
    XmpString schema, name, value;
    uint32_t options = 0;
    if (XmpIteratorPtr it = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_JUSTCHILDREN)) {
        while (xmp_iterator_next(it, schema.get(), name.get(), value.get(), &options))
            schemas.push_back(schema.bytes());
        xmp_iterator_free(it);
    }
    for (const QByteArray &uri : schemas) {
        XmpIteratorPtr it = xmp_iterator_new(xmp, uri.constData(), nullptr, XMP_ITER_JUSTCHILDREN);
        if (!it)
            continue;
        while (xmp_iterator_next(it, schema.get(), name.get(), value.get(), &options))
            properties.emplace_back(uri, name.bytes());
        xmp_iterator_free(it);
    }
    return properties;
}

QByteArray XmpPacket::mergedWith(const XmpPacket &other) const
{
    XmpPacket base(*this);
    for (const auto &property : other.topLevelProperties())
        base.deleteProperty(property.first.constData(), property.second.constData());
    // Both as the library writes them: one description of all their
    // properties each, in the same RDF element and under the same subject.
    const uint32_t options = XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING;
    const QByteArray into = serialized(base.tree(), options, 0);
    const QByteArray from = serialized(other.tree(), options, 0);
    const int intoEnd = into.lastIndexOf("</rdf:RDF>");
    const int fromRdf = from.indexOf("<rdf:RDF");
    const int fromStart = fromRdf < 0 ? -1 : from.indexOf('>', fromRdf);
    const int fromEnd = from.lastIndexOf("</rdf:RDF>");
    if (intoEnd < 0 || fromStart < 0 || fromEnd < fromStart)
        return QByteArray();
    return into.left(intoEnd) + from.mid(fromStart + 1, fromEnd - fromStart - 1) + into.mid(intoEnd);
}

bool XmpPacket::parse(const QByteArray &rdf)
{
    XmpPtr fresh = xmp_new_empty();
    if (!fresh || !parseText(fresh, rdf)) {
        if (fresh)
            xmp_free(fresh);
        return false;
    }
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
    m_text = rdf;
    return true;
}

const char *XmpPacket::xmpSchema()
{
    return NS_XAP;
}

const char *XmpPacket::tiffSchema()
{
    return NS_TIFF;
}

const char *XmpPacket::exifSchema()
{
    return NS_EXIF;
}

const char *XmpPacket::noteSchema()
{
    return "http://ns.adobe.com/xmp/note/";
}
