// The remote adapter's image exchange and output tiles against the plug-in
// serving on a thread of its own: cells and their order, cancels and
// failures of a fetch, the mask, scaled reads, tiles and their
// acknowledgements, progress.
#include "AdapterTestSupport.h"


#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

using namespace hostlinktest;

namespace {

// An image of the host whose samples tell where they are.
boost::shared_ptr<BFImageBuffer> patternImage(const Rect &bounds, int bytesPerSample, int samplesPerPixel)
{
    boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(bounds, bytesPerSample, samplesPerPixel));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        unsigned char *p = image->rowAddress(y);
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int s = 0; s < samplesPerPixel; ++s) {
                const int v = (x * 7 + y * 13 + s * 61) & 0xff;
                if (bytesPerSample == 1)
                    *p++ = std::uint8_t(v);
                else {
                    const std::uint16_t w = std::uint16_t(v * 128);
                    std::memcpy(p, &w, 2);
                    p += 2;
                }
            }
    }
    return image;
}

bool samePixels(const BFImageBuffer &a, const BFImageBuffer &b, const Rect &area)
{
    for (int y = area.top; y < area.bottom; ++y)
        if (std::memcmp(a.pixelAddress(area.left, y), b.pixelAddress(area.left, y),
                        std::size_t(area.width()) * std::size_t(a.bytesPerPixel)) != 0)
            return false;
    return true;
}

class AdapterPixels : public AdapterWithHostTest
{
protected:    // Describes the image to the adapter and lets the plug-in serve it.
    void serve(const boost::shared_ptr<BFImageBuffer> &image, bool alpha = false)
    {
        deliver(imageRecord(1, image->bounds, image->bytesPerSample, image->samplesPerPixel - (alpha ? 1 : 0), alpha));
        host->setInput(image);
        host->start();
    }

    // The tile cases' image (64 x 64, 8-bit RGB) described to the adapter
    // and the plug-in started as the case has set it up; returns the first
    // band of the output, filled, to send as a tile.
    const BFImageBuffer &startTiles()
    {
        deliver(imageRecord(1, Rect(0, 0, 64, 64), 1, 3));
        host->start();
        firstBand.reset(new BFImageBuffer(Rect(0, 0, 64, 8), 1, 3));
        std::memset(firstBand->data, 1, firstBand->byteCount());
        return *firstBand;
    }
    std::unique_ptr<BFImageBuffer> firstBand;

    // One mask request, answered "no mask" (or wrongly), and every mask
    // sample fully selected.
    void expectOpaqueMask(int bytesPerSample)
    {
        serve(patternImage(Rect(0, 0, 700, 600), bytesPerSample, 3));
        BFImageBuffer mask(Rect(0, 0, 700, 600), bytesPerSample, 1);
        EXPECT_EQ(adapter->readMaskPixels(mask.bounds, mask), 0);
        EXPECT_EQ(host->seen().maskCells.size(), 1u);
        EXPECT_EQ(host->seen().maskCells[0].first, 1);
        const unsigned full = bytesPerSample == 1 ? 255u : 32768u;
        for (int y = 0; y < 600; y += 37)
            for (int x = 0; x < 700; x += 41) {
                unsigned v = 0;
                std::memcpy(&v, mask.pixelAddress(x, y), std::size_t(bytesPerSample));
                ASSERT_EQ(v, full) << x << "," << y;
            }
    }
};

} // namespace

TEST_F(AdapterPixels, InputComesInCellsFromTheBottomRowUp)
{
    const auto image = patternImage(Rect(0, 0, 1200, 700), 1, 3);
    serve(image);
    BFImageBuffer read(image->bounds, 1, 3);
    EXPECT_EQ(adapter->readInputPixels(read), 0);
    host->stop();
    const PluginHost::Seen seen = host->seen();
    ASSERT_EQ(seen.cells.size(), 6u);
    const Rect expected[] = {Rect(0, 200, 500, 700), Rect(500, 200, 1000, 700), Rect(1000, 200, 1200, 700),
                             Rect(0, 0, 500, 200),   Rect(500, 0, 1000, 200),   Rect(1000, 0, 1200, 200)};
    for (std::size_t i = 0; i < 6; ++i) {
        const msgReadScaledInputPixels &c = seen.cells[i];
        EXPECT_EQ(rectFrom(c.cell), expected[i]) << i;
        EXPECT_EQ(c.first, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(c.mode, 1);
        EXPECT_EQ(c.rowBytes, 3600);
        EXPECT_EQ(c.bytesPerSample, 1);
        EXPECT_EQ(c.samplesPerPixel, 3);
        EXPECT_EQ(stringFromField(c.bufferName, sizeof c.bufferName), "In" + tag + "0");
    }
    EXPECT_EQ(seen.cellBufferSizes.front(), 500 * 3600);
    EXPECT_TRUE(samePixels(read, *image, image->bounds));
    EXPECT_TRUE(seen.problem.empty()) << seen.problem;
    // Fetched once: later reads come from the cache.
    EXPECT_EQ(adapter->readInputPixels(read), 0);
    EXPECT_EQ(host->seen().cells.size(), 6u);
}

TEST_F(AdapterPixels, CancelOfTheHostDuringTheFetchIsServedNoPixels)
{
    const auto image = patternImage(Rect(0, 0, 1200, 700), 1, 3);
    host->cellResult = [](int index) { return index == 2 ? -128 : 0; };
    serve(image);
    BFImageBuffer read(image->bounds, 1, 3);
    std::memset(read.data, 0xab, read.byteCount());
    EXPECT_EQ(adapter->readInputPixels(read), 1);
    EXPECT_TRUE(adapter->inputFailed());
    EXPECT_EQ(host->seen().cells.size(), 3u);
    // The cancel goes to the plug-in once the event loop turns.
    EXPECT_TRUE(host->seen().reports.empty());
    ASSERT_TRUE(waitFor([&] { return !host->seen().reports.empty(); }));
    EXPECT_EQ(host->seen().reports, std::vector<std::int32_t>{5});

    // Later reads answer the cancel without pixels and without a new fetch.
    std::memset(read.data, 0xab, read.byteCount());
    EXPECT_EQ(adapter->readInputPixels(read), 1);
    EXPECT_EQ(adapter->readScaledInputPixels(read, QSize(600, 350)), 1);
    for (std::size_t i = 0; i < read.byteCount(); ++i)
        ASSERT_EQ(read.data[i], 0xab);
    EXPECT_EQ(host->seen().cells.size(), 3u);
    EXPECT_EQ(host->seen().reports.size(), 1u);
}

TEST_F(AdapterPixels, FailureOfACellFailsTheRead)
{
    const auto image = patternImage(Rect(0, 0, 600, 600), 1, 3);
    host->cellResult = [](int index) { return index == 1 ? -9 : 0; };
    serve(image);
    BFImageBuffer read(image->bounds, 1, 3);
    EXPECT_EQ(adapter->readInputPixels(read), -1);
    EXPECT_EQ(host->seen().cells.size(), 2u);
    EXPECT_EQ(adapter->readInputPixels(read), -1);
    EXPECT_EQ(host->seen().cells.size(), 2u);
    EXPECT_TRUE(host->seen().reports.empty());
}

TEST_F(AdapterPixels, AReadThePlugInNeverAnswersFailsAndGivesTheLinkUp)
{
    // The plug-in lives but takes no request: the read fails after the
    // patience, and nothing is asked of the plug-in again.
    adapter->setReplyPatience(300);
    deliver(imageRecord(1, Rect(0, 0, 100, 100), 1, 3));
    BFImageBuffer read(Rect(0, 0, 100, 100), 1, 3);
    EXPECT_EQ(adapter->readInputPixels(read), -1);
    EXPECT_TRUE(adapter->broken());
    adapter->setReplyPatience(60000);
    QElapsedTimer again;
    again.start();
    EXPECT_EQ(adapter->readScaledInputPixels(read, QSize(50, 50)), -1);
    EXPECT_LT(again.elapsed(), 10000);
}

TEST_F(AdapterPixels, MaskOfAHostWithoutOneIsOpaque)
{
    expectOpaqueMask(1);
}

TEST_F(AdapterPixels, MaskOfAHostWithoutOneIsOpaqueAt16Bits)
{
    expectOpaqueMask(2);
}

TEST_F(AdapterPixels, MaskAnswerOfAnotherSelectorLeavesTheMaskOpaque)
{
    host->maskAnswerSelector = 99;
    expectOpaqueMask(1);
}

TEST_F(AdapterPixels, MaskOfTheHostComesInCells)
{
    const auto mask = patternImage(Rect(0, 0, 700, 600), 1, 1);
    host->setMask(mask);
    serve(patternImage(Rect(0, 0, 700, 600), 1, 3));
    BFImageBuffer read(Rect(100, 100, 300, 300), 1, 1);
    EXPECT_EQ(adapter->readMaskPixels(Rect(0, 0, 700, 600), read), 0);
    EXPECT_EQ(host->seen().maskCells.size(), 4u);
    EXPECT_TRUE(samePixels(read, *mask, read.bounds));
}

TEST_F(AdapterPixels, ReadAtTheImagesOwnSizeIsACopy)
{
    // Bounds that do not start at 0: a copy keeps the pixels where they are,
    // a scale would move the whole image onto (0, 0, 100, 100).
    const auto image = patternImage(Rect(10, 20, 110, 120), 1, 3);
    serve(image);
    BFImageBuffer read(Rect(0, 0, 100, 100), 1, 3);
    std::memset(read.data, 0, read.byteCount());
    EXPECT_EQ(adapter->readScaledInputPixels(read, QSize(100, 100)), 0);
    EXPECT_TRUE(samePixels(read, *image, Rect(10, 20, 100, 100)));
    EXPECT_EQ(*read.pixelAddress(5, 5), 0);
}

TEST_F(AdapterPixels, EightBitReadsOfASixteenBitImageAreConverted)
{
    const auto image = patternImage(Rect(0, 0, 64, 32), 2, 3);
    serve(image);
    BFImageBuffer eight(image->bounds, 1, 3);
    EXPECT_EQ(adapter->readInputPixels(eight), 0);
    for (const Point p : {Point(0, 0), Point(63, 31), Point(17, 9)}) {
        std::uint16_t v;
        std::memcpy(&v, image->pixelAddress(p.x, p.y) + 2, 2);
        EXPECT_EQ(eight.pixelAddress(p.x, p.y)[1], (v * 255 + 0x4000) >> 15);
    }
}

TEST_F(AdapterPixels, SixteenBitReadsOfAnEightBitImageFail)
{
    serve(patternImage(Rect(0, 0, 64, 32), 1, 3));
    BFImageBuffer sixteen(Rect(0, 0, 64, 32), 2, 3);
    EXPECT_EQ(adapter->readInputPixels(sixteen), -1);
    EXPECT_EQ(adapter->readScaledInputPixels(sixteen, QSize(32, 16)), -1);
}

TEST_F(AdapterPixels, NarrowScaledMaskIsNone)
{
    host->setMask(patternImage(Rect(0, 0, 90, 1000), 1, 1));
    msgImageInfo record = imageRecord(1, Rect(0, 0, 1000, 1000), 1, 3, false, true);
    record.maskBounds = hostRectFrom(Rect(0, 0, 90, 1000));
    deliver(record);
    host->setInput(patternImage(Rect(0, 0, 1000, 1000), 1, 3));
    host->start();
    SingleChannelImage<unsigned char> scaled(Rect(0, 0, 100, 100));
    scaled.fill(77);
    EXPECT_EQ(adapter->readScaledMaskPixels(scaled, QSize(100, 100)), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(scaled.at(x, y), 0);
    // 110 pixels of mask make 11 after scaling: those are read.
    EXPECT_EQ(host->seen().maskCells.size(), 2u);
}

TEST_F(AdapterPixels, LayoutOfTheCurrentImage)
{
    deliver(imageRecord(1, Rect(0, 0, 8, 8), 1, 3, true));
    const PixelLayout layout = adapter->pixelLayout({});
    EXPECT_EQ(layout.colourMode, ColourModeRGB);
    EXPECT_EQ(layout.colourChannels, 3);
    EXPECT_TRUE(layout.hasAlpha);
    EXPECT_EQ(layout.straightAlpha, 1);
    EXPECT_EQ(layout.alphaLast, 1);
    EXPECT_EQ(layout.totalChannels, 4);
}

// Output tiles.

TEST_F(AdapterPixels, TileRecordDescribesTheTile)
{
    deliver(imageRecord(1, Rect(0, 0, 300, 300), 1, 3, true));
    host->start();
    BFImageBuffer tile(Rect(0, 20, 101, 30), 1, 3);
    std::memset(tile.data, 9, tile.byteCount());
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    ASSERT_TRUE(waitFor([&] { return !host->seen().tiles.empty(); }));
    const msgWriteOutputPixels r = host->seen().tiles[0];
    EXPECT_EQ(rectFrom(r.tile), tile.bounds);
    EXPECT_EQ(r.rowBytes, 304);
    EXPECT_EQ(r.recreated, 0);
    EXPECT_EQ(r.bytesPerSample, 1);
    // The tile has 3 samples; mode, channels and alpha are the image's.
    EXPECT_EQ(r.samplesPerPixel, 3);
    EXPECT_EQ(r.colourMode, 0);
    EXPECT_EQ(r.colourChannels, 3);
    EXPECT_EQ(r.hasAlpha, 1);
    EXPECT_EQ(stringFromField(r.bufferName, sizeof r.bufferName), "OutData" + tag + "0");
}

TEST_F(AdapterPixels, LargeTileGrowsTheOutputBufferOnce)
{
    deliver(imageRecord(1, Rect(0, 0, 1000, 800), 1, 3));
    const boost::shared_ptr<BFImageBuffer> output(new BFImageBuffer(Rect(0, 0, 1000, 1600), 1, 3));
    host->setOutput(output);
    host->start();
    const auto first = patternImage(Rect(0, 0, 1000, 800), 1, 3);
    const auto second = patternImage(Rect(0, 800, 1000, 1600), 1, 3);
    EXPECT_EQ(adapter->writeOutputPixels(*first), 0);
    EXPECT_EQ(adapter->writeOutputPixels(*second), 0);
    ASSERT_TRUE(waitFor([&] { return host->seen().tiles.size() == 2; }));
    const PluginHost::Seen seen = host->seen();
    ASSERT_EQ(seen.tiles.size(), 2u);
    EXPECT_EQ(seen.tiles[0].recreated, 1);
    EXPECT_EQ(seen.tiles[1].recreated, 0);
    for (const msgWriteOutputPixels &t : seen.tiles)
        EXPECT_EQ(stringFromField(t.bufferName, sizeof t.bufferName), "OutData" + tag + "1");
    EXPECT_TRUE(samePixels(*output, *first, first->bounds));
    EXPECT_TRUE(samePixels(*output, *second, second->bounds));
    EXPECT_TRUE(seen.problem.empty()) << seen.problem;
}

TEST_F(AdapterPixels, NextTileWaitsForTheAcknowledgement)
{
    adapter->setAcknowledgementPatience(200);
    host->acknowledge = [](int) { return false; };
    const BFImageBuffer &tile = startTiles();
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_EQ(adapter->writeOutputPixels(tile), -1);
    EXPECT_TRUE(adapter->outputPending());
    EXPECT_EQ(host->seen().tiles.size(), 1u);
}

TEST_F(AdapterPixels, CancellingAcknowledgementStopsTheWaitingTile)
{
    // The first tile's acknowledgement comes late, with the user's cancel,
    // while the second tile waits for it: neither that tile nor any later
    // one reaches the plug-in.
    host->tileStatus = [](int index) { return index == 0 ? 1 : 0; };
    host->onTile = [](int index) {
        if (index == 0)
            QThread::msleep(300);
    };
    const BFImageBuffer &tile = startTiles();
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0); // waits, then stops
    EXPECT_TRUE(adapter->cancelled());
    EXPECT_FALSE(adapter->outputPending());
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    // The finished report follows the calls in the same queue, so a tile
    // sent by them would have been seen before it.
    adapter->onFinishedRendering(1, 0);
    ASSERT_TRUE(waitFor([&] { return !host->seen().finished.empty(); }));
    EXPECT_EQ(host->seen().tiles.size(), 1u);
    EXPECT_EQ(host->seen().finished[0].result, 1);
}

TEST_F(AdapterPixels, ALastTileRefusedLateEndsTheRenderCancelled)
{
    // The render is done once its last tile is sent; the plug-in's refusal
    // of that tile arrives after. The finish it is told must not be a
    // success.
    host->tileStatus = [](int) { return 1; };
    host->onTile = [](int) { QThread::msleep(300); };
    const BFImageBuffer &tile = startTiles();
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    adapter->onFinishedRendering(1, 0);
    ASSERT_TRUE(waitFor([&] { return !host->seen().finished.empty(); }));
    EXPECT_EQ(host->seen().finished[0].imageId, 1);
    EXPECT_EQ(host->seen().finished[0].result, 1);
}

TEST_F(AdapterPixels, ALastTileNeverTakenEndsTheRenderFailed)
{
    // The plug-in is alive but does not take the last tile within the
    // adapter's patience: the image did not arrive whole.
    adapter->setAcknowledgementPatience(200);
    host->acknowledge = [](int) { return false; };
    const BFImageBuffer &tile = startTiles();
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    adapter->onFinishedRendering(1, 0);
    ASSERT_TRUE(waitFor([&] { return !host->seen().finished.empty(); }));
    EXPECT_EQ(host->seen().finished[0].result, int(BFResult::Failure));
}

TEST_F(AdapterPixels, APlugInThatLetATileTimeOutIsNotWaitedForAgain)
{
    // The second tile's wait for the first one's answer times out and fails
    // the render; its end is told at once, not after a second wait (which
    // would now last a minute).
    adapter->setAcknowledgementPatience(300);
    host->acknowledge = [](int) { return false; };
    const BFImageBuffer &tile = startTiles();
    EXPECT_EQ(adapter->writeOutputPixels(tile), 0);
    EXPECT_EQ(adapter->writeOutputPixels(tile), -1);
    adapter->setAcknowledgementPatience(60000);
    QElapsedTimer ending;
    ending.start();
    adapter->onFinishedRendering(1, -1);
    EXPECT_LT(ending.elapsed(), 10000);
    ASSERT_TRUE(waitFor([&] { return !host->seen().finished.empty(); }));
    EXPECT_EQ(host->seen().finished[0].result, int(BFResult::Failure));
}

TEST_F(AdapterPixels, ProgressInThousandthsUntilACancel)
{
    host->start();
    adapter->setProgress(0.4567);
    EXPECT_FALSE(adapter->isAborted());
    ASSERT_TRUE(waitFor([&] { return host->seen().progress.size() == 2; }));
    const std::vector<msgProgress> progress = host->seen().progress;
    EXPECT_EQ(progress[0].progress, 456);
    EXPECT_EQ(progress[0].scale, 1000);
    EXPECT_EQ(progress[1].progress, -1);

    deliver(emptyRecord<msgHostCancel>(HostLinkSelector::HostCancel));
    adapter->setProgress(0.9);
    EXPECT_TRUE(adapter->isAborted());
    QThread::msleep(50);
    EXPECT_EQ(host->seen().progress.size(), 2u);
}
