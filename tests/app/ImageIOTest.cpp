// Loading and saving JPEG and TIFF files: pixels, depth, compression,
// orientation, resolution and colour profile through a load and a save.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// Builds small TIFF and JPEG files from recipes with known contents, runs them through ImageIO's
// load and save, and compares the result with the recipe. The usual path is recipe, file in the
// fixture's temporary folder, load into an ImageIO, checks on its public fields, save, then a
// second look at the written file through readTiffTags or a fresh ImageIO. Load has to come first,
// because it fills the image, resolution, profile and packet that save then takes from the object.
// The parameterised fixtures derive from this one, so they share its folder and its two sample
// helpers.
class ImageIOTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // Scales 0..65535 to 0..32768, rounding to nearest: 32767 is half the divisor, rounded down.
    // So 1 gives 65535 / 65535 = 1, 2 gives 98303 / 65535 = 1, and 65535 gives 32768. Two file
    // values can share one loaded value, so the way back is not exact.
    static unsigned short loaded16(unsigned v) { return (std::uint64_t(v) * 32768 + 32767) / 65535; }

    // The sample of the loaded image at (x, y, c).
    static unsigned sampleAt(const BFImageBuffer &b, int x, int y, int c)
    {
        // The address is that of the pixel's first sample, so c counts samples and not bytes. The
        // 16-bit read below therefore needs the cast before indexing.
        const unsigned char *p = b.pixelAddress(x, y);
        if (b.bytesPerSample == 1)
            return p[c];
        return reinterpret_cast<const unsigned short *>(p)[c];
    }

    // GoogleTest builds a new fixture for each test and each parameter, and the folder is deleted
    // with it. That is why many tests can use the same names, such as in.tif, without meeting each
    // other's files.
    QTemporaryDir dir;
};

TEST_F(ImageIOTest, NewObjectHoldsTheDefaults)
{
    ImageIO io;
    EXPECT_FALSE(io.image);
    EXPECT_FALSE(io.outputImage);
    EXPECT_TRUE(io.fileName.isEmpty());
    EXPECT_EQ(io.iccProfileSize, 0u);
    EXPECT_FALSE(io.iccProfile);
    // 1 is libtiff's COMPRESSION_NONE. It differs from the 0 that a loaded JPEG leaves here, which
    // save turns into LZW.
    EXPECT_EQ(io.tiffCompression, 1);
    EXPECT_EQ(io.dpiX, 72.0);
    EXPECT_EQ(io.dpiY, 72.0);
    EXPECT_EQ(io.pixelFormat, ImageIO::PixelFormat::Rgb24);
    // Without Q_OBJECT in the class, the meta object would be the base class's and report that
    // name instead.
    EXPECT_STREQ(io.metaObject()->className(), "ImageIO");
}

// One file layout for the round trip. Only bits and compression are expected to show after a load;
// planar, tiled and bigEndian change how the file stores the samples and must leave no trace in
// the pixels.
struct TiffCase
{
    int bits;
    int compression;
    bool planar;
    bool tiled;
    bool bigEndian;
};

// Mixing in WithParamInterface, rather than deriving from TestWithParam, keeps a single
// ::testing::Test base beside the helpers of ImageIOTest.
class TiffRoundTrip : public ImageIOTest, public ::testing::WithParamInterface<TiffCase>
{
};

// Every layout libtiff can hand us loads to the same pixels; the save keeps
// depth and compression and gives back the file's samples (8-bit exactly,
// 16-bit through the 0..32768 scale).
TEST_P(TiffRoundTrip, PixelsDepthAndCompressionSurvive)
{
    const TiffCase c = GetParam();
    TiffRecipe recipe;
    // TIFF tile sides are multiples of 16, so 37 x 21 cannot be filled by whole tiles. The tiled
    // cases thus also cover the partly used tiles at the right and bottom edges.
    recipe.width = 37;
    recipe.height = 21;
    recipe.bits = c.bits;
    recipe.compression = c.compression;
    recipe.planar = c.planar;
    recipe.tiled = c.tiled;
    recipe.bigEndian = c.bigEndian;
    const QString in = path("in.tif");
    ASSERT_TRUE(writeTiff(in, recipe));

    ImageIO io;
    io.load(in);
    // This has to be an ASSERT: the next line dereferences the pointer, and a failed EXPECT would
    // carry on into it.
    ASSERT_TRUE(io.image);
    const BFImageBuffer &b = *io.image;
    EXPECT_EQ(b.bounds, Rect(0, 0, 37, 21));
    EXPECT_EQ(b.bytesPerSample, c.bits / 8);
    EXPECT_EQ(b.samplesPerPixel, 3);
    EXPECT_EQ(io.tiffCompression, c.compression);
    EXPECT_EQ(io.pixelFormat, c.bits == 16 ? ImageIO::PixelFormat::Rgb48 : ImageIO::PixelFormat::Rgb24);
    EXPECT_EQ(io.fileName, QStringLiteral("in.tif"));
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const unsigned v = patternValue(x, y, ch, c.bits);
                // ASSERT ends the test at the first wrong sample; with EXPECT a misread layout
                // could print up to 37 * 21 * 3 = 2331 failures.
                ASSERT_EQ(sampleAt(b, x, y, ch), c.bits == 8 ? v : loaded16(v))
                    << x << "," << y << "," << ch;
            }

    const QString out = path("out.tif");
    io.save(in, out, FilterParameters(), io.image, 0.9f);
    const TiffTags t = readTiffTags(out);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bits, c.bits);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.compression, c.compression);
    for (int i = 0; i < 37 * 21 * 3; ++i) {
        // Undoes the interleaved order of samplesData. For i = 115 the pixel is 38, which gives x
        // = 1, y = 1, and the channel is 1.
        const int x = (i / 3) % 37, y = i / 3 / 37, ch = i % 3;
        const unsigned v = patternValue(x, y, ch, c.bits);
        // The inverse scale, rounded by adding half of 32768 before the shift. A file value of 1
        // loads as 1 and comes back as (65535 + 16384) >> 15 = 2, so comparing with v itself would
        // fail. The largest case, 32768 * 65535 + 16384, still fits in 32 unsigned bits.
        const unsigned expected = c.bits == 8 ? v : ((loaded16(v) * 65535u + 0x4000u) >> 15);
        ASSERT_EQ(t.samplesData[i], expected) << i;
    }
}

// A selection, not the full product: 16 bits, separate planes, tiles and big-endian order meet in
// one case, and each of the three compressions appears at both depths.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffRoundTrip,
                         ::testing::Values(TiffCase{8, COMPRESSION_NONE, false, false, false},
                                           TiffCase{8, COMPRESSION_LZW, false, false, false},
                                           TiffCase{8, COMPRESSION_ADOBE_DEFLATE, false, false, false},
                                           TiffCase{16, COMPRESSION_NONE, false, false, false},
                                           TiffCase{16, COMPRESSION_LZW, false, false, true},
                                           TiffCase{16, COMPRESSION_ADOBE_DEFLATE, false, false, false},
                                           TiffCase{8, COMPRESSION_LZW, true, false, false},
                                           TiffCase{16, COMPRESSION_NONE, true, true, true},
                                           TiffCase{8, COMPRESSION_ADOBE_DEFLATE, false, true, false}));

TEST_F(ImageIOTest, SixteenBitScaleAtItsEdges)
{
    TiffRecipe recipe;
    recipe.width = 5;
    recipe.height = 1;
    recipe.bits = 16;
    // Five pixels of three samples, so the list must hold exactly width * 3 = 15 values. They sit
    // at both ends of the range and around its middle, where a wrong rounding or a scale of 32767
    // would show.
    const std::vector<std::uint16_t> samples = {0,     1,     2,     65534, 65535, 65535, 32767, 32768,
                                                32769, 16384, 49151, 100,   65533, 3,     65532};
    const QString in = path("edges.tif");
    ASSERT_TRUE(writeTiff(in, recipe, &samples));
    ImageIO io;
    io.load(in);
    const auto *s = reinterpret_cast<const unsigned short *>(io.image->rowAddress(0));
    EXPECT_EQ(s[0], 0);
    // 65534 must stay below full scale: 2147450879 / 65535 truncates to 32767, one short of what
    // 65535 gives.
    EXPECT_EQ(s[3], 32767);
    EXPECT_EQ(s[4], 32768);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(s[i], loaded16(samples[i])) << i;

    // 32768 is written as 65535 to TIFF and as 255 to JPEG.
    boost::shared_ptr<BFImageBuffer> white(new BFImageBuffer(Rect(0, 0, 16, 16), 2, 3));
    for (int y = 0; y < 16; ++y) {
        auto *row = reinterpret_cast<unsigned short *>(white->rowAddress(y));
        // 48 is 16 pixels times 3 samples. The fill counts shorts, hence the cast of the row
        // pointer above.
        std::fill(row, row + 48, 32768);
    }
    // This buffer was made in memory and has no file behind it, so the source name, elsewhere the
    // path that was loaded, is left empty.
    io.save(QString(), path("white.tif"), FilterParameters(), white, 0.9f);
    const TiffTags t = readTiffTags(path("white.tif"));
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.samplesData.front(), 65535);
    io.save(QString(), path("white.jpg"), FilterParameters(), white, 1.0f);
    ImageIO back;
    back.load(path("white.jpg"));
    EXPECT_EQ(back.image->bytesPerSample, 1);
    // Index 24 is the first sample of pixel 8, so this looks at the middle of the 16 x 16 picture.
    // A JPEG loads with one byte per sample, even when it was saved from 16 bits.
    EXPECT_EQ(back.image->rowAddress(8)[24], 255);
}

// One orientation tag and what is expected of a stored 6 x 4 picture. Quarter turns swap the
// sides. savedCode is 1 where the load turned the pixels, since keeping the old tag would make a
// viewer turn them again; code 2 keeps its tag because the mirrored pixels are left as stored.
struct OrientationCase
{
    int code;
    int width; // after the load
    int height;
    int savedCode;
};

class TiffOrientation : public ImageIOTest, public ::testing::WithParamInterface<OrientationCase>
{
};

TEST_P(TiffOrientation, TurnedUprightAndSavedWithTheRightTag)
{
    const OrientationCase c = GetParam();
    for (int bits : {8, 16}) {
        TiffRecipe recipe;
        recipe.width = 6;
        recipe.height = 4;
        recipe.bits = bits;
        recipe.orientation = c.code;
        const QString in = path(QStringLiteral("o%1.tif").arg(bits));
        ASSERT_TRUE(writeTiff(in, recipe));
        ImageIO io;
        io.load(in);
        ASSERT_EQ(io.image->bounds, Rect(0, 0, c.width, c.height));
        // The code already changes during the load, together with the pixels, so the object never
        // pairs turned pixels with the old tag.
        EXPECT_EQ(io.orientation, c.savedCode);
        // Maps a position in the upright picture back to the stored one, where the pattern is
        // defined. Codes 1 and 2 fall through with the position unchanged.
        auto expected = [&](int r, int col, int ch) {
            int x = col, y = r;
            if (c.code == 3) {
                x = 5 - col;
                y = 3 - r;
            } else if (c.code == 6) {
                // A quarter turn clockwise: the shown top left, r = 0 and col = 0, comes from the
                // stored bottom left (0, 3). Here r runs to 5 and col to 3, which keeps x and y
                // inside the stored 6 x 4.
                x = r;
                y = 3 - col;
            } else if (c.code == 8) {
                // A quarter turn the other way: the shown top left comes from the stored top right
                // (5, 0).
                x = 5 - r;
                y = col;
            }
            const unsigned v = patternValue(x, y, ch, bits);
            return bits == 8 ? v : unsigned(loaded16(v));
        };
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(sampleAt(*io.image, col, r, ch), expected(r, col, ch))
                        << "bits " << bits << " at " << col << "," << r;

        const QString out = path(QStringLiteral("o%1-out.tif").arg(bits));
        io.save(in, out, FilterParameters(), io.image, 0.9f);
        EXPECT_EQ(readTiffTags(out).orientation, c.savedCode);
        // A second load of the saved file shows the picture the same way.
        ImageIO again;
        again.load(out);
        EXPECT_EQ(again.image->bounds, Rect(0, 0, c.width, c.height));
        // Column 1, row 2 exists in both the 6 x 4 and the 4 x 6 shape, and lies off the centre,
        // so a second turn would move it.
        EXPECT_EQ(sampleAt(*again.image, 1, 2, 0), sampleAt(*io.image, 1, 2, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, TiffOrientation,
                         ::testing::Values(OrientationCase{1, 6, 4, 1}, OrientationCase{2, 6, 4, 2},
                                           OrientationCase{3, 6, 4, 1}, OrientationCase{6, 4, 6, 1},
                                           OrientationCase{8, 4, 6, 1}));

// The quadrant at a pixel of a loaded JPEG: 0 red, 1 green, 2 blue, 3 white.
int quadrantAt(const BFImageBuffer &b, int x, int y)
{
    // Thresholds instead of exact colours, because JPEG is lossy. White must be tested first, as
    // its red sample alone would pass for the red quadrant; a pixel with no sample above 200 gives
    // -1 and matches no quadrant.
    const unsigned char *p = b.pixelAddress(x, y);
    if (p[0] > 200 && p[1] > 200 && p[2] > 200)
        return 3;
    if (p[0] > 200)
        return 0;
    if (p[1] > 200)
        return 1;
    return p[2] > 200 ? 2 : -1;
}

TEST_F(ImageIOTest, JpegOrientationFromExif)
{
    struct Case
    {
        int code;
        int width, height;
        // Two corners are enough to tell the turns apart. Code 6 brings the stored bottom left
        // (white, 3) to the top left and the stored top left (red, 0) to the top right; code 2
        // shows the same corners as code 1, since it is not mirrored.
        int topLeft, topRight; // quadrants seen after the load
        int orientationAfter;
    };
    // Stored: top left red, top right green, bottom right blue, bottom left white.
    const Case cases[] = {{1, 64, 48, 0, 1, 1}, {2, 64, 48, 0, 1, 2}, {3, 64, 48, 2, 3, 1},
                          {6, 48, 64, 3, 0, 1}, {8, 48, 64, 1, 2, 1}};
    for (const Case &c : cases) {
        JpegRecipe recipe;
        recipe.orientation = c.code;
        const QString in = path(QStringLiteral("exif%1.jpg").arg(c.code));
        ASSERT_TRUE(writeJpeg(in, recipe));
        ImageIO io;
        io.load(in);
        EXPECT_EQ(io.image->bounds, Rect(0, 0, c.width, c.height)) << c.code;
        EXPECT_EQ(io.orientation, c.orientationAfter) << c.code;
        EXPECT_EQ(io.tiffCompression, 0);
        EXPECT_EQ(quadrantAt(*io.image, 4, 4), c.topLeft) << c.code;
        // Both points lie four pixels in from the edges, away from the borders between the
        // quadrants, where compression blurs the colours. The column follows the width after the
        // turn: 59 for 64, 43 for 48.
        EXPECT_EQ(quadrantAt(*io.image, c.width - 5, 4), c.topRight) << c.code;
    }
}

TEST_F(ImageIOTest, JpegKeepsResolutionProfileAndMarkersThroughASave)
{
    JpegRecipe recipe;
    recipe.dpi = 350;
    // A JPEG marker segment has a 16-bit length, so the load must join the profile from several
    // segments and the save must split it again. Both directions are compared byte for byte.
    recipe.icc = fakeProfile(70000); // more than one marker's worth
    recipe.orientation = 1;
    const QString in = path("photo.JPEG");
    ASSERT_TRUE(writeJpeg(in, recipe));
    ImageIO io;
    io.load(in);
    EXPECT_EQ(io.dpiX, 350.0);
    EXPECT_EQ(io.dpiY, 350.0);
    ASSERT_EQ(io.iccProfileSize, 70000u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(io.iccProfile.get()), 70000), recipe.icc);

    const QString out = path("out.jpg");
    io.save(in, out, FilterParameters(), io.image, 0.9f);
    ImageIO back;
    back.load(out);
    EXPECT_EQ(back.dpiX, 350.0);
    ASSERT_EQ(back.iccProfileSize, 70000u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(back.iccProfile.get()), 70000), recipe.icc);
    EXPECT_EQ(back.image->bounds, io.image->bounds);
    EXPECT_EQ(quadrantAt(*back.image, 60, 44), 2);
    // This check needs the exiftool program and is left out where none is found; the rest of the
    // test does not depend on it.
    if (!exiftoolPath().isEmpty()) {
        EXPECT_EQ(exifValue(out, QStringLiteral("IFD0:Make")), QStringLiteral("Acm"));
    }
}

TEST_F(ImageIOTest, TiffKeepsResolutionProfileAndTagsThroughASave)
{
    struct Case
    {
        float dpi;
        int unit;
        double expected;
    };
    // The object holds dots per inch whatever the file's unit: 100 per centimetre becomes 100 *
    // 2.54 = 254.
    const Case cases[] = {{300.0f, RESUNIT_INCH, 300.0}, {100.0f, RESUNIT_CENTIMETER, 254.0}};
    for (const Case &c : cases) {
        TiffRecipe recipe;
        recipe.dpi = c.dpi;
        recipe.resolutionUnit = c.unit;
        recipe.icc = fakeProfile();
        recipe.make = "Acme";
        recipe.compression = COMPRESSION_LZW;
        const QString in = path("in.tiff");
        ASSERT_TRUE(writeTiff(in, recipe));
        ImageIO io;
        io.load(in);
        EXPECT_NEAR(io.dpiX, c.expected, 1e-3);
        EXPECT_EQ(io.iccProfileSize, unsigned(recipe.icc.size()));
        const QString out = path("out.tiff");
        io.save(in, out, FilterParameters(), io.image, 0.9f);
        // The unit may come back as it was: the metadata toolkit brings the
        // tags in line with the file's packet, which states the same
        // resolution.
        const TiffTags t = readTiffTags(out);
        // Brings either unit to dots per inch before comparing: 100 with centimetres and 254 with
        // inches both give 254.
        const double perInch = t.unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        EXPECT_NEAR(t.xres * perInch, c.expected, 1e-3);
        EXPECT_NEAR(t.yres * perInch, c.expected, 1e-3);
        ImageIO back;
        back.load(out);
        EXPECT_NEAR(back.dpiX, c.expected, 1e-3);
        EXPECT_EQ(t.icc, recipe.icc);
        EXPECT_EQ(t.make, QByteArray("Acme"));
        EXPECT_EQ(t.compression, COMPRESSION_LZW);
    }
}

TEST_F(ImageIOTest, FilesWithoutProfileOrResolutionGetNone)
{
    const QString in = path("plain.tif");
    ASSERT_TRUE(writeTiff(in, TiffRecipe()));
    ImageIO io;
    io.load(in);
    EXPECT_EQ(io.iccProfileSize, 0u);
    EXPECT_EQ(io.dpiX, 72.0);
    io.save(in, path("plain-out.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_TRUE(readTiffTags(path("plain-out.tif")).icc.isEmpty());
    io.save(in, path("plain-out.jpg"), FilterParameters(), io.image, 0.9f);
    ImageIO back;
    back.load(path("plain-out.jpg"));
    EXPECT_EQ(back.iccProfileSize, 0u);
    EXPECT_EQ(back.dpiX, 72.0);
}

// The batch loads every file into one object: nothing of one file may reach
// the next one's output.
TEST_F(ImageIOTest, ReusedObjectCarriesNothingIntoTheNextFile)
{
    TiffRecipe first;
    first.icc = fakeProfile();
    first.dpi = 300;
    ASSERT_TRUE(writeTiff(path("a.tif"), first));
    ASSERT_TRUE(writeTiff(path("b.tif"), TiffRecipe()));
    ImageIO io;
    io.load(path("a.tif"));
    XmpPacket tagged;
    ASSERT_TRUE(tagged.setProperty("http://purl.org/dc/elements/1.1/", "source", "first file"));
    // Set after the load, because a load replaces the packet, as the check after b.tif shows. The
    // save then writes this packet into a.tif.
    io.xmp = tagged;
    io.save(path("a.tif"), path("a.tif"), FilterParameters(), io.image, 0.9f);

    io.load(path("b.tif"));
    EXPECT_EQ(io.iccProfileSize, 0u);
    EXPECT_EQ(io.dpiX, 72.0);
    EXPECT_TRUE(io.xmp.property("http://purl.org/dc/elements/1.1/", "source").isEmpty());
    io.save(path("b.tif"), path("b.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_TRUE(readTiffTags(path("b.tif")).icc.isEmpty());
    XmpPacket written;
    ASSERT_TRUE(written.readFromFile(path("b.tif")));
    EXPECT_TRUE(written.property("http://purl.org/dc/elements/1.1/", "source").isEmpty());
    XmpPacket firstWritten;
    ASSERT_TRUE(firstWritten.readFromFile(path("a.tif")));
    // The counterpart to the empty results for b.tif: it proves that save does write the property,
    // so its absence there comes from the load clearing it.
    EXPECT_EQ(firstWritten.property("http://purl.org/dc/elements/1.1/", "source"),
              QStringLiteral("first file"));
}

TEST_F(ImageIOTest, CompressionChoiceOnSave)
{
    struct Case
    {
        int loaded;
        int written;
    };
    // PackBits and everything but none and ZIP are written as LZW.
    const Case cases[] = {{COMPRESSION_NONE, COMPRESSION_NONE},
                          {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_ADOBE_DEFLATE},
                          {COMPRESSION_LZW, COMPRESSION_LZW},
                          {COMPRESSION_PACKBITS, COMPRESSION_LZW}};
    for (const Case &c : cases) {
        TiffRecipe recipe;
        recipe.compression = c.loaded;
        ASSERT_TRUE(writeTiff(path("c.tif"), recipe));
        ImageIO io;
        io.load(path("c.tif"));
        // The object reports the file's own compression, PackBits included. The change to LZW is
        // made only when saving.
        EXPECT_EQ(io.tiffCompression, c.loaded);
        io.save(path("c.tif"), path("c-out.tif"), FilterParameters(), io.image, 0.9f);
        EXPECT_EQ(readTiffTags(path("c-out.tif")).compression, c.written);
    }
    // A JPEG's compression reads 0 and becomes LZW in a TIFF.
    ASSERT_TRUE(writeJpeg(path("j.jpg"), JpegRecipe()));
    ImageIO io;
    io.load(path("j.jpg"));
    io.save(path("j.jpg"), path("j.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_EQ(readTiffTags(path("j.tif")).compression, COMPRESSION_LZW);
}

TEST_F(ImageIOTest, SaveWritesOutputImageWhenGivenNone)
{
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    ImageIO io;
    io.load(path("in.tif"));
    const auto out = io.ensureOutputImage(Rect());
    EXPECT_EQ(out->bounds, io.image->bounds);
    // An empty rectangle stands for the bounds of the loaded image, and asking again for the same
    // bounds returns the same buffer. Other bounds, as below, give a new one, so a pointer taken
    // earlier no longer refers to the current output.
    EXPECT_EQ(io.ensureOutputImage(Rect()), out);
    const auto bigger = io.ensureOutputImage(Rect(0, 0, 9, 3));
    EXPECT_NE(bigger, out);
    EXPECT_EQ(bigger->bounds, Rect(0, 0, 9, 3));
    EXPECT_EQ(bigger->bytesPerSample, 1);
    for (int y = 0; y < 3; ++y)
        std::memset(bigger->rowAddress(y), 77, 27);
    // With a null image, save takes the buffer that ensureOutputImage made last. The 9 x 3 size
    // read back shows it is neither the loaded image nor the earlier buffer.
    io.save(path("in.tif"), path("result.tif"), FilterParameters(),
            boost::shared_ptr<BFImageBuffer>(), 0.9f);
    const TiffTags t = readTiffTags(path("result.tif"));
    EXPECT_EQ(t.width, 9);
    EXPECT_EQ(t.height, 3);
    // Sample 13 is the second channel of pixel 4 in the first row, one of the 27 bytes per row
    // filled with 77.
    EXPECT_EQ(t.samplesData[13], 77);
}

TEST_F(ImageIOTest, ResolutionTheEncoderRefusesBecomesAtLeast72)
{
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    ImageIO io;
    io.load(path("in.tif"));
    // Set after the load, which fills both fields. Only one axis is unusable, so the checks also
    // show that each is corrected alone: 0 becomes 72 while 300 stays.
    io.dpiX = 0.0;
    io.dpiY = 300.0;
    io.save(QString(), path("r.jpg"), FilterParameters(), io.image, 0.9f);
    io.save(QString(), path("r.tif"), FilterParameters(), io.image, 0.9f);
    ImageIO back;
    back.load(path("r.jpg"));
    EXPECT_EQ(back.dpiX, 72.0);
    EXPECT_EQ(back.dpiY, 300.0);
    EXPECT_NEAR(readTiffTags(path("r.tif")).xres, 72.0, 1e-3);
    EXPECT_NEAR(readTiffTags(path("r.tif")).yres, 300.0, 1e-3);
}

// Real photographs, when the wallpaper package is installed.
TEST_F(ImageIOTest, PhotographsSurviveLoadAndSave)
{
    const QStringList names = {QStringLiteral("BytheWater"), QStringLiteral("ColorfulCups"),
                               QStringLiteral("EveningGlow"), QStringLiteral("FallenLeaf")};
    int found = 0;
    for (const QString &name : names) {
        const QString source =
            QStringLiteral("/usr/share/wallpapers/%1/contents/images/2560x1600.jpg").arg(name);
        if (!QFile::exists(source))
            continue;
        ++found;
        const QString in = path(name + QStringLiteral(".jpg"));
        // Works on a copy, since the first save below writes over its own source.
        ASSERT_TRUE(QFile::copy(source, in));
        ImageIO io;
        io.load(in);
        EXPECT_EQ(io.image->bounds, Rect(0, 0, 2560, 1600)) << name.toStdString();
        const unsigned profile = io.iccProfileSize;
        const double dpi = io.dpiX;
        io.save(in, in, FilterParameters(), io.image, 0.9f);
        // The source file has been rewritten by now, but the pixels still come from io.image in
        // memory. That is why the TIFF can be compared exactly with io.image, without the loss of
        // the new JPEG.
        io.save(in, path(name + QStringLiteral(".tif")), FilterParameters(), io.image, 0.9f);
        ImageIO back;
        back.load(in);
        EXPECT_EQ(back.image->bounds, Rect(0, 0, 2560, 1600));
        EXPECT_EQ(back.iccProfileSize, profile);
        // A JFIF header holds whole densities, so up to half a dot may go in rounding.
        EXPECT_NEAR(back.dpiX, dpi, 0.5);
        // JPEG loss stays small: compare one row.
        int worst = 0;
        for (int x = 0; x < 2560 * 3; ++x)
            worst = std::max(worst, std::abs(int(back.image->rowAddress(800)[x]) -
                                             int(io.image->rowAddress(800)[x])));
        EXPECT_LT(worst, 48) << name.toStdString();
        ImageIO tiff;
        tiff.load(path(name + QStringLiteral(".tif")));
        EXPECT_EQ(std::memcmp(tiff.image->rowAddress(800), io.image->rowAddress(800), 2560 * 3), 0);
        EXPECT_EQ(tiff.iccProfileSize, profile);
    }
    // Reports the test as skipped rather than passed when none of the files exist; a single one
    // found is enough for it to count.
    if (!found)
        GTEST_SKIP() << "no wallpaper photographs installed";
}

} // namespace

// A packet the metadata library cannot parse is the photographer's all the
// same: it travels into the new file as it is.
TEST_F(ImageIOTest, AnXmpPacketThatCannotBeParsedTravelsAsItIs)
{
    // The elements are never closed and the rdf prefix is never declared, so an XML parser must
    // reject this.
    const QByteArray broken = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
                              "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description>cut short";
    JpegRecipe jpeg;
    jpeg.xmp = broken;
    ASSERT_TRUE(writeJpeg(path("in.jpg"), jpeg));
    TiffRecipe tiff;
    tiff.xmp = broken;
    ASSERT_TRUE(writeTiff(path("in.tif"), tiff));
    for (const char *name : {"in.jpg", "in.tif"}) {
        ImageIO io;
        io.load(path(name));
        const QString out = path(QStringLiteral("out.") + QFileInfo(name).suffix());
        io.save(path(name), out, FilterParameters(), io.image, 0.9f);
        // Searches the raw bytes of the file, so the packet must be there unchanged and in one
        // piece, without help from a metadata parser.
        EXPECT_TRUE(fileBytes(out).contains(broken)) << name;
    }
}
