// Which of some properties an XMP packet states, found in its bytes
// without the XMP library, and the packet without them.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

// A packet the XMP library does not read (a JPEG's extended part past a
// limit of XmpShape, one not what its name says, or a packet the library
// cannot parse) is carried into a saved photo unread, but other readers
// read it, and take what it states in place of what the rest of the
// photo states. What it states is found here in one pass over its bytes,
// as XmpShape measures them: without recursion (a packet nested a million
// levels deep costs no stack) and at a cost that follows its size.
//
// A property counts as stated where it is one of the packet's own, as
// readers take it: an element directly under an rdf:Description that is
// directly under the outermost rdf:RDF (wherever it is: the XMP toolkit,
// where not asked to look for it in the wrapper only, finds it in another
// element too), or directly under elements that are all RDF's or the packet
// wrapper's, which exiftool passes over when it names a property (an
// rdf:Description or a list directly in a description, a description without
// rdf:RDF); ended by its own end tag; or an attribute of such a description
// or element. Named in its namespace, by whatever prefix (the namespace's
// name read with its references; a usual prefix such as tiff bound to
// nothing counts as bound to its usual namespace, as exiftool takes it), in
// any form readers read: 8-bit, UTF-16 or UTF-32 (see XmpUnits). A word in a
// text or in a value is none, nor is anything in a comment, nor a field of a
// structure that has the name (readers name it after its structure: an item
// of an editor's pantry, an rdf:RDF in a property of the outermost one), nor
// an element whose own end tag is missing or misspelt, from which readers
// take no value (the XMP library refuses the packet, exiftool calls it a
// format error). In 8-bit text a tag's blanks are also what the XMP library
// reads as a space there: controls, DEL, the bytes that are no UTF-8 and
// stand for no character, and a reference of one or two hexadecimal digits.
class XmpStatedProperties
{
public:
    // A namespace and a local name.
    using Name = std::pair<const char *, const char *>;

    XmpStatedProperties(const QByteArray &packet, const std::vector<Name> &names);

    // Of the names scanned for, those the packet states, in their order.
    std::vector<Name> stated() const;

    // The packet scanned without the properties of names (of those scanned
    // for): each one's element, or its attribute with the blanks before
    // it, taken out; every other byte as it was, once. A property that
    // holds others (one of the wrapper's holding the outermost rdf:RDF)
    // is taken out whole, with them.
    QByteArray without(const QByteArray &packet, const std::vector<Name> &names) const;

    // For each property of name (of those scanned for), in the packet's
    // order, its text: an attribute's value or the text of an element that
    // holds no element, as its units spell it (ASCII as it stands, a
    // reference too, any other unit as '?'); null for one that has none.
    std::vector<QByteArray> valuesOf(const QByteArray &packet, const Name &name) const;
    // The packet scanned with text (ASCII) in place of that text of every
    // property of name that has one, spelt in the packet's units; every
    // other byte as it was.
    QByteArray withValue(const QByteArray &packet, const Name &name, const QByteArray &text) const;

    // Where a property is, in units of the packet (see XmpUnits), and its
    // text (valueFrom -1 where it has none); for an attribute right after
    // its tag's name, the units at from that stay where what follows it
    // would otherwise join the name.
    struct Place
    {
        std::size_t name;
        std::int64_t from;
        std::int64_t to;
        std::int64_t valueFrom;
        std::int64_t valueTo;
        std::int64_t separator;
    };

private:
    // The places of name's properties, in the packet's order.
    std::vector<Place> placesOf(const Name &name) const;

    std::vector<Name> m_names;
    std::vector<Place> m_places;
    int m_unitWidth = 1;
    bool m_bigEndian = false;
};
