// One pass over an XMP packet's bytes: its size, nesting, parts, widest
// element and namespaces.
#include "app/XmpShape.h"

#include "app/XmpUnits.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace {

bool isSpace(std::uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An open element: the attributes and fields it has so far, and those of
// the descriptions directly under it (merged by the library into one).
struct Frame
{
    std::int64_t width = 0;
    std::int64_t descriptionWidth = 0;
    bool description = false;
    // Where the namespace bindings the element declares begin.
    std::size_t bindingsFrom = 0;
};

// The namespace of RDF, whose li and Description alone are structure.
const char *const rdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

class Measure
{
public:
    Measure(const QByteArray &packet, const XmpShape &limits, XmpShape &shape)
        : u(packet), limits(limits), shape(shape)
    {
        frames.emplace_back(); // the document around the root element
    }

    XmpShape::Excess run()
    {
        std::int64_t i = 0;
        bool inTextRun = false;
        while (i < u.size() && excess == XmpShape::Excess::None) {
            const std::uint32_t c = u.at(i);
            if (c == '<') {
                inTextRun = false;
                i = markup(i);
                continue;
            }
            // Text outside the root element is never handed over.
            if (depth() == 0) {
                ++i;
                continue;
            }
            if (!inTextRun) {
                inTextRun = true;
                addParts(1);
            }
            i = textUnit(i);
        }
        return excess;
    }

private:
    std::int64_t depth() const { return std::int64_t(frames.size()) - 1; }

    void addParts(std::int64_t count)
    {
        shape.parts += count;
        if (shape.parts > limits.parts)
            excess = XmpShape::Excess::Parts;
    }

    // One unit of text (or a UTF-8 sequence): each place where the reader
    // splits the text makes two more pieces (the one it ends and the one
    // after it). A line break is one place, also when it is CR LF, which
    // the reader hands over as one LF. Where the next unit is.
    std::int64_t textUnit(std::int64_t i)
    {
        const std::uint32_t c = u.at(i);
        if (c == '\r' && i + 1 < u.size() && u.at(i + 1) == '\n') {
            addParts(2);
            return i + 2;
        }
        if (c == '\n' || c == '\r' || c == '&') {
            addParts(2);
            return i + 1;
        }
        if (!u.eightBit())
            return i + 1;
        if (c < 0x20 && c != '\t') {
            addParts(2);
            return i + 1;
        }
        if (c == 0x7F) {
            addParts(2);
            return i + 1;
        }
        if (c >= 0x80) {
            const int length = u.utf8Length(i);
            if (length == 0) {
                addParts(2);
                return i + 1;
            }
            return i + length;
        }
        return i + 1;
    }

    // Fields or attributes of the open element at index: to itself, or to
    // the descriptions under its parent when it is a description. The root
    // element is no field of the document around it.
    void addFields(std::size_t index, std::int64_t count)
    {
        if (index == 0 || count == 0)
            return;
        std::int64_t &width = frames[index].description ? frames[index - 1].descriptionWidth : frames[index].width;
        width += count;
        if (width > shape.width)
            shape.width = width;
        if (width > limits.width && excess == XmpShape::Excess::None)
            excess = XmpShape::Excess::Width;
        shape.fields += count;
        if (shape.fields > limits.fields && excess == XmpShape::Excess::None)
            excess = XmpShape::Excess::Fields;
    }

    // The first unit at or after i that is end's first, with all of end
    // there; or the end of the packet.
    std::int64_t find(std::int64_t i, const char *end) const
    {
        while (i < u.size() && !u.spells(i, end))
            ++i;
        return i;
    }

    // Markup starting at the '<' at i; where the next unit is.
    std::int64_t markup(std::int64_t i)
    {
        if (u.spells(i, "</")) {
            if (depth() > 0)
                popFrame();
            const std::int64_t end = find(i + 2, ">");
            return end + 1;
        }
        if (u.spells(i, "<?")) {
            addParts(1);
            return find(i + 2, "?>") + 2;
        }
        if (u.spells(i, "<!--"))
            return find(i + 4, "-->") + 3;
        if (u.spells(i, "<![CDATA[")) {
            addParts(1);
            std::int64_t k = i + 9;
            while (k < u.size() && !u.spells(k, "]]>") && excess == XmpShape::Excess::None)
                k = textUnit(k);
            return k + 3;
        }
        if (u.spells(i, "<!"))
            return u.pastDeclaration(i + 2);
        return startTag(i + 1);
    }

    // An element's or attribute's name in units [from, to): its prefix
    // (empty when it has none) and where its local part begins.
    std::int64_t localStart(std::int64_t from, std::int64_t to) const
    {
        for (std::int64_t k = from; k < to; ++k)
            if (u.at(k) == ':')
                return k + 1;
        return from;
    }

    // Whether units [from, to) spell text and nothing more.
    bool isText(std::int64_t from, std::int64_t to, const char *text) const
    {
        return to - from == std::int64_t(qstrlen(text)) && u.spells(from, text);
    }

    // Whether the prefix in units [from, to) (the default namespace when
    // empty) is bound to RDF's namespace where the parser stands. An
    // unbound prefix is none: the XML reader stops at it.
    bool boundToRdf(std::int64_t from, std::int64_t to) const
    {
        const auto found = bindings.constFind(u.bytes(from, to));
        return found != bindings.constEnd() && !found->empty() && found->back();
    }

    // Ends the element at the top: its namespace bindings go out of scope.
    void popFrame()
    {
        const std::size_t from = frames.back().bindingsFrom;
        while (declared.size() > from) {
            bindings[declared.back()].pop_back();
            declared.pop_back();
        }
        frames.pop_back();
    }

    // A start tag whose name begins at i; where the next unit is.
    std::int64_t startTag(std::int64_t i)
    {
        const std::int64_t nameStart = i;
        while (i < u.size() && !isSpace(u.at(i)) && u.at(i) != '>' && u.at(i) != '/')
            ++i;
        const std::int64_t nameEnd = i;
        Frame frame;
        frame.bindingsFrom = declared.size();
        addParts(1);
        frames.push_back(frame);
        if (depth() > shape.depth)
            shape.depth = depth();
        if (depth() > limits.depth) {
            excess = XmpShape::Excess::Depth;
            return i;
        }
        // The attributes, up to the tag's end. A value may hold '>' and '/'.
        // The element's own declarations bind its name, so what it is
        // follows from them.
        std::int64_t attributes = 0;
        std::uint32_t last = 0;
        std::int64_t wordStart = -1;
        std::int64_t nameFrom = -1;
        std::int64_t nameTo = -1;
        while (i < u.size() && excess == XmpShape::Excess::None) {
            const std::uint32_t c = u.at(i);
            if (c == '>') {
                element(nameStart, nameEnd, attributes);
                if (last == '/' && excess == XmpShape::Excess::None)
                    popFrame();
                return i + 1;
            }
            if (c == '"' || c == '\'') {
                if (wordStart >= 0) {
                    nameFrom = wordStart;
                    nameTo = i;
                    wordStart = -1;
                }
                const std::int64_t valueStart = i + 1;
                std::int64_t k = valueStart;
                while (k < u.size() && u.at(k) != c)
                    ++k;
                if (!attribute(nameFrom, nameTo, valueStart, k))
                    ++attributes;
                nameFrom = nameTo = -1;
                last = c;
                i = k + 1;
                continue;
            }
            if (isSpace(c) || c == '=') {
                if (wordStart >= 0) {
                    nameFrom = wordStart;
                    nameTo = i;
                    wordStart = -1;
                }
            } else if (wordStart < 0) {
                wordStart = i;
            }
            if (!isSpace(c))
                last = c;
            ++i;
        }
        if (excess == XmpShape::Excess::None)
            element(nameStart, nameEnd, attributes);
        return i;
    }

    // The element at the top, named by units [nameStart, nameEnd), with
    // that many attributes besides its declarations. Only RDF's li and
    // Description are structure: an element of any other namespace is a
    // property, which the library looks up among its parent's others,
    // whatever its local name.
    void element(std::int64_t nameStart, std::int64_t nameEnd, std::int64_t attributes)
    {
        const std::int64_t local = localStart(nameStart, nameEnd);
        const bool rdf = boundToRdf(nameStart, local > nameStart ? local - 1 : nameStart);
        const bool listItem = rdf && isText(local, nameEnd, "li");
        frames.back().description = rdf && isText(local, nameEnd, "Description");
        if (!listItem && !frames.back().description)
            addFields(frames.size() - 2, 1);
        addFields(frames.size() - 1, attributes);
    }

    // An attribute named by units [nameFrom, nameTo) (none when -1) whose
    // value is [valueFrom, valueTo); true when it declares a namespace.
    bool attribute(std::int64_t nameFrom, std::int64_t nameTo, std::int64_t valueFrom, std::int64_t valueTo)
    {
        addParts(1);
        const bool declaration =
            nameFrom >= 0 && u.spells(nameFrom, "xmlns") && (nameTo - nameFrom == 5 || u.at(nameFrom + 5) == ':');
        if (!declaration)
            return false;
        // A namespace's name is compared as it is spelled: one spelled with
        // a reference is taken for another, and what it names counted as
        // fields, as every element is whose namespace is not RDF's.
        const QByteArray prefix = nameTo - nameFrom == 5 ? QByteArray() : u.bytes(nameFrom + 6, nameTo);
        bindings[prefix].push_back(isText(valueFrom, valueTo, rdfNamespace));
        declared.push_back(prefix);
        namespaceNames.insert(u.bytes(valueFrom, valueTo));
        shape.namespaces = namespaceNames.size();
        if (shape.namespaces > limits.namespaces && excess == XmpShape::Excess::None)
            excess = XmpShape::Excess::Namespaces;
        return true;
    }

    const XmpUnits u;
    const XmpShape &limits;
    XmpShape &shape;
    std::vector<Frame> frames;
    QSet<QByteArray> namespaceNames;
    // For each prefix (empty for the default namespace), whether each of
    // its bindings in scope, innermost last, is RDF's namespace; and the
    // prefixes bound, in the order the open elements declared them.
    QHash<QByteArray, std::vector<bool>> bindings;
    std::vector<QByteArray> declared;
    XmpShape::Excess excess = XmpShape::Excess::None;
};

} // namespace

bool XmpShape::readAsEightBit(const QByteArray &packet)
{
    const auto *b = reinterpret_cast<const unsigned char *>(packet.constData());
    return packet.size() < 2 || (b[0] != 0 && (b[0] < 0x80 ? b[1] != 0 : b[0] == 0xEF));
}

XmpShape::Excess XmpShape::measure(const QByteArray &packet, const XmpShape &limits, XmpShape &shape)
{
    shape = XmpShape();
    shape.bytes = packet.size();
    if (shape.bytes > limits.bytes)
        return Excess::Bytes;
    return Measure(packet, limits, shape).run();
}
