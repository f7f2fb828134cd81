// One preview tile: its geometry, its passes over the product filter and
// over test stages, cancellation, errors, the threads its passes run on and
// its pixmaps.
#include "PreviewTestSupport.h"
#include "ThreadRefusal.h"

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "image/WorkThreads.h"
#include "ui/preview/PreviewTile.h"
#include "Patience.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace {

// Cases over a live filter and a flat 400 x 300 photo. A tile is driven in one order: its geometry
// is set through show() or showAll(), prepare() reads the source from the host, startPipeline()
// begins a pass, and the case then waits for processDone or for the tile to be idle. Filter
// settings such as the output size have to be in place before show(), which takes the scaled size
// from them.
class PreviewTileTest : public LiveFilterTest
{
protected:
    void SetUp() override
    {
        LiveFilterTest::SetUp();
        // The three samples differ, so a pass that mixed up the channels would miss the
        // per-channel comparisons.
        host.image = flatImage(PixelLayout::rgb(), 400, 300, {100, 150, 200});
    }

    // The visible output rectangle at the zoom, as the renderer hands it on.
    static void show(PreviewTile &tile, const QRectF &visibleOutput, double zoom)
    {
        const QSize scaled = scaledImageSize(zoom);
        // The same rectangle in scaled pixels: (40, 20, 200, 100) at zoom 0.25 becomes (10, 5, 50,
        // 25).
        const QRectF visibleScaled(visibleOutput.x() * zoom, visibleOutput.y() * zoom,
                                   visibleOutput.width() * zoom, visibleOutput.height() * zoom);
        tile.setGeometry(visibleOutput, visibleScaled, scaled.width(), scaled.height(), zoom);
    }
    void showAll(PreviewTile &tile, double zoom)
    {
        // Asked at each call, so a case that sets an output size first gets that size and not the
        // photo's own.
        const QSize output = GeneralFilter::instance()->outputSizeForCurrentImage();
        show(tile, QRectF(0, 0, output.width(), output.height()), zoom);
    }
    // A pass over the whole output at zoom 0.5, once its task waits at the
    // gate.
    bool startHeldPass(PreviewTile &tile, const StageGate &gate)
    {
        showAll(tile, 0.5);
        tile.prepare();
        // The count has to be seen at exactly 1, so this suits a stage with one task and a gate
        // not used before: with two tasks it could go from 0 to 2 between two looks and the wait
        // would time out. The gate must be closed beforehand, or the pass runs straight through.
        return tile.startPipeline() && QTest::qWaitFor([&] { return gate.entered == 1; }, 10000);
    }
    static bool waitIdle(PreviewTile &tile)
    {
        // The wait serves events, so what worker threads queue for this thread is delivered
        // meanwhile. It gives up after 30 seconds and returns false.
        return QTest::qWaitFor([&] { return !tile.isBusy(); }, 30000);
    }
};

// One row of the table: a tile's factor and the zoom, then the geometry expected of it. The
// rectangles are left, top, right, bottom, with right and bottom exclusive.
struct GeometryCase
{
    double factor;
    double zoom;
    // The reduction really used. Factor 3 holds up to zoom 1.5 in the table, but at 2.0 the tile
    // works at full size and the divisor is 1.
    int divisor;
    // The whole picture at the tile's resolution. With divisor 3 it is the scaled size over three,
    // 600 x 450 giving 200 x 150; with divisor 1 it stops at the output's 400 x 300 however far
    // the view is zoomed in.
    Rect tileImage;
    Rect scaled;
    // What is read from the host. It follows the divisor and not the zoom: 400 x 300 over 3 is 133
    // x 100 at zoom 0.25 and at 1.5 alike.
    Rect source;
    // The visible part in tile pixels, rounded and then widened by one pixel on every side. For
    // factor 3 at zoom 1.0 the top is 20 / 3 = 6.67, rounded to 7, less 1 is 6; the right edge is
    // 240 / 3 = 80, plus 1 is 81.
    Rect visibleTile;
};

} // namespace

// A 400 x 300 image at 100 % with the output rectangle (40, 20, 200, 100)
// in view.
TEST_F(PreviewTileTest, GeometryTable)
{
    const GeometryCase cases[] = {
        {3, 0.25, 3, {0, 0, 33, 25}, {0, 0, 100, 75}, {0, 0, 133, 100}, {2, 1, 21, 11}},
        {1, 0.25, 1, {0, 0, 100, 75}, {0, 0, 100, 75}, {0, 0, 400, 300}, {9, 4, 61, 31}},
        {3, 1.0, 3, {0, 0, 133, 100}, {0, 0, 400, 300}, {0, 0, 133, 100}, {12, 6, 81, 41}},
        {1, 1.0, 1, {0, 0, 400, 300}, {0, 0, 400, 300}, {0, 0, 400, 300}, {39, 19, 241, 121}},
        {3, 1.5, 3, {0, 0, 200, 150}, {0, 0, 600, 450}, {0, 0, 133, 100}, {19, 9, 121, 61}},
        {1, 1.5, 1, {0, 0, 400, 300}, {0, 0, 600, 450}, {0, 0, 400, 300}, {39, 19, 241, 121}},
        {3, 2.0, 1, {0, 0, 400, 300}, {0, 0, 800, 600}, {0, 0, 400, 300}, {39, 19, 241, 121}},
        {1, 2.0, 1, {0, 0, 400, 300}, {0, 0, 800, 600}, {0, 0, 400, 300}, {39, 19, 241, 121}},
    };
    for (const GeometryCase &c : cases) {
        PreviewTile tile(c.factor, c.factor == 1.0 ? 2 : 1);
        show(tile, QRectF(40, 20, 200, 100), c.zoom);
        ASSERT_TRUE(tile.prepare());
        const std::string name = "factor " + std::to_string(c.factor) + " zoom " + std::to_string(c.zoom);
        EXPECT_EQ(tile.divisor(), c.divisor) << name;
        EXPECT_EQ(tile.tileImageRect(), c.tileImage) << name;
        EXPECT_EQ(tile.scaledRect(), c.scaled) << name;
        EXPECT_EQ(tile.sourceRect(), c.source) << name;
        EXPECT_EQ(tile.visibleTileRect(), c.visibleTile) << name;
        ASSERT_TRUE(tile.sourceImage());
        EXPECT_EQ(tile.sourceImage()->bounds(), c.source) << name;
        EXPECT_FALSE(tile.prepare()) << "a clean source is not read again: " << name;
    }
    // 400 x 300 at this zoom would be less than one pixel each way; the size does not go below 4 x
    // 4.
    EXPECT_EQ(scaledImageSize(0.001), QSize(4, 4));
}

// The host's image went away (a plug-in described one the program refused)
// while the view is zoomed in, where the tile reads the image at its own
// size: there is nothing to read, show or render.
TEST_F(PreviewTileTest, WithoutAnImageThereIsNothingToReadShowOrRender)
{
    for (const double factor : {1.0, 3.0}) {
        SCOPED_TRACE(factor);
        PreviewTile tile(factor, factor == 1.0 ? 2 : 1);
        host.image.reset();
        // By the table a zoom of 2.0 already gives both factors the divisor 1, so at 3.0 both
        // tiles take the full-size path.
        show(tile, QRectF(0, 0, 200, 100), 3.0);
        EXPECT_TRUE(tile.sourceRect().isEmpty());
        tile.prepare();
        EXPECT_FALSE(tile.sourceImage());
        EXPECT_EQ(tile.originalPixmap(QPoint()), nullptr);
        // Without a source the start is refused with false. That differs from a pass that starts
        // and then fails, which returns true and reports an error.
        EXPECT_FALSE(tile.startPipeline());
        EXPECT_FALSE(tile.isBusy());
    }
}

TEST_F(PreviewTileTest, FlatImageRendersFlatAtTwiceItsSize)
{
    // Twice the photo's 400 x 300, so the product filter really has to enlarge.
    setOutputSize(800, 600);
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    show(tile, QRectF(100, 100, 300, 200), 1.0);
    ASSERT_TRUE(tile.prepare());
    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(done.wait(patient(30000)));
    const auto result = tile.resultImage();
    ASSERT_TRUE(result);
    // The visible rectangle runs from 100 to 400 and from 100 to 300; the one-pixel margin makes
    // it 99 to 401 and 99 to 301.
    EXPECT_EQ(result->bounds(), Rect(99, 99, 401, 301));
    // The result is addressed in output coordinates, so the loops start at its bounds and not at
    // zero. The tolerance of 1 leaves room for rounding in the filter's stages.
    for (int y = result->bounds().top; y < result->bounds().bottom; ++y)
        for (int x = result->bounds().left; x < result->bounds().right; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(result->pixel(x, y)[c], host.image->pixel(0, 0)[c], 1) << x << "," << y;
    EXPECT_FALSE(tile.isResultStale());
    EXPECT_FALSE(tile.isBusy());
    EXPECT_DOUBLE_EQ(tile.progress(), 1.0);
}

TEST_F(PreviewTileTest, GeometryChangeDuringAPassPublishesNothingAndTheNextPassRendersTheNewOne)
{
    StageGate gate;
    gate.open = false;
    // Two tasks, both held at the gate, so the pass needs two threads at the same time before the
    // count below reaches 2.
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0, 0}, 40))});
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    QSignalSpy rerun(&tile, &PreviewTile::forcePipelineRerun);
    show(tile, QRectF(0, 0, 100, 100), 1.0);
    tile.prepare();
    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered == 2; }, 10000));

    // Only the visible part moves. The result counts as stale at once, before the running pass has
    // ended.
    show(tile, QRectF(50, 50, 100, 100), 1.0);
    EXPECT_TRUE(tile.isResultStale());
    // The gate is still closed, so the tasks can leave only through the abort test: becoming idle
    // proves that the change stopped the pass.
    ASSERT_TRUE(waitIdle(tile));
    // Gives a queued processDone time to arrive; without the wait the check for none could pass
    // too early.
    QTest::qWait(20);
    EXPECT_EQ(done.size(), 0);

    gate.open = true;
    tile.prepare();
    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(done.wait(patient(10000)));
    // The new rectangle from 50 to 150 with its one-pixel margin, and not the first one.
    EXPECT_EQ(tile.resultImage()->bounds(), Rect(49, 49, 151, 151));
    EXPECT_EQ(tile.resultImage()->pixel(100, 100)[0], 40);
    // The tile itself asks for no rerun in this order of events; the caller starts the second
    // pass.
    EXPECT_EQ(rerun.size(), 0);
}

TEST_F(PreviewTileTest, StartWhileTheFutureRunsReturnsFalseAndStopsThePass)
{
    StageGate gate;
    gate.open = false;
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}))});
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    ASSERT_TRUE(startHeldPass(tile, gate));
    EXPECT_TRUE(tile.isBusy());
    // A second start does not queue another pass. It tells the running one to stop and returns
    // false, so the caller has to start again once the tile is idle.
    EXPECT_FALSE(tile.startPipeline());
    ASSERT_TRUE(waitIdle(tile));
    // The gate was never opened, so the one task that left did so by the abort.
    EXPECT_EQ(gate.left, 1);
    QTest::qWait(20);
    EXPECT_EQ(done.size(), 0);
    // The stopped pass left no result, so the tile still counts as in need of one.
    EXPECT_TRUE(tile.isResultStale());
}

TEST_F(PreviewTileTest, FailingTasksReportOneErrorWithTheWinningCode)
{
    struct Case
    {
        std::vector<int> outcomes;
        int code;
    };
    // Out of memory (-108) wins over a plain failure (-1) whichever task it comes from, and a task
    // that succeeds beside them does not turn the pass into a success.
    const Case cases[] = {{{-1, -1}, -1}, {{-1, -108}, -108}, {{-108, -1, 0}, -108}};
    for (const Case &c : cases) {
        ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), nullptr, c.outcomes))});
        PreviewTile tile(1.0, 2);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy errors(&tile, &PreviewTile::renderingError);
        showAll(tile, 0.5);
        tile.prepare();
        ASSERT_TRUE(tile.startPipeline());
        ASSERT_TRUE(waitIdle(tile));
        // Time for a second error or a stray processDone to show up before the counts are checked.
        QTest::qWait(20);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().code, c.code);
        EXPECT_EQ(done.size(), 0);
    }
}

TEST_F(PreviewTileTest, RepaintDuringAHostReadSkipsTheSecondTilesPreparation)
{
    PreviewTile first(3.0, 1);
    PreviewTile second(1.0, 2);
    showAll(first, 0.5);
    showAll(second, 0.5);
    bool secondAnswered = false;
    host.duringRead = [&] {
        // Cleared first, so that a read made from inside the callback could not call it again
        // without end. The adapter calls a copy, which is why the callback may replace itself.
        host.duringRead = nullptr;
        // Stands for a paint that arrives while the host is still reading for the first tile.
        secondAnswered = second.prepare();
        EXPECT_EQ(second.originalPixmap(QPoint()), nullptr);
    };
    ASSERT_TRUE(first.prepare());
    // The nested call returns true although it read nothing, so here the return value does not
    // mean that a source is there; the checks on the dirty flag and the source image show that.
    EXPECT_TRUE(secondAnswered);
    EXPECT_TRUE(second.isSourceDirty());
    EXPECT_FALSE(second.sourceImage());
    EXPECT_EQ(host.reads, 1);
    EXPECT_EQ(previewHostReadDepth, 0);
    // With the first read over, the same call now does the work, and the host's count goes from 1
    // to 2.
    EXPECT_TRUE(second.prepare());
    EXPECT_FALSE(second.isSourceDirty());
    EXPECT_EQ(host.reads, 2);
}

TEST_F(PreviewTileTest, HostReadFailuresBecomeExceptionsAndLeaveTheSourceToReadAgain)
{
    PreviewTile tile(1.0, 2);
    showAll(tile, 0.5);
    // Each host result has its own exception: -108 becomes bad_alloc, 1 an abort, and another code
    // such as -7 a RenderException.
    host.readResult = -108;
    EXPECT_THROW(tile.prepare(), std::bad_alloc);
    // The depth must come back to zero when the read throws as well; left above zero it would look
    // like a read still under way.
    EXPECT_EQ(previewHostReadDepth, 0);
    host.readResult = 1;
    EXPECT_THROW(tile.prepare(), RenderAbortException);
    host.readResult = -7;
    EXPECT_THROW(tile.prepare(), RenderException);
    host.readResult = 0;
    EXPECT_TRUE(tile.prepare());
    // Three failed reads and the good one: a failure leaves the source dirty, so every prepare()
    // asked the host again.
    EXPECT_EQ(host.reads, 4);
}

TEST_F(PreviewTileTest, GreyImageShowsAsGreyRgb)
{
    host.image = flatImage(PixelLayout(ColourModeGrey, 1, false), 90, 60, {60});
    PreviewTile tile(1.0, 2);
    showAll(tile, 1.0);
    // No prepare() comes before this; asking for the pixmap is enough to have the source read.
    QPixmap *pixmap = tile.originalPixmap(QPoint());
    ASSERT_TRUE(pixmap);
    const QImage shown = pixmap->toImage();
    EXPECT_EQ(shown.size(), QSize(90, 60));
    EXPECT_FALSE(shown.hasAlphaChannel());
    EXPECT_EQ(shown.pixel(45, 30), qRgb(60, 60, 60));
    // The host adapter counts a four-byte correction only when it is handed a destination buffer,
    // so zero means the opaque image was converted without one.
    EXPECT_EQ(host.fourByteCorrections, 0);
}

TEST_F(PreviewTileTest, ImageWithAlphaTakesTheFourBytePathAndKeepsItsTransparency)
{
    host.image = flatImage(PixelLayout::rgba(), 80, 60, {200, 100, 50, 255});
    // The left half, x below 40, becomes fully transparent; the right half keeps alpha 255.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x)
            host.image->pixel(x, y)[3] = 0;
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    showAll(tile, 1.0);
    tile.prepare();
    QPixmap *original = tile.originalPixmap(QPoint());
    ASSERT_TRUE(original);
    EXPECT_EQ(host.fourByteCorrections, 1);
    const QImage shown = original->toImage();
    EXPECT_TRUE(shown.hasAlphaChannel());
    // The host writes 255 into each fourth byte, so a transparent pixel here shows that the tile
    // puts the image's own alpha back afterwards. Only alpha is compared, as colour means nothing
    // where alpha is 0.
    EXPECT_EQ(qAlpha(shown.pixel(10, 30)), 0);
    EXPECT_EQ(shown.pixel(70, 30), qRgba(200, 100, 50, 255));

    ASSERT_TRUE(tile.startPipeline());
    ASSERT_TRUE(done.wait(patient(30000)));
    EXPECT_TRUE(tile.resultImage()->layout.hasAlpha);
    QPixmap *processed = tile.processedPixmap(QPoint());
    ASSERT_TRUE(processed);
    // One correction for the original and one for the result; the pass itself adds none.
    EXPECT_EQ(host.fourByteCorrections, 2);
    EXPECT_TRUE(processed->hasAlphaChannel());
}

TEST_F(PreviewTileTest, NewImageWithAlphaOfTheSameSizeIsReadWhole)
{
    // The first source has three channels and the same bounds as the next one, so keeping its
    // buffer would lose the alpha channel.
    PreviewTile tile(1.0, 2);
    showAll(tile, 1.0);
    ASSERT_TRUE(tile.prepare());
    EXPECT_FALSE(tile.sourceImage()->layout.hasAlpha);

    host.image = flatImage(PixelLayout::rgba(), 400, 300, {9, 8, 7, 77});
    // Size and zoom stay the same, and prepare() does not read a clean source again, so the tile
    // has to be told of the new image.
    tile.invalidate();
    showAll(tile, 1.0);
    ASSERT_TRUE(tile.prepare());
    const auto source = tile.sourceImage();
    ASSERT_TRUE(source->layout.hasAlpha);
    EXPECT_EQ(source->bounds(), Rect(0, 0, 400, 300));
    EXPECT_EQ(host.readBounds.back(), Rect(0, 0, 400, 300));
    // Two opposite corners and the centre: the alpha value 77 has to have arrived across the whole
    // area.
    for (const Point p : {Point(0, 0), Point(399, 299), Point(200, 150)})
        EXPECT_EQ(source->pixel(p.x, p.y)[3], 77);
}

TEST_F(PreviewTileTest, PassOfThePreviousImagePublishesNothing)
{
    StageGate gate;
    gate.open = false;
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}))});
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    ASSERT_TRUE(startHeldPass(tile, gate));
    tile.invalidate();
    // Opened straight after the invalidation, so the task may leave by the abort or run to its
    // end. In both cases nothing may be published.
    gate.open = true;
    ASSERT_TRUE(waitIdle(tile));
    QTest::qWait(20);
    EXPECT_EQ(done.size(), 0);
}

TEST_F(PreviewTileTest, NewImageResetsTheAnalysisOnlyWhenThePassHasStopped)
{
    // The analysis belongs to the derived pipeline. ScopedStages exchanges the stages alone, so
    // this object and its analysis stay in place.
    auto *pipeline = dynamic_cast<AmpliroRenderPipeline<unsigned char> *>(livePipeline());
    ASSERT_TRUE(pipeline);
    StageGate gate;
    gate.open = false;
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}))});
    PreviewTile tile(1.0, 2);
    ASSERT_TRUE(startHeldPass(tile, gate));
    // Set by hand, because the test stage makes no analysis.
    pipeline->analysis.analysisDone = true;
    tile.invalidate();
    EXPECT_TRUE(pipeline->analysis.analysisDone) << "the running pass may still read it";
    gate.open = true;
    ASSERT_TRUE(waitIdle(tile));
    showAll(tile, 0.5);
    tile.prepare();
    ASSERT_TRUE(tile.startPipeline());
    // The reset put off by invalidate() has happened by the time the next pass has started, so
    // that pass cannot use the previous image's analysis.
    EXPECT_FALSE(pipeline->analysis.analysisDone);
    ASSERT_TRUE(waitIdle(tile));
}

TEST_F(PreviewTileTest, TileDestroyedWhileATaskWaitsForTheUserInterfaceThreadDoesNotHang)
{
    StageGate gate;
    gate.open = false;
    std::atomic<bool> served{false};
    gate.onEnter = [&] {
        // What a failed check on a worker does: a blocking call to the
        // application object.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { served = true; }, Qt::BlockingQueuedConnection);
    };
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}))});
    std::unique_ptr<PreviewTile> tile(new PreviewTile(1.0, 2));
    showAll(*tile, 0.5);
    tile->prepare();
    ASSERT_TRUE(tile->startPipeline());
    // Not a wait that serves events: the call must stay pending.
    while (gate.entered == 0)
        QThread::msleep(1);
    // The task counts itself in before it makes the blocking call, so a short sleep gives that
    // call time to be posted.
    QThread::msleep(20);
    // The destructor has to serve the pending call while it waits for the task. If it only waited,
    // this thread and the worker would block each other for ever.
    tile.reset();
    EXPECT_TRUE(served);
    // The gate stayed closed, so after its call was served the task ended through the abort.
    EXPECT_EQ(gate.left, 1);
}

TEST_F(PreviewTileTest, ProgressFollowsTheStageWeightsAndIsZeroWithoutWeight)
{
    {
        StageGate gate;
        gate.open = false;
        // A total weight of 0 must give a progress of 0 and not a division by zero, while the pass
        // runs and after it is cancelled.
        ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}, 1, 0.0))});
        PreviewTile tile(1.0, 2);
        showAll(tile, 0.5);
        tile.prepare();
        ASSERT_TRUE(tile.startPipeline());
        EXPECT_EQ(tile.progress(), 0.0);
        tile.cancel();
        ASSERT_TRUE(waitIdle(tile));
        EXPECT_EQ(tile.progress(), 0.0);
    }
    StageGate gate;
    // Weights 1 and 3 make 4 in all. The first stage's only task reports 0.5 before it waits, so
    // the progress at the gate is 0.5 x 1 / 4 = 0.125.
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}, 1, 1.0)),
                         StageListAccess::StagePointer(new TestStage(livePipeline(), nullptr, {0}, 2, 3.0))});
    // Gates start open; this one must be closed before the pass starts or nothing would be held.
    gate.open = false;
    PreviewTile tile(1.0, 2);
    QSignalSpy done(&tile, &PreviewTile::processDone);
    ASSERT_TRUE(startHeldPass(tile, gate));
    // Half of the first stage, which weighs a quarter of the pass.
    EXPECT_DOUBLE_EQ(tile.progress(), 0.125);
    gate.open = true;
    ASSERT_TRUE(done.wait(patient(10000)));
    EXPECT_DOUBLE_EQ(tile.progress(), 1.0);
}

namespace {

// Starts threads while fewer than allowed have started, then refuses them as
// the system does when a user may have no more processes.
WorkThreads::Starter refusingAfter(int allowed)
{
    // Shared, because a std::function may be copied and all copies have to count together.
    auto started = std::make_shared<std::atomic<int>>(0);
    return [started, allowed](std::function<void()> body) {
        // fetch_add gives the count before this call. With allowed 1 the first call sees 0 and
        // starts a thread, the second sees 1 and throws; with allowed 0 the first call already
        // throws.
        if (started->fetch_add(1) >= allowed)
            throw std::system_error(EAGAIN, std::generic_category());
        return std::thread(std::move(body));
    };
}

} // namespace

// A pass runs on the threads there are; with none to be had it ends at once
// with one error that says so and why, publishes nothing, and the tile is
// idle: nothing waits for tasks no thread would run.
TEST_F(PreviewTileTest, APassRunsOnTheThreadsThereAreOrSaysThatNoneCanBeStarted)
{
    setOutputSize(800, 600);
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << allowed << " threads allowed");
        // Declared before the tile, so the threads outlive the tile that uses them.
        WorkThreads threads(4, refusingAfter(allowed));
        PreviewTile tile(1.0, 2, nullptr, &threads);
        QSignalSpy done(&tile, &PreviewTile::processDone);
        QSignalSpy errors(&tile, &PreviewTile::renderingError);
        show(tile, QRectF(100, 100, 300, 200), 1.0);
        ASSERT_TRUE(tile.prepare());
        // True even when no thread can be had: the pass did start, and its failure comes as an
        // error.
        ASSERT_TRUE(tile.startPipeline());
        if (allowed == 0) {
            EXPECT_FALSE(tile.isBusy());
            // Checked without any wait: the error is emitted before startPipeline() returns.
            ASSERT_EQ(errors.size(), 1);
            const QString message = errors.at(0).at(0).value<PreviewErrorException>().message;
            EXPECT_TRUE(message.contains(QStringLiteral("too few threads can be started: 0 of the 4")) &&
                        message.contains(QString::fromLocal8Bit(std::strerror(EAGAIN))) &&
                        message.contains(QStringLiteral("(ulimit -u)")))
                << message.toStdString();
            EXPECT_TRUE(tile.isResultStale());
            EXPECT_EQ(tile.processedPixmap(QPoint()), nullptr);
            // The next pass asks again, and says so again.
            ASSERT_TRUE(tile.startPipeline());
            EXPECT_EQ(errors.size(), 2);
            EXPECT_EQ(done.size(), 0);
        } else {
            ASSERT_TRUE(done.wait(patient(30000)));
            EXPECT_EQ(errors.size(), 0);
            ASSERT_TRUE(tile.resultImage());
            // The pixel (200, 200) lies well inside the rendered 99 to 401 by 99 to 301; its green
            // sample is 150 in the flat photo.
            EXPECT_NEAR(tile.resultImage()->pixel(200, 200)[1], host.image->pixel(0, 0)[1], 1);
        }
    }
}

// Cancelling a pass, or destroying its tile, while its tasks wait behind
// other work on busy threads withdraws them: the tile is idle without those
// threads coming free, and the tasks never run.
TEST_F(PreviewTileTest, TasksWaitingBehindOtherWorkAreWithdrawnNotWaitedFor)
{
    WorkThreads threads(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool busy = false, release = false;
    const auto other = threads.start(1, [&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        busy = true;
        changed.notify_all();
        // Waiting gives up the mutex but keeps the only thread occupied until release is set.
        changed.wait(lock, [&] { return release; });
    });
    ASSERT_TRUE(other);
    {
        // Makes sure the other job really holds the thread; otherwise the tile's tasks might get
        // it first.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return busy; });
    }
    // Left open: a task that did run would go straight through, but it would still be counted in
    // entered.
    StageGate gate;
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0, 0}))});
    {
        PreviewTile tile(1.0, 2, nullptr, &threads);
        showAll(tile, 0.5);
        tile.prepare();
        ASSERT_TRUE(tile.startPipeline());
        EXPECT_TRUE(tile.isBusy());
        tile.cancel();
        // The other job has not been released, so the tile can become idle only if its tasks were
        // taken out of the queue.
        EXPECT_TRUE(waitIdle(tile));
    }
    {
        auto tile = std::make_unique<PreviewTile>(1.0, 2, nullptr, &threads);
        showAll(*tile, 0.5);
        tile->prepare();
        ASSERT_TRUE(tile->startPipeline());
        // Destroyed without a cancel. A destructor that waited for the tasks would hang, since the
        // thread is released further down by this same code.
        tile.reset();
    }
    EXPECT_EQ(gate.entered.load(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The job uses the mutex and the condition variable, which are destroyed before threads, so it
    // has to be finished before the case ends.
    other->wait();
}

// A machine that refuses the preview its threads (a user limited to one
// process): the pass ends with the error that says so, and the tile goes.
// Qt's pool took the stage's tasks for a thread the system refused: the
// pass never ended and the tile's destruction waited for ever.
namespace {

// Runs in the child process of a death test, which can tell its parent no more than an exit code
// and what it prints to stderr. It leaves by _exit on every path, so no test clean-up runs under
// the process limit.
[[noreturn]] void passAsAUserRefusedEveryThread()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    setOutputSize(800, 600);
    QString message;
    bool idle = false;
    int published = 0;
    {
        PreviewTile tile(1.0, 2);
        QObject::connect(&tile, &PreviewTile::processDone, [&] { ++published; });
        QObject::connect(&tile, &PreviewTile::renderingError,
                         [&](const PreviewErrorException &e) { message = e.message; });
        // Written out because show() is a protected member of the fixture. At zoom 1.0 the output
        // and scaled rectangles are the same.
        const QSize scaled = scaledImageSize(1.0);
        tile.setGeometry(QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), scaled.width(), scaled.height(), 1.0);
        tile.prepare();
        tile.startPipeline();
        idle = QTest::qWaitFor([&] { return !tile.isBusy(); }, 10000);
    }
    // Printed after the tile's scope has closed, so the line also proves that its destruction came
    // to an end.
    std::fprintf(stderr, "idle %d, published %d, error: %s\n", int(idle), published,
                 message.toLocal8Bit().constData());
    ::_exit(0);
}

} // namespace

TEST_F(PreviewTileTest, APassTheSystemRefusesEveryThreadEndsWithTheReason)
{
    // The reason why threads cannot be refused here, or empty when they can; with a reason the
    // case is skipped and not failed.
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The number of threads is left to a pattern, as the tile is given no WorkThreads of its own
    // and the case does not fix the count. Exit code 3 from a failed limit does not match either.
    EXPECT_EXIT(passAsAUserRefusedEveryThread(), ::testing::ExitedWithCode(0),
                "idle 1, published 0, error: The preview cannot be rendered: too few threads can be started: 0 of "
                "the [0-9]+ it runs on ran");
}
