// A photo whose XMP packet is deeper, wider or larger than any camera or
// editor writes is refused with the reason before the XMP library reads the
// packet; one at the limits is read, and its packet travels into the saved
// file.
#include "app/ImageIO.h"
#include "app/JpegCodec.h"
#include "app/XmpPacket.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include "ImageFileFixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace fixtures;

namespace {

bool writePhoto(const QString &path, const QByteArray &xmp)
{
    if (QFileInfo(path).suffix() == QLatin1String("jpg")) {
        JpegRecipe recipe;
        recipe.xmp = xmp;
        return writeJpeg(path, recipe);
    }
    TiffRecipe recipe;
    recipe.xmp = xmp;
    return writeTiff(path, recipe);
}

struct RefusedCase
{
    const char *what;
    const char *file;
    QByteArray xmp;
    std::string reason;
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.what;
}

class RefusedXmp : public ::testing::TestWithParam<RefusedCase>
{
protected:
    QTemporaryDir dir;
};

// A list of items, each a description of that many attributes.
QByteArray wideItemsPacket(int items, int attributes)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:t=\"http://ns.example.com/items/1.0/\"><t:list><rdf:Bag>");
    for (int item = 0; item < items; ++item) {
        packet += "<rdf:li><rdf:Description";
        for (int i = 0; i < attributes; ++i)
            packet += " t:p" + QByteArray::number(i) + "=\"1\"";
        packet += "/></rdf:li>";
    }
    return packet + "</rdf:Bag></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
}

const char *const tooDeep = "The XMP metadata is nested more than 100 levels deep.";
const QByteArray large = xmpPacket() + QByteArray(17 << 20, ' ');

// A TIFF's packet nested 50,000 levels deep ran the XMP library's recursion
// off the stack; 20,000 levels took it 2 GB. A JPEG's marker holds some 1,800
// levels. 60,000 attributes on one element took the library 20 s, and so
// did 240 elements of 1,990. Each is refused before the library reads it.
TEST_P(RefusedXmp, PhotoIsRefusedWithTheReason)
{
    const RefusedCase c = GetParam();
    const QString path = dir.filePath(QLatin1String(c.file));
    ASSERT_TRUE(writePhoto(path, c.xmp));
    ImageIO io;
    try {
        io.load(path);
        ADD_FAILURE() << "the photo was read";
    } catch (const ImageIOException &e) {
        EXPECT_EQ(e.message().toStdString(), c.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photos, RefusedXmp,
    ::testing::Values(
        RefusedCase{"TIFF nested 50,000 levels", "deep.tif", nestedXmpPacket(50000), tooDeep},
        RefusedCase{"TIFF nested 20,000 levels", "deep.tif", nestedXmpPacket(20000), tooDeep},
        RefusedCase{"JPEG nested 1,500 levels", "deep.jpg", nestedXmpPacket(1500), tooDeep},
        RefusedCase{"TIFF with 60,000 attributes on one element", "wide.tif", wideXmpPacket(60000),
                    "An element of the XMP metadata has more than 2000 attributes and fields."},
        RefusedCase{"TIFF with 240 descriptions of 1,990 attributes", "wide.tif", wideItemsPacket(240, 1990),
                    "The XMP metadata has more than 100000 attributes and fields."},
        // Elements of other namespaces named li or Description are fields
        // to the XMP library, each looked up among its struct's others:
        // 249 structs of 1,992 took it 8 to 10 s and 260 MB.
        RefusedCase{"TIFF with 249 structs of 1,992 n:li and n:Description", "names.tif",
                    lookalikeXmpPacket(249, 996, RdfLookalike::Prefixed),
                    "The XMP metadata has more than 100000 attributes and fields."},
        RefusedCase{"TIFF with 60 structs of 1,992 li and Description in default namespaces", "names.tif",
                    lookalikeXmpPacket(60, 996, RdfLookalike::DefaultNamespace),
                    "The XMP metadata has more than 100000 attributes and fields."},
        RefusedCase{"TIFF with 60 structs of 1,992 rdf:li and rdf:Description of another rdf", "names.tif",
                    lookalikeXmpPacket(60, 996, RdfLookalike::PrefixRebound),
                    "The XMP metadata has more than 100000 attributes and fields."},
        // Refused before the packet is taken from the file.
        RefusedCase{"TIFF with a packet of 17 MB", "large.tif", large,
                    "The XMP metadata is larger than 16 MB (" + std::to_string(large.size()) + " bytes)."}));

struct KeptCase
{
    const char *what;
    const char *file;
    QByteArray xmp;
    // Whether the packet has room for the creator tool the save adds.
    bool room;
};

void PrintTo(const KeptCase &c, std::ostream *os)
{
    *os << c.what;
}

class KeptXmp : public ::testing::TestWithParam<KeptCase>
{
protected:
    QTemporaryDir dir;
};

// A packet as deep or as wide as the limits allow is read, and the saved
// file holds it, and is read again: the keyword in its innermost or first
// property, beside the creator tool the save sets where the packet has
// room for one more field.
TEST_P(KeptXmp, PacketAtTheLimitsIsReadAndKept)
{
    const KeptCase c = GetParam();
    const QString in = dir.filePath(QLatin1String(c.file));
    const QString out = dir.filePath(QStringLiteral("saved.") + QFileInfo(in).suffix());
    ASSERT_TRUE(writePhoto(in, c.xmp));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    EXPECT_TRUE(io.xmp.serialize().contains("lighthouse"));
    ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
    ImageIO saved;
    ASSERT_NO_THROW(saved.load(out));
    EXPECT_TRUE(saved.xmp.serialize().contains("lighthouse"));
    EXPECT_EQ(saved.xmp.property(XmpPacket::xmpSchema(), "CreatorTool"),
              c.room ? QStringLiteral("Halcyra Software Ampliro 3") : QString());
}

INSTANTIATE_TEST_SUITE_P(Photos, KeptXmp,
                         ::testing::Values(KeptCase{"TIFF nested 100 levels", "deep.tif",
                                                    nestedXmpPacket(100, "lighthouse"), true},
                                           KeptCase{"JPEG nested 100 levels", "deep.jpg",
                                                    nestedXmpPacket(100, "lighthouse"), true},
                                           KeptCase{"TIFF with 2,000 attributes on one element", "wide.tif",
                                                    wideXmpPacket(2000, "lighthouse"), false},
                                           KeptCase{"TIFF with 1,990 attributes on one element", "wide.tif",
                                                    wideXmpPacket(1990, "lighthouse"), true}));

// A camera's description of width attributes: its orientation, creator
// tool, resolution and pixel size, and settings of its own to fill it.
QByteArray cameraPacket(int width)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                      "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:c=\"http://ns.example.com/camera/1.0/\" "
                      "xmp:CreatorTool=\"Camera 1.0\" tiff:Orientation=\"6\" tiff:XResolution=\"72/1\" "
                      "exif:PixelXDimension=\"7\" exif:PixelYDimension=\"5\" c:Keyword=\"lighthouse\"");
    for (int i = 7; i < width; ++i)
        packet += " c:Setting" + QByteArray::number(i) + "=\"0\"";
    return packet + "/></rdf:RDF></x:xmpmeta>";
}

struct StatedCase
{
    const char *what;
    int width;
    // Whether the fields the packet lacks (the vertical resolution and
    // its unit) are added.
    bool added;
};

void PrintTo(const StatedCase &c, std::ostream *os)
{
    *os << c.what;
}

class StatedXmp : public ::testing::TestWithParam<StatedCase>
{
};

// What a packet states is brought up to date by a save, at the limits too:
// the orientation of the pixels turned upright, the creator tool, the
// resolution chosen and the new pixel size. A field it lacks is added only
// where it leaves the packet within the limits, so that the saved photo is
// read again.
TEST_P(StatedXmp, WhatThePacketStatesIsBroughtUpToDate)
{
    const StatedCase c = GetParam();
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writePhoto(in, cameraPacket(c.width)));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0);
    ASSERT_NO_THROW(io.save(in, out, parameters, io.image, 0.9f));
    ImageIO saved;
    try {
        saved.load(out);
    } catch (const ImageIOException &e) {
        FAIL() << "the saved photo cannot be read: " << e.message().toStdString();
    }
    const XmpPacket &xmp = saved.xmp;
    EXPECT_EQ(xmp.property(XmpPacket::xmpSchema(), "CreatorTool"), QStringLiteral("Halcyra Software Ampliro 3"));
    EXPECT_EQ(xmp.property(XmpPacket::tiffSchema(), "Orientation"), QStringLiteral("1"));
    EXPECT_EQ(xmp.property(XmpPacket::tiffSchema(), "XResolution"), QStringLiteral("3000000/10000"));
    EXPECT_EQ(xmp.property(XmpPacket::exifSchema(), "PixelXDimension"), QStringLiteral("5"));
    EXPECT_EQ(xmp.property(XmpPacket::exifSchema(), "PixelYDimension"), QStringLiteral("7"));
    EXPECT_EQ(xmp.property(XmpPacket::tiffSchema(), "YResolution"), c.added ? QStringLiteral("3000000/10000") : QString());
    EXPECT_EQ(xmp.property(XmpPacket::tiffSchema(), "ResolutionUnit"), c.added ? QStringLiteral("2") : QString());
    EXPECT_TRUE(xmp.serialize().contains("lighthouse"));
}

INSTANTIATE_TEST_SUITE_P(Packets, StatedXmp,
                         ::testing::Values(StatedCase{"2,000 fields", 2000, false},
                                           StatedCase{"1,999 fields", 1999, false},
                                           StatedCase{"1,990 fields", 1990, true}));

// A packet nested 97 levels deep: 92 structs around a list of items, the
// last "lighthouse", each item's text textBytes long.
QByteArray deepListPacket(int items, int textBytes)
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:t=\"http://ns.example.com/nesting/1.0/\">");
    for (int i = 0; i < 92; ++i)
        packet += "<t:s rdf:parseType=\"Resource\">";
    packet += "<t:list><rdf:Seq>";
    const QByteArray text(textBytes, '1');
    for (int item = 0; item < items; ++item)
        packet += "<rdf:li>" + (item == items - 1 ? QByteArray("lighthouse") : text) + "</rdf:li>";
    packet += "</rdf:Seq></t:list>";
    for (int i = 0; i < 92; ++i)
        packet += "</t:s>";
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return packet;
}

// A list of 110,000 items, the last "lighthouse": some 220,000 elements
// and texts, within the limit of 500,000; written indented, every item's
// line would add pieces of text between items, past the limit.
QByteArray manyItemsPacket()
{
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:t=\"http://ns.example.com/items/1.0/\"><t:list><rdf:Seq>");
    for (int item = 0; item < 110000; ++item)
        packet += QByteArray("<rdf:li>") + (item == 109999 ? "lighthouse" : "1") + "</rdf:li>";
    packet += "</rdf:Seq></t:list></rdf:Description></rdf:RDF></x:xmpmeta>";
    return packet;
}

struct SavedCase
{
    const char *what;
    QByteArray xmp;
};

void PrintTo(const SavedCase &c, std::ostream *os)
{
    *os << c.what;
}

class SavedXmp : public ::testing::TestWithParam<SavedCase>
{
};

// A packet within the limits that the save would write indented past one of
// them is written without indentation, so that the saved photo can be read
// again with its packet: one that is indented first and then found past 16
// MB, and those too large to be indented at all.
TEST_P(SavedXmp, APacketWithinTheLimitsIsReadAgainFromTheSavedFile)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writePhoto(in, GetParam().xmp));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
    ImageIO again;
    try {
        again.load(out);
    } catch (const ImageIOException &e) {
        FAIL() << "the saved photo cannot be read: " << e.message().toStdString();
    }
    EXPECT_TRUE(again.xmp.serialize().contains("lighthouse"));
}

INSTANTIATE_TEST_SUITE_P(Packets, SavedXmp,
                         ::testing::Values(SavedCase{"30,000 long items: past 16 MB indented",
                                                     deepListPacket(30000, 460)},
                                           SavedCase{"160,000 items nested 97 levels: past 16 MB and 500,000 parts "
                                                     "indented",
                                                     deepListPacket(160000, 1)},
                                           SavedCase{"110,000 items: past 500,000 parts indented",
                                                     manyItemsPacket()}));

// A list of that many items: written without indentation, 3 parts an item
// (the item, its text and the space after it).
struct IndentCase
{
    const char *what;
    QByteArray xmp;
    bool indented;
};

void PrintTo(const IndentCase &c, std::ostream *os)
{
    *os << c.what;
}

class IndentedXmp : public ::testing::TestWithParam<IndentCase>
{
};

// A saved packet is indented unless it has more than 100,000 elements,
// attributes and pieces of text without indentation: indenting one that
// large costs more than the rest of the save, although its lines would be
// within the limits.
TEST_P(IndentedXmp, OnlyAPacketOfAtMostHundredThousandPartsIsIndented)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writePhoto(in, GetParam().xmp));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
    const QByteArray saved = readTiffTags(out).xmp;
    ASSERT_TRUE(saved.contains("<rdf:li>1</rdf:li>") || saved.contains("harbour"));
    EXPECT_EQ(saved.contains("\n "), GetParam().indented);
}

INSTANTIATE_TEST_SUITE_P(Packets, IndentedXmp,
                         ::testing::Values(IndentCase{"a photo's packet", xmpPacket(), true},
                                           IndentCase{"30,000 items: some 90,000 parts", listXmpPacket(30000), true},
                                           IndentCase{"35,000 items: some 105,000 parts", listXmpPacket(35000), false}));

// A list of 200,000 items written without blanks between them is 400,000
// parts; the XMP library writes a blank after each item, which would make
// it 600,000, past the limit of 500,000. The saved photo holds the packet
// as the original did, byte for byte, and is read again.
TEST(SavedXmpAsHeld, APacketTheLibraryWouldWritePastALimitIsKeptAsThePhotoHeldIt)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.tif"));
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    const QByteArray packet = listXmpPacket(200000);
    ASSERT_TRUE(writePhoto(in, packet));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
    EXPECT_TRUE(readTiffTags(out).xmp == packet);
    ImageIO again;
    EXPECT_NO_THROW(again.load(out));
}

// A JPEG's packet that the save makes too large for the standard marker
// goes whole into the extended part, which the standard packet names; the
// saved photo is read again with its extended part, which holds the
// keyword.
TEST(SavedXmpAsHeld, AJpegPacketPastItsMarkerGoesIntoTheExtendedPart)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    QByteArray packet("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:subject><rdf:Bag>");
    for (int item = 0; item < 1400; ++item)
        packet += "<rdf:li>" + QByteArray(item == 1399 ? "lighthouse-keeper-of-the-coast" : "a-keyword-of-thirty-letters-x") +
                  "</rdf:li>";
    packet += "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta>";
    ASSERT_LT(packet.size(), JpegCodec::maxStandardXmp);
    ASSERT_TRUE(writePhoto(in, packet));
    ImageIO io;
    ASSERT_NO_THROW(io.load(in));
    ASSERT_NO_THROW(io.save(in, out, FilterParameters(), io.image, 0.9f));
    ImageIO saved;
    ASSERT_NO_THROW(saved.load(out));
    EXPECT_TRUE(saved.xmp.serialize().contains("lighthouse-keeper-of-the-coast"));
    XmpPacket standard;
    const QByteArray standardName("http://ns.adobe.com/xap/1.0/", 29);
    for (const QByteArray &payload : app1Payloads(fileBytes(out)))
        if (payload.startsWith(standardName))
            ASSERT_TRUE(standard.parse(payload.mid(standardName.size())));
    const QString guid = standard.property(XmpPacket::noteSchema(), "HasExtendedXMP");
    EXPECT_EQ(guid.size(), 32);
    const QByteArray name("http://ns.adobe.com/xmp/extension/", 35);
    QByteArray extended;
    for (const auto &marker : JpegCodec::readCarriedMarkers(fileBytes(out)))
        if (marker.second.startsWith(name) && marker.second.mid(35, 32) == guid.toLatin1())
            extended += marker.second.mid(35 + 32 + 8);
    EXPECT_TRUE(extended.contains("lighthouse-keeper-of-the-coast"));
    EXPECT_TRUE(extended.contains("Halcyra Software Ampliro 3"));
}

} // namespace
