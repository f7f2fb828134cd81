// The remote adapter's colour services, image list and switching against
// the plug-in serving on a thread of its own: conversions, display
// correction, the colour dialog, the current image and its pyramid, removal
// of images, and the show request with a fetch the user cancels.
#include "AdapterTestSupport.h"


#include <QColorDialog>
#include <QDialog>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace hostlinktest;

namespace {

boost::shared_ptr<BFImageBuffer> rgbImage(const Rect &bounds)
{
    boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(bounds, 1, 3));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        unsigned char *p = image->rowAddress(y);
        for (int x = bounds.left; x < bounds.right; ++x, p += 3) {
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = std::uint8_t(x + y);
        }
    }
    return image;
}

using AdapterColours = AdapterWithHostTest;

} // namespace

TEST_F(AdapterColours, SameSpaceIsAnsweredHere)
{
    host->start();
    const qint16 red[4] = {255, 0, 0, 0};
    qint16 out[4] = {1, 1, 1, 1};
    adapter->convertColor(ColourModeRGB, red, ColourModeRGB, out);
    EXPECT_EQ(std::vector<qint16>(out, out + 4), std::vector<qint16>(red, red + 4));
    QThread::msleep(50);
    EXPECT_TRUE(host->seen().selectors.empty());
}

TEST_F(AdapterColours, OtherSpacesAreConvertedByTheHost)
{
    host->start();
    const qint16 lab[4] = {50, -20, 30, 7};
    qint16 out[4] = {};
    adapter->convertColor(ColourModeLab, lab, ColourModeRGB, out);
    // The plug-in's answer: each component times 2 plus the target space.
    EXPECT_EQ(std::vector<qint16>(out, out + 4), (std::vector<qint16>{100, -40, 60, 14}));
    const PluginHost::Seen seen = host->seen();
    ASSERT_EQ(seen.conversions.size(), 1u);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&seen.conversions[0]);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[20], 0);
    std::int16_t first;
    std::memcpy(&first, bytes + 6, 2);
    EXPECT_EQ(first, 50);
}

TEST_F(AdapterColours, ConversionsFromTwoThreadsEachGetTheirOwnAnswer)
{
    host->start();
    std::atomic<int> wrong{0};
    const auto convertMany = [&](qint16 base) {
        for (int i = 0; i < 100; ++i) {
            const qint16 in[4] = {qint16(base + i), qint16(base), qint16(i), 1};
            qint16 out[4] = {};
            adapter->convertColor(ColourModeCMYK, in, ColourModeGrey, out);
            for (int k = 0; k < 4; ++k)
                if (out[k] != qint16(in[k] * 2 + ColourModeGrey))
                    ++wrong;
        }
    };
    std::thread a(convertMany, qint16(1000));
    std::thread b(convertMany, qint16(5000));
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(host->seen().conversions.size(), 200u);
}

TEST_F(AdapterColours, DisplayCorrectionInPlace)
{
    host->start();
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 100, 50));
    const auto source = rgbImage(Rect(0, 0, 100, 50));
    image.pixels.copyFrom(image.bounds(), *source);
    adapter->colorCorrectForDisplay(image, QPoint(-5, 7), nullptr);
    const PluginHost::Seen seen = host->seen();
    ASSERT_EQ(seen.corrections.size(), 1u);
    const msgColorCorrect &r = seen.corrections[0];
    EXPECT_EQ(r.area.left, 0);
    EXPECT_EQ(r.area.right, 100);
    EXPECT_EQ(r.area.top, 7);
    EXPECT_EQ(r.area.bottom, 57);
    EXPECT_EQ(r.rowBytes, 300);
    EXPECT_EQ(r.inPlace, 1);
    EXPECT_EQ(r.inRecreated, 0);
    EXPECT_EQ(r.outRecreated, 0);
    EXPECT_EQ(stringFromField(r.outBufferName, sizeof r.outBufferName), "CCOutBuffer" + tag + "0");
    // The host's correction (inverted samples) came back into the image.
    for (const Point p : {Point(0, 0), Point(99, 49), Point(31, 17)})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(image.pixel(p.x, p.y)[k], 255 - source->pixelAddress(p.x, p.y)[k]);
}

TEST_F(AdapterColours, DisplayCorrectionIntoADestination)
{
    host->start();
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 100, 50));
    const auto source = rgbImage(Rect(0, 0, 100, 50));
    image.pixels.copyFrom(image.bounds(), *source);
    std::vector<unsigned char> display(100 * 50 * 4 + 8, 0x11);
    adapter->colorCorrectForDisplay(image, QPoint(3, 4), display.data());
    const msgColorCorrect r = host->seen().corrections.at(0);
    EXPECT_EQ(r.inPlace, 0);
    EXPECT_EQ(stringFromField(r.outBufferName, sizeof r.outBufferName), "CCOutBuffer" + tag + "0");
    EXPECT_EQ(stringFromField(r.inBufferName, sizeof r.inBufferName), "CCInBuffer" + tag + "0");
    for (const Point p : {Point(0, 0), Point(99, 49), Point(31, 17)}) {
        const unsigned char *d = display.data() + 4 * (p.y * 100 + p.x);
        const unsigned char *s = source->pixelAddress(p.x, p.y);
        EXPECT_EQ(d[0], 255 - s[2]);
        EXPECT_EQ(d[1], 255 - s[1]);
        EXPECT_EQ(d[2], 255 - s[0]);
        EXPECT_EQ(d[3], 255);
    }
    // Nothing written past the picture; the image itself is left alone.
    EXPECT_EQ(display[100 * 50 * 4], 0x11);
    EXPECT_EQ(image.pixel(5, 5)[0], source->pixelAddress(5, 5)[0]);
}

TEST_F(AdapterColours, LargerImagesGrowTheColourBuffersUnderTheirNextNames)
{
    host->start();
    // 1500 x 1000 RGB: 4.5 MB of source and 6 MB of result, above 3 MiB.
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 1500, 1000));
    image.fill(40);
    adapter->colorCorrectForDisplay(image, QPoint(0, 0), nullptr);
    std::vector<unsigned char> display(1500 * 1000 * 4);
    adapter->colorCorrectForDisplay(image, QPoint(0, 0), display.data());
    const PluginHost::Seen seen = host->seen();
    ASSERT_EQ(seen.corrections.size(), 2u);
    EXPECT_EQ(seen.corrections[0].outRecreated, 1);
    EXPECT_EQ(seen.corrections[0].inRecreated, 0);
    EXPECT_EQ(seen.corrections[1].outRecreated, 0);
    EXPECT_EQ(seen.corrections[1].inRecreated, 1);
    EXPECT_EQ(stringFromField(seen.corrections[1].outBufferName, 32), "CCOutBuffer" + tag + "1");
    EXPECT_EQ(stringFromField(seen.corrections[1].inBufferName, 32), "CCInBuffer" + tag + "1");
    EXPECT_TRUE(seen.problem.empty()) << seen.problem;
    // Round trip through both: inverted twice is the image again.
    EXPECT_EQ(image.pixel(700, 500)[0], 255 - 40);
    EXPECT_EQ(display[4 * (500 * 1500 + 700)], 40);
}

TEST_F(AdapterColours, SwitchingTheCurrentImage)
{
    const auto first = rgbImage(Rect(0, 0, 200, 120));
    deliver(imageRecord(1, first->bounds));
    deliver(imageRecord(2, first->bounds));
    deliver(imageRecord(1, first->bounds));
    host->setInput(first);
    host->start();
    QSignalSpy changed(adapter.get(), &IHostAdapter::currentImageChanged);
    QSignalSpy pyramid(adapter.get(), &IHostAdapter::ImagePyramidDone);

    EXPECT_TRUE(adapter->setCurrentImage(1, false));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(host->seen().cells.empty());

    EXPECT_TRUE(adapter->setCurrentImage(2, true));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(host->seen().cells.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return pyramid.count() == 1; }));
    EXPECT_GT(adapter->pyramid().currentLevel(), 0);

    // The current one again, without load: nothing at all.
    EXPECT_TRUE(adapter->setCurrentImage(2, false));
    EXPECT_EQ(changed.count(), 1);
    // Back to 1 with load: its cached input was dropped, so it is fetched.
    EXPECT_TRUE(adapter->setCurrentImage(1, true));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(host->seen().cells.size(), 2u);

    EXPECT_FALSE(adapter->setCurrentImage(7, true));
    EXPECT_EQ(adapter->currentImageID(), 1);
}

TEST_F(AdapterColours, RemovalNeedsTheHostsFlag)
{
    for (const int id : {4, 2, 9})
        deliver(imageRecord(id, Rect(0, 0, 8, 8)));
    QSignalSpy removed(adapter.get(), &IHostAdapter::FilesRemoved);
    adapter->removeImages({2, 4});
    EXPECT_EQ(adapter->imageCount(), 3);
    deliver(hostRecord({0, 4}));
    adapter->removeImages({2, 4});
    EXPECT_EQ(adapter->imageCount(), 3);
    EXPECT_EQ(removed.count(), 0);

    deliver(hostRecord({6}));
    adapter->removeImages({4, 5, 9});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QList<int>>(), (QList<int>{4, 9}));
    EXPECT_EQ(adapter->imageIDs(), QList<int>{2});
    EXPECT_EQ(adapter->currentImageID(), 9); // the last record's, kept
    EXPECT_FALSE(adapter->hasMultipleImages());
}

TEST_F(AdapterColours, UnknownImagesAnswerNeutralValues)
{
    deliver(imageRecord(3, Rect(0, 0, 8, 8)));
    deliver(imageRecord(5, Rect(0, 0, 8, 8)));
    EXPECT_EQ(adapter->imageCount(), 2);
    EXPECT_TRUE(adapter->hasMultipleImages());
    EXPECT_EQ(adapter->imageName(4), QString());
    EXPECT_EQ(adapter->renderSeed(4), 0);
    EXPECT_EQ(adapter->parameters(4), FilterParameters());
    FilterParameters p;
    p.setValue(fourCC("Ssta"), 3);
    adapter->setParameters(4, p);
    EXPECT_EQ(adapter->imageCount(), 2);
    EXPECT_FALSE(adapter->currentImageFlag());
}

TEST_F(AdapterColours, CancelledColourDialogChangesNothing)
{
    // The colour dialog is cancelled as soon as it is up.
    QTimer closer;
    bool shown = false;
    QColor offered;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
            shown = true;
            offered = dialog->currentColor();
            dialog->reject();
        }
    });
    closer.start(20);
    int space = 2;
    qint16 colour[4] = {10, 20, 30, 40};
    EXPECT_EQ(adapter->pickColor(space, colour), 1);
    // The dialog was up, on the colour being picked.
    ASSERT_TRUE(shown) << "no colour dialog was shown";
    EXPECT_EQ(offered, QColor(10, 20, 30));
    EXPECT_EQ(space, 2);
    EXPECT_EQ(std::vector<qint16>(colour, colour + 4), (std::vector<qint16>{10, 20, 30, 40}));
}

TEST_F(AdapterColours, ShowFetchesBuildsThePyramidAndShowsOnce)
{
    const auto image = rgbImage(Rect(0, 0, 640, 480));
    host->setInput(image);
    host->start();
    deliver(imageRecord(1, image->bounds));
    QSignalSpy shown(adapter.get(), &IHostAdapter::showUI);
    QSignalSpy pyramid(adapter.get(), &IHostAdapter::ImagePyramidDone);
    deliver(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(host->seen().cells.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return pyramid.count() == 1; }));
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(AdapterColours, ShowWhoseFetchTheUserCancelsReportsTheCancel)
{
    const auto image = rgbImage(Rect(0, 0, 640, 480));
    host->setInput(image);
    // The second image's fetch (cells 2 on) is cancelled at its second cell.
    host->cellResult = [](int index) { return index == 3 ? -128 : 0; };
    host->start();
    QSignalSpy shown(adapter.get(), &IHostAdapter::showUI);
    QSignalSpy pyramid(adapter.get(), &IHostAdapter::ImagePyramidDone);
    deliver(imageRecord(1, image->bounds));
    deliver(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
    ASSERT_TRUE(waitFor([&] { return pyramid.count() == 1; }));
    ASSERT_GT(adapter->pyramid().currentLevel(), 0);

    deliver(imageRecord(2, image->bounds));
    deliver(emptyRecord<msgShowUI>(HostLinkSelector::ShowUI));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(adapter->inputFailed());
    // Once the event loop turns: the pyramid goes, then the cancel report.
    ASSERT_TRUE(waitFor([&] { return !host->seen().reports.empty(); }));
    EXPECT_EQ(adapter->pyramid().currentLevel(), 0);
    EXPECT_EQ(host->seen().reports, std::vector<std::int32_t>{HostLinkSelector::CancelReport});
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(AdapterColours, ReportsOfTheWindowAndTheRender)
{
    host->start();
    adapter->onOK();
    adapter->onCancel();
    adapter->onFinishedRendering(4, -1);
    ASSERT_TRUE(waitFor([&] { return host->seen().finished.size() == 1; }));
    EXPECT_EQ(host->seen().reports, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(host->seen().finished[0].imageId, 4);
    EXPECT_EQ(host->seen().finished[0].result, -1);
}
