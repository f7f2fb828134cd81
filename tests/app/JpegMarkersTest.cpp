// The markers of a JPEG that a save carries into the new file, and those it
// leaves out, whatever their number: a photo of 100,000 markers is read
// and saved as one of three.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <jpeglib.h>

using namespace fixtures;

namespace {

struct Kind
{
    const char *what;
    int code;
    QByteArray payload;
    bool carried;
};

// Markers as cameras and editors leave them, each with whether a save
// carries it: the README leaves out JFIF's (written afresh), the colour
// profile's (written afresh) and the multi-picture index (APP2).
const Kind kinds[] = {
    {"an empty APP9", JPEG_APP0 + 9, QByteArray(), true},
    {"a comment", JPEG_COM, "a note on the harbour", true},
    {"IPTC (APP13)", JPEG_APP0 + 13, QByteArray("Photoshop 3.0\0", 14) + "8BIM", true},
    {"Ducky (APP12)", JPEG_APP0 + 12, QByteArray("Ducky\0\x01", 7), true},
    {"an APP15", JPEG_APP0 + 15, "x", true},
    {"a JFIF extension (APP0)", JPEG_APP0, QByteArray("JFXX\0\x10", 6), false},
    {"a multi-picture index (APP2)", JPEG_APP0 + 2, QByteArray("MPF\0MM\0*", 8), false},
};

// The markers of a file of the carried kinds, in order.
QVector<QPair<int, QByteArray>> carriedKindsOf(const QByteArray &file)
{
    QVector<QPair<int, QByteArray>> found;
    for (const auto &marker : markersOf(file))
        for (const Kind &kind : kinds)
            if (kind.carried && marker.first == kind.code)
                found.append(marker);
    return found;
}

class JpegMarkers : public ::testing::TestWithParam<int>
{
protected:
    QTemporaryDir dir;
};

// A photo with its EXIF block and XMP packet, then each kind of marker
// repeated (an empty APP9 that many times), enlarged and saved over
// itself twice: the carried kinds are there in their order, as they were,
// the others are not, and the photo reads as itself. Before, reading a
// file cost the square of its markers: 100,000 took a quarter of an hour
// to load and save on a loaded machine.
TEST_P(JpegMarkers, ASaveCarriesTheMarkersThePhotoHeld)
{
    const int repeats = GetParam();
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    JpegRecipe recipe;
    recipe.orientation = 1;
    recipe.xmp = xmpPacket();
    QVector<QPair<int, QByteArray>> carried;
    for (const Kind &kind : kinds) {
        const int count = kind.code == JPEG_APP0 + 9 ? repeats : 2;
        for (int i = 0; i < count; ++i) {
            recipe.markers.append(qMakePair(kind.code, kind.payload));
            if (kind.carried)
                carried.append(recipe.markers.last());
        }
    }
    ASSERT_TRUE(writeJpeg(path, recipe));
    ASSERT_EQ(carriedKindsOf(fileBytes(path)), carried);
    for (const int width : {128, 256}) {
        SCOPED_TRACE(width);
        ImageIO io;
        ASSERT_NO_THROW(io.load(path));
        EXPECT_EQ(io.xmp.property(XmpPacket::xmpSchema(), "Rating"), QStringLiteral("4"));
        boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, width, width * 3 / 4), 1, 3));
        std::fill(big->data, big->data + big->byteCount(), 90);
        ASSERT_NO_THROW(io.save(path, path, FilterParameters(), big, 0.9f));
        const QByteArray saved = fileBytes(path);
        EXPECT_TRUE(carriedKindsOf(saved) == carried) << carriedKindsOf(saved).size() << " of " << carried.size();
        int left = 0;
        for (const auto &marker : markersOf(saved))
            for (const Kind &kind : kinds)
                left += !kind.carried && marker.first == kind.code && marker.second == kind.payload;
        EXPECT_EQ(left, 0);
        ImageIO again;
        ASSERT_NO_THROW(again.load(path));
        EXPECT_EQ(again.image->bounds, big->bounds);
        EXPECT_EQ(again.orientation, 1);
        EXPECT_EQ(again.xmp.property(XmpPacket::xmpSchema(), "Rating"), QStringLiteral("4"));
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, JpegMarkers, ::testing::Values(2, 100000),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param) + "Times";
                         });

// An extended XMP part of 15 MB within every limit, cut into pieces of 200
// bytes (78,643 markers), is read whole with its standard packet, and a
// save writes it anew in pieces as large as a marker holds. Before, the
// load alone took minutes.
TEST(JpegMarkersOfAPhoto, AnExtendedPartInSmallPiecesIsReadWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    QByteArray log;
    for (int day = 0; log.size() < (15 << 20) - 1000; ++day)
        log += "day " + QByteArray::number(day) + ": the lamp lit at dusk; ";
    SplitXmp xmp;
    xmp.part = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description><rdf:Alt>"
               "<rdf:li xml:lang=\"x-default\">" +
               log + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    xmp.standard = standardXmpNaming(xmp.part, " exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\"");
    ASSERT_TRUE(writeSplitXmpJpeg(path, xmp, 200));
    ASSERT_GT(app1Payloads(fileBytes(path)).size(), 78000);
    ImageIO io;
    ASSERT_NO_THROW(io.load(path));
    ASSERT_TRUE(io.xmp.serialize().contains(log.right(200)));
    boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, 128, 96), 1, 3));
    std::fill(big->data, big->data + big->byteCount(), 90);
    ASSERT_NO_THROW(io.save(path, path, FilterParameters(), big, 0.9f));
    EXPECT_LT(app1Payloads(fileBytes(path)).size(), 300);
    ImageIO again;
    ASSERT_NO_THROW(again.load(path));
    EXPECT_TRUE(again.xmp.serialize().contains(log.right(200)));
    int width = 0;
    EXPECT_TRUE(again.xmp.intProperty(XmpPacket::exifSchema(), "PixelXDimension", &width));
    EXPECT_EQ(width, 128);
}

} // namespace
