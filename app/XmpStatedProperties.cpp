// One pass over an XMP packet's bytes for the properties it states.
#include "app/XmpStatedProperties.h"

#include "app/XmpUnits.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace {

using Name = XmpStatedProperties::Name;
using Place = XmpStatedProperties::Place;

const char *const rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char *const xmlNamespace = "http://www.w3.org/XML/1998/namespace";
const char *const metaNamespace = "adobe:ns:meta/";

// The usual prefixes of the namespaces of what a save states, and RDF's.
const struct {
    const char *prefix;
    const char *uri;
} usualPrefixes[] = {
    {"rdf", rdfNamespace},
    {"x", metaNamespace},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xap", "http://ns.adobe.com/xap/1.0/"},
    {"xmpNote", "http://ns.adobe.com/xmp/note/"},
};

struct Open
{
    // The '<' of its start tag, and its name.
    std::int64_t start;
    std::int64_t nameFrom;
    std::int64_t nameTo;
    // Where the namespace bindings it declares begin.
    std::size_t bindingsFrom;
    // An rdf:RDF that no other holds: the XMP library reads the
    // descriptions directly under it, wherever it is.
    bool rdf = false;
    // It and every element around it are RDF's or the packet wrapper's,
    // which exiftool passes over when it names a property.
    bool passedOver = false;
    // Its attributes and child elements are properties of the packet's
    // own: a description directly under such an rdf:RDF, or an element
    // passed over.
    bool holds = false;
    // An element of the packet's own, and which of the names scanned for it
    // has (else -1).
    bool property = false;
    int name = -1;
    // Where its content begins (past its start tag), and whether it holds
    // no element, only text.
    std::int64_t contentFrom = -1;
    bool textOnly = true;
};

struct Attribute
{
    std::int64_t nameFrom;
    std::int64_t nameTo;
    std::int64_t valueFrom;
    std::int64_t valueTo;
    // From the end of what comes before it (the tag's name or the attribute
    // before) to past its closing quote; and after the tag's name, the
    // units of the blank there (or '/'), which stay unless what follows
    // ends the name as well.
    std::int64_t cutFrom;
    std::int64_t cutTo;
    std::int64_t separator;
};

bool isHexDigit(std::uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::uint32_t hexValue(std::uint32_t c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// How many units at i make a blank inside a tag: a space, tab or line
// break; in 8-bit text also what the XMP library reads as a space
// there. 0 when there is none.
int blankAt(const XmpUnits &u, std::int64_t i)
{
    const std::uint32_t c = u.at(i);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        return 1;
    if (!u.eightBit())
        return 0;
    if (c < 0x20 || c == 0x7F)
        return 1;
    // The bytes of code page 1252 that name no character: a space.
    if ((c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) && u.utf8Length(i) == 0)
        return 1;
    if (c != '&' || !u.spells(i, "&#x"))
        return 0;
    std::int64_t k = i + 3;
    std::uint32_t value = 0;
    while (k < u.size() && k < i + 5 && isHexDigit(u.at(k)))
        value = value * 16 + hexValue(u.at(k++));
    if (k == i + 3 || k >= u.size() || u.at(k) != ';' || value == '\t' || value == '\n' || value == '\r')
        return 0;
    return int(k + 1 - i);
}

class Scan
{
public:
    Scan(const XmpUnits &units, const std::vector<Name> &names, std::vector<Place> &places)
        : u(units), names(names), places(places)
    {
    }

    // Markup cut off at the packet's end, or an element left open there,
    // holds nothing that ends, and so states nothing.
    void run()
    {
        std::int64_t i = 0;
        while (i < u.size())
            i = u.at(i) == '<' ? markup(i) : i + 1;
    }

private:
    std::int64_t skipBlanks(std::int64_t i) const
    {
        for (int n; i < u.size() && (n = blankAt(u, i)) > 0;)
            i += n;
        return i;
    }

    // Past the first end at or after i; the packet's end when there is
    // none.
    std::int64_t past(std::int64_t i, const char *end) const
    {
        for (; i < u.size(); ++i)
            if (u.spells(i, end))
                return i + std::int64_t(std::strlen(end));
        return u.size();
    }

    std::int64_t markup(std::int64_t i)
    {
        if (u.spells(i, "</"))
            return endTag(i);
        if (u.spells(i, "<?"))
            return past(i + 2, "?>");
        if (u.spells(i, "<!--"))
            return past(i + 4, "-->");
        if (u.spells(i, "<![CDATA["))
            return past(i + 9, "]]>");
        if (u.spells(i, "<!"))
            return u.pastDeclaration(i + 2);
        return startTag(i);
    }

    // The end of a name starting at i: a blank, '>' or '/', or also '='.
    std::int64_t nameEnd(std::int64_t i, bool attribute) const
    {
        while (i < u.size()) {
            const std::uint32_t c = u.at(i);
            if (c == '>' || c == '/' || (attribute && c == '=') || blankAt(u, i) > 0)
                break;
            ++i;
        }
        return i;
    }

    std::int64_t startTag(std::int64_t lt)
    {
        const std::int64_t nameFrom = lt + 1;
        const std::int64_t nameTo = nameEnd(nameFrom, false);
        attributes.clear();
        std::int64_t before = nameTo;
        std::int64_t i = nameTo;
        bool empty = false;
        for (;;) {
            i = skipBlanks(i);
            if (i >= u.size())
                return u.size();
            const std::uint32_t c = u.at(i);
            if (c == '>') {
                ++i;
                break;
            }
            if (c == '/') {
                if (i + 1 < u.size() && u.at(i + 1) == '>') {
                    empty = true;
                    i += 2;
                    break;
                }
                ++i;
                continue;
            }
            Attribute a;
            a.nameFrom = i;
            a.nameTo = i = nameEnd(i, true);
            i = skipBlanks(i);
            // Without '=' or a quoted value there is no attribute: what
            // follows is taken for the next.
            if (a.nameTo == a.nameFrom || i >= u.size() || u.at(i) != '=') {
                if (a.nameTo == a.nameFrom && i < u.size() && u.at(i) == '=')
                    ++i;
                continue;
            }
            i = skipBlanks(i + 1);
            if (i >= u.size() || (u.at(i) != '"' && u.at(i) != '\''))
                continue;
            const std::uint32_t quote = u.at(i);
            a.valueFrom = ++i;
            while (i < u.size() && u.at(i) != quote)
                ++i;
            if (i >= u.size())
                return u.size();
            a.valueTo = i++;
            // It goes with what comes between it and the attribute before:
            // blanks, and what no reader takes for an attribute (a name
            // without a value, whose reading depends on what follows it).
            a.cutFrom = before;
            a.separator = before == nameTo ? std::max(1, blankAt(u, before)) : 0;
            a.cutTo = before = i;
            attributes.push_back(a);
        }
        element(lt, nameFrom, nameTo);
        if (empty)
            close(i, true, -1);
        else
            open.back().contentFrom = i;
        return i;
    }

    std::int64_t endTag(std::int64_t lt)
    {
        const std::int64_t nameFrom = lt + 2;
        const std::int64_t nameTo = nameEnd(nameFrom, false);
        std::int64_t i = skipBlanks(nameTo);
        if (i >= u.size() || u.at(i) != '>')
            return u.size();
        ++i;
        // An end tag of another name ends the element open (so that the
        // scan goes on), but not as the element's own end: readers take
        // no value from it (exiftool calls it a format error).
        if (!open.empty())
            close(i, sameName(open.back(), nameFrom, nameTo), lt);
        return i;
    }

    bool sameName(const Open &element, std::int64_t from, std::int64_t to) const
    {
        if (element.nameTo - element.nameFrom != to - from)
            return false;
        for (std::int64_t k = 0; k < to - from; ++k)
            if (u.at(element.nameFrom + k) != u.at(from + k))
                return false;
        return true;
    }

    static bool isDeclaration(const XmpUnits &u, const Attribute &a)
    {
        return u.spells(a.nameFrom, "xmlns") && (a.nameTo - a.nameFrom == 5 || u.at(a.nameFrom + 5) == ':');
    }

    // A value as XML reads it: references replaced, each character that is
    // not ASCII as one byte that no ASCII name holds.
    QByteArray valueOf(std::int64_t from, std::int64_t to) const
    {
        static const struct {
            const char *reference;
            char character;
        } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
        QByteArray value;
        for (std::int64_t i = from; i < to;) {
            std::uint32_t c = u.at(i);
            std::int64_t next = i + 1;
            if (c == '&') {
                for (const auto &n : named)
                    if (u.spells(i, n.reference)) {
                        c = std::uint32_t(n.character);
                        next = i + std::int64_t(std::strlen(n.reference));
                    }
                if (u.spells(i, "&#")) {
                    const bool hex = u.spells(i, "&#x");
                    std::int64_t k = i + (hex ? 3 : 2);
                    std::uint32_t code = 0;
                    const std::int64_t digits = k;
                    for (; k < to && (hex ? isHexDigit(u.at(k)) : (u.at(k) >= '0' && u.at(k) <= '9')); ++k)
                        code = std::min<std::uint32_t>(0x110000, code * (hex ? 16 : 10) +
                                                                    (hex ? hexValue(u.at(k)) : u.at(k) - '0'));
                    if (k > digits && k < to && u.at(k) == ';') {
                        c = code;
                        next = k + 1;
                    }
                }
            } else if (c == '\t' || c == '\n' || c == '\r') {
                c = ' ';
            }
            value += c < 0x80 ? char(c) : '\x80';
            i = next;
        }
        return value;
    }

    // The namespace of the name in units [from, to) and where its local part
    // begins; false when its prefix is bound to nothing. A name without a
    // prefix is in the default namespace when it names an element, in none
    // when it names an attribute.
    bool resolve(std::int64_t from, std::int64_t to, bool attribute, QByteArray &uri, std::int64_t &local) const
    {
        std::int64_t colon = from;
        while (colon < to && u.at(colon) != ':')
            ++colon;
        QByteArray prefix;
        if (colon == to) {
            local = from;
            if (attribute) {
                uri.clear();
                return true;
            }
        } else {
            local = colon + 1;
            if (colon - from == 3 && u.spells(from, "xml")) {
                uri = xmlNamespace;
                return true;
            }
            prefix = u.bytes(from, colon);
        }
        const auto found = bindings.constFind(prefix);
        if (found != bindings.constEnd() && !found->empty()) {
            uri = found->back();
            return true;
        }
        uri.clear();
        if (colon == to)
            return true;
        // A prefix bound to nothing makes no XML, but exiftool takes the
        // usual prefixes for their namespaces all the same.
        for (const auto &usual : usualPrefixes)
            if (isText(from, colon, usual.prefix)) {
                uri = usual.uri;
                return true;
            }
        return false;
    }

    bool isText(std::int64_t from, std::int64_t to, const char *text) const
    {
        return to - from == std::int64_t(std::strlen(text)) && u.spells(from, text);
    }

    // Which of the names scanned for the name in units [from, to) has in
    // its namespace, else -1.
    int nameOf(std::int64_t from, std::int64_t to, bool attribute) const
    {
        QByteArray uri;
        std::int64_t local = from;
        if (!resolve(from, to, attribute, uri, local))
            return -1;
        for (std::size_t n = 0; n < names.size(); ++n)
            if (uri == names[n].first && isText(local, to, names[n].second))
                return int(n);
        return -1;
    }

    void element(std::int64_t lt, std::int64_t nameFrom, std::int64_t nameTo)
    {
        Open element{lt, nameFrom, nameTo, declared.size()};
        const Open *parent = open.empty() ? nullptr : &open.back();
        if (!open.empty())
            open.back().textOnly = false;
        // The element's own declarations bind its name and its attributes'.
        for (const Attribute &a : attributes) {
            if (!isDeclaration(u, a))
                continue;
            const QByteArray prefix = a.nameTo - a.nameFrom == 5 ? QByteArray() : u.bytes(a.nameFrom + 6, a.nameTo);
            bindings[prefix].push_back(valueOf(a.valueFrom, a.valueTo));
            declared.push_back(prefix);
        }
        QByteArray uri;
        std::int64_t local = nameFrom;
        const bool named = resolve(nameFrom, nameTo, false, uri, local);
        const bool rdfName = named && uri == rdfNamespace;
        element.passedOver = named && (rdfName || uri == metaNamespace) && (!parent || parent->passedOver);
        element.rdf = rdfName && openRdf == 0 && isText(local, nameTo, "RDF");
        const bool description = rdfName && parent && parent->rdf && isText(local, nameTo, "Description");
        element.holds = element.passedOver || description;
        if (parent && parent->holds && !element.passedOver) {
            element.property = true;
            element.name = nameOf(nameFrom, nameTo, false);
        }
        if (element.holds) {
            for (const Attribute &a : attributes) {
                const int name = isDeclaration(u, a) ? -1 : nameOf(a.nameFrom, a.nameTo, true);
                if (name >= 0)
                    places.push_back(Place{std::size_t(name), a.cutFrom, a.cutTo, a.valueFrom, a.valueTo, a.separator});
            }
        }
        if (element.rdf)
            ++openRdf;
        open.push_back(element);
    }

    // Ends the element at the top, at an end tag (its own where ownEnd)
    // that begins at endTag (-1 for an empty element) and ends before end.
    void close(std::int64_t end, bool ownEnd, std::int64_t endTag)
    {
        const Open &element = open.back();
        if (element.property && element.name >= 0 && ownEnd) {
            const bool text = endTag >= 0 && element.textOnly;
            places.push_back(Place{std::size_t(element.name), element.start, end, text ? element.contentFrom : -1,
                                   text ? endTag : -1, 0});
        }
        if (element.rdf)
            --openRdf;
        while (declared.size() > element.bindingsFrom) {
            bindings[declared.back()].pop_back();
            declared.pop_back();
        }
        open.pop_back();
    }

    const XmpUnits &u;
    const std::vector<Name> &names;
    std::vector<Place> &places;
    std::vector<Open> open;
    // How many open elements are an rdf:RDF the library reads.
    int openRdf = 0;
    std::vector<Attribute> attributes;
    // For each prefix (empty for the default namespace), the namespaces it
    // is bound to in scope, innermost last; and the prefixes bound, in the
    // order the open elements declared them.
    QHash<QByteArray, std::vector<QByteArray>> bindings;
    std::vector<QByteArray> declared;
};

bool sameName(const Name &a, const Name &b)
{
    return std::strcmp(a.first, b.first) == 0 && std::strcmp(a.second, b.second) == 0;
}

} // namespace

XmpStatedProperties::XmpStatedProperties(const QByteArray &packet, const std::vector<Name> &names) : m_names(names)
{
    const XmpUnits units(packet);
    m_unitWidth = units.width();
    m_bigEndian = units.bigEndian();
    Scan(units, m_names, m_places).run();
}

std::vector<XmpStatedProperties::Name> XmpStatedProperties::stated() const
{
    std::vector<bool> found(m_names.size(), false);
    for (const Place &place : m_places)
        found[place.name] = true;
    std::vector<Name> stated;
    for (std::size_t n = 0; n < m_names.size(); ++n)
        if (found[n])
            stated.push_back(m_names[n]);
    return stated;
}

QByteArray XmpStatedProperties::without(const QByteArray &packet, const std::vector<Name> &names) const
{
    std::vector<Place> cut;
    for (const Place &place : m_places)
        for (const Name &name : names)
            if (sameName(m_names[place.name], name))
                cut.push_back(place);
    // A property can hold another where the packet nests an rdf:RDF in
    // one: the one that holds the others goes whole, and each byte is
    // kept once or not at all. Places that meet go as one, so that what
    // follows the last is what decides whether the first's separator stays.
    std::sort(cut.begin(), cut.end(),
              [](const Place &a, const Place &b) { return a.from < b.from || (a.from == b.from && a.to > b.to); });
    const XmpUnits units(packet);
    QByteArray out;
    out.reserve(packet.size());
    std::int64_t kept = 0;
    for (std::size_t k = 0; k < cut.size();) {
        const Place &first = cut[k];
        std::int64_t to = first.to;
        for (++k; k < cut.size() && cut[k].from <= to; ++k)
            to = std::max(to, cut[k].to);
        const bool endsName =
            to >= units.size() || units.at(to) == '>' || units.at(to) == '/' || blankAt(units, to) > 0;
        const std::int64_t from = first.from + (endsName ? 0 : first.separator);
        out.append(packet.constData() + kept * m_unitWidth, int((from - kept) * m_unitWidth));
        kept = to;
    }
    out.append(packet.constData() + kept * m_unitWidth, int(packet.size() - kept * m_unitWidth));
    return out;
}

std::vector<XmpStatedProperties::Place> XmpStatedProperties::placesOf(const Name &name) const
{
    std::vector<Place> places;
    for (const Place &place : m_places)
        if (sameName(m_names[place.name], name))
            places.push_back(place);
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) { return a.from < b.from; });
    return places;
}

std::vector<QByteArray> XmpStatedProperties::valuesOf(const QByteArray &packet, const Name &name) const
{
    const XmpUnits units(packet);
    std::vector<QByteArray> values;
    for (const Place &place : placesOf(name)) {
        if (place.valueFrom < 0) {
            values.emplace_back();
            continue;
        }
        QByteArray value(int(place.valueTo - place.valueFrom), '?');
        for (std::int64_t i = place.valueFrom; i < place.valueTo; ++i)
            if (units.at(i) < 0x80)
                value[int(i - place.valueFrom)] = char(units.at(i));
        values.push_back(value);
    }
    return values;
}

QByteArray XmpStatedProperties::withValue(const QByteArray &packet, const Name &name, const QByteArray &text) const
{
    QByteArray spelt;
    for (const char c : text) {
        QByteArray unit(m_unitWidth, '\0');
        unit[m_bigEndian ? m_unitWidth - 1 : 0] = c;
        spelt += unit;
    }
    QByteArray out;
    std::int64_t kept = 0;
    for (const Place &place : placesOf(name)) {
        if (place.valueFrom < kept)
            continue;
        out.append(packet.constData() + kept * m_unitWidth, int((place.valueFrom - kept) * m_unitWidth));
        out.append(spelt);
        kept = place.valueTo;
    }
    out.append(packet.constData() + kept * m_unitWidth, int(packet.size() - kept * m_unitWidth));
    return out;
}
