// A photo whose XMP packet is at one of the limits a photo is read with, or
// one step under it, is enlarged without a window, and the photo it saved
// is enlarged again: what the program writes it reads again, although a
// save adds to the packet (the creator tool, the orientation, a
// resolution) and the XMP library writes it in a shape of its own.
#include "ProgramSandbox.h"

#include "app/DecodeLimits.h"
#include "app/XmpShape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace programs;

namespace {

// Cases that read each saved photo back with exiftool, skipped where it
// is not installed.
template <typename Row>
class ReadByExiftool : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        if (fixtures::exiftoolPath().isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
    }
};

const QByteArray head("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
const QByteArray tail("</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");

// An editor's history of steps of 5 fields each, the last one's instance
// named "lighthouse": fields attributes and fields in all (rdf:RDF, the
// description's rdf:about, the history and its list are 4, and a rating
// or two make up the rest).
QByteArray historyPacket(int fields)
{
    QByteArray packet = head + "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                               "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
                               "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"";
    const int steps = (fields - 4) / 5;
    for (int i = 0; i < (fields - 4) % 5; ++i)
        packet += " xmp:Rating" + QByteArray::number(i) + "=\"4\"";
    packet += "><xmpMM:History><rdf:Seq>";
    for (int step = 0; step < steps; ++step)
        packet += "<rdf:li stEvt:action=\"saved\" stEvt:instanceID=\"xmp.iid:" +
                  (step == steps - 1 ? QByteArray("lighthouse") : QByteArray::number(step)) +
                  "\" stEvt:when=\"2024-05-01T10:00:00+02:00\" stEvt:softwareAgent=\"Editor 1.0\" "
                  "stEvt:changed=\"/\"/>";
    return packet + "</rdf:Seq></xmpMM:History></rdf:Description>" + tail;
}

// A description of width attributes and fields: rdf:about and the
// settings of an editor, the first "lighthouse".
QByteArray widePacket(int width)
{
    QByteArray packet = head + "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"";
    for (int i = 1; i < width; ++i)
        packet += " crs:Setting" + QByteArray::number(i) + "=\"" + (i == 1 ? QByteArray("lighthouse") : "0") + "\"";
    return packet + "/>" + tail;
}

// A list whose items are written without blanks between them, the last
// "lighthouse": parts elements, attributes and pieces of text. Before the
// items there are 11 (the two processing instructions of the wrapper, 6
// elements and 3 attributes), then 2 an item (the item and its text), and
// an empty item for an odd count.
QByteArray listPacket(int parts)
{
    QByteArray packet = head + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                               "<dc:subject><rdf:Bag>";
    const int items = (parts - 11) / 2;
    for (int item = 0; item < items; ++item)
        packet += "<rdf:li>" + (item == items - 1 ? QByteArray("lighthouse") : QByteArray::number(item % 10)) +
                  "</rdf:li>";
    if ((parts - 11) % 2 != 0)
        packet += "<rdf:li/>";
    return packet + "</rdf:Bag></dc:subject></rdf:Description>" + tail;
}

// namespaces namespaces: x, rdf and those of a property each, the first
// "lighthouse".
QByteArray namespacesPacket(int namespaces)
{
    QByteArray packet = head + "<rdf:Description rdf:about=\"\"";
    for (int n = 2; n < namespaces; ++n)
        packet += " xmlns:n" + QByteArray::number(n) + "=\"http://ns.example.com/n" + QByteArray::number(n) + "/\"";
    for (int n = 2; n < namespaces; ++n)
        packet += " n" + QByteArray::number(n) + ":p=\"" + (n == 2 ? QByteArray("lighthouse") : "1") + "\"";
    return packet + "/>" + tail;
}

// A description of bytes bytes: "lighthouse" and a long text after it.
QByteArray largePacket(int bytes)
{
    const QByteArray before = head + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                                     "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">lighthouse ";
    const QByteArray after = "</rdf:li></rdf:Alt></dc:description></rdf:Description>" + tail;
    return before + QByteArray(bytes - before.size() - after.size(), 'v') + after;
}

struct Row
{
    const char *what;
    const char *file;
    QByteArray xmp;
    // The count the packet is at, and its value.
    std::int64_t XmpShape::*count;
    std::int64_t value;
};

// Each limit, at it and one step under it: in a TIFF (whose packet may be
// of any size), and those a JPEG's marker of 64 KB can reach.
std::vector<Row> rows()
{
    std::vector<Row> rows;
    const auto both = [&](const char *what, const char *file, std::int64_t XmpShape::*count, std::int64_t limit,
                          const std::function<QByteArray(int)> &packet) {
        for (const std::int64_t value : {limit, limit - 1})
            rows.push_back({what, file, packet(int(value)), count, value});
    };
    both("fields in all", "history.tif", &XmpShape::fields, DecodeLimits::maxXmpFields, historyPacket);
    both("fields of one element", "wide.tif", &XmpShape::width, DecodeLimits::maxXmpWidth, widePacket);
    both("fields of one element", "wide.jpg", &XmpShape::width, DecodeLimits::maxXmpWidth, widePacket);
    both("parts", "list.tif", &XmpShape::parts, DecodeLimits::maxXmpParts, listPacket);
    both("namespaces", "namespaces.tif", &XmpShape::namespaces, DecodeLimits::maxXmpNamespaces, namespacesPacket);
    both("namespaces", "namespaces.jpg", &XmpShape::namespaces, DecodeLimits::maxXmpNamespaces, namespacesPacket);
    const auto nested = [](int depth) { return fixtures::nestedXmpPacket(depth, "lighthouse"); };
    both("depth", "deep.tif", &XmpShape::depth, DecodeLimits::maxXmpDepth, nested);
    both("depth", "deep.jpg", &XmpShape::depth, DecodeLimits::maxXmpDepth, nested);
    both("bytes", "large.tif", &XmpShape::bytes, DecodeLimits::maxXmpBytes, largePacket);
    return rows;
}

bool writePhoto(const QString &path, const QByteArray &xmp)
{
    if (path.endsWith(QLatin1String(".jpg"))) {
        fixtures::JpegRecipe recipe;
        recipe.xmp = xmp;
        return fixtures::writeJpeg(path, recipe);
    }
    fixtures::TiffRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.xmp = xmp;
    return fixtures::writeTiff(path, recipe);
}

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.file << ", " << row.what << " " << row.value;
}

class XmpLimitsProgram : public ::testing::TestWithParam<Row>
{
};

} // namespace

// Before, a TIFF with a history of 99,995 fields was enlarged and saved,
// and the next run on it ended "The XMP metadata has more than 100000
// attributes and fields."; so did a description of 1,995 fields.
TEST_P(XmpLimitsProgram, APhotoAtTheLimitsIsEnlargedTwice)
{
    const Row &row = GetParam();
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    XmpShape shape;
    ASSERT_EQ(XmpShape::measure(row.xmp, DecodeLimits::xmpLimits(), shape), XmpShape::Excess::None);
    ASSERT_EQ(shape.*row.count, row.value);
    const QString path = sandbox.path(QLatin1String(row.file));
    ASSERT_TRUE(writePhoto(path, row.xmp));
    for (const int width : {256, 1024}) {
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), QLatin1String(row.file)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(path).width(), width);
    }
    ImageIO saved;
    ASSERT_NO_THROW(saved.load(path));
    EXPECT_TRUE(saved.xmp.serialize().contains("lighthouse"));
}

INSTANTIATE_TEST_SUITE_P(Limits, XmpLimitsProgram, ::testing::ValuesIn(rows()));

namespace {

// The pieces of extended XMP of a file (payloads after the signature).
QVector<QByteArray> extendedPiecesOf(const QString &path)
{
    QVector<QByteArray> pieces;
    for (const QByteArray &payload : fixtures::app1Payloads(fixtures::fileBytes(path)))
        if (payload.startsWith(fixtures::extendedXmpName()))
            pieces.append(payload);
    return pieces;
}

struct SplitRow
{
    const char *what;
    fixtures::SplitXmp xmp;
    // Whether the saved photo's extended part is the one it held.
    bool partKept;
    // A value of the part that each save keeps, where exiftool reads it.
    const char *tag;
    QString value;
};

void PrintTo(const SplitRow &row, std::ostream *os)
{
    *os << row.what;
}

std::vector<SplitRow> splitRows()
{
    using fixtures::MergedExcess;
    return {
        // Read whole, with the standard packet: the save writes both anew.
        {"50,000 document ancestors as exiftool writes them", fixtures::exiftoolAncestorsXmp(50000), false,
         "XMP-photoshop:DocumentAncestors", QString::fromLatin1(fixtures::ancestorId(0))},
        // Past the limit of parts: passed over and kept.
        {"100,000 document ancestors as exiftool writes them", fixtures::exiftoolAncestorsXmp(100000), true,
         "XMP-photoshop:DocumentAncestors", QString::fromLatin1(fixtures::ancestorId(0))},
        // Within the limits each, past one merged.
        {"990 namespaces in the packet and in the part", fixtures::mergedPastALimit(MergedExcess::Namespaces, false),
         true, "XMP-xmp:Label", QStringLiteral("lighthouse")},
        {"1,990 fields in the packet and in the part", fixtures::mergedPastALimit(MergedExcess::Fields, false), true,
         "XMP-xmp:Label", QStringLiteral("lighthouse")},
    };
}

using SplitXmpProgram = ReadByExiftool<SplitRow>;

} // namespace

// A photo whose XMP is in two parts, enlarged twice without a window: each
// run ends with exit code 0 and no line but its progress, and exiftool
// reads the new size in the XMP after each, and the part's value. Before,
// the photo of 100,000 ancestors was refused ("The XMP metadata has more
// than 500000 elements, attributes and texts."), and the two that pass a
// limit merged were saved stating 64 x 48.
TEST_P(SplitXmpProgram, EachRunStatesTheNewSize)
{
    const SplitRow &row = GetParam();
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString path = sandbox.path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(fixtures::writeSplitXmpJpeg(path, row.xmp));
    const QVector<QByteArray> pieces = extendedPiecesOf(path);
    for (const int width : {256, 1024}) {
        SCOPED_TRACE(width);
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("1 of 1 images saved.")) << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("XMP")) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(path).width(), width);
        EXPECT_EQ(fixtures::exifValue(path, QStringLiteral("XMP-exif:ExifImageWidth")).toStdString(),
                  std::to_string(width));
        EXPECT_EQ(fixtures::exifValue(path, QStringLiteral("XMP-exif:ExifImageHeight")).toStdString(),
                  std::to_string(width * 3 / 4));
        EXPECT_TRUE(fixtures::exiftool({QStringLiteral("-m"), QStringLiteral("-s3"), QLatin1String("-") + row.tag, path})
                        .startsWith(row.value));
        if (row.partKept) {
            EXPECT_TRUE(extendedPiecesOf(path) == pieces);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, SplitXmpProgram, ::testing::ValuesIn(splitRows()));

namespace {

struct KeptRow
{
    const char *what;
    // The extended part, one the XMP library does not read (nested 150
    // levels deep, past the limit of 100, unless how says otherwise): the
    // namespaces its description declares, and what it states.
    QByteArray declarations;
    QByteArray attributes;
    QByteArray elements;
    // Whether it states nothing a run changes, and so is kept byte for
    // byte.
    bool kept;
    fixtures::Unread how = fixtures::Unread::PastALimit;
};

void PrintTo(const KeptRow &row, std::ostream *os)
{
    *os << row.what;
}

const QByteArray tiffNamespace = " xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

const KeptRow keptRows[] = {
    {"orientation 6", tiffNamespace, " tiff:Orientation=\"6\"", "", false},
    {"resolution 72", tiffNamespace, "",
     "<tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72/1</tiff:YResolution>", false},
    {"a pixel size", " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"",
     " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"", "", false},
    {"orientation 6 by a prefix bound to nothing", "", " tiff:Orientation=\"6\"", "", false},
    {"nothing", "", "", "", true},
    {"the word only in a text", "", "", "<t:note>PixelXDimension</t:note>", true},
    {"orientation 6 ended by a misspelt tag", tiffNamespace, "", "<tiff:Orientation>6</tiff:orientation>", true},
    {"orientation 6 in UTF-32, within the limits", tiffNamespace, " tiff:Orientation=\"6\"", "", false,
     fixtures::Unread::Utf32},
    {"resolution 72 under the name of an earlier version", tiffNamespace, "",
     "<tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72/1</tiff:YResolution>", false,
     fixtures::Unread::NotWhatItsNameSays},
    // The standard packet holds the part's name alone.
    {"a height alone", " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"", " exif:PixelYDimension=\"48\"", "", false},
};

// Every value exiftool reads of a tag, in any group, as a number.
QStringList valuesOf(const QString &path, const QString &tag)
{
    return fixtures::exiftool({QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-s3"), "-" + tag, path})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

using KeptPartProgram = ReadByExiftool<KeptRow>;

} // namespace

// A photo of 64 x 48 pixels whose EXIF states orientation 6, its extended
// XMP part past a limit, enlarged twice without a window: each run ends 0,
// and exiftool reads one orientation (1), one resolution (300 ppi) and the
// real size wherever the photo states them; a part that states nothing a
// run changes is kept byte for byte. Before, the part stating orientation
// 6 or 72 ppi was kept and exiftool read both values, and the parts
// stating a pixel size or the word in a text refused the photo; a part in
// UTF-32 or not what its name says was kept whatever it stated.
TEST_P(KeptPartProgram, EachRunStatesOneOrientationResolutionAndSize)
{
    const KeptRow &row = GetParam();
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString path = sandbox.path(QStringLiteral("photo.jpg"));
    const QByteArray part = fixtures::unreadXmpPart(row.how, row.declarations, row.attributes, row.elements);
    const QByteArray name = fixtures::unreadXmpPartName(row.how, part);
    fixtures::JpegRecipe recipe;
    recipe.orientation = 6;
    recipe.xmp = fixtures::standardXmpNaming(part, QByteArray()).replace(fixtures::md5Guid(part), name);
    recipe.app1 = fixtures::extendedXmpMarkers(part, name);
    ASSERT_TRUE(fixtures::writeJpeg(path, recipe));
    const QVector<QByteArray> pieces = extendedPiecesOf(path);
    for (const int width : {192, 768}) {
        SCOPED_TRACE(width);
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(path).width(), width);
        // The EXIF block's and the standard packet's.
        EXPECT_EQ(valuesOf(path, QStringLiteral("Orientation")),
                  (QStringList{QStringLiteral("1"), QStringLiteral("1")}));
        const QStringList resolutions = valuesOf(path, QStringLiteral("XResolution"));
        EXPECT_FALSE(resolutions.isEmpty());
        for (const QString &value : resolutions)
            EXPECT_EQ(value, QStringLiteral("300"));
        // A part that states a width or a height makes the standard
        // packet state both.
        const QStringList widths = valuesOf(path, QStringLiteral("ExifImageWidth"));
        EXPECT_EQ(widths.isEmpty(), !row.attributes.contains("Dimension"));
        for (const QString &value : widths)
            EXPECT_EQ(value.toStdString(), std::to_string(width));
        const QStringList heights = valuesOf(path, QStringLiteral("ExifImageHeight"));
        EXPECT_EQ(heights.isEmpty(), !row.attributes.contains("Dimension"));
        for (const QString &value : heights)
            EXPECT_EQ(value.toStdString(), std::to_string(width * 4 / 3));
        EXPECT_EQ(extendedPiecesOf(path) == pieces, row.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, KeptPartProgram, ::testing::ValuesIn(keptRows));

namespace {

const QByteArray exifDeclared = " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"";
const QByteArray orientationAndResolution = " tiff:Orientation=\"6\" tiff:XResolution=\"72/1\" tiff:YResolution=\"72/1\"";
const QByteArray pixelSize = " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"";

const QByteArray dcDeclared = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// The packet a photo holds, and the one a run writes: the same without what
// it states of what a run changes.
struct HeldPacket
{
    QByteArray held;
    QByteArray written;
};

// The list of listPacket at the limit of parts, its description also
// declaring declared and stating stated (the list that many items shorter),
// and the same packet without what it states.
HeldPacket listAtTheLimitStating(const QByteArray &declared, const QByteArray &stated)
{
    const auto stating = [&](int parts, const QByteArray &what) {
        return listPacket(parts).replace(dcDeclared, dcDeclared + declared + what);
    };
    XmpShape plain, with;
    XmpShape::measure(listPacket(1001), DecodeLimits::xmpLimits(), plain);
    XmpShape::measure(stating(1001, stated), DecodeLimits::xmpLimits(), with);
    const int parts = int(DecodeLimits::maxXmpParts - (with.parts - plain.parts));
    return {stating(parts, stated), stating(parts, QByteArray())};
}

// A packet that states a source twice, which the XMP library refuses and
// exiftool reads, its description also declaring declared and stating
// stated.
QByteArray sourceTwiceStating(const QByteArray &declared, const QByteArray &stated)
{
    return head + "<rdf:Description rdf:about=\"\" " + dcDeclared + declared + stated +
           "><dc:source>lighthouse</dc:source><dc:source>quay</dc:source></rdf:Description>" + tail;
}

// A description at the limit of fields that states the width alone, and
// the same without it: the new size brings the height, one field too many.
HeldPacket widthAloneAtTheLimitOfFields()
{
    const QByteArray crs = "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"";
    const QByteArray packet = widePacket(int(DecodeLimits::maxXmpWidth) - 1);
    return {QByteArray(packet).replace(crs, crs + exifDeclared + " exif:PixelXDimension=\"64\""),
            QByteArray(packet).replace(crs, crs + exifDeclared)};
}

// A packet whose description holds an rdf:RDF in its orientation, and the
// elements given after it, which the XMP library refuses; exiftool reads
// a structure (OrientationOrientation) and the rest.
HeldPacket orientationHoldingRdf(const QByteArray &elements, const QByteArray &kept)
{
    const QByteArray description = head + "<rdf:Description rdf:about=\"\"" + tiffNamespace + exifDeclared +
                                   " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">";
    return {description +
                "<tiff:Orientation><rdf:RDF><rdf:Description tiff:Orientation=\"3\"/></rdf:RDF></tiff:Orientation>" +
                elements + "</rdf:Description>" + tail,
            description + kept + "</rdf:Description>" + tail};
}

const QByteArray sizeAndCreator = "<exif:PixelXDimension>64</exif:PixelXDimension>"
                                  "<exif:PixelYDimension>48</exif:PixelYDimension>"
                                  "<xmp:CreatorTool>OldCam</xmp:CreatorTool>";
const QByteArray ratingTwice = "<xmp:Rating>1</xmp:Rating><xmp:Rating>2</xmp:Rating>";

// A packet that states a source twice, its own orientation 6 with a
// reference to a space before it, and an item of an editor's pantry that
// states orientation 6 and a pixel size: readers name those after the
// pantry (PantryOrientation), and they stay.
HeldPacket pantryBesideOrientation()
{
    const QByteArray pantry = "<xmpMM:Pantry><rdf:Bag><rdf:li><rdf:Description tiff:Orientation=\"6\"" + pixelSize +
                              "/></rdf:li></rdf:Bag></xmpMM:Pantry>";
    const auto packet = [&](const QByteArray &orientation) {
        return head + "<rdf:Description" + orientation + " rdf:about=\"\" " + dcDeclared + tiffNamespace +
               exifDeclared + " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">" + pantry +
               "<dc:source>lighthouse</dc:source><dc:source>quay</dc:source></rdf:Description>" + tail;
    };
    return {packet("&#x20;tiff:Orientation=\"6\""), packet("")};
}

struct HeldRow
{
    const char *what;
    const char *file;
    HeldPacket xmp;
    // Whether the packet written is one the XMP library reads and writes
    // within the limits (with room for what a run adds once the old size
    // is out), so that it writes it anew from the second run on.
    bool writtenByTheLibraryNext = false;
};

void PrintTo(const HeldRow &row, std::ostream *os)
{
    *os << row.file << ", " << row.what;
}

std::vector<HeldRow> heldRows()
{
    const HeldPacket twice{sourceTwiceStating(tiffNamespace, orientationAndResolution),
                           sourceTwiceStating(tiffNamespace, QByteArray())};
    const auto utf32 = [](const QByteArray &text) { return fixtures::utf32(text, false, true); };
    const HeldPacket plain{head + "<rdf:Description rdf:about=\"\"" + tiffNamespace + orientationAndResolution + "/>" +
                               tail,
                           head + "<rdf:Description rdf:about=\"\"" + tiffNamespace + "/>" + tail};
    return {
        // The XMP library writes a blank between the items, which takes
        // the packet past the limit.
        {"a list at the limit of parts, stating orientation 6 and 72 ppi", "list.tif",
         listAtTheLimitStating(tiffNamespace, orientationAndResolution)},
        // The container and the EXIF block state the size.
        {"a list at the limit of parts, stating a pixel size", "list.tif",
         listAtTheLimitStating(exifDeclared, pixelSize)},
        // Past the limit once it states the new size.
        {"a description at the limit of fields, stating a width alone", "wide.jpg", widthAloneAtTheLimitOfFields(),
         true},
        {"a description at the limit of fields, stating a width alone", "wide.tif", widthAloneAtTheLimitOfFields(),
         true},
        {"a source stated twice, orientation 6 and 72 ppi", "twice.jpg", twice},
        {"a source stated twice, orientation 6 and 72 ppi", "twice.tif", twice},
        {"orientation 6 and 72 ppi in UTF-32", "utf32.jpg", {utf32(plain.held), utf32(plain.written)}},
        {"a source stated twice, a pixel size", "twice.jpg",
         {sourceTwiceStating(exifDeclared, pixelSize), sourceTwiceStating(exifDeclared, QByteArray())}},
        // Before, the bytes after the inner orientation were written again
        // past the packet's end, and with them the old size and creator
        // tool; a rating stated twice was stated four times.
        {"an orientation holding an rdf:RDF, a pixel size and a creator tool", "nested.jpg",
         orientationHoldingRdf(sizeAndCreator, QByteArray()), true},
        {"an orientation holding an rdf:RDF, a rating stated twice and a creator tool", "nested.jpg",
         orientationHoldingRdf(ratingTwice + "<xmp:CreatorTool>OldCam</xmp:CreatorTool>", ratingTwice)},
        {"an orientation after a reference to a space, an editor's pantry stating another and a pixel size",
         "pantry.jpg", pantryBesideOrientation()},
        {"a pixel size in UTF-32", "utf32.tif",
         {utf32(head + "<rdf:Description rdf:about=\"\"" + exifDeclared + pixelSize + "/>" + tail),
          utf32(head + "<rdf:Description rdf:about=\"\"" + exifDeclared + "/>" + tail)}},
    };
}

// The packet of a photo as stored: a JPEG's standard marker, a TIFF's tag.
QByteArray packetOf(const QString &path)
{
    if (path.endsWith(QLatin1String(".tif")))
        return fixtures::readTiffTags(path).xmp;
    return fixtures::standardXmpOf(fixtures::fileBytes(path));
}

// exiftool's warnings about a file, one a line.
QString warningsOf(const QString &path)
{
    return fixtures::exiftool({QStringLiteral("-a"), QStringLiteral("-s3"), QStringLiteral("-Warning"), path});
}

using PacketAsHeldProgram = ReadByExiftool<HeldRow>;

} // namespace

// A photo of 64 x 48 pixels whose EXIF block or TIFF field states
// orientation 6, with a packet that the XMP library cannot write anew
// within the limits (as it writes it, or once it states the new size) or
// cannot read at all, enlarged twice without a window: the packet is kept
// as the photo held it but for what it states of what a run changes, so
// that exiftool reads one orientation (1), one resolution (300 ppi) and
// no old size. Before, a packet at a limit that stated a pixel size was
// refused ("its packet passes a limit of XMP metadata once it states the
// new pixel size"), the photo left as it was, where the version before
// that saved it; and before that, each was kept byte for byte, and
// exiftool read orientation 6 and 72 ppi beside 1 and 300, or the old
// size. exiftool gives no warning the photo did not give.
TEST_P(PacketAsHeldProgram, EachRunStatesOneOrientationResolutionAndSize)
{
    const HeldRow &row = GetParam();
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QString path = sandbox.path(QLatin1String(row.file));
    bool written = false;
    if (path.endsWith(QLatin1String(".jpg"))) {
        fixtures::JpegRecipe recipe;
        recipe.orientation = 6;
        recipe.xmp = row.xmp.held;
        written = fixtures::writeJpeg(path, recipe);
    } else {
        fixtures::TiffRecipe recipe;
        recipe.width = 64;
        recipe.height = 48;
        recipe.orientation = 6;
        recipe.xmp = row.xmp.held;
        written = fixtures::writeTiff(path, recipe);
    }
    ASSERT_TRUE(written);
    ASSERT_TRUE(DecodeLimits::xmpWithinLimits(row.xmp.held));
    const QString warnings = warningsOf(path);
    for (const int width : {192, 768}) {
        SCOPED_TRACE(width);
        const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), QLatin1String(row.file)});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(path).width(), width);
        const bool held = width == 192 || !row.writtenByTheLibraryNext;
        // The EXIF block's, and the packet's where the library wrote it
        // with an orientation of its own.
        const QStringList orientations = valuesOf(path, QStringLiteral("Orientation"));
        if (held)
            EXPECT_EQ(orientations, QStringList{QStringLiteral("1")});
        EXPECT_TRUE(!orientations.isEmpty() && orientations.size() <= 2) << orientations.join(' ').toStdString();
        for (const QString &value : orientations)
            EXPECT_EQ(value, QStringLiteral("1"));
        const QStringList resolutions = valuesOf(path, QStringLiteral("XResolution"));
        EXPECT_FALSE(resolutions.isEmpty());
        for (const QString &value : resolutions)
            EXPECT_EQ(value, QStringLiteral("300"));
        for (const QString &value : valuesOf(path, QStringLiteral("ExifImageWidth")))
            EXPECT_EQ(value.toStdString(), std::to_string(width));
        for (const QString &value : valuesOf(path, QStringLiteral("ExifImageHeight")))
            EXPECT_EQ(value.toStdString(), std::to_string(width * 4 / 3));
        if (held) {
            EXPECT_TRUE(packetOf(path) == row.xmp.written) << packetOf(path).left(600).toStdString();
        }
        for (const QString &warning : warningsOf(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_TRUE(warnings.contains(warning)) << warning.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, PacketAsHeldProgram, ::testing::ValuesIn(heldRows()));
