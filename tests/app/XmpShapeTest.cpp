// An XMP packet measured from its bytes as the XMP library's XML reader will
// see them, and the limits a photo's packet must keep before the library
// reads it.
#include "app/DecodeLimits.h"
#include "app/ImageIOException.h"
#include "app/XmpShape.h"

#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

XmpShape noLimits()
{
    XmpShape limits;
    limits.bytes = limits.depth = limits.parts = limits.width = limits.fields = limits.namespaces = INT64_MAX;
    return limits;
}

using fixtures::utf16;

struct ShapeCase
{
    const char *what;
    QByteArray packet;
    std::int64_t depth;
    std::int64_t parts;
    std::int64_t width;
    std::int64_t fields;
    std::int64_t namespaces;
};

void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.what;
}

class XmpShapeCounts : public ::testing::TestWithParam<ShapeCase>
{
};

// Elements, attributes, processing instructions and pieces of text are
// parts; attributes and fields (not list items, not namespace declarations)
// make an element wide, and the descriptions under one element count
// together; nothing inside a quoted value, a comment, a CDATA section or a
// document type is taken for markup.
TEST_P(XmpShapeCounts, CountsWhatTheReaderWillSee)
{
    const ShapeCase c = GetParam();
    XmpShape shape;
    EXPECT_EQ(XmpShape::measure(c.packet, noLimits(), shape), XmpShape::Excess::None);
    EXPECT_EQ(shape.bytes, c.packet.size());
    EXPECT_EQ(shape.depth, c.depth);
    EXPECT_EQ(shape.parts, c.parts);
    EXPECT_EQ(shape.width, c.width);
    EXPECT_EQ(shape.fields, c.fields);
    EXPECT_EQ(shape.namespaces, c.namespaces);
}

const QByteArray nesting = "<a><b><c/></b><d></d></a>";
#define RDF_NS "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""

INSTANTIATE_TEST_SUITE_P(
    Packets, XmpShapeCounts,
    ::testing::Values(
        ShapeCase{"nesting", nesting, 3, 4, 2, 3, 0},
        ShapeCase{"list items are no fields", "<a xmlns:rdf=" RDF_NS "><rdf:li/><rdf:li>v</rdf:li></a>", 2, 5, 0, 0, 1},
        // The XMP library takes names in their namespaces: only RDF's li
        // and Description are structure, by whatever prefix they come.
        ShapeCase{"li and Description of other namespaces are fields",
                  "<a xmlns:rdf=" RDF_NS " xmlns:n=\"http://ns.example.com/n/\"><n:li/><n:Description n:x=\"1\"/>"
                  "<li xmlns=\"http://ns.example.com/d/\"/><Description/></a>",
                  2, 9, 4, 5, 3},
        ShapeCase{"RDF's names by another prefix and as the default namespace",
                  "<a xmlns:r=" RDF_NS " xmlns=" RDF_NS "><r:Description r:about=\"\"/><Description v=\"1\"/><li/>"
                  "<r:li/></a>",
                  2, 9, 2, 2, 1},
        ShapeCase{"a prefix bound anew holds in its element only",
                  "<a xmlns:rdf=" RDF_NS "><b xmlns:rdf=\"http://ns.example.com/n/\"><rdf:li/></b><rdf:li/></a>", 3, 6,
                  1, 2, 2},
        ShapeCase{"an element's own declaration binds its name",
                  "<a xmlns:rdf=\"http://ns.example.com/n/\"><rdf:li xmlns:rdf=" RDF_NS "/></a>", 2, 4, 0, 0, 2},
        ShapeCase{"an unbound prefix is not RDF's", "<a><rdf:li/><rdf:Description p=\"1\"/></a>", 2, 4, 2, 3, 0},
        ShapeCase{"attributes and declarations", "<a xmlns:p=\"u1\" xmlns=\"u2\" p:x=\"1\" y = '2'/>", 1, 5, 2, 2, 2},
        ShapeCase{"a namespace declared twice is one", "<a xmlns:p=\"u\"><b xmlns:q=\"u\"/></a>", 2, 4, 1, 1, 1},
        ShapeCase{"descriptions under one element count together",
                  "<r xmlns:rdf=" RDF_NS "><rdf:Description p:a=\"1\" p:b=\"2\"/><rdf:Description p:c=\"3\"><p:d/>"
                  "</rdf:Description></r>",
                  3, 8, 4, 4, 1},
        ShapeCase{"'>' and '/' inside values", "<a b=\"x>y/\" c='\"'/>", 1, 3, 2, 2, 0},
        ShapeCase{"a value that ends the tag is still a value", "<a b=\"/\"><c/></a>", 2, 3, 2, 2, 0},
        ShapeCase{"text splits at line breaks and references", "<a>x\ny&amp;z</a>", 1, 6, 0, 0, 0},
        ShapeCase{"text outside the root element is not handed over", "  \n<a/>\n \n", 1, 1, 0, 0, 0},
        ShapeCase{"comments, instructions and CDATA hold no markup",
                  "<a><!-- <b><b> --><?xpacket end=\"w\"?><![CDATA[<c><c>]]></a>", 1, 3, 0, 0, 0},
        ShapeCase{"a document type holds no elements", "<!DOCTYPE a [<!ENTITY e \"<b>\">]><a/>", 1, 1, 0, 0, 0},
        ShapeCase{"controls and bytes that are not UTF-8 split text", "<a>x\x01y\xFF</a>", 1, 6, 0, 0, 0},
        ShapeCase{"UTF-8 does not split text", "<a>\xC3\xA9t\xC3\xA9</a>", 1, 2, 0, 0, 0},
        // A line break is CR, LF or CR LF: CR LF reaches the library as one.
        ShapeCase{"text splits at a CR and once at a CR LF", "<a>x\ry\r\nz</a>", 1, 6, 0, 0, 0},
        ShapeCase{"UTF-16 text splits at a CR and once at a CR LF", utf16("<a>x\ry\r\nz</a>", false, true), 1, 6,
                  0, 0, 0},
        ShapeCase{"UTF-16 big-endian text of CRs", utf16("<a>\r\r\r</a>", true, false), 1, 8, 0, 0, 0},
        ShapeCase{"UTF-16 little-endian", utf16(nesting, false, false), 3, 4, 2, 3, 0},
        ShapeCase{"UTF-16 little-endian with its mark", utf16(nesting, false, true), 3, 4, 2, 3, 0},
        ShapeCase{"UTF-16 big-endian", utf16(nesting, true, false), 3, 4, 2, 3, 0},
        ShapeCase{"UTF-16 big-endian with its mark", utf16(nesting, true, true), 3, 4, 2, 3, 0},
        // The library takes this for UTF-8 and makes the zero a space: the
        // reader gets 8-bit text.
        ShapeCase{"a zero after a UTF-8 mark's first byte", QByteArray("\xEF\x00", 2) + nesting, 3, 4, 2, 3, 0},
        ShapeCase{"a photo's packet", fixtures::xmpPacket(), 6, 16, 4, 6, 4}));

// Counting ends at the first limit passed, however large the packet: a
// packet nested 50,000 levels deep is read only to its 101st level.
TEST(XmpShape, StopsAtTheFirstLimitPassed)
{
    XmpShape limits = noLimits();
    limits.depth = 100;
    XmpShape shape;
    EXPECT_EQ(XmpShape::measure(fixtures::nestedXmpPacket(50000), limits, shape), XmpShape::Excess::Depth);
    EXPECT_EQ(shape.depth, 101);
    // An element and an attribute a level.
    EXPECT_LT(shape.parts, 250);

    limits = noLimits();
    limits.bytes = 10;
    EXPECT_EQ(XmpShape::measure(nesting, limits, shape), XmpShape::Excess::Bytes);
    EXPECT_EQ(shape.parts, 0);
}

struct LimitCase
{
    const char *what;
    QByteArray atLimit;
    QByteArray pastLimit;
    const char *message;
};

void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.what;
}

// A packet of n namespaces, each declared on an element of its own.
QByteArray namespacesPacket(int n)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><a>");
    for (int i = 1; i < n; ++i)
        packet += "<b xmlns:n=\"http://ns.example.com/" + QByteArray::number(i) + "/\"/>";
    return packet + "</a></x:xmpmeta>";
}

// A packet of that many parts: 10 before the list, 2 an item of the list
// (the item and its text), and an empty item for an odd count.
QByteArray listPacket(std::int64_t parts)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=" RDF_NS "><rdf:Description "
                      "rdf:about=\"\" xmlns:t=\"http://ns.example.com/t/\" t:n=\"1\"><t:list><rdf:Bag>");
    const std::int64_t items = (parts - 10) / 2;
    packet.reserve(int(items * 16 + 200));
    for (std::int64_t i = 0; i < items; ++i)
        packet += "<rdf:li>v</rdf:li>";
    if ((parts - 10) % 2 != 0)
        packet += "<rdf:li/>";
    return packet + "</rdf:Bag></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A packet of that many attributes and fields: 4 around a list whose items
// hold the rest as attributes, 2,000 at most an item.
QByteArray fieldsPacket(std::int64_t fields)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=" RDF_NS "><rdf:Description "
                      "rdf:about=\"\" xmlns:t=\"http://ns.example.com/t/\"><t:list><rdf:Bag>");
    for (std::int64_t left = fields - 4; left > 0; left -= 2000) {
        packet += "<rdf:li><rdf:Description";
        for (int i = 0; i < int(std::min<std::int64_t>(left, 2000)); ++i)
            packet += " t:p" + QByteArray::number(i) + "=\"1\"";
        packet += "/></rdf:li>";
    }
    return packet + "</rdf:Bag></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A UTF-16 packet of that many parts whose text is CRs: 9 before the text
// (10 with the attribute an odd count adds), then the text's first piece
// and 2 for each CR. In UTF-16 nothing but the line break splits the text
// at a CR.
QByteArray crPacket(std::int64_t parts)
{
    const bool odd = parts % 2 != 0;
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=" RDF_NS "><rdf:Description "
                      "rdf:about=\"\" xmlns:t=\"http://ns.example.com/t/\" t:n=\"1\"");
    if (odd)
        packet += " t:m=\"1\"";
    packet += "><t:v>";
    packet += QByteArray(int((parts - (odd ? 11 : 10)) / 2), '\r');
    packet += "</t:v></rdf:Description></rdf:RDF></x:xmpmeta>";
    return utf16(packet, false, true);
}

class XmpLimits : public ::testing::TestWithParam<LimitCase>
{
};

// Each limit takes a packet at it and refuses one past it, with a message
// that says which limit it passed.
TEST_P(XmpLimits, TakeWhatIsAtThemAndRefuseMore)
{
    const LimitCase c = GetParam();
    EXPECT_NO_THROW(DecodeLimits::checkXmp(c.atLimit));
    try {
        DecodeLimits::checkXmp(c.pastLimit);
        ADD_FAILURE() << "not refused";
    } catch (const ImageIOException &e) {
        EXPECT_EQ(e.message().toStdString(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packets, XmpLimits,
    ::testing::Values(
        LimitCase{"nesting", fixtures::nestedXmpPacket(100), fixtures::nestedXmpPacket(101),
                  "The XMP metadata is nested more than 100 levels deep."},
        LimitCase{"width", fixtures::wideXmpPacket(2000), fixtures::wideXmpPacket(2001),
                  "An element of the XMP metadata has more than 2000 attributes and fields."},
        LimitCase{"attributes and fields in all", fieldsPacket(100000), fieldsPacket(100001),
                  "The XMP metadata has more than 100000 attributes and fields."},
        LimitCase{"namespaces", namespacesPacket(1000), namespacesPacket(1001),
                  "The XMP metadata declares more than 1000 namespaces."},
        LimitCase{"parts", listPacket(500000), listPacket(500001),
                  "The XMP metadata has more than 500000 elements, attributes and texts."},
        LimitCase{"parts of a UTF-16 text of CRs", crPacket(500000), crPacket(500001),
                  "The XMP metadata has more than 500000 elements, attributes and texts."},
        LimitCase{"size", QByteArray(16 << 20, ' '), QByteArray((16 << 20) + 1, ' '),
                  "The XMP metadata is larger than 16 MB (16777217 bytes)."}));

// 60,000 attributes cost the XMP library the square of their number when
// they sit on one element: refused. Spread over many elements, where each
// look-up is short, they are taken.
TEST(XmpLimitsOfAttributes, ManyOnOneElementAreRefusedAndSpreadAreTaken)
{
    EXPECT_THROW(DecodeLimits::checkXmp(fixtures::wideXmpPacket(60000)), ImageIOException);
    QByteArray spread("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=" RDF_NS "><rdf:Description "
                      "rdf:about=\"\" xmlns:t=\"http://ns.example.com/t/\"><t:list><rdf:Seq>");
    for (int item = 0; item < 600; ++item) {
        spread += "<rdf:li><rdf:Description";
        for (int i = 0; i < 100; ++i)
            spread += " t:p" + QByteArray::number(i) + "=\"1\"";
        spread += "/></rdf:li>";
    }
    spread += "</rdf:Seq></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
    EXPECT_NO_THROW(DecodeLimits::checkXmp(spread));
}

} // namespace
