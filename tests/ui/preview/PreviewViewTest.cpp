// The preview view: zoom steps, the zoom band, the wheel's anchor, the fit,
// the hand tool, the temporary tools and drops, with real mouse and key
// events on the offscreen platform.
#include "PreviewTestSupport.h"

#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Positions after centring hold to a few screen pixels: the view scrolls by
// whole pixels and takes its middle at half its size.
namespace {

// The scene is given a pointer to the host, the view one to the scene and the spy one to the view,
// so SetUp builds them in that order and TearDown releases them in reverse. Tests begin fitted,
// with an empty spy.
class PreviewViewTest : public LiveFilterTest
{
protected:
    void SetUp() override
    {
        LiveFilterTest::SetUp();
        host.image = flatImage(PixelLayout::rgb(), 400, 300, {90, 120, 150});
        // Larger than the view at every zoom from 0.1 on.
        setOutputSize(40000, 30000);
        // The flag is a property of the application object and outlives a test. The hand tool test
        // leaves it true, so it is cleared here and in TearDown.
        qApp->setProperty("spaceKeyHeld", false);
        scene.reset(new Preview(nullptr, &host));
        view.reset(new PreviewView(scene.get()));
        view->resize(1002, 702);
        geometry.reset(new QSignalSpy(view.get(), &PreviewView::geometryChanged));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The fit the view schedules for itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scene->zoom() > 0.0; }, 30000));
        geometry->clear();
    }
    void TearDown() override
    {
        qApp->setProperty("spaceKeyHeld", false);
        geometry.reset();
        view.reset();
        scene.reset();
        LiveFilterTest::TearDown();
    }

    QWidget *viewport() const { return view->viewport(); }
    // The scene point in the middle of the viewport.
    QPointF centre() const
    {
        return view->mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    }
    void setZoom(double z)
    {
        view->setZoomLevel(z);
        geometry->clear();
    }
    // Press, moves that carry the held button, release.
    void drag(QPoint from, QPoint to, int steps = 4)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) {
            // Multiplied before it is divided, and QPoint rounds to the nearest pixel, so a 5
            // pixel drag in four steps visits 1, 3, 4 and 5. The last move lies on the release
            // point.
            const QPoint at = from + (to - from) * i / steps;
            QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport(), &move);
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }
    void wheel(QPoint at, int delta)
    {
        QWheelEvent event(at, viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    }
    bool allGeometryReasonsAreTwo() const
    {
        // An empty spy gives true as well, so a test that needs proof of a signal must also check
        // the spy's size.
        for (const auto &args : *geometry)
            if (args.at(0).value<RedrawReason>() != RedrawGeometryChanged)
                return false;
        return true;
    }

    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
    std::unique_ptr<QSignalSpy> geometry;
};

} // namespace

TEST_F(PreviewViewTest, OpensFittedToTheView)
{
    // (1002 - 20) / 40000 against (702 - caption - 25) / 30000.
    const double expected = std::min(982.0 / 40000.0, (677.0 - scene->captionHeight()) / 30000.0);
    EXPECT_DOUBLE_EQ(scene->zoom(), expected);
    EXPECT_TRUE(view->fitMode());
    EXPECT_DOUBLE_EQ(view->transform().m11(), expected);
}

TEST_F(PreviewViewTest, ZoomLadderSteps)
{
    struct Step
    {
        double from;
        bool in;
        double to;
    };
    // From a rung, a step goes to the next one, 0.6667 to 1.0 or 0.5. From between rungs it stops
    // at the nearest rung in that direction, so 0.8 goes in to 1.0 and 0.7 out to 0.6667.
    const Step steps[] = {{0.6, true, 0.6667},  {0.6667, true, 1.0},    {0.8, true, 1.0},
                          {0.6667, false, 0.5}, {0.7, false, 0.6667}, {0.012, false, 0.01}};
    for (const Step &s : steps) {
        setZoom(s.from);
        if (s.in)
            view->ZoomIn();
        else
            view->ZoomOut();
        EXPECT_DOUBLE_EQ(scene->zoom(), s.to) << s.from << (s.in ? " in" : " out");
        EXPECT_DOUBLE_EQ(view->transform().m11(), s.to);
        EXPECT_GE(geometry->size(), 1);
        EXPECT_TRUE(allGeometryReasonsAreTwo());
        EXPECT_FALSE(view->fitMode());
    }
    // At 1.0 and 0.01 a step has nowhere to go. setZoom has emptied the spy, so a size of zero
    // means the step itself stayed silent.
    for (const Step &s : {Step{1.0, true, 1.0}, Step{0.01, false, 0.01}}) {
        setZoom(s.from);
        if (s.in)
            view->ZoomIn();
        else
            view->ZoomOut();
        EXPECT_DOUBLE_EQ(scene->zoom(), s.to);
        EXPECT_EQ(geometry->size(), 0) << "nothing changed, nothing sent";
    }
}

TEST_F(PreviewViewTest, EveryZoomChangeSendsGeometryChanged)
{
    // The changes run on one view, each from the state the one before left, so their order
    // matters: ZoomIn must not start from 1.0, where the ladder test expects no signal.
    const std::vector<std::function<void()>> changes = {
        [&] { view->ZoomOneToOne(); },          [&] { view->setZoomLevel(0.3); },
        [&] { view->ZoomFit(); },               [&] { view->recenterView(0.25, 0.75); },
        [&] { view->ZoomInArea(QPoint(100, 100), QPoint(300, 200)); }, [&] { view->ZoomIn(); },
        [&] { view->ZoomOut(); }};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        geometry->clear();
        changes[i]();
        EXPECT_GE(geometry->size(), 1) << "change " << i;
        EXPECT_TRUE(allGeometryReasonsAreTwo()) << "change " << i;
    }
}

TEST_F(PreviewViewTest, ZoomBandOfFivePixelsIsAClickAndOfSixZoomsToTheArea)
{
    view->useZoomTool();
    setZoom(0.1);
    const QPoint press(480, 330);
    const QPointF pressed = view->mapToScene(press);
    drag(press, press + QPoint(5, 5));
    // Taken as a click, the drag steps one rung in and centres on the press, within three screen
    // pixels or 3 / 0.125 = 24 scene units.
    EXPECT_DOUBLE_EQ(scene->zoom(), 0.125);
    EXPECT_NEAR(centre().x(), pressed.x(), 3.0 / 0.125);
    EXPECT_NEAR(centre().y(), pressed.y(), 3.0 / 0.125);
    EXPECT_FALSE(view->bandActive());

    setZoom(0.1);
    // 500 x 300 pixels of the image on screen at 0.1.
    const QPoint from(250, 200);
    const QPoint to(750, 500);
    const QPointF s0 = view->mapToScene(from);
    const QPointF s1 = view->mapToScene(to);
    drag(from, to);
    // The band covers 5000 x 3000 scene units, so the width gives 1002 / 5000 = 0.2004 and the
    // height 702 / 3000 = 0.234. The smaller wins, as the larger would push part of the area out
    // of view.
    const double expected = std::min(view->width() / (s1.x() - s0.x()), view->height() / (s1.y() - s0.y()));
    EXPECT_NEAR(scene->zoom(), expected, 1e-9);
    EXPECT_NEAR(centre().x(), (s0.x() + s1.x()) / 2, 3.0 / expected);
    EXPECT_NEAR(centre().y(), (s0.y() + s1.y()) / 2, 3.0 / expected);
    EXPECT_GE(geometry->size(), 2);
    EXPECT_TRUE(allGeometryReasonsAreTwo());

    setZoom(0.1);
    // Six pixels along one axis are enough, with no movement along the other. They span 60 scene
    // units, and 1002 / 60 = 16.7 is far above the cap, hence 1.0; a click would give 0.125.
    const QPoint six = press + QPoint(6, 0);
    drag(press, six);
    EXPECT_DOUBLE_EQ(scene->zoom(), 1.0) << "six pixels zoom to the area (the scene clamps)";
}

TEST_F(PreviewViewTest, ZoomBandBeyondTheImageIsClampedFirst)
{
    // 4000 x 3000 pixels at 0.1: the image lies in the middle of the view.
    setOutputSize(4000, 3000);
    scene->resetForNewImage();
    view->useZoomTool();
    setZoom(0.1);
    const QRect image = view->mapFromScene(scene->sceneRect()).boundingRect();
    // The drag starts 80 pixels left of the image, so the margin must be wider than that for the
    // press to land inside the view.
    ASSERT_GT(image.left(), 80);
    drag(image.topLeft() - QPoint(80, 60), image.topLeft() + QPoint(150, 100));
    // Clamped, the band runs from the image's corner (0, 0) to (1500,
    // 1000): 150 x 100 screen pixels, while unclamped it would be 230 x 160.
    const double expected = std::min(view->width() / 1500.0, view->height() / 1000.0);
    EXPECT_NEAR(scene->zoom(), expected, 1e-9);
}

TEST_F(PreviewViewTest, WheelKeepsItsAnchorForQuickNotchesOnly)
{
    setZoom(0.2);
    ManualClock clock;
    view->setClock(&clock);
    // Time is set by hand to make the gaps exact: 150 between the first two notches, which keeps
    // the anchor though the cursor moves, and 250 before the third, which takes a new one.
    clock.now = 1000;
    const QPoint first(300, 300);
    const QPointF anchor = view->mapToScene(first);
    wheel(first, 120);
    EXPECT_EQ(view->wheelAnchor(), anchor);
    // A notch in divides the zoom by 0.9, giving about 0.2222, so the wheel does not follow the
    // ladder. The third notch multiplies by 0.9 and cancels the second, so the same value is
    // expected again below.
    EXPECT_NEAR(scene->zoom(), 0.2 / 0.9, 1e-12);
    // The anchor stays under the cursor (to a screen pixel or two: the view
    // centres on whole pixels).
    EXPECT_NEAR(view->mapToScene(first).x(), anchor.x(), 3.0 / scene->zoom());
    EXPECT_FALSE(view->fitMode());

    clock.now = 1150;
    wheel(QPoint(600, 400), 120);
    EXPECT_EQ(view->wheelAnchor(), anchor);

    clock.now = 1400;
    const QPointF fresh = view->mapToScene(QPoint(600, 400));
    wheel(QPoint(600, 400), -120);
    EXPECT_EQ(view->wheelAnchor(), fresh);
    EXPECT_NEAR(scene->zoom(), 0.2 / 0.9, 1e-12);
    EXPECT_TRUE(allGeometryReasonsAreTwo());
    // The manual clock is a local of this test while the view lives on until TearDown, so the
    // steady clock is put back first.
    view->setClock(&MonotonicClock::steady());
}

TEST_F(PreviewViewTest, ResizeRefitsAfterZoomFitOnly)
{
    view->ZoomFit();
    view->resize(602, 502);
    QTest::qWait(10);
    const double fitted = std::min(582.0 / 40000.0, (477.0 - scene->captionHeight()) / 30000.0);
    EXPECT_DOUBLE_EQ(scene->zoom(), fitted);
    EXPECT_TRUE(view->fitMode());

    // A wheel notch ends fit mode, so the next resize must leave the zoom as the notch set it.
    wheel(QPoint(200, 200), 120);
    const double wheeled = scene->zoom();
    view->resize(902, 702);
    QTest::qWait(10);
    EXPECT_DOUBLE_EQ(scene->zoom(), wheeled);
    EXPECT_FALSE(view->fitMode());
}

TEST_F(PreviewViewTest, HandToolPressShowsTheOriginalUntilReleaseUnlessSpaceIsHeld)
{
    view->useHandDrag();
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_TRUE(scene->showsOriginal());
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_FALSE(scene->showsOriginal());

    // With the flag set, the release does not switch the original off again. It was off just
    // before, so this press turned it on.
    qApp->setProperty("spaceKeyHeld", true);
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300));
    EXPECT_TRUE(scene->showsOriginal());
}

TEST_F(PreviewViewTest, ControlAndAltGiveTheZoomToolsAndTheirReleaseTheChosenTool)
{
    view->useHandDrag();
    EXPECT_EQ(viewport()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(view->dragMode(), QGraphicsView::ScrollHandDrag);
    QTest::keyPress(view.get(), Qt::Key_Control);
    EXPECT_EQ(view->toolMode(), PreviewView::ZoomInTool);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view->dragMode(), QGraphicsView::NoDrag);
    QTest::keyRelease(view.get(), Qt::Key_Control);
    EXPECT_EQ(view->toolMode(), PreviewView::HandTool);
    EXPECT_EQ(viewport()->cursor().shape(), Qt::OpenHandCursor);

    QTest::keyPress(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->toolMode(), PreviewView::ZoomOutTool);
    QTest::keyRelease(view.get(), Qt::Key_Alt);
    EXPECT_EQ(view->toolMode(), PreviewView::HandTool);

    // Space lends the hand tool without changing the choice. The zoom tool is chosen while space
    // is down and the press then comes again; the hand must stay in force, while chosenTool
    // already holds what the release will bring back.
    view->spacePressed();
    view->useZoomTool();
    view->spacePressed();
    EXPECT_EQ(view->toolMode(), PreviewView::HandTool);
    EXPECT_EQ(view->chosenTool(), PreviewView::ZoomInTool);
    view->spaceReleased();
    EXPECT_EQ(view->toolMode(), PreviewView::ZoomInTool);
}

TEST_F(PreviewViewTest, ZoomOutToolStepsOutAroundTheClick)
{
    view->useZoomTool();
    // The click below carries no modifier, so the zoom-out tool comes from this key event alone.
    QTest::keyPress(view.get(), Qt::Key_Alt);
    setZoom(0.5);
    const QPoint at(600, 400);
    const QPointF clicked = view->mapToScene(at);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_DOUBLE_EQ(scene->zoom(), 0.3333);
    EXPECT_NEAR(centre().x(), clicked.x(), 3.0 / 0.3333);
    QTest::keyRelease(view.get(), Qt::Key_Alt);
}

TEST_F(PreviewViewTest, DoubleClickWithTheZoomToolDoesNothing)
{
    view->useZoomTool();
    setZoom(0.25);
    // The event is sent by itself, because QTest's double-click helper also sends presses and
    // releases, and these would zoom as clicks.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(500, 350), viewport()->mapToGlobal(QPoint(500, 350)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &dbl);
    EXPECT_DOUBLE_EQ(scene->zoom(), 0.25);
    EXPECT_EQ(geometry->size(), 0);
    EXPECT_FALSE(view->bandActive());
}

TEST_F(PreviewViewTest, DropOfUrlsIsPassedOn)
{
    QSignalSpy dropped(view.get(), &PreviewView::droppedData);
    QMimeData data;
    const QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a.jpg"), QUrl::fromLocalFile("/tmp/b.tif")};
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &drop);
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>(), urls);

    QMimeData text;
    text.setText(QStringLiteral("no files"));
    // Text without URLs must not emit, so the count stays at the one signal from the drop above.
    QDropEvent textDrop(QPointF(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &textDrop);
    EXPECT_EQ(dropped.size(), 1);
}
