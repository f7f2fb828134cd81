// The preview on a real photograph through the stand-alone host: the full
// pass matches the final render, the quick pass renders a ninth of the
// pixels without the whole-image analysis and is shown before the full one.
#include "PhotoSupport.h"
#include "PreviewTestSupport.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include "app/FinalRender.h"
#include "app/ImageIO.h"
#include "app/RenderJob.h"
#include "app/StandaloneHostAdapter.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewTile.h"
#include "Patience.h"

#include <QFileInfo>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class PreviewPhotoTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        // Qt needs its application object before the first widget or pixmap is made.
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        if (!QFileInfo::exists(QString::fromLatin1(photoPath)))
            GTEST_SKIP() << "no photograph at " << photoPath;
        host.addFiles({QString::fromLatin1(photoPath)});
        // The photograph was added last, so the last id is its id.
        ASSERT_TRUE(host.setCurrentImage(host.imageIDs().last(), false));
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        const Rect bounds = host.imageBounds();
        // The output is twice the photograph each way, which gives the 5120 x 3200 that the tests
        // expect from a picture of 2560 x 1600.
        setOutputSize(2 * bounds.width(), 2 * bounds.height());
    }
    // The filter was created with a pointer to the host, so it is destroyed here, while the host
    // member still exists.
    void TearDown() override { GeneralFilter::destroy(filter); }

    // Declared first, the settings are in place before the host is constructed and outlast it.
    ScopedUserSettings settings;
    StandaloneHostAdapter host;
    // Null until SetUp gets as far as creating the filter, since TearDown passes it on even after
    // a skip.
    IGeneralFilter *filter = nullptr;
};

} // namespace

TEST_F(PreviewPhotoTest, FullTileAtOneToOneMatchesTheFinalRender)
{
    const QSize output = GeneralFilter::instance()->outputSizeForCurrentImage();
    ASSERT_EQ(output, QSize(5120, 3200));
    // A 1000 x 700 window in the middle of the output, with its top left corner at (2060, 1250).
    const QRectF visible((output.width() - 1000) / 2, (output.height() - 700) / 2, 1000, 700);

    PreviewTile tile(1.0, 2);
    // The spy must exist before the pipeline starts, so that the completion signal cannot be
    // missed.
    QSignalSpy done(&tile, &PreviewTile::processDone);
    tile.setGeometry(visible, visible, output.width(), output.height(), 1.0);
    ASSERT_TRUE(tile.prepare());
    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(done.wait(patient(120000)));
    const auto preview = tile.resultImage();
    ASSERT_TRUE(preview);

    const FilterParameters parameters = GeneralFilter::instance()->parameters();
    // The buffer covers the whole output from (0, 0), so a pixel has the same coordinates here as
    // in the preview tile.
    boost::shared_ptr<BFImageBuffer> destination(
        new BFImageBuffer(Rect(0, 0, output.width(), output.height()), 1, 3));
    const boost::shared_ptr<BFImageBuffer> source = host.currentImageIO()->image;
    ASSERT_TRUE(source);
    RenderJob job = makeRenderJob(nullptr, nullptr, GeneralFilter::instance()->filter(), 1.0, true, parameters,
                                  PixelLayout::rgb(), host.imageBounds(), host.imageBounds(), host.filterBounds(),
                                  host.renderSeed(host.currentImageID()), 0, source, destination, {}, {});
    ASSERT_EQ(renderFinal(job), 0);
    const Image<unsigned char> final(PixelLayout::rgb(), *destination);

    // The two renders cut the output differently: the preview into bands of
    // its visible rectangle, the final render into memory-sized tiles and
    // their bands. Samples may differ by one level next to a cut.
    std::vector<int> cuts;
    const int bands = QThread::idealThreadCount();
    // Collects the first row of each band, split by the same bandCount that the resize stage
    // offers, so the expected cuts follow the number of threads on the machine.
    auto addBandCuts = [&](const Rect &tile) {
        std::vector<Rect> rows;
        tile.splitIntoRows(unsigned(ResizeRenderStage<unsigned char>::bandCount(bands, tile.height())), rows);
        for (const Rect &r : rows)
            cuts.push_back(r.top);
    };
    addBandCuts(preview->bounds());
    for (const Rect &tile : livePipeline()->tiles(Rect(0, 0, output.width(), output.height())))
        addBandCuts(tile);
    // Four rows on either side count as near: for a cut at 1250 those are rows 1246 to 1254.
    auto nearACut = [&](int y) {
        return std::any_of(cuts.begin(), cuts.end(), [y](int c) { return std::abs(y - c) <= 4; });
    };

    long differing = 0;
    int largest = 0;
    int awayFromCuts = 0;
    for (int y = int(visible.top()); y < int(visible.bottom()); ++y)
        for (int x = int(visible.left()); x < int(visible.right()); ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(preview->pixel(x, y)[c]) - int(final.pixel(x, y)[c]));
                if (d == 0)
                    continue;
                ++differing;
                largest = std::max(largest, d);
                // The negated bool adds one for a differing sample that no cut explains.
                awayFromCuts += !nearACut(y);
            }
    EXPECT_LE(largest, 1);
    EXPECT_EQ(awayFromCuts, 0);
    // The limit is below 0.05 percent of the 2,100,000 samples compared.
    EXPECT_LT(differing, 1000) << "of " << 3 * 1000 * 700 << " samples";
}

TEST_F(PreviewPhotoTest, QuickTileRendersANinthOfThePixelsWithoutTheAnalysis)
{
    // With JPEG repair on, a full pass needs the analysis, so its absence after the quick pass
    // says something.
    GeneralFilter::instance()->parameters().setValue(ParameterKey::JpegRepairAmount, 50);
    auto *pipeline = dynamic_cast<AmpliroRenderPipeline<unsigned char> *>(livePipeline());
    ASSERT_TRUE(pipeline);
    const QSize output = GeneralFilter::instance()->outputSizeForCurrentImage();
    const QSize scaled = scaledImageSize(0.5);
    ASSERT_EQ(scaled, QSize(2560, 1600));

    // The first argument is the reduction each way: 3 leaves a ninth of the pixels, while the full
    // tiles use 1.
    PreviewTile tile(3.0, 1);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    tile.setGeometry(QRectF(0, 0, output.width(), output.height()), QRectF(0, 0, scaled.width(), scaled.height()),
                     scaled.width(), scaled.height(), 0.5);
    ASSERT_TRUE(tile.prepare());
    EXPECT_EQ(tile.renderMode(), RenderModePreviewQuick);
    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(done.wait(patient(60000)));
    // A third of 2560 x 1600 is 853.3 x 533.3, cut to 853 x 533.
    EXPECT_EQ(tile.tileImageRect(), Rect(0, 0, 853, 533));
    EXPECT_EQ(tile.resultImage()->bounds(), Rect(0, 0, 853, 533));
    // 853 * 533 is 454,649 and a ninth of 4,096,000 is about 455,111; the tolerance of 1000 covers
    // what the rounding loses.
    EXPECT_NEAR(double(tile.resultImage()->bounds().area()), scaled.width() * scaled.height() / 9.0, 1000.0);
    // This has to be checked before the full tile runs, since both tiles work through the same
    // pipeline and the full pass sets the flag.
    EXPECT_FALSE(pipeline->analysis.analysisDone);

    // The full pass of the same view runs the analysis that JPEG repair needs.
    PreviewTile full(1.0, 2);
    QSignalSpy fullDone(&full, &PreviewTile::processDone);
    full.setGeometry(QRectF(0, 0, output.width(), output.height()), QRectF(0, 0, scaled.width(), scaled.height()),
                     scaled.width(), scaled.height(), 0.5);
    ASSERT_TRUE(full.prepare());
    ASSERT_TRUE(full.startPipeline());
    ASSERT_TRUE(fullDone.wait(patient(120000)));
    EXPECT_TRUE(pipeline->analysis.analysisDone);
}

TEST_F(PreviewPhotoTest, ProgressivePreviewShowsTheQuickResultBeforeTheFullOne)
{
    // Written before the scene is built, so it holds from the scene's construction on.
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true);
    Preview scene(nullptr, &host);
    QGraphicsView view(&scene);
    // Without a frame the viewport has the full 1000 x 700 pixels, so (500, 350) is its middle in
    // the last check.
    view.setFrameShape(QFrame::NoFrame);
    view.setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view.resize(1000, 700);
    // The scene's zoom and the view's transform are set separately and have to agree.
    scene.setZoom(0.5);
    view.setTransform(QTransform::fromScale(0.5, 0.5));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    std::vector<std::string> order;
    TileRenderer &renderer = scene.tileRenderer();
    // The comparison runs inside the handler because the displayed pixmap changes once the full
    // pass is done; after the wait it would be too late to see the quick one.
    QObject::connect(&renderer.lowResTile(), &PreviewTile::processDone, [&] {
        order.push_back("quick");
        EXPECT_EQ(renderer.displayPixmap(QPoint()), renderer.lowResTile().processedPixmap(QPoint()));
    });
    QObject::connect(&renderer, &TileRenderer::FullResCompleted, [&] {
        order.push_back("full");
        EXPECT_EQ(renderer.displayPixmap(QPoint()), renderer.fullResTile().processedPixmap(QPoint()));
    });
    QSignalSpy done(&scene, &Preview::PreviewProcessingDone);
    scene.RunFilterStep1();
    ASSERT_TRUE(done.wait(patient(120000)));
    // Comparing the whole list also shows that each pass completed exactly once.
    EXPECT_EQ(order, (std::vector<std::string>{"quick", "full"}));
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_NE(shot.pixel(500, 350), qRgb(191, 191, 191));
}
