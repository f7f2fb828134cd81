// A JPEG's extended XMP: the part of the packet that did not fit the
// standard marker is read with it when the standard packet names it and it
// is whole; a save states the new picture in it as everywhere else; a part
// that is damaged or past the limits is handled as the README says, and so
// is a packet and part that pass a limit only once merged.
#include "app/DecodeLimits.h"
#include "app/ExtendedXmp.h"
#include "app/ImageIO.h"
#include "app/JpegCodec.h"
#include "app/XmpPacket.h"
#include "app/XmpShape.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

using namespace fixtures;

namespace {

const char *const dc = "http://purl.org/dc/elements/1.1/";

// The standard packet: it names the extended part by guid and states the
// picture's size, a rating and a title.
QByteArray standardPacket(const QByteArray &guid)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
           "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmpNote:HasExtendedXMP=\"" +
           guid +
           "\" exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\" xmp:Rating=\"2\">"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">harbour at dusk</rdf:li></rdf:Alt></dc:title>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// A keeper's log of some 100 KB: more than one marker holds.
QByteArray logText()
{
    QByteArray text;
    for (int day = 0; text.size() < 100000; ++day)
        text += "day " + QByteArray::number(day) + ": the lamp lit at dusk; ";
    return text;
}

// The extended part: the log as the description, and a rating that takes
// the place of the standard packet's.
QByteArray extendedPart(const QByteArray &log = logText())
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\"><dc:description><rdf:Alt>"
           "<rdf:li xml:lang=\"x-default\">" +
           log + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A photo of 64 x 48 pixels with the standard packet naming guid and the
// given APP1 markers after it.
bool writePhoto(const QString &path, const QByteArray &guid, const QVector<QByteArray> &markers)
{
    JpegRecipe recipe;
    recipe.xmp = standardPacket(guid);
    recipe.app1 = markers;
    return writeJpeg(path, recipe);
}

// The loaded photo, enlarged to width x height (grey), saved over itself.
void saveEnlarged(ImageIO &io, const QString &path, int width, int height)
{
    boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, width, height), 1, 3));
    std::fill(big->data, big->data + big->byteCount(), 128);
    io.save(path, path, FilterParameters(), big, 0.9f);
}

int intOf(const XmpPacket &xmp, const char *schema, const char *name)
{
    int value = -1;
    return xmp.intProperty(schema, name, &value) ? value : -1;
}

struct Layout
{
    const char *what;
    std::function<QVector<QByteArray>(const QByteArray &part, const QByteArray &guid)> markers;
};

void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.what;
}

const Layout layouts[] = {
    {"in pieces of 65,400 bytes", [](const QByteArray &part, const QByteArray &guid) { return extendedXmpMarkers(part, guid); }},
    {"in pieces of 1,000 bytes",
     [](const QByteArray &part, const QByteArray &guid) { return extendedXmpMarkers(part, guid, 1000); }},
    {"its pieces in reverse order",
     [](const QByteArray &part, const QByteArray &guid) {
         QVector<QByteArray> m = extendedXmpMarkers(part, guid, 7000);
         std::reverse(m.begin(), m.end());
         return m;
     }},
    {"each piece twice",
     [](const QByteArray &part, const QByteArray &guid) {
         const QVector<QByteArray> once = extendedXmpMarkers(part, guid, 30000);
         return once + once;
     }},
    {"after a part of another name",
     [](const QByteArray &part, const QByteArray &guid) {
         const QByteArray other = extendedPart("an earlier log");
         return extendedXmpMarkers(other, md5Guid(other)) + extendedXmpMarkers(part, guid);
     }},
    {"named in lower-case digits",
     [](const QByteArray &part, const QByteArray &) {
         return extendedXmpMarkers(part, md5Guid(part).toLower());
     }},
};

class ExtendedXmpLayouts : public ::testing::TestWithParam<Layout>
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("photo.jpg")); }
    // The GUID the photo's standard packet names.
    QByteArray writeTestPhoto()
    {
        const QByteArray part = extendedPart();
        const QVector<QByteArray> markers = GetParam().markers(part, md5Guid(part));
        // The name as the pieces spell it.
        const QByteArray guid = markers.last().mid(extendedXmpName().size(), 32);
        EXPECT_TRUE(writePhoto(path(), guid, markers));
        return guid;
    }
    QTemporaryDir dir;
};

// The part is read with the standard packet, as the XMP specification
// merges them: what the part states takes the place of what the standard
// packet states under the same name, and the name of the part goes.
TEST_P(ExtendedXmpLayouts, ThePartTheStandardPacketNamesIsReadWithIt)
{
    writeTestPhoto();
    ImageIO io;
    ASSERT_NO_THROW(io.load(path()));
    EXPECT_TRUE(io.xmp.serialize().contains(logText())) << "the description of the extended part";
    EXPECT_EQ(intOf(io.xmp, XmpPacket::xmpSchema(), "Rating"), 5);
    EXPECT_TRUE(io.xmp.serialize().contains("harbour at dusk")) << "the title of the standard packet";
    EXPECT_EQ(intOf(io.xmp, XmpPacket::exifSchema(), "PixelXDimension"), 64);
    EXPECT_FALSE(io.xmp.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP"));
}

// Saved enlarged three times, the photo states its size each time: the
// part the standard packet names is whole, is what its name says and holds
// the new size, the log and the rating; the part that was read is gone,
// and a part of another name travels as it was.
TEST_P(ExtendedXmpLayouts, EverySaveStatesTheNewSizeInThePartItNames)
{
    const QByteArray loadedGuid = writeTestPhoto();
    const QVector<QByteArray> others = [&] {
        QVector<QByteArray> pieces = extendedXmpPieces(fileBytes(path()));
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                    [&](const QByteArray &p) { return p.startsWith(loadedGuid); }),
                     pieces.end());
        return pieces;
    }();
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        const int width = 64 << save, height = 48 << save;
        {
            ImageIO io;
            ASSERT_NO_THROW(io.load(path()));
            ASSERT_NO_THROW(saveEnlarged(io, path(), width, height));
        }
        const QByteArray file = fileBytes(path());
        XmpPacket standard;
        ASSERT_TRUE(standard.parse(standardXmpOf(file)));
        const QByteArray guid = standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toLatin1();
        ASSERT_EQ(guid.size(), 32);
        // The named part, joined by offset in the test's own way.
        QByteArray joined;
        QVector<QByteArray> rest;
        for (const QByteArray &piece : extendedXmpPieces(file)) {
            if (!piece.startsWith(guid)) {
                rest.append(piece);
                continue;
            }
            const QByteArray header = piece.mid(32, 8);
            const auto at = [&](int i) { return quint32(quint8(header[i])); };
            const quint32 length = at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3);
            const int offset = int(at(4) << 24 | at(5) << 16 | at(6) << 8 | at(7));
            joined.resize(int(length));
            std::copy(piece.constBegin() + 40, piece.constEnd(), joined.begin() + offset);
        }
        EXPECT_EQ(md5Guid(joined).toStdString(), guid.toStdString());
        EXPECT_TRUE(rest == others) << rest.size() << " other pieces";
        XmpPacket part;
        ASSERT_TRUE(part.parse(joined));
        EXPECT_EQ(intOf(part, XmpPacket::exifSchema(), "PixelXDimension"), width);
        EXPECT_EQ(intOf(part, XmpPacket::exifSchema(), "PixelYDimension"), height);
        EXPECT_TRUE(part.serialize().contains(logText()));
        EXPECT_FALSE(part.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP"));

        ImageIO again;
        ASSERT_NO_THROW(again.load(path()));
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), width);
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelYDimension"), height);
        EXPECT_EQ(intOf(again.xmp, XmpPacket::xmpSchema(), "Rating"), 5);
        EXPECT_TRUE(again.xmp.serialize().contains("harbour at dusk"));
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, ExtendedXmpLayouts, ::testing::ValuesIn(layouts));

struct Damage
{
    const char *what;
    // The photo's markers of extended XMP, and the GUID its standard packet
    // names.
    std::function<QVector<QByteArray>(QByteArray &named)> markers;
};

void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.what;
}

const Damage damages[] = {
    {"its digest is another text's",
     [](QByteArray &named) {
         named = md5Guid("another text");
         return extendedXmpMarkers(extendedPart(), named);
     }},
    {"a piece is missing",
     [](QByteArray &named) {
         const QByteArray part = extendedPart();
         named = md5Guid(part);
         QVector<QByteArray> m = extendedXmpMarkers(part, named, 10000);
         m.remove(3);
         return m;
     }},
    {"its pieces state two lengths",
     [](QByteArray &named) {
         const QByteArray part = extendedPart();
         named = md5Guid(part);
         QVector<QByteArray> m = extendedXmpMarkers(part, named, 10000);
         m[1] = extendedXmpMarkers(part, named, 10000, part.size() + 1)[1];
         return m;
     }},
    {"its last piece reaches past the length it states",
     [](QByteArray &named) {
         const QByteArray part = extendedPart();
         named = md5Guid(part);
         return extendedXmpMarkers(part, named, 10000, part.size() - 10);
     }},
    {"it states a length of 4 GB",
     [](QByteArray &named) {
         const QByteArray part = extendedPart();
         named = md5Guid(part);
         return extendedXmpMarkers(part, named, 10000, 0xFFFFFFFFLL);
     }},
    {"no piece has the name",
     [](QByteArray &named) {
         const QByteArray part = extendedPart();
         named = md5Guid(part);
         return extendedXmpMarkers(part, QByteArray(32, 'A'));
     }},
    {"the XMP library cannot read it",
     [](QByteArray &named) {
         const QByteArray part = extendedPart().replace("</dc:description>", "");
         named = md5Guid(part);
         return extendedXmpMarkers(part, named);
     }},
    // Past a limit a packet is read with: passed over, not a reason to
    // refuse the photo.
    {"it is nested 101 levels deep",
     [](QByteArray &named) {
         const QByteArray part = nestedXmpPacket(101);
         named = md5Guid(part);
         return extendedXmpMarkers(part, named);
     }},
    {"an element of it has 2,001 attributes",
     [](QByteArray &named) {
         const QByteArray part = wideXmpPacket(2001);
         named = md5Guid(part);
         return extendedXmpMarkers(part, named);
     }},
    {"it holds 17 MB",
     [](QByteArray &named) {
         const QByteArray part = extendedPart(QByteArray(17 << 20, 'w'));
         named = md5Guid(part);
         return extendedXmpMarkers(part, named);
     }},
    {"it holds 100,000 document ancestors as exiftool writes them",
     [](QByteArray &named) {
         const QByteArray part = exiftoolAncestorsXmp(100000).part;
         named = md5Guid(part);
         return extendedXmpMarkers(part, named, 65458);
     }},
};

class DamagedExtendedXmp : public ::testing::TestWithParam<Damage>
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("photo.jpg")); }
    QTemporaryDir dir;
};

// A part that is not whole, or not what its name says, or not there, or
// past a limit, is not read: the photo is read with its standard packet,
// which a save brings up to date, and the pieces stay as they were, byte
// for byte, the name too. Before, a part past a limit refused the photo
// ("The XMP metadata has more than 500000 elements, attributes and
// texts.").
TEST_P(DamagedExtendedXmp, ThePartIsNotReadAndStaysAsItWas)
{
    QByteArray named;
    const QVector<QByteArray> markers = GetParam().markers(named);
    ASSERT_TRUE(writePhoto(path(), named, markers));
    ImageIO io;
    ASSERT_NO_THROW(io.load(path()));
    EXPECT_FALSE(io.xmp.serialize().contains("the lamp lit"));
    EXPECT_EQ(intOf(io.xmp, XmpPacket::xmpSchema(), "Rating"), 2);
    EXPECT_EQ(io.xmp.property(XmpPacket::noteSchema(), "HasExtendedXMP").toStdString(), named.toStdString());

    ASSERT_NO_THROW(saveEnlarged(io, path(), 128, 96));
    QVector<QByteArray> written;
    for (const QByteArray &payload : app1Payloads(fileBytes(path())))
        if (payload.startsWith(extendedXmpName()))
            written.append(payload);
    EXPECT_TRUE(written == markers) << written.size() << " of " << markers.size() << " markers";
    ImageIO again;
    ASSERT_NO_THROW(again.load(path()));
    EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), 128);
    EXPECT_EQ(again.xmp.property(XmpPacket::xmpSchema(), "CreatorTool"), QStringLiteral("Halcyra Software Ampliro 3"));
    EXPECT_EQ(again.xmp.property(XmpPacket::noteSchema(), "HasExtendedXMP").toStdString(), named.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Photos, DamagedExtendedXmp, ::testing::ValuesIn(damages));

// An extended part of a list of 200,000 items without blanks between them
// is within the limits; the XMP library writes a blank after each item,
// which takes it past them. The save keeps the part as the photo held it,
// byte for byte, and brings the standard packet beside it up to date: the
// saved photo is read again, the list whole and the new size stated.
// Before, the standard packet was kept as held too, stating 64 x 48.
TEST(ExtendedXmpOfAPhoto, APartTheLibraryWouldWritePastALimitIsKeptAsThePhotoHeldIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray part = listXmpPacket(200000);
    const QVector<QByteArray> markers = extendedXmpMarkers(part, md5Guid(part));
    ASSERT_TRUE(writePhoto(path, md5Guid(part), markers));
    ImageIO io;
    ASSERT_NO_THROW(io.load(path));
    ASSERT_TRUE(io.xmp.hasProperty("http://ns.example.com/items/1.0/", "list"));
    ASSERT_NO_THROW(saveEnlarged(io, path, 128, 96));
    const QByteArray saved = fileBytes(path);
    XmpPacket standard;
    ASSERT_TRUE(standard.parse(standardXmpOf(saved)));
    EXPECT_EQ(intOf(standard, XmpPacket::exifSchema(), "PixelXDimension"), 128);
    EXPECT_EQ(standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toStdString(), md5Guid(part).toStdString());
    QVector<QByteArray> written;
    for (const QByteArray &payload : app1Payloads(saved))
        if (payload.startsWith(extendedXmpName()))
            written.append(payload);
    EXPECT_TRUE(written == markers) << written.size() << " of " << markers.size() << " markers";
    ImageIO again;
    ASSERT_NO_THROW(again.load(path));
    EXPECT_TRUE(again.xmp.hasProperty("http://ns.example.com/items/1.0/", "list"));
    EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), 128);
    EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelYDimension"), 96);
}

// A JPEG's packet read with its extended part goes whole into a TIFF's
// tag, without the name of a part the TIFF cannot hold; and a TIFF's packet
// too large for a JPEG's marker goes into the JPEG's extended part, read
// again whole.
TEST(ExtendedXmpOfAPhoto, ThePacketMovesWholeBetweenContainers)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    const QString tiff = dir.filePath(QStringLiteral("photo.tif"));
    const QString back = dir.filePath(QStringLiteral("back.jpg"));
    const QByteArray part = extendedPart();
    ASSERT_TRUE(writePhoto(jpeg, md5Guid(part), extendedXmpMarkers(part, md5Guid(part))));
    {
        ImageIO io;
        ASSERT_NO_THROW(io.load(jpeg));
        ASSERT_NO_THROW(io.save(jpeg, tiff, FilterParameters(), io.image, 0.9f));
    }
    XmpPacket tag;
    ASSERT_TRUE(tag.parse(readTiffTags(tiff).xmp));
    EXPECT_TRUE(tag.serialize().contains(logText()));
    EXPECT_TRUE(tag.serialize().contains("harbour at dusk"));
    EXPECT_EQ(intOf(tag, XmpPacket::xmpSchema(), "Rating"), 5);
    EXPECT_FALSE(tag.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP"));
    {
        ImageIO io;
        ASSERT_NO_THROW(io.load(tiff));
        ASSERT_NO_THROW(io.save(tiff, back, FilterParameters(), io.image, 0.9f));
    }
    EXPECT_FALSE(extendedXmpPieces(fileBytes(back)).isEmpty());
    ImageIO again;
    ASSERT_NO_THROW(again.load(back));
    EXPECT_TRUE(again.xmp.serialize().contains(logText()));
    EXPECT_TRUE(again.xmp.serialize().contains("harbour at dusk"));
    EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), 64);
}

} // namespace

namespace {

// The items of a list as exiftool writes it that take its extended part to
// the limit of parts, as the README counts them: five an item with its
// element and the line it stands on.
int itemsAtThePartsLimit()
{
    XmpShape none, one;
    const XmpShape unbounded = [] {
        XmpShape limits = DecodeLimits::xmpLimits();
        limits.parts = INT64_MAX;
        return limits;
    }();
    XmpShape::measure(exiftoolAncestorsXmp(0).part, unbounded, none);
    XmpShape::measure(exiftoolAncestorsXmp(1).part, unbounded, one);
    EXPECT_EQ(one.parts - none.parts, 5);
    return int((DecodeLimits::maxXmpParts - none.parts) / (one.parts - none.parts));
}

} // namespace

// At its edge: a list of document ancestors as exiftool writes it, at the
// limit of parts, is read with the standard packet; one item more and the
// part is passed over, kept byte for byte, the photo read with its
// standard packet and saved with the new size in it.
TEST(ExtendedXmpOfAPhoto, AListAtTheLimitOfPartsIsReadAndOneItemMoreIsKept)
{
    QTemporaryDir dir;
    const int atLimit = itemsAtThePartsLimit();
    ASSERT_GT(atLimit, 90000);
    for (const int items : {atLimit, atLimit + 1}) {
        SCOPED_TRACE(items);
        const QString path = dir.filePath(QStringLiteral("ancestors-%1.jpg").arg(items));
        const SplitXmp xmp = exiftoolAncestorsXmp(items);
        ASSERT_TRUE(writeSplitXmpJpeg(path, xmp));
        const QVector<QByteArray> pieces = extendedXmpPieces(fileBytes(path));
        ImageIO io;
        ASSERT_NO_THROW(io.load(path));
        const bool read = items == atLimit;
        EXPECT_EQ(io.xmp.serialize().contains(ancestorId(items - 1)), read);
        EXPECT_EQ(io.xmp.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP"), !read);
        ASSERT_NO_THROW(saveEnlarged(io, path, 128, 96));
        if (!read) {
            EXPECT_TRUE(extendedXmpPieces(fileBytes(path)) == pieces);
        }
        ImageIO again;
        ASSERT_NO_THROW(again.load(path));
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), 128);
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelYDimension"), 96);
    }
}

// A part past a limit that states a pixel size (a writer may put any
// property into the part) cannot be left as it is: readers would take the
// old size from it. The photo is read with its standard packet, and the
// save writes the part anew without the size, every other byte as it was,
// under its new name; the standard packet states the new size. Before,
// the photo was refused ("The XMP metadata has more than 500000 elements,
// attributes and texts.").
TEST(ExtendedXmpOfAPhoto, APartPastALimitThatStatesThePixelSizeIsWrittenAnewWithoutIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const QByteArray ancestors = exiftoolAncestorsXmp(100000).part;
    const QByteArray at = "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'";
    ASSERT_TRUE(ancestors.contains(at));
    const QByteArray declared =
        QByteArray(ancestors).replace(at, at + "\n  xmlns:exif='http://ns.adobe.com/exif/1.0/'");
    const QByteArray part = QByteArray(ancestors).replace(
        at, at + "\n  xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:PixelXDimension='64'");
    ASSERT_TRUE(writePhoto(path, md5Guid(part), extendedXmpMarkers(part, md5Guid(part), 65458)));
    ImageIO io;
    ASSERT_NO_THROW(io.load(path));
    ASSERT_NO_THROW(saveEnlarged(io, path, 128, 96));
    const QByteArray saved = fileBytes(path);
    XmpPacket standard;
    ASSERT_TRUE(standard.parse(standardXmpOf(saved)));
    EXPECT_EQ(intOf(standard, XmpPacket::exifSchema(), "PixelXDimension"), 128);
    EXPECT_EQ(standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toStdString(),
              md5Guid(declared).toStdString());
    QByteArray written;
    EXPECT_EQ(ExtendedXmp::assemble(extendedXmpPieces(saved), md5Guid(declared), written), ExtendedXmp::Assembly::Whole);
    EXPECT_TRUE(written == declared);
}

namespace {

// A part that states the picture's height, 47 rows, one way or another.
struct HeightSpelt
{
    const char *what;
    // The part nested that many levels deep.
    std::function<QByteArray(int depth)> part;
};

void PrintTo(const HeightSpelt &h, std::ostream *os)
{
    *os << h.what;
}

const QByteArray nestingNamespace = "xmlns:t=\"http://ns.example.com/nesting/1.0/\">";

QByteArray heightAsAttribute(int depth)
{
    return nestedXmpPacket(depth).replace(
        nestingNamespace, "xmlns:t=\"http://ns.example.com/nesting/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
                          "exif:PixelYDimension=\"47\">");
}

const HeightSpelt heightsSpelt[] = {
    {"an attribute", heightAsAttribute},
    {"an element of another prefix",
     [](int depth) {
         return nestedXmpPacket(depth).replace(nestingNamespace,
                                               nestingNamespace + "<e:PixelYDimension xmlns:e=\"http://ns.adobe.com/"
                                                                  "exif/1.0/\">47</e:PixelYDimension>");
     }},
    // The XMP library reads UTF-16 as well, and so do readers built on it.
    {"UTF-16, little-endian with its mark", [](int depth) { return utf16(heightAsAttribute(depth), false, true); }},
    {"UTF-16, little-endian", [](int depth) { return utf16(heightAsAttribute(depth), false, false); }},
    {"UTF-16, big-endian with its mark", [](int depth) { return utf16(heightAsAttribute(depth), true, true); }},
    {"UTF-16, big-endian", [](int depth) { return utf16(heightAsAttribute(depth), true, false); }},
};

class PixelSizeInAPart : public ::testing::TestWithParam<HeightSpelt>
{
protected:
    QTemporaryDir dir;
};

} // namespace

// However the part spells the size, the library reads it: within the
// limits (100 levels deep) the photo is read with the part's height; one
// level more and the part is passed over, and the save writes it anew
// without the height (the library, reading the part the saved photo
// names, finds no height in it, and its innermost value still there),
// the standard packet stating the new one. Before, a part in UTF-16 past
// the limit was passed over and a save kept it stating the old height;
// then such a part refused the photo.
TEST_P(PixelSizeInAPart, APartPastALimitThatStatesItIsWrittenAnewWithoutIt)
{
    for (const int depth : {100, 101}) {
        SCOPED_TRACE(depth);
        const QString path = dir.filePath(QStringLiteral("photo-%1.jpg").arg(depth));
        const QByteArray part = GetParam().part(depth);
        ASSERT_TRUE(writePhoto(path, md5Guid(part), extendedXmpMarkers(part, md5Guid(part))));
        ImageIO io;
        ASSERT_NO_THROW(io.load(path));
        EXPECT_EQ(intOf(io.xmp, XmpPacket::exifSchema(), "PixelYDimension"), depth == 100 ? 47 : 48);
        ASSERT_NO_THROW(saveEnlarged(io, path, 128, 96));
        ImageIO again;
        ASSERT_NO_THROW(again.load(path));
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelYDimension"), 96);
        if (depth == 101) {
            const QByteArray saved = fileBytes(path);
            XmpPacket standard;
            ASSERT_TRUE(standard.parse(standardXmpOf(saved)));
            QByteArray written;
            ASSERT_EQ(ExtendedXmp::assemble(extendedXmpPieces(saved),
                                            standard.property(XmpPacket::noteSchema(), "HasExtendedXMP").toLatin1(),
                                            written),
                      ExtendedXmp::Assembly::Whole);
            XmpPacket read;
            ASSERT_TRUE(read.parse(written));
            EXPECT_FALSE(read.hasProperty(XmpPacket::exifSchema(), "PixelYDimension"));
            EXPECT_TRUE(read.serialize().contains("harbour"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, PixelSizeInAPart, ::testing::ValuesIn(heightsSpelt));

struct MergedShape
{
    const char *what;
    MergedExcess excess;
    bool partStatesSave;
};

void PrintTo(const MergedShape &m, std::ostream *os)
{
    *os << m.what;
}

class MergedPastALimit : public ::testing::TestWithParam<MergedShape>
{
protected:
    void SetUp() override
    {
        if (exiftoolPath().isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
    }
    QString path() const { return dir.filePath(QStringLiteral("photo.jpg")); }
    QTemporaryDir dir;
};

// A standard packet and an extended part each within the limits, past one
// only merged: saved enlarged twice, exiftool and the program read the new
// size after each save, and the part's own label; the part stays byte for
// byte unless it states what the save changes (which a reader takes from
// the part): then it is written anew without it. Before, each save kept
// the photo's XMP as it was, stating 64 x 48 beside the new pixels.
TEST_P(MergedPastALimit, EverySaveStatesTheNewSize)
{
    const SplitXmp xmp = mergedPastALimit(GetParam().excess, GetParam().partStatesSave);
    ASSERT_TRUE(DecodeLimits::xmpWithinLimits(xmp.standard));
    ASSERT_TRUE(DecodeLimits::xmpWithinLimits(xmp.part));
    ASSERT_LE(xmp.standard.size(), JpegCodec::maxStandardXmp);
    ASSERT_TRUE(writeSplitXmpJpeg(path(), xmp));
    const QVector<QByteArray> pieces = extendedXmpPieces(fileBytes(path()));
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const int width = 64 << save, height = 48 << save;
        {
            ImageIO io;
            ASSERT_NO_THROW(io.load(path()));
            ASSERT_NO_THROW(saveEnlarged(io, path(), width, height));
        }
        EXPECT_EQ(exifValue(path(), QStringLiteral("XMP-exif:ExifImageWidth")).toStdString(), std::to_string(width));
        EXPECT_EQ(exifValue(path(), QStringLiteral("XMP-exif:ExifImageHeight")).toStdString(), std::to_string(height));
        EXPECT_EQ(exifValue(path(), QStringLiteral("XMP-xmp:CreatorTool")), QStringLiteral("Halcyra Software Ampliro 3"));
        EXPECT_EQ(exifValue(path(), QStringLiteral("XMP-xmp:Label")), QStringLiteral("lighthouse"));
        EXPECT_EQ(exiftool({QStringLiteral("-a"), QStringLiteral("-s3"), QStringLiteral("-Warning"), path()}),
                  QString());
        EXPECT_EQ(extendedXmpPieces(fileBytes(path())) == pieces, !GetParam().partStatesSave);
        ImageIO again;
        ASSERT_NO_THROW(again.load(path()));
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelXDimension"), width);
        EXPECT_EQ(intOf(again.xmp, XmpPacket::exifSchema(), "PixelYDimension"), height);
        EXPECT_EQ(again.xmp.property(XmpPacket::xmpSchema(), "Label"), QStringLiteral("lighthouse"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photos, MergedPastALimit,
    ::testing::Values(MergedShape{"990 namespaces in each", MergedExcess::Namespaces, false},
                      MergedShape{"1,990 fields on the description in each", MergedExcess::Fields, false},
                      MergedShape{"990 namespaces in each, the part stating the size", MergedExcess::Namespaces, true},
                      MergedShape{"1,990 fields in each, the part stating the size", MergedExcess::Fields, true}));

// The same halves, the standard packet filling its marker: written by the
// XMP library (which adds its own name to it) it no longer fits there with
// the new size. It is saved as the photo held it without the old size,
// every other byte as it was, beside the part as it was: exiftool reads
// the new size in the frame, no old one, and the part's label. Before, the
// save failed ("its packet and extended part pass a limit of XMP metadata
// once they state the new pixel size"), and before that the photo was
// saved stating 64 x 48 beside the new pixels.
TEST(ExtendedXmpOfAPhoto, APacketThatCannotStateTheNewSizeStatesNoOldSize)
{
    if (exiftoolPath().isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    SplitXmp xmp = mergedPastALimit(MergedExcess::Namespaces, false);
    const QByteArray label = " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Nickname=\"";
    const int at = xmp.standard.indexOf("/></rdf:RDF>");
    xmp.standard.insert(at, label + QByteArray(JpegCodec::maxStandardXmp - xmp.standard.size() - label.size() - 1, 'v') +
                                "\"");
    ASSERT_EQ(xmp.standard.size(), JpegCodec::maxStandardXmp);
    ASSERT_TRUE(DecodeLimits::xmpWithinLimits(xmp.standard));
    ASSERT_TRUE(writeSplitXmpJpeg(path, xmp));
    const QVector<QByteArray> pieces = extendedXmpPieces(fileBytes(path));
    ImageIO io;
    ASSERT_NO_THROW(io.load(path));
    ASSERT_NO_THROW(saveEnlarged(io, path, 128, 96));
    const auto values = [&](const char *tag) {
        return exiftool({QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-") + tag,
                         path});
    };
    EXPECT_EQ(values("ImageWidth"), QStringLiteral("128"));
    EXPECT_EQ(values("ImageHeight"), QStringLiteral("96"));
    EXPECT_EQ(values("ExifImageWidth"), QString());
    EXPECT_EQ(values("ExifImageHeight"), QString());
    EXPECT_EQ(values("XMP-xmp:Label"), QStringLiteral("lighthouse"));
    EXPECT_EQ(values("Warning"), QString());
    const QByteArray saved = fileBytes(path);
    EXPECT_TRUE(standardXmpOf(saved) ==
                QByteArray(xmp.standard).replace(" exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", ""));
    EXPECT_TRUE(extendedXmpPieces(saved) == pieces);
}
