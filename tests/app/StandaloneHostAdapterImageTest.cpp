// The stand-alone adapter's current image: loading, load failures, reads at
// full size and scaled, the preview pyramid, output tiles and openImage.
#include "app/ImageIO.h"
#include "app/StandaloneHostAdapter.h"
#include "app/UserMessage.h"
#include "image/ImageResize.h"

#include "ImageFileFixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace fixtures;

namespace {

unsigned sampleOf(const BFImageBuffer &b, int x, int y, int c)
{
    const unsigned char *p = b.pixelAddress(x, y);
    return b.bytesPerSample == 1 ? p[c] : reinterpret_cast<const unsigned short *>(p)[c];
}

// The pixels of two buffers of one size agree (row padding aside).
bool samePixels(const BFImageBuffer &a, const BFImageBuffer &b)
{
    const std::size_t bytes = std::size_t(a.bounds.width()) * std::size_t(a.bytesPerPixel);
    for (int y = a.bounds.top; y < a.bounds.bottom; ++y)
        if (std::memcmp(a.rowAddress(y), b.rowAddress(y), bytes) != 0)
            return false;
    return true;
}

void fillBytes(BFImageBuffer &b, unsigned char value)
{
    std::fill(b.data, b.data + b.byteCount(), value);
}

unsigned to8(unsigned v)
{
    return (v * 255 + 0x4000) >> 15;
}

// Loaded 16-bit samples run from 0 to 32768.
unsigned loaded16(unsigned v)
{
    return unsigned((std::uint64_t(v) * 32768 + 32767) / 65535);
}

// The pyramid's levels are small here: when the pool has finished one
// before build() looks, build() goes on at once and may announce the
// pyramid before it returns, so the spy may hold the signal already; a
// wait for a further emission would miss it. A loaded machine may take
// long to come to the pool's queue, hence the generous bound.
bool pyramidDone(QSignalSpy &done)
{
    return QTest::qWaitFor([&] { return !done.isEmpty(); }, 60000);
}

// Scaling and the pyramid run on Qt's global thread pool, which exists
// only while an application object does (tests before these ones made and
// destroyed theirs).
class AdapterImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app.reset(new QCoreApplication(argc, argv));
        ASSERT_TRUE(dir.isValid());
        previous = setUserMessagePresenter([this](const UserMessage &m) {
            messages.push_back(m);
            return m.defaultAnswer();
        });
    }
    void TearDown() override { setUserMessagePresenter(previous); }

    QString tiff(const QString &name, const TiffRecipe &recipe)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeTiff(path, recipe));
        return path;
    }
    QString garbage(const QString &name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeBytes(path, QByteArray("this is no image at all")));
        return path;
    }

    // Everything the adapter holds of the current image, at its own depth.
    static boost::shared_ptr<BFImageBuffer> loaded(StandaloneHostAdapter &adapter)
    {
        const Rect b = adapter.imageBounds();
        const int samples = adapter.pixelLayout({}).totalChannels;
        boost::shared_ptr<BFImageBuffer> copy(new BFImageBuffer(b, adapter.bytesPerChannel(), samples));
        EXPECT_EQ(adapter.readInputPixels(*copy), 0);
        return copy;
    }

    int argc = 1;
    char name[5] = "test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    QTemporaryDir dir;
    std::vector<UserMessage> messages;
    UserMessagePresenter previous;
};

} // namespace

// Image files hold three samples per pixel; destinations may add alpha.
TEST_F(AdapterImageTest, LoadedImagesAtEachDepth)
{
    struct Case
    {
        int bits;
        int samples;
    };
    for (const Case c : {Case{8, 3}, Case{16, 3}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits");
        TiffRecipe recipe;
        recipe.bits = c.bits;
        recipe.samples = c.samples;
        const QString path = tiff(QStringLiteral("image.tif"), recipe);
        StandaloneHostAdapter adapter;
        adapter.addFiles({path});
        ASSERT_TRUE(adapter.setCurrentImage(0, false));
        EXPECT_EQ(adapter.currentImageID(), 0);
        EXPECT_EQ(adapter.currentImageName(), QStringLiteral("image.tif"));
        EXPECT_EQ(adapter.bytesPerChannel(), c.bits / 8);
        const Rect bounds(0, 0, recipe.width, recipe.height);
        EXPECT_EQ(adapter.imageBounds(), bounds);
        EXPECT_EQ(adapter.filterBounds(), bounds);
        EXPECT_EQ(adapter.maskBounds(), bounds);
        const PixelLayout layout = adapter.pixelLayout({});
        EXPECT_EQ(layout.hasAlpha, c.samples == 4);
        EXPECT_EQ(layout.totalChannels, c.samples);

        // At the image's own depth: the file's samples.
        const boost::shared_ptr<BFImageBuffer> same = loaded(adapter);
        for (int y = 0; y < recipe.height; ++y)
            for (int x = 0; x < recipe.width; ++x)
                for (int s = 0; s < c.samples; ++s) {
                    const unsigned v = patternValue(x, y, s, c.bits);
                    ASSERT_EQ(sampleOf(*same, x, y, s), c.bits == 8 ? v : loaded16(v));
                }

        // Into 8 bits over part of the image, and with and without alpha:
        // the colours both have; the destination's own alpha is kept.
        const int otherSamples = c.samples == 3 ? 4 : 3;
        BFImageBuffer eight(Rect(2, 1, 9, 4), 1, otherSamples);
        fillBytes(eight, 77);
        EXPECT_EQ(adapter.readInputPixels(eight), 0);
        for (int y = 1; y < 4; ++y)
            for (int x = 2; x < 9; ++x)
                for (int s = 0; s < otherSamples; ++s) {
                    const unsigned expected =
                        x >= recipe.width ? 77u
                        : s == 3 && c.samples == 3
                            ? 77u
                            : (c.bits == 8 ? sampleOf(*same, x, y, s) : to8(sampleOf(*same, x, y, s)));
                    ASSERT_EQ(sampleOf(eight, x, y, s), expected) << x << "," << y << "," << s;
                }

        // Nothing widens 8 bits to 16.
        if (c.bits == 8) {
            BFImageBuffer sixteen(bounds, 2, c.samples);
            fillBytes(sixteen, 5);
            EXPECT_EQ(adapter.readInputPixels(sixteen), -1);
            EXPECT_EQ(*sixteen.data, 5);
        }
        // A one-sample destination is no RGB image.
        BFImageBuffer grey(bounds, c.bits / 8, 1);
        EXPECT_EQ(adapter.readInputPixels(grey), -1);
    }
}

TEST_F(AdapterImageTest, ScaledReads)
{
    TiffRecipe recipe;
    recipe.width = 40;
    recipe.height = 30;
    recipe.bits = 16;
    StandaloneHostAdapter adapter;
    adapter.addFiles({tiff(QStringLiteral("big.tif"), recipe)});
    ASSERT_TRUE(adapter.setCurrentImage(0, false));
    const boost::shared_ptr<BFImageBuffer> source = loaded(adapter);
    const Rect whole(0, 0, 40, 30);
    const Rect half(0, 0, 20, 15);
    const int tiles = 3;

    // The image's own size copies.
    BFImageBuffer own(whole, 2, 3);
    EXPECT_EQ(adapter.readScaledInputPixels(own, QSize(40, 30)), 0);
    EXPECT_TRUE(samePixels(own, *source));

    // 16 bits into 8 at another size: converted first, then scaled.
    BFImageBuffer eight(half, 1, 3);
    EXPECT_EQ(adapter.readScaledInputPixels(eight, QSize(20, 15)), 0);
    BFImageBuffer converted(whole, 1, 3);
    EXPECT_EQ(adapter.readInputPixels(converted), 0);
    BFImageBuffer expected(half, 1, 3);
    ASSERT_EQ(ImageResize::scaleInTiles(expected, converted, 1, PixelLayout::rgb(), whole, half, 1, tiles), 0);
    for (int y = 0; y < 15; ++y)
        EXPECT_EQ(std::memcmp(eight.rowAddress(y), expected.rowAddress(y), 20 * 3), 0) << "row " << y;

    // A destination larger than the size: only the size's rectangle is
    // written. One with alpha gets the colours, and keeps its alpha.
    BFImageBuffer wide(Rect(0, 0, 25, 18), 1, 4);
    fillBytes(wide, 9);
    EXPECT_EQ(adapter.readScaledInputPixels(wide, QSize(20, 15)), 0);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 25; ++x)
            for (int s = 0; s < 4; ++s) {
                const bool inside = x < 20 && y < 15 && s < 3;
                ASSERT_EQ(sampleOf(wide, x, y, s), inside ? sampleOf(expected, x, y, s) : 9u)
                    << x << "," << y << "," << s;
            }

    // At the image's depth, straight from its samples.
    BFImageBuffer sixteen(half, 2, 3);
    EXPECT_EQ(adapter.readScaledInputPixels(sixteen, QSize(20, 15)), 0);
    BFImageBuffer expected16(half, 2, 3);
    ASSERT_EQ(ImageResize::scaleInTiles(expected16, *source, 2, PixelLayout::rgb(), whole, half, 1, tiles), 0);
    for (int y = 0; y < 15; ++y)
        EXPECT_EQ(std::memcmp(sixteen.rowAddress(y), expected16.rowAddress(y), 20 * 6), 0) << "row " << y;

    // No size, or an empty preview destination.
    EXPECT_EQ(adapter.readScaledInputPixels(eight, QSize(0, 15)), -1);
    Image<unsigned char> nothing(PixelLayout::rgb(), Rect(0, 0, 0, 0));
    EXPECT_EQ(adapter.readScaledPreviewPixels(nothing, QSize(20, 15), true), 0);
    // Without a pyramid the preview reads like readScaledInputPixels.
    Image<unsigned char> preview(PixelLayout::rgb(), half);
    EXPECT_EQ(adapter.readScaledPreviewPixels(preview, QSize(20, 15), true), 0);
    for (int y = 0; y < 15; ++y)
        EXPECT_EQ(std::memcmp(preview.pixels.rowAddress(y), expected.rowAddress(y), 20 * 3), 0);
}

TEST_F(AdapterImageTest, EightBitImagesDoNotScaleIntoSixteenBits)
{
    StandaloneHostAdapter adapter;
    adapter.addFiles({tiff(QStringLiteral("a.tif"), TiffRecipe())});
    ASSERT_TRUE(adapter.setCurrentImage(0, false));
    BFImageBuffer sixteen(Rect(0, 0, 3, 3), 2, 3);
    EXPECT_EQ(adapter.readScaledInputPixels(sixteen, QSize(3, 3)), -1);
}

TEST_F(AdapterImageTest, PreviewFromThePyramidOfASixteenBitImage)
{
    TiffRecipe recipe;
    recipe.width = 150;
    recipe.height = 130;
    recipe.bits = 16;
    // Smooth gradients, so that a scale from a smaller level stays close to
    // one from the whole image.
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x) {
            samples.push_back(std::uint16_t(x * 65535 / 149));
            samples.push_back(std::uint16_t(y * 65535 / 129));
            samples.push_back(std::uint16_t((x + y) * 65535 / 278));
        }
    const QString path = dir.filePath(QStringLiteral("p.tif"));
    ASSERT_TRUE(writeTiff(path, recipe, &samples));
    StandaloneHostAdapter adapter;
    QSignalSpy done(&adapter, &IHostAdapter::ImagePyramidDone);
    adapter.addFiles({path});
    ASSERT_TRUE(adapter.setCurrentImage(0, true));
    ASSERT_TRUE(pyramidDone(done));

    // At the image's size the preview is the 8-bit copy the pyramid was
    // built from.
    const Rect whole(0, 0, 150, 130);
    BFImageBuffer eight(whole, 1, 3);
    ASSERT_EQ(adapter.readInputPixels(eight), 0);
    Image<unsigned char> full(PixelLayout::rgb(), whole);
    EXPECT_EQ(adapter.readScaledPreviewPixels(full, QSize(150, 130), true), 0);
    for (int y = 0; y < 130; ++y)
        ASSERT_EQ(std::memcmp(full.pixels.rowAddress(y), eight.rowAddress(y), 150 * 3), 0) << "row " << y;

    // Smaller previews come from a smaller level: close to a scale of the
    // whole image, not equal to it.
    const Rect small(0, 0, 37, 32);
    Image<unsigned char> fromLevel(PixelLayout::rgb(), small);
    Image<unsigned char> fromImage(PixelLayout::rgb(), small);
    EXPECT_EQ(adapter.readScaledPreviewPixels(fromLevel, QSize(37, 32), true), 0);
    EXPECT_EQ(adapter.readScaledPreviewPixels(fromImage, QSize(37, 32), false), 0);
    int largest = 0;
    for (int y = 0; y < 32; ++y)
        for (int i = 0; i < 37 * 3; ++i)
            largest = std::max(largest, std::abs(int(fromLevel.row(y)[i]) - int(fromImage.row(y)[i])));
    EXPECT_LE(largest, 4);
}

TEST_F(AdapterImageTest, LoadFailuresDropTheImageAndKeepTheCurrentOne)
{
    TiffRecipe recipe;
    const QString good = tiff(QStringLiteral("good.tif"), recipe);
    const QString bad = garbage(QStringLiteral("bad.jpg"));
    const QString quiet = garbage(QStringLiteral("quiet.tif"));
    StandaloneHostAdapter adapter;
    QSignalSpy removed(&adapter, &IHostAdapter::FilesRemoved);
    adapter.addFiles({good, bad, quiet});
    EXPECT_FALSE(adapter.setCurrentImage(9, true)); // never added
    ASSERT_TRUE(adapter.setCurrentImage(0, true));

    EXPECT_FALSE(adapter.setCurrentImage(1, true));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].title, QStringLiteral("Ampliro"));
    const QString prefix = QStringLiteral("Unable to load '%1': ").arg(bad);
    EXPECT_TRUE(messages[0].text.startsWith(prefix)) << messages[0].text.toStdString();
    EXPECT_GT(messages[0].text.size(), prefix.size());
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QList<int>>(), QList<int>({1}));

    // Without load nothing is shown, but the image goes all the same.
    EXPECT_FALSE(adapter.setCurrentImage(2, false));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(adapter.imageIDs(), QList<int>({0}));

    EXPECT_EQ(adapter.currentImageID(), 0);
    EXPECT_EQ(adapter.currentImageName(), QStringLiteral("good.tif"));
    EXPECT_EQ(adapter.imageBounds(), Rect(0, 0, recipe.width, recipe.height));
}

TEST_F(AdapterImageTest, RemovingTheCurrentImageKeepsItLoaded)
{
    TiffRecipe recipe;
    StandaloneHostAdapter adapter;
    adapter.addFiles({tiff(QStringLiteral("a.tif"), recipe)});
    ASSERT_TRUE(adapter.setCurrentImage(0, true));
    const boost::shared_ptr<BFImageBuffer> before = loaded(adapter);
    adapter.removeImages({0});
    EXPECT_EQ(adapter.imageCount(), 0);
    EXPECT_EQ(adapter.currentImageID(), 0);
    EXPECT_EQ(adapter.imageName(0), QString());
    EXPECT_EQ(adapter.renderSeed(0), 0);
    EXPECT_EQ(adapter.imageBounds(), Rect(0, 0, recipe.width, recipe.height));
    const boost::shared_ptr<BFImageBuffer> after = loaded(adapter);
    EXPECT_TRUE(samePixels(*before, *after));
    Image<unsigned char> preview(PixelLayout::rgb(), Rect(0, 0, 3, 2));
    EXPECT_EQ(adapter.readScaledPreviewPixels(preview, QSize(3, 2), false), 0);
}

TEST_F(AdapterImageTest, SwitchingWithoutLoadKeepsThePreviewSourceAlive)
{
    TiffRecipe first;
    first.width = 200;
    first.height = 150;
    TiffRecipe second;
    second.width = 11;
    StandaloneHostAdapter adapter;
    QSignalSpy done(&adapter, &IHostAdapter::ImagePyramidDone);
    adapter.addFiles({tiff(QStringLiteral("a.tif"), first), tiff(QStringLiteral("b.tif"), second)});
    ASSERT_TRUE(adapter.setCurrentImage(0, true));
    ASSERT_TRUE(adapter.setCurrentImage(1, false));
    EXPECT_EQ(adapter.imageBounds(), Rect(0, 0, 11, 5));
    // The pyramid is built again from the first image's preview source,
    // whose loader has gone; its levels read those pixels.
    done.clear();
    adapter.BuildImagePyramid();
    ASSERT_TRUE(pyramidDone(done));
    Image<unsigned char> preview(PixelLayout::rgb(), Rect(0, 0, 50, 37));
    EXPECT_EQ(adapter.readScaledPreviewPixels(preview, QSize(50, 37), true), 0);
}

TEST_F(AdapterImageTest, OutputTiles)
{
    TiffRecipe recipe;
    recipe.width = 6;
    recipe.height = 4;
    StandaloneHostAdapter adapter;
    adapter.addFiles({tiff(QStringLiteral("out.tif"), recipe)});
    EXPECT_EQ(adapter.writeOutputPixels(BFImageBuffer(Rect(0, 0, 1, 1), 1, 3)), -1); // nothing loaded
    ASSERT_TRUE(adapter.setCurrentImage(0, false));

    // The first tile makes the buffer at the input's size.
    BFImageBuffer tile(Rect(4, 2, 8, 6), 1, 3);
    fillBytes(tile, 201);
    EXPECT_EQ(adapter.writeOutputPixels(tile), 0);
    const boost::shared_ptr<BFImageBuffer> output = adapter.currentImageIO()->outputImage;
    ASSERT_TRUE(output);
    EXPECT_EQ(output->bounds, Rect(0, 0, 6, 4));
    EXPECT_EQ(output->samplesPerPixel, 3);
    for (int y = 2; y < 4; ++y)
        for (int x = 4; x < 6; ++x)
            EXPECT_EQ(sampleOf(*output, x, y, 0), 201u);

    // Tiles of another pixel size are refused, not read past their rows.
    BFImageBuffer alpha(Rect(0, 0, 6, 4), 1, 4);
    EXPECT_EQ(adapter.writeOutputPixels(alpha), -1);

    // An empty size keeps the buffer; a size makes a new one.
    adapter.prepareOutputBuffer(QSize());
    EXPECT_EQ(adapter.currentImageIO()->outputImage, output);
    adapter.prepareOutputBuffer(QSize(12, 8));
    EXPECT_EQ(adapter.currentImageIO()->outputImage->bounds, Rect(0, 0, 12, 8));
    BFImageBuffer corner(Rect(10, 6, 12, 8), 1, 3);
    fillBytes(corner, 17);
    EXPECT_EQ(adapter.writeOutputPixels(corner), 0);
    EXPECT_EQ(sampleOf(*adapter.currentImageIO()->outputImage, 11, 7, 2), 17u);
}

TEST_F(AdapterImageTest, OpenImageLoadsWithoutMakingCurrent)
{
    TiffRecipe recipe;
    StandaloneHostAdapter adapter;
    QSignalSpy removed(&adapter, &IHostAdapter::FilesRemoved);
    adapter.addFiles({tiff(QStringLiteral("a.tif"), recipe), garbage(QStringLiteral("b.jpg"))});

    PixelLayout layout = PixelLayout::unknown();
    boost::shared_ptr<BFImageBuffer> pixels = adapter.openImage(0, layout);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->bounds, Rect(0, 0, recipe.width, recipe.height));
    EXPECT_FALSE(layout.hasAlpha);
    EXPECT_EQ(layout.colourMode, 0);
    EXPECT_EQ(layout.totalChannels, 3);
    EXPECT_EQ(sampleOf(*pixels, 3, 2, 1), patternValue(3, 2, 1, 8));
    EXPECT_EQ(adapter.currentImageID(), -1);

    layout = PixelLayout::unknown();
    EXPECT_FALSE(adapter.openImage(7, layout));
    EXPECT_EQ(layout.totalChannels, 0);
    EXPECT_TRUE(messages.empty());

    EXPECT_FALSE(adapter.openImage(1, layout));
    EXPECT_EQ(layout.totalChannels, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to load '%1'").arg(dir.filePath("b.jpg"))));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(adapter.imageIDs(), QList<int>({0}));
}

TEST_F(AdapterImageTest, SeedsStayInRangeAndFixedPerImage)
{
    StandaloneHostAdapter adapter;
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << QStringLiteral("/photo%1.jpg").arg(i);
    adapter.addFiles(paths);
    std::vector<int> seeds;
    for (const int id : adapter.imageIDs()) {
        const int seed = adapter.renderSeed(id);
        ASSERT_GE(seed, 1);
        ASSERT_LE(seed, 2147483646);
        seeds.push_back(seed);
    }
    adapter.addFiles({QStringLiteral("/later.jpg")});
    adapter.removeImages({5});
    for (const int id : adapter.imageIDs()) {
        if (id < 300) {
            ASSERT_EQ(adapter.renderSeed(id), seeds[std::size_t(id)]);
        }
    }
}

// A file that another program changed since the adapter first read it is
// another picture than the one its values were worked out for: shown or
// opened again it leaves the batch, with a message that says so; handed
// over again it comes back as a new photo, read afresh. A file read again
// unchanged stays.
TEST_F(AdapterImageTest, AFileChangedSinceItWasReadIsNotServedUnderItsOldValues)
{
    TiffRecipe recipe;
    TiffRecipe turned = recipe;
    std::swap(turned.width, turned.height);
    const QString shown = tiff(QStringLiteral("shown.tif"), recipe);
    const QString opened = tiff(QStringLiteral("opened.tif"), recipe);
    const QString handed = tiff(QStringLiteral("handed.tif"), recipe);
    const QString kept = tiff(QStringLiteral("kept.tif"), recipe);
    StandaloneHostAdapter adapter;
    QSignalSpy removed(&adapter, &IHostAdapter::FilesRemoved);
    QSignalSpy added(&adapter, &IHostAdapter::FilesAdded);
    adapter.addFiles({shown, opened, handed, kept});
    // Read once each, as the window shows a photo and draws thumbnails.
    PixelLayout layout = PixelLayout::unknown();
    ASSERT_TRUE(adapter.setCurrentImage(0, true));
    ASSERT_TRUE(adapter.openImage(1, layout));
    ASSERT_TRUE(adapter.openImage(2, layout));
    ASSERT_TRUE(adapter.setCurrentImage(3, true));
    ASSERT_TRUE(adapter.openImage(3, layout));
    for (const QString &path : {shown, opened, handed})
        ASSERT_TRUE(writeTiff(path, turned)); // in place, as an editor saves

    EXPECT_FALSE(adapter.setCurrentImage(0, true));
    EXPECT_FALSE(adapter.openImage(1, layout));
    ASSERT_EQ(messages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const QString path = i == 0 ? shown : opened;
        EXPECT_EQ(messages[i].text, QStringLiteral("Unable to load '%1': %2 was changed by another program since it "
                                                   "was opened; it was left as it is and taken out of the batch. "
                                                   "Open it again to enlarge it as it is now.")
                                        .arg(path, QFileInfo(path).fileName()));
    }
    EXPECT_EQ(adapter.imageIDs(), QList<int>({2, 3}));
    EXPECT_EQ(adapter.currentImageID(), 3);

    adapter.addFiles({handed, kept});
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[2].text.startsWith(QStringLiteral("handed.tif was changed by another program")))
        << messages[2].text.toStdString();
    EXPECT_EQ(removed.last().at(0).value<QList<int>>(), QList<int>({2}));
    EXPECT_EQ(added.last().at(0).value<QList<int>>(), QList<int>({4}));
    EXPECT_EQ(adapter.imageName(4), handed);
    ASSERT_TRUE(adapter.setCurrentImage(4, true));
    EXPECT_EQ(adapter.imageBounds(), Rect(0, 0, turned.width, turned.height));
    EXPECT_EQ(messages.size(), 3u);
}
