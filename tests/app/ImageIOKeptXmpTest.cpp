// A JPEG's extended XMP part that the XMP library does not read (past a
// limit, in a form it cannot read, or not what its name says) is read by
// other readers, which take what it states in place of the standard
// packet's: a save carries it byte for byte only where it states nothing
// the save changes, and otherwise writes it anew without that, so that the
// saved photo states one orientation, one resolution and its real size. A
// packet at a limit that cannot state the new size of a part states none,
// and the part is written anew without the old one.
#include "app/ExtendedXmp.h"
#include "app/ImageIO.h"
#include "app/JpegCodec.h"
#include "app/XmpPacket.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace fixtures;

namespace {

#define TIFF_NS "http://ns.adobe.com/tiff/1.0/"
#define EXIF_NS "http://ns.adobe.com/exif/1.0/"

// A part nested 150 levels deep, past the limit of 100, holding what is
// given.
QByteArray deepPart(const QByteArray &declarations, const QByteArray &attributes, const QByteArray &elements)
{
    return nestedXmpPacketHolding(150, declarations, attributes, elements);
}

// The standard packet naming a part of that text, with a rating (and the
// attributes given) and no orientation, resolution or size of its own.
QByteArray standardNaming(const QByteArray &part, const QByteArray &attributes = QByteArray())
{
    return standardXmpNaming(part, " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"2\"" + attributes);
}

// A photo of 64 x 48 pixels whose EXIF states orientation 6, its XMP the
// standard packet and part, the part's pieces naming it guid (its digest
// when empty).
bool writePhoto(const QString &path, const QByteArray &standard, const QByteArray &part,
                const QByteArray &guid = QByteArray())
{
    JpegRecipe recipe;
    recipe.orientation = 6;
    recipe.xmp = standard;
    recipe.app1 = extendedXmpMarkers(part, guid.isEmpty() ? md5Guid(part) : guid);
    return writeJpeg(path, recipe);
}

// The photo loaded, enlarged to twice its size and saved over itself at
// 300 ppi, as a run chooses it.
void saveTwiceAsLarge(const QString &path)
{
    ImageIO io;
    io.load(path);
    const Rect bounds = io.image->bounds;
    boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, 2 * bounds.width(), 2 * bounds.height()), 1, 3));
    std::fill(big->data, big->data + big->byteCount(), 128);
    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0);
    io.save(path, path, parameters, big, 0.9f);
}

// Whether a saved file carries part whole under guid, and no piece of
// another part beside it (the part the photo held least of all).
::testing::AssertionResult carriesOnly(const QByteArray &saved, const QByteArray &guid, const QByteArray &part)
{
    QByteArray written;
    if (ExtendedXmp::assemble(extendedXmpPieces(saved), guid, written) != ExtendedXmp::Assembly::Whole)
        return ::testing::AssertionFailure() << "no whole part named " << guid.toStdString();
    if (written != part)
        return ::testing::AssertionFailure() << "the part written: " << written.left(400).toStdString();
    for (const QByteArray &piece : extendedXmpPieces(saved))
        if (ExtendedXmp::guidOfPiece(piece) != guid)
            return ::testing::AssertionFailure() << "a piece named " << ExtendedXmp::guidOfPiece(piece).toStdString();
    return ::testing::AssertionSuccess();
}

int intOf(const XmpPacket &xmp, const char *schema, const char *name)
{
    int value = -1;
    return xmp.intProperty(schema, name, &value) ? value : -1;
}

struct KeptPart
{
    const char *what;
    QByteArray declarations;
    // What the part states besides its structures.
    QByteArray attributes;
    QByteArray elements;
    // Whether that is something a save changes.
    bool statesChange;
    Unread how = Unread::PastALimit;
};

void PrintTo(const KeptPart &k, std::ostream *os)
{
    *os << k.what;
}

const QByteArray tiffNamespace = " xmlns:tiff=\"" TIFF_NS "\"";
const QByteArray exifNamespace = " xmlns:exif=\"" EXIF_NS "\"";

const KeptPart keptParts[] = {
    {"orientation 6", tiffNamespace, " tiff:Orientation=\"6\"", "", true},
    {"resolution 72", tiffNamespace, "",
     "<tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72/1</tiff:YResolution>"
     "<tiff:ResolutionUnit>2</tiff:ResolutionUnit>",
     true},
    {"a pixel size", exifNamespace, " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "", true},
    {"a creator tool", " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"", " xmp:CreatorTool=\"Editor 1.0\"", "", true},
    // exiftool takes tiff for its namespace where nothing binds it.
    {"orientation 6 by a prefix bound to nothing", "", " tiff:Orientation=\"6\"", "", true},
    {"nothing", "", "", "", false},
    {"the word only in a text", "", "", "<t:note>PixelXDimension</t:note>", false},
    // No reader takes a value from it: the XMP library refuses such a
    // packet, exiftool calls it a format error.
    {"orientation 6 ended by a misspelt tag", tiffNamespace, "", "<tiff:Orientation>6</tiff:orientation>", false},
    // Parts within the limits that the library cannot read.
    {"orientation 6 in UTF-32", tiffNamespace, " tiff:Orientation=\"6\"", "", true, Unread::Utf32},
    {"nothing in UTF-32", "", "", "", false, Unread::Utf32},
    {"resolution 72 beside a label stated twice", tiffNamespace, "",
     "<tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72/1</tiff:YResolution>"
     "<tiff:ResolutionUnit>2</tiff:ResolutionUnit>",
     true, Unread::PropertyTwice},
    {"a pixel size beside a label stated twice", exifNamespace,
     " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "", true, Unread::PropertyTwice},
    {"orientation 6 under the name of an earlier version", tiffNamespace, " tiff:Orientation=\"6\"", "", true,
     Unread::NotWhatItsNameSays},
};

class KeptPartOfAPhoto : public ::testing::TestWithParam<KeptPart>
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("photo.jpg")); }
    QTemporaryDir dir;
};

} // namespace

// The photo, turned upright and saved twice as large at 300 ppi, states
// orientation 1, 300 ppi and, where the part stated one, its real size in
// the standard packet; the part it names is the one the photo held, byte
// for byte, where that stated nothing the save changes, else the same
// bytes without what it stated; a second save keeps that part byte for
// byte. Before, the part was kept stating orientation 6, 72 ppi or the
// creator tool beside the new values, a part stating a pixel size refused
// the photo, and so did the word in a text. Two versions before, every
// part past a limit refused the photo. A part within the limits that the
// library could not read, or one not what its name says, was kept as it
// was whatever it stated, and so was its old size.
TEST_P(KeptPartOfAPhoto, StatesNothingASaveChanged)
{
    const KeptPart &row = GetParam();
    const QByteArray part = unreadXmpPart(row.how, row.declarations, row.attributes, row.elements);
    const QByteArray name = unreadXmpPartName(row.how, part);
    ASSERT_TRUE(writePhoto(path(), standardNaming(part).replace(md5Guid(part), name), part, name));
    ASSERT_NO_THROW(saveTwiceAsLarge(path()));
    const QByteArray saved = fileBytes(path());
    XmpPacket standard;
    ASSERT_TRUE(standard.parse(standardXmpOf(saved)));
    EXPECT_EQ(intOf(standard, TIFF_NS, "Orientation"), 1);
    EXPECT_EQ(standard.property(TIFF_NS, "XResolution"), QStringLiteral("3000000/10000"));
    EXPECT_EQ(intOf(standard, XmpPacket::xmpSchema(), "Rating"), 2);
    const bool size = row.attributes.contains("PixelXDimension");
    EXPECT_EQ(intOf(standard, EXIF_NS, "PixelXDimension"), size ? 96 : -1);
    EXPECT_EQ(intOf(standard, EXIF_NS, "PixelYDimension"), size ? 128 : -1);

    const QByteArray guid = standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toLatin1();
    EXPECT_TRUE(carriesOnly(saved, guid, row.statesChange ? unreadXmpPart(row.how, row.declarations, "", "") : part));

    ASSERT_NO_THROW(saveTwiceAsLarge(path()));
    const QByteArray again = fileBytes(path());
    EXPECT_TRUE(extendedXmpPieces(again) == extendedXmpPieces(saved));
    XmpPacket second;
    ASSERT_TRUE(second.parse(standardXmpOf(again)));
    EXPECT_EQ(intOf(second, EXIF_NS, "PixelXDimension"), size ? 192 : -1);
}

INSTANTIATE_TEST_SUITE_P(Photos, KeptPartOfAPhoto, ::testing::ValuesIn(keptParts));

namespace {

// A standard packet of 1,997 settings of an editor beside its rdf:about,
// the part's name and the rating: 2,000 attributes on its description, at
// the limit of one element.
QByteArray standardAtTheLimit(const QByteArray &part)
{
    QByteArray settings = " xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"";
    for (int n = 0; n < 1997; ++n)
        settings += " crs:s" + QByteArray::number(n) + "=\"0\"";
    return standardNaming(part, settings);
}

struct PartOfTheSize
{
    const char *what;
    QByteArray part;
};

void PrintTo(const PartOfTheSize &p, std::ostream *os)
{
    *os << p.what;
}

class SizeOnlyInThePart : public ::testing::TestWithParam<PartOfTheSize>
{
protected:
    void SetUp() override
    {
        if (exiftoolPath().isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
    }
};

// Every value exiftool reads of a tag, in any group.
QStringList valuesOf(const QString &path, const QString &tag)
{
    return exiftool({QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-s3"), "-" + tag, path})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The pixel size stated only in the part, the standard packet at the limit
// of an element's attributes: the packet has no room for the new size. The
// photo is saved with the standard packet as it held it and the part
// written anew without the old size, every other byte as it was, whether
// the part was read beside the packet (the two past the limit merged) or
// passed over (itself past a limit): exiftool reads the new size in the
// frame and no old one anywhere, and what the part states besides. Before, the
// save failed ("its packet and extended part pass a limit of XMP metadata
// once they state the new pixel size"), where the version before that
// saved the photo.
TEST_P(SizeOnlyInThePart, APacketAtALimitStatesNoOldSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray part = GetParam().part;
    const QByteArray standard = standardAtTheLimit(part);
    ASSERT_TRUE(writePhoto(path, standard, part));
    ASSERT_EQ(valuesOf(path, QStringLiteral("ExifImageWidth")), QStringList{QStringLiteral("64")});
    const QStringList statedBesides = valuesOf(path, QStringLiteral("XMP:Label"));
    ASSERT_NO_THROW(saveTwiceAsLarge(path));
    EXPECT_EQ(valuesOf(path, QStringLiteral("ImageWidth")), QStringList{QStringLiteral("96")});
    EXPECT_EQ(valuesOf(path, QStringLiteral("ImageHeight")), QStringList{QStringLiteral("128")});
    EXPECT_EQ(valuesOf(path, QStringLiteral("ExifImageWidth")), QStringList());
    EXPECT_EQ(valuesOf(path, QStringLiteral("ExifImageHeight")), QStringList());
    EXPECT_EQ(valuesOf(path, QStringLiteral("XMP:Label")), statedBesides);
    EXPECT_EQ(valuesOf(path, QStringLiteral("Warning")), QStringList());
    const QByteArray without = QByteArray(part).replace(" exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "");
    const QByteArray saved = fileBytes(path);
    EXPECT_TRUE(standardXmpOf(saved) == QByteArray(standard).replace(md5Guid(part), md5Guid(without)));
    EXPECT_TRUE(carriesOnly(saved, md5Guid(without), without));
}

INSTANTIATE_TEST_SUITE_P(
    Photos, SizeOnlyInThePart,
    ::testing::Values(
        PartOfTheSize{"read beside the packet",
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\""
                      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"" +
                          exifNamespace +
                          " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\" xmp:Label=\"lighthouse\"/>"
                          "</rdf:RDF></x:xmpmeta>"},
        PartOfTheSize{"passed over, 150 levels deep",
                      deepPart(exifNamespace, " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "")}));

// A standard packet that fills its marker, naming a part that states
// orientation 6, the two past the limit of namespaces merged: the library
// can write neither the two merged nor the standard packet with the save's
// changes (it adds its own name to it), so the standard packet stays as
// the photo held it, and the part is written anew without the orientation,
// every other byte as it was, the packet naming it by its new name.
// Before, the part was kept stating orientation 6 beside the EXIF block's
// 1.
TEST(PacketAsThePhotoHeldIt, NamesItsPartWrittenAnewWithoutWhatTheSaveChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const SplitXmp merged = mergedPastALimit(MergedExcess::Namespaces, false);
    const QByteArray label = " xmp:Label=\"lighthouse\"";
    const QByteArray part = QByteArray(merged.part).replace(label, label + tiffNamespace + " tiff:Orientation=\"6\"");
    const QByteArray partWithout = QByteArray(merged.part).replace(label, label + tiffNamespace);
    QByteArray standard = QByteArray(merged.standard)
                              .replace(" exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "")
                              .replace(md5Guid(merged.part), md5Guid(part));
    const QByteArray nickname = " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Nickname=\"";
    standard.insert(standard.indexOf("/></rdf:RDF>"),
                    nickname + QByteArray(JpegCodec::maxStandardXmp - standard.size() - nickname.size() - 1, 'v') + "\"");
    ASSERT_EQ(standard.size(), JpegCodec::maxStandardXmp);
    ASSERT_TRUE(writePhoto(path, standard, part));
    ASSERT_NO_THROW(saveTwiceAsLarge(path));
    const QByteArray saved = fileBytes(path);
    EXPECT_TRUE(standardXmpOf(saved) == QByteArray(standard).replace(md5Guid(part), md5Guid(partWithout)));
    EXPECT_TRUE(carriesOnly(saved, md5Guid(partWithout), partWithout));
}

// A part of a list of 200,000 items without blanks between them that also
// states orientation 6, read with a standard packet that states the
// photo's size: merged, and the part alone as the XMP library writes it
// (a blank after each item), they are past the limit of parts. The part
// is written anew from its own bytes without the orientation, and the
// standard packet states the new size beside it. Before, the save failed
// ("its packet and extended part pass a limit of XMP metadata once they
// state the new pixel size").
TEST(PartTheLibraryWritesPastALimit, IsWrittenAnewFromItsBytesWithoutWhatTheSaveChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray at = "xmlns:t=\"http://ns.example.com/items/1.0/\"";
    const QByteArray list = listXmpPacket(200000);
    const QByteArray part = QByteArray(list).replace(at, at + tiffNamespace + " tiff:Orientation=\"6\"");
    const QByteArray partWithout = QByteArray(list).replace(at, at + tiffNamespace);
    ASSERT_TRUE(
        writePhoto(path, standardNaming(part, " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\""), part));
    ASSERT_NO_THROW(saveTwiceAsLarge(path));
    const QByteArray saved = fileBytes(path);
    XmpPacket standard;
    ASSERT_TRUE(standard.parse(standardXmpOf(saved)));
    EXPECT_EQ(intOf(standard, TIFF_NS, "Orientation"), 1);
    EXPECT_EQ(intOf(standard, EXIF_NS, "PixelXDimension"), 96);
    EXPECT_EQ(intOf(standard, EXIF_NS, "PixelYDimension"), 128);
    EXPECT_EQ(standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toStdString(),
              md5Guid(partWithout).toStdString());
    EXPECT_TRUE(carriesOnly(saved, md5Guid(partWithout), partWithout));
}
