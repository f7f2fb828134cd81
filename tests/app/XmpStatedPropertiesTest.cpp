// What an XMP packet states, found in its bytes without the XMP library: a
// property of the packet in any way readers take one, never a word in a
// text, a value or a comment; and the packet without it, every other byte
// as it was.
#include "app/XmpPacket.h"
#include "app/XmpStatedProperties.h"

#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Name = XmpStatedProperties::Name;
using fixtures::utf16;
using fixtures::utf32;

#define TIFF_NS "http://ns.adobe.com/tiff/1.0/"
#define EXIF_NS "http://ns.adobe.com/exif/1.0/"

const Name orientation{TIFF_NS, "Orientation"};
const Name width{EXIF_NS, "PixelXDimension"};
const std::vector<Name> scanned{orientation, width};

// A packet of one description: its rdf:about, the attributes given, then
// the elements given and a label, "harbour".
QByteArray packet(const QByteArray &attributes, const QByteArray &elements = QByteArray())
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:tiff=\"" TIFF_NS "\" xmlns:t=\"http://ns.example.com/t/\"" +
           attributes + ">" + elements +
           "<t:label>harbour</t:label></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

struct Statement
{
    const char *what;
    QByteArray packet;
    std::vector<Name> stated;
    // The packet without what it states, as its writer would have written
    // it without; null when it states nothing.
    QByteArray without;
    // Whether the XMP library reads the packet.
    bool xml = true;
};

const QByteArray pantry = " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"";

// The packet of one description with the text given between the tag's name
// and its rdf:about.
QByteArray afterTheName(const QByteArray &text)
{
    return packet("").replace("<rdf:Description rdf:about", "<rdf:Description" + text + "rdf:about");
}

QByteArray withoutTiffNamespace(QByteArray packet)
{
    return packet.replace(" xmlns:tiff=\"" TIFF_NS "\"", "");
}

// text cut off right after the first place that holds end.
QByteArray cutOffAfter(const QByteArray &text, const char *end)
{
    return text.left(text.indexOf(end) + int(qstrlen(end)));
}

void PrintTo(const Statement &s, std::ostream *os)
{
    *os << s.what;
}

std::string namesOf(const std::vector<Name> &names)
{
    std::string text;
    for (const Name &name : names)
        text += std::string(name.first) + name.second + " ";
    return text;
}

const Statement statements[] = {
    {"an attribute of the description", packet(" tiff:Orientation=\"6\""), {orientation}, packet("")},
    {"an element of the description", packet("", "<tiff:Orientation>6</tiff:Orientation>"), {orientation}, packet("")},
    {"both, with blanks and line breaks around '='",
     packet("\n  tiff:Orientation = '6'", "<exif:PixelXDimension xmlns:exif=\"" EXIF_NS "\">64</exif:PixelXDimension>"),
     {orientation, width},
     packet("")},
    {"an element of another prefix",
     packet("", "<o:Orientation xmlns:o=\"" TIFF_NS "\">6</o:Orientation>"),
     {orientation},
     packet("")},
    {"an element in the default namespace",
     packet("", "<Orientation xmlns=\"" TIFF_NS "\">6</Orientation>"),
     {orientation},
     packet("")},
    {"the namespace's name spelt with references",
     packet("", "<o:Orientation xmlns:o=\"http&#58;//ns.adobe.com/tiff&#47;1.0/\">6</o:Orientation>"),
     {orientation},
     packet("")},
    {"an empty element with a resource",
     packet("", "<tiff:Orientation rdf:resource=\"6\"/>"),
     {orientation},
     packet("")},
    {"in a second description",
     packet("", "").replace("</rdf:RDF>", "<rdf:Description rdf:about=\"\" xmlns:tiff=\"" TIFF_NS
                                          "\" tiff:Orientation=\"6\"/></rdf:RDF>"),
     {orientation},
     packet("", "").replace("</rdf:RDF>", "<rdf:Description rdf:about=\"\" xmlns:tiff=\"" TIFF_NS "\"/></rdf:RDF>")},
    // The XMP library reads a control as a space.
    {"a control for the blank before it", packet("\x01tiff:Orientation=\"6\""), {orientation}, packet("")},
    {"a word in a text", packet("", "<t:note>PixelXDimension tiff:Orientation</t:note>"), {}, QByteArray()},
    {"a word in a value", packet(" t:note=\"tiff:Orientation=&quot;6&quot;\""), {}, QByteArray()},
    {"in a comment", packet("", "<!-- <tiff:Orientation>6</tiff:Orientation> -->"), {}, QByteArray()},
    {"in a CDATA section", packet("", "<t:note><![CDATA[<tiff:Orientation>6</tiff:Orientation>]]></t:note>"), {},
     QByteArray()},
    {"a property of that name in another namespace", packet(" t:Orientation=\"6\""), {}, QByteArray()},
    {"a field of a structure",
     packet("", "<t:camera rdf:parseType=\"Resource\"><tiff:Orientation>6</tiff:Orientation></t:camera>"),
     {},
     QByteArray()},
    // Packets the XMP library refuses, as exiftool still reads them: it
    // takes tiff for its namespace where nothing binds it, reads past a
    // document type, and takes no value from an element ended by another
    // name or not at all.
    {"the usual prefix bound to nothing",
     withoutTiffNamespace(packet(" tiff:Orientation=\"6\"")),
     {orientation},
     withoutTiffNamespace(packet("")),
     false},
    {"another prefix bound to nothing", packet(" o:Orientation=\"6\""), {}, QByteArray(), false},
    {"a document type before it",
     "<!DOCTYPE x:xmpmeta>" + packet(" tiff:Orientation=\"6\""),
     {orientation},
     "<!DOCTYPE x:xmpmeta>" + packet(""),
     false},
    {"an element ended by another name", packet("", "<tiff:Orientation>6</tiff:Orient>"), {}, QByteArray(), false},
    {"cut off inside the element", cutOffAfter(packet("", "<tiff:Orientation>6"), "Orientation>6"), {}, QByteArray(),
     false},
    // Places that nest. exiftool reads the outer property (a structure,
    // whose field it names OrientationOrientation); the XMP library
    // refuses the packet.
    {"a property holding an rdf:RDF that states it",
     packet("", "<tiff:Orientation><rdf:RDF><rdf:Description tiff:Orientation=\"3\"/></rdf:RDF></tiff:Orientation>"),
     {orientation},
     packet(""),
     false},
    {"another property holding an rdf:RDF that states it",
     packet("", "<t:x><rdf:RDF><rdf:Description tiff:Orientation=\"3\"/></rdf:RDF></t:x>"), {}, QByteArray(), false},
    // Readers name it after the pantry (PantryOrientation).
    {"an item of an editor's pantry stating an orientation",
     packet(pantry, "<xmpMM:Pantry><rdf:Bag><rdf:li><rdf:Description tiff:Orientation=\"6\"/></rdf:li></rdf:Bag>"
                    "</xmpMM:Pantry>"),
     {},
     QByteArray()},
    {"an item of an editor's pantry stating a pixel size",
     packet(pantry, "<xmpMM:Pantry><rdf:Bag><rdf:li><rdf:Description xmlns:exif=\"" EXIF_NS
                    "\"><exif:PixelXDimension>64</exif:PixelXDimension></rdf:Description></rdf:li></rdf:Bag>"
                    "</xmpMM:Pantry>"),
     {},
     QByteArray()},
    // exiftool passes over RDF's elements when it names a property.
    {"a description in the description", packet("", "<rdf:Description tiff:Orientation=\"3\"/>"), {orientation},
     packet("", "<rdf:Description/>"), false},
    {"an item of a list in the description",
     packet("", "<rdf:Bag><rdf:li><tiff:Orientation>3</tiff:Orientation></rdf:li></rdf:Bag>"),
     {orientation},
     packet("", "<rdf:Bag><rdf:li></rdf:li></rdf:Bag>"),
     false},
    {"a reference to a space between the tag's name and it",
     afterTheName("&#x20;tiff:Orientation=\"6\" "),
     {orientation},
     packet("")},
    // Taken out, the attribute leaves a blank after the tag's name, which
    // would otherwise join the next attribute (and its quote a value
    // that holds the name) where no blank comes between them.
    {"twice after the tag's name, the next attribute without a blank before it",
     afterTheName(" tiff:Orientation=\"6\" tiff:Orientation=\"6\"t:note=\" tiff:Orientation=\" "),
     {orientation},
     afterTheName(" t:note=\" tiff:Orientation=\" "),
     false},
};

class StatedProperties : public ::testing::TestWithParam<Statement>
{
};

// The forms readers read a packet in.
const struct {
    const char *form;
    std::function<QByteArray(const QByteArray &)> encode;
} forms[] = {
    {"8-bit", [](const QByteArray &text) { return text; }},
    {"UTF-16 little-endian", [](const QByteArray &text) { return utf16(text, false, false); }},
    {"UTF-16 big-endian with its mark", [](const QByteArray &text) { return utf16(text, true, true); }},
    {"UTF-32 little-endian with its mark", [](const QByteArray &text) { return utf32(text, false, true); }},
    {"UTF-32 big-endian", [](const QByteArray &text) { return utf32(text, true, false); }},
};

// Whether the XMP library, reading text, finds the orientation and the
// label.
void expectLibraryReads(const QByteArray &text, bool statesOrientation)
{
    XmpPacket read;
    ASSERT_TRUE(read.parse(text));
    EXPECT_EQ(read.hasProperty(TIFF_NS, "Orientation"), statesOrientation);
    EXPECT_EQ(read.property("http://ns.example.com/t/", "label"), QStringLiteral("harbour"));
}

} // namespace

// The XMP library, reading each packet it reads and the one without what
// it states, agrees with the rows. The packet without it is the one its
// writer would have written without, in each form readers read.
TEST_P(StatedProperties, AreThoseReadersTake)
{
    const Statement &s = GetParam();
    const QByteArray without = s.without.isNull() ? s.packet : s.without;
    if (s.xml) {
        expectLibraryReads(s.packet, std::find(s.stated.begin(), s.stated.end(), orientation) != s.stated.end());
        expectLibraryReads(without, false);
    }
    for (const auto &form : forms) {
        // A control or a reference is a space only to the library's 8-bit
        // repairs.
        if ((s.packet.contains('\x01') || s.packet.contains("&#x20;")) && std::string(form.form) != "8-bit")
            continue;
        SCOPED_TRACE(form.form);
        const QByteArray encoded = form.encode(s.packet);
        const XmpStatedProperties properties(encoded, scanned);
        EXPECT_EQ(namesOf(properties.stated()), namesOf(s.stated));
        EXPECT_TRUE(properties.without(encoded, scanned) == form.encode(without));
    }
}

INSTANTIATE_TEST_SUITE_P(Packets, StatedProperties, ::testing::ValuesIn(statements));

// A packet nested 200,000 levels deep is scanned without recursion, at a
// cost that follows its size, and its property taken out.
TEST(StatedPropertiesOfADeepPacket, AreFoundAndTakenOut)
{
    const QByteArray tiff = " xmlns:tiff=\"" TIFF_NS "\"";
    const QByteArray stating = fixtures::nestedXmpPacketHolding(200000, tiff, " tiff:Orientation=\"6\"", "");
    const XmpStatedProperties properties(stating, scanned);
    EXPECT_EQ(namesOf(properties.stated()), namesOf({orientation}));
    EXPECT_TRUE(properties.without(stating, scanned) == fixtures::nestedXmpPacketHolding(200000, tiff, "", ""));
}

// A packet whose outermost rdf:RDF is in a property of its wrapper:
// exiftool reads the wrapper's property (a structure holding the
// description's properties), and the XMP toolkit, where it is not asked to
// look for rdf:RDF only directly in the wrapper, reads the description's.
// Taken out, the property that holds the others goes whole, with all it
// holds, and one it holds goes alone; in each form readers read, every
// other byte as it was, once. Before, the bytes after the inner place were
// written a second time.
TEST(StatedPropertiesThatNest, GoWithThePropertyThatHoldsThem)
{
    const QByteArray head = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
    const QByteArray tail = "</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    const auto wrapped = [&](const QByteArray &attributes) {
        return head + "<tiff:Orientation xmlns:tiff=\"" TIFF_NS "\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:exif=\"" EXIF_NS "\" xmlns:t=\"http://ns.example.com/t/\"" +
               attributes + "><t:label>harbour</t:label></rdf:Description></rdf:RDF></tiff:Orientation>" + tail;
    };
    const QByteArray stating = wrapped(" tiff:Orientation=\"3\" exif:PixelXDimension=\"64\"");
    const struct {
        std::vector<Name> cut;
        QByteArray without;
    } rows[] = {
        {{orientation}, head + tail},
        {{width}, wrapped(" tiff:Orientation=\"3\"")},
        {{orientation, width}, head + tail},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(namesOf(row.cut));
        for (const auto &form : forms) {
            SCOPED_TRACE(form.form);
            const QByteArray encoded = form.encode(stating);
            const XmpStatedProperties properties(encoded, scanned);
            EXPECT_EQ(namesOf(properties.stated()), namesOf(scanned));
            const QByteArray without = properties.without(encoded, row.cut);
            EXPECT_TRUE(without == form.encode(row.without)) << without.toStdString();
        }
        XmpPacket cut;
        ASSERT_TRUE(cut.parse(row.without));
        for (const Name &name : row.cut)
            EXPECT_FALSE(cut.hasProperty(name.first, name.second));
    }
}

// The text of a property, read as its units spell it in each form readers
// read a packet in, and the packet with another text of the same length in
// its place (an extended part's new name), every other byte as it was. A
// property whose value is a structure, or that is empty, has no text, and
// its bytes stay.
TEST(StatedPropertiesTexts, AreReadAndReplacedInEveryForm)
{
    const Name named{"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"};
    const QByteArray note = " xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"";
    const QByteArray guid = "3C8D5A1B9E0F47A2B6C4D8E1F2A3B4C5";
    const QByteArray renamed = "0123456789ABCDEF0123456789ABCDEF";
    const struct {
        const char *what;
        QByteArray packet;
        std::vector<QByteArray> texts;
    } rows[] = {
        {"an attribute", packet(note + " xmpNote:HasExtendedXMP='" + guid + "'"), {guid}},
        {"an element", packet(note, "<xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>"), {guid}},
        {"twice, an attribute and an element with blanks",
         packet(note + " xmpNote:HasExtendedXMP=\"" + guid + "\"", "<xmpNote:HasExtendedXMP> " + guid +
                                                                 " </xmpNote:HasExtendedXMP>"),
         {guid, " " + guid + " "}},
        {"a structure",
         packet(note, "<xmpNote:HasExtendedXMP rdf:parseType=\"Resource\"><t:id>" + guid +
                          "</t:id></xmpNote:HasExtendedXMP>"),
         {QByteArray()}},
        {"an empty element", packet(note, "<xmpNote:HasExtendedXMP/>"), {QByteArray()}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto &form : forms) {
            SCOPED_TRACE(form.form);
            const QByteArray encoded = form.encode(row.packet);
            const XmpStatedProperties properties(encoded, {named});
            const std::vector<QByteArray> texts = properties.valuesOf(encoded, named);
            ASSERT_EQ(texts.size(), row.texts.size());
            for (std::size_t k = 0; k < texts.size(); ++k) {
                EXPECT_EQ(texts[k].toStdString(), row.texts[k].toStdString());
                EXPECT_EQ(texts[k].isNull(), row.texts[k].isNull());
            }
            const bool hasText = !row.texts.front().isNull();
            QByteArray expected = row.packet;
            if (hasText)
                expected.replace(" " + guid + " ", renamed).replace(guid, renamed);
            EXPECT_TRUE(properties.withValue(encoded, named, renamed) == form.encode(expected));
        }
    }
}
