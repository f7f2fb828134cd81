// Scheduling of the quick and the full pass, the picture shown meanwhile,
// and the preview's error texts.
#include "PreviewTestSupport.h"

#include "image/Allocation.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/TileRenderer.h"
#include "Patience.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a TileRenderer over a flat 400 x 300 image through a pipeline whose stage records the
// render mode of each pass, 1 for quick and 2 for full. A test sets the progressive setting, gives
// the renderer a viewport, calls Step1 and then lets the event loop run until a signal arrives.
// Where the state between passes matters, a StageGate holds one mode inside the stage until the
// test opens it. Spies are connected before Step1, so signals are counted from the first pass on.
class TileRendererTest : public LiveFilterTest
{
protected:
    void SetUp() override
    {
        LiveFilterTest::SetUp();
        host.image = flatImage(PixelLayout::rgb(), 400, 300, {100, 150, 200});
    }

    void setProgressive(bool on) { UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, on); }
    // Returns the origin that setViewport writes through its first argument. Image and visible
    // rectangle are both the full 400 x 300, in a 1000 x 700 area.
    QPoint view(TileRenderer &renderer, double zoom)
    {
        QPoint origin;
        renderer.setViewport(origin, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), QRectF(0, 0, 1000, 700),
                             zoom);
        return origin;
    }
    // Runs the event loop while polling, so queued work can finish; false means still busy after
    // 30 seconds.
    static bool waitIdle(TileRenderer &renderer)
    {
        return QTest::qWaitFor([&] { return !renderer.isBusy(); }, 30000);
    }
};

} // namespace

TEST_F(TileRendererTest, NoQuickPassWhenProgressiveIsOffOrFromZoomTwo)
{
    struct Case
    {
        bool progressive;
        double zoom;
        std::vector<int> passes;
    };
    // Zoom 2.0 itself already counts as too large for a quick pass: the condition is strictly
    // below 2.0, so {true, 2.0} expects the full pass alone.
    const Case cases[] = {{false, 0.5, {2}}, {true, 2.0, {2}}, {true, 0.5, {1, 2}}};
    for (const Case &c : cases) {
        // The raw pointer is kept so that passModes can be read while the stages are installed.
        auto *stage = new TestStage(livePipeline(), nullptr, {0});
        ScopedStages stages({StageListAccess::StagePointer(stage)});
        setProgressive(c.progressive);
        TileRenderer renderer;
        QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
        view(renderer, c.zoom);
        EXPECT_EQ(renderer.isProgressive(), c.progressive && c.zoom < 2.0);
        renderer.Step1();
        ASSERT_TRUE(completed.wait(patient(10000)));
        EXPECT_EQ(stage->passModes, c.passes) << "progressive " << c.progressive << " zoom " << c.zoom;
    }
}

TEST_F(TileRendererTest, StepsDuringAQuickPassStartOneQuickPassAfterItAndThenTheFullPass)
{
    for (int extraSteps : {1, 2}) {
        StageGate gate;
        gate.open = false;
        gate.holdMode = RenderModePreviewQuick;
        auto *stage = new TestStage(livePipeline(), &gate, {0});
        ScopedStages stages({StageListAccess::StagePointer(stage)});
        setProgressive(true);
        TileRenderer renderer;
        QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
        QSignalSpy quickDone(&renderer.lowResTile(), &PreviewTile::processDone);
        view(renderer, 0.5);
        renderer.Step1();
        // The first quick pass must be inside the stage before the extra steps are made, or they
        // would not fall during a running pass.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered == 1; }, 10000));
        EXPECT_EQ(renderer.progress(), 0.0) << "the full tile is idle";
        for (int i = 0; i < extraSteps; ++i)
            renderer.Step1();
        // Time for a wrongly started second pass to show up in passModes while the first is still
        // held.
        QTest::qWait(30);
        EXPECT_EQ(stage->passModes, std::vector<int>{1});
        gate.holdMode = -2; // let every later pass through
        gate.open = true;
        ASSERT_TRUE(completed.wait(patient(10000)));
        QTest::qWait(30);
        // One or two extra steps give the same list: the held quick pass, one quick pass for all
        // the steps together, then one full pass.
        EXPECT_EQ(stage->passModes, (std::vector<int>{1, 1, 2})) << extraSteps << " extra steps";
        EXPECT_EQ(quickDone.size(), 2);
        EXPECT_EQ(completed.size(), 1);
    }
}

TEST_F(TileRendererTest, ErrorInTheQuickPassIsReportedOnceAndNoFullPassFollows)
{
    auto *stage = new TestStage(livePipeline(), nullptr, {-1, -1});
    stage->failMode = RenderModePreviewQuick;
    ScopedStages stages({StageListAccess::StagePointer(stage)});
    setProgressive(true);
    TileRenderer renderer;
    QSignalSpy errors(&renderer, &TileRenderer::renderingError);
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    view(renderer, 0.5);
    renderer.Step1();
    ASSERT_TRUE(errors.wait(patient(10000)));
    ASSERT_TRUE(waitIdle(renderer));
    // Being idle is not enough: a full pass started late, or a second error, would only show after
    // some more turns of the event loop.
    QTest::qWait(50);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().code, -1);
    EXPECT_EQ(stage->passModes, std::vector<int>{1});
    EXPECT_EQ(completed.size(), 0);
}

TEST_F(TileRendererTest, PictureShownFollowsThePasses)
{
    StageGate gate;
    gate.open = false;
    // Holding the full pass leaves a stable moment in which the quick result is the newest
    // picture.
    gate.holdMode = RenderModePreviewFull;
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), &gate, {0}, 50))});
    setProgressive(true);
    TileRenderer renderer;
    QSignalSpy completed(&renderer, &TileRenderer::FullResCompleted);
    QSignalSpy quickDone(&renderer.lowResTile(), &PreviewTile::processDone);
    // The image is centred in the area: (1000 - 400) / 2 = 300 and (700 - 300) / 2 = 200.
    EXPECT_EQ(view(renderer, 1.0), QPoint(300, 200));

    // Before any result: the quick tile's source, a third of the resolution.
    QPixmap *shown = renderer.displayPixmap(QPoint());
    ASSERT_TRUE(shown);
    // Pointers are compared, so this checks which tile supplies the pixmap, not merely that the
    // pictures look alike.
    EXPECT_EQ(shown, renderer.lowResTile().originalPixmap(QPoint()));
    EXPECT_EQ(shown->size(), QSize(400, 300));

    renderer.Step1();
    ASSERT_TRUE(quickDone.wait(patient(10000)));
    EXPECT_EQ(renderer.displayPixmap(QPoint()), renderer.lowResTile().processedPixmap(QPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered == 1; }, 10000));
    EXPECT_DOUBLE_EQ(renderer.progress(), 0.5);
    gate.open = true;
    ASSERT_TRUE(completed.wait(patient(10000)));
    EXPECT_EQ(renderer.displayPixmap(QPoint()), renderer.fullResTile().processedPixmap(QPoint()));
    EXPECT_EQ(renderer.progress(), 0.0);
    EXPECT_FALSE(renderer.fullResStopwatch().isRunning());
    // The source is 100, 150, 200 everywhere, so grey 50 in the middle shows that the processed
    // picture is displayed and not the original.
    EXPECT_EQ(renderer.displayPixmap(QPoint())->toImage().pixel(200, 150), qRgb(50, 50, 50));
}

TEST_F(TileRendererTest, OutOfMemoryInATimerStartedPassIsReported)
{
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), nullptr, {0}))});
    setProgressive(true);
    TileRenderer renderer;
    QSignalSpy errors(&renderer, &TileRenderer::renderingError);
    view(renderer, 1.0);
    renderer.Step1();
    // The full tile's whole source (400 x 300 RGB) cannot be had; the quick
    // tile's (133 x 100) can.
    static const std::size_t fullSource = std::size_t(BFImageBuffer::paddedRowBytes(400, 3)) * 300;
    // Installed after Step1 has returned, so it meets the pass that the event loop starts later.
    // Only a request of exactly this size fails; other allocations go through.
    setAllocationFailureHook([](std::size_t bytes) { return bytes == fullSource; });
    const bool reported = errors.wait(patient(10000));
    // Removed before the assertion, because a failing ASSERT leaves the test at once and the hook
    // would stay set for later tests.
    setAllocationFailureHook(nullptr);
    ASSERT_TRUE(reported);
    EXPECT_EQ(errors.at(0).at(0).value<PreviewErrorException>().code, -108);
    // The failed pass must also release the renderer, not leave it busy.
    ASSERT_TRUE(waitIdle(renderer));
}

TEST(PreviewErrorExceptionTest, MessagesByCode)
{
    EXPECT_EQ(PreviewErrorException(-1).message,
              QStringLiteral("A general error occurred during previewing.  Restarting the application may fix "
                             "the problem."));
    EXPECT_EQ(PreviewErrorException(-108).message,
              QStringLiteral("The filter ran out of available memory while rendering the preview image."));
    // A code without a text of its own gives an empty message, not the general one.
    EXPECT_TRUE(PreviewErrorException(5).message.isEmpty());
}
