// The in-preview crop rectangle driven through a graphics view with real
// mouse events: hit testing, drags that keep the proportions, what a release
// reports, the parameter protocol, the grid and what it paints; and the
// plane line behind the drag rules.
#include "PreviewTestSupport.h"

#include "platform/UserSettingsKeys.h"
#include "ui/preview/InPreviewCropRectangle.h"
#include "ui/preview/Line2D.h"
#include "ui/preview/Preview.h"

#include <QGraphicsView>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = ParameterKey;

// Remembers whether the last press was taken by an item of the scene.
class RecordingView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    bool lastPressTaken = false;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QGraphicsView::mousePressEvent(event);
        lastPressTaken = event->isAccepted();
    }
};

class InPreviewCropRectangleTest : public LiveFilterTest
{
protected:
    void SetUp() override
    {
        LiveFilterTest::SetUp();
        qApp->setProperty("spaceKeyHeld", false);
        host.image = flatImage(PixelLayout::rgb(), 400, 300, {200, 200, 200});
        UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, false);
    }
    void TearDown() override
    {
        qApp->setProperty("spaceKeyHeld", false);
        view.reset();
        crop.reset();
        scene.reset();
        LiveFilterTest::TearDown();
    }

    // A scene of the current output at the zoom, a 600 x 500 view on it and
    // a crop rectangle in it, recording what it emits.
    void make(double zoom)
    {
        view.reset();
        crop.reset();
        scene.reset(new Preview(nullptr, &host));
        crop.reset(new InPreviewCropRectangle(nullptr));
        scene->addItem(crop.get());
        view.reset(new RecordingView(scene.get()));
        view->setFrameShape(QFrame::NoFrame);
        view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        view->resize(600, 500);
        scene->setZoom(zoom);
        view->setTransform(QTransform::fromScale(scene->zoom(), scene->zoom()));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        events.clear();
        QObject::connect(crop.get(), &ParameterControl::ValueChanged, [this](int key, QVariant v) {
            EXPECT_EQ(v.userType(), int(QMetaType::Double));
            events.push_back(keyName(key) + "=" + std::to_string(v.toDouble()));
        });
        QObject::connect(crop.get(), &InPreviewCropRectangle::CropRectangleSizeChanged,
                         [this] { events.push_back("size"); });
        QObject::connect(crop.get(), &InPreviewCropRectangle::AddUndoStep, [this] { events.push_back("undo"); });
    }
    static std::string keyName(int key)
    {
        const char name[5] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key), 0};
        return name;
    }
    void setCrop(double l, double t, double w, double h)
    {
        crop->SetValueWithKey(K::CropLeft, l);
        crop->SetValueWithKey(K::CropTop, t);
        crop->SetValueWithKey(K::CropRight, l + w);
        crop->SetValueWithKey(K::CropBottom, t + h);
    }
    QPoint onScreen(const QPointF &scenePoint) const { return view->mapFromScene(scenePoint); }
    // Press at a scene point, moves that carry the button to another, release.
    void drag(const QPointF &from, const QPointF &to, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *viewport = view->viewport();
        QTest::mousePress(viewport, button, Qt::NoModifier, onScreen(from));
        for (int i = 1; i <= 4; ++i) {
            const QPoint at = onScreen(from + (to - from) * i / 4.0);
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, button,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, button, Qt::NoModifier, onScreen(to));
    }
    // The zoom enters the drag rules in single precision.
    void expectCrop(double l, double t, double w, double h, const std::string &what, double tolerance = 1e-9)
    {
        const QRectF c = crop->crop();
        EXPECT_NEAR(c.left(), l, tolerance) << what;
        EXPECT_NEAR(c.top(), t, tolerance) << what;
        EXPECT_NEAR(c.width(), w, tolerance) << what;
        EXPECT_NEAR(c.height(), h, tolerance) << what;
    }
    QImage grab()
    {
        QTest::qWait(20);
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<Preview> scene;
    std::unique_ptr<InPreviewCropRectangle> crop;
    std::unique_ptr<RecordingView> view;
    std::vector<std::string> events;
};

} // namespace

TEST_F(InPreviewCropRectangleTest, HandleTable)
{
    struct Case
    {
        double zoom;
        QPointF probe; // the point the handle is asked for, less 8 units
        int code;
    };
    // The crop (0.25, 0.25, 0.5, 0.5) of 400 x 300: corners at x 100 and
    // 300, y 75 and 225; the tolerance 20 screen pixels (at 0.25 the edge
    // zones reach the middle).
    const Case cases[] = {
        {1.0, {100, 75}, 3},   {1.0, {300, 75}, 4},  {1.0, {100, 225}, 5}, {1.0, {300, 225}, 6},
        {1.0, {115, 80}, 3},   {1.0, {119, 94}, 7},  {1.0, {200, 75}, 8},  {1.0, {100, 150}, 7},
        {1.0, {300, 150}, 9},  {1.0, {200, 225}, 10}, {1.0, {200, 150}, 2}, {1.0, {160, 130}, 2},
        {1.0, {75, 150}, 0},   {1.0, {12, 12}, 0},   {0.25, {160, 130}, 7}, {0.25, {40, 150}, 7},
        {0.25, {200, 150}, 8}, {0.25, {10, 150}, 0}, {0.25, {150, 40}, 3}, {0.25, {160, 20}, 8},
    };
    for (const Case &c : cases) {
        make(c.zoom);
        setCrop(0.25, 0.25, 0.5, 0.5);
        EXPECT_EQ(crop->handleAt(c.probe + QPointF(8, 8)), c.code)
            << "zoom " << c.zoom << " at " << c.probe.x() << "," << c.probe.y();
    }
}

TEST_F(InPreviewCropRectangleTest, CursorsAndToolTipsByCode)
{
    make(1.0);
    const QString move = QStringLiteral("Click to move the crop area. Double-click to toggle grid display.");
    const QString resize = QStringLiteral("Click to adjust the size of the crop area");
    for (int code = 0; code <= 11; ++code) {
        crop->updateCursor(code);
        const QString expected = code == 2 ? move : (code >= 3 && code <= 10 ? resize : QString());
        EXPECT_EQ(crop->QGraphicsItem::toolTip(), expected) << code;
        const QCursor cursor = crop->QGraphicsItem::cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << code;
        const bool arrow = code < 2 || code > 10;
        const QPoint centre(cursor.pixmap().width() / 2, cursor.pixmap().height() / 2);
        EXPECT_EQ(cursor.hotSpot(), arrow ? QPoint(0, 0) : centre) << code;
    }
    // Hovering sets them.
    setCrop(0.25, 0.25, 0.5, 0.5);
    QTest::mouseMove(view->viewport(), onScreen(QPointF(208, 158)));
    QMouseEvent hover(QEvent::MouseMove, onScreen(QPointF(208, 158)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_EQ(crop->hoverHandle(), 2);
    EXPECT_EQ(crop->QGraphicsItem::toolTip(), move);
}

TEST_F(InPreviewCropRectangleTest, NewItemIsTheWholeImageAndSaysNothing)
{
    make(1.0);
    expectCrop(0, 0, 1, 1, "new");
    EXPECT_EQ(crop->keys(), (QVector<int>{K::CropLeft, K::CropTop, K::CropRight, K::CropBottom}));
    EXPECT_TRUE(crop->inherits("InPreviewParameterControl"));
    EXPECT_EQ(crop->qt_metacast("QGraphicsItem"), static_cast<void *>(static_cast<QGraphicsItem *>(crop.get())));
    QTest::qWait(10);
    EXPECT_TRUE(events.empty());
}

TEST_F(InPreviewCropRectangleTest, OverAnEmptyOutputADragDoesNothing)
{
    host.image.reset();
    make(1.0);
    drag(QPointF(8, 8), QPointF(100, 80));
    drag(QPointF(50, 50), QPointF(150, 120));
    expectCrop(0, 0, 1, 1, "empty output");
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(crop->isDragging());
}

TEST_F(InPreviewCropRectangleTest, DragOfLessThanAThousandthSaysNothing)
{
    setOutputSize(4000, 3000);
    make(1.0);
    setCrop(0.4, 0.4, 0.2, 0.2);
    view->centerOn(2000, 1500);
    drag(QPointF(2000, 1500), QPointF(2002, 1502));
    EXPECT_TRUE(events.empty()) << "two pixels of 4000: not even an undo step";
    drag(QPointF(2000, 1500), QPointF(2004, 1504));
    EXPECT_FALSE(events.empty());
}

TEST_F(InPreviewCropRectangleTest, MoveStopsAtTheEdgeWithItsSize)
{
    make(1.0);
    setCrop(0.2, 0.2, 0.4, 0.2);
    drag(QPointF(160, 90), QPointF(560, 60));
    expectCrop(0.6, 0.1, 0.4, 0.2, "moved right past the edge");
    EXPECT_EQ(events, (std::vector<std::string>{"Sscl=0.600000", "Ssct=0.100000", "Sscr=1.000000",
                                                 "Sscb=0.300000", "undo"}));
}

TEST_F(InPreviewCropRectangleTest, CornerSlidesAlongTheDiagonalAndStopsAtTheSquare)
{
    make(1.0);
    setCrop(0.2, 0.2, 0.4, 0.2);
    // The top-left corner (80, 60), taken 8 units below and right.
    drag(QPointF(88, 68), QPointF(-300, -300));
    expectCrop(0.0, 0.1, 0.6, 0.3, "top-left far up and left");
    EXPECT_NEAR(crop->crop().width() * 400 / (crop->crop().height() * 300), 0.4 * 400 / (0.2 * 300), 1e-9);
    EXPECT_EQ(events, (std::vector<std::string>{"Sscl=0.000000", "Ssct=0.100000", "size", "undo"}));
}

TEST_F(InPreviewCropRectangleTest, CornerStopsAtTheMinimumSize)
{
    host.image = flatImage(PixelLayout::rgb(), 400, 400, {200, 200, 200});
    for (double zoom : {1.0, 0.2}) {
        make(zoom);
        drag(QPointF(408, 408), QPointF(-500, -500));
        // A tenth of the image, or ten screen pixels: 80 pixels show at 0.2.
        const double side = zoom == 1.0 ? 0.1 : 0.125;
        expectCrop(0, 0, side, side, "zoom " + std::to_string(zoom), 1e-6);
        EXPECT_EQ(events.front().substr(0, 5), "Sscr=");
    }
}

TEST_F(InPreviewCropRectangleTest, EdgesKeepTheProportionsAboutTheOppositeEdge)
{
    struct Case
    {
        const char *edge;
        QPointF press;
        QPointF release;
        QRectF expected;
    };
    // The crop (0.3, 0.3, 0.4, 0.2): edges at x 120 and 280, y 90 and 150.
    const Case cases[] = {
        {"left", {128, 128}, {88, 128}, {0.2, 0.275, 0.5, 0.25}},
        {"top", {208, 98}, {208, 83}, {0.25, 0.25, 0.5, 0.25}},
        {"right", {288, 128}, {328, 128}, {0.3, 0.275, 0.5, 0.25}},
        {"bottom", {208, 158}, {208, 173}, {0.25, 0.3, 0.5, 0.25}},
    };
    for (const Case &c : cases) {
        make(1.0);
        setCrop(0.3, 0.3, 0.4, 0.2);
        drag(c.press, c.release);
        expectCrop(c.expected.left(), c.expected.top(), c.expected.width(), c.expected.height(), c.edge);
        ASSERT_EQ(events.size(), 6u) << c.edge;
        EXPECT_EQ(events[0].substr(0, 4), "Sscl");
        EXPECT_EQ(events[1].substr(0, 4), "Ssct");
        EXPECT_EQ(events[2].substr(0, 4), "Sscr");
        EXPECT_EQ(events[3].substr(0, 4), "Sscb");
        EXPECT_EQ(events[4], "size");
        EXPECT_EQ(events[5], "undo");
    }
}

// Every edge a drag reports lies on the picture, 0 to 1 exactly, however
// the arithmetic of the drag rounds: a cut as wide or as high as the
// picture moved, its edges and corners pulled out past the picture's, from
// cuts that touch one of its sides or none.
TEST_F(InPreviewCropRectangleTest, EveryEdgeADragReportsLiesOnThePicture)
{
    const QRectF cuts[] = {{0.0, 0.1, 1.0, 0.7}, {0.1, 0.0, 0.7, 1.0}, {0.3, 0.3, 0.4, 0.2},
                           {0.0, 0.0, 1.0, 1.0}, {0.1, 0.3, 0.9, 0.7}, {0.3, 0.1, 0.7, 0.9}};
    // Where each of the nine places is taken: its share along the cut's
    // width and height.
    const QPointF places[] = {{0.5, 0.5}, {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0},
                              {0.0, 0.5}, {0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}};
    // Drags in units of the 400 x 300 output, out past its sides.
    const QPointF moves[] = {{0, -37}, {0, 37}, {-41, 0}, {41, 0}, {-53, -29}, {53, 29}, {31, -47}, {-31, 47},
                             {0, -400}, {0, 400}, {-500, 0}, {500, 0}};
    make(1.0);
    std::vector<std::pair<int, double>> reported;
    QObject::connect(crop.get(), &ParameterControl::ValueChanged,
                     [&](int key, QVariant v) { reported.emplace_back(key, v.toDouble()); });
    for (const QRectF &cut : cuts) {
        for (const QPointF &place : places) {
            for (const QPointF &move : moves) {
                setCrop(0.0, 0.0, 1.0, 1.0);
                setCrop(cut.left(), cut.top(), cut.width(), cut.height());
                reported.clear();
                // Taken 4 units inside the cut, away from the picture's
                // sides, where the handle or the inside is.
                const QPointF at(400 * (cut.left() + cut.width() * place.x()) + (place.x() < 0.5 ? 4 : -4),
                                 300 * (cut.top() + cut.height() * place.y()) + (place.y() < 0.5 ? 4 : -4));
                drag(at, at + move);
                for (const auto &edge : reported)
                    EXPECT_TRUE(edge.second >= 0.0 && edge.second <= 1.0)
                        << keyName(edge.first) << " is " << edge.second << " after a drag of (" << move.x() << ", "
                        << move.y() << ") from (" << at.x() << ", " << at.y() << ") on the cut (" << cut.left()
                        << ", " << cut.top() << ", " << cut.width() << " x " << cut.height() << ")";
            }
        }
    }
}

TEST_F(InPreviewCropRectangleTest, CornerReleaseReportsItsTwoEdges)
{
    struct Case
    {
        QPointF corner;
        const char *first;
        const char *second;
    };
    const Case cases[] = {{{100, 75}, "Sscl", "Ssct"},
                          {{300, 75}, "Sscr", "Ssct"},
                          {{100, 225}, "Sscl", "Sscb"},
                          {{300, 225}, "Sscr", "Sscb"}};
    for (const Case &c : cases) {
        make(1.0);
        setCrop(0.25, 0.25, 0.5, 0.5);
        const QPointF press = c.corner + QPointF(8, 8);
        const QPointF outwards = (c.corner - QPointF(200, 150)) * 0.2;
        drag(press, press + outwards);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].substr(0, 4), c.first);
        EXPECT_EQ(events[1].substr(0, 4), c.second);
        EXPECT_EQ(events[2], "size");
        EXPECT_EQ(events[3], "undo");
    }
}

TEST_F(InPreviewCropRectangleTest, PressesTheItemDoesNotTakeReachTheView)
{
    make(1.0);
    setCrop(0.25, 0.25, 0.5, 0.5);
    drag(QPointF(30, 30), QPointF(200, 150));
    EXPECT_FALSE(view->lastPressTaken) << "outside the crop and its handles";
    drag(QPointF(208, 158), QPointF(250, 190), Qt::RightButton);
    EXPECT_FALSE(view->lastPressTaken) << "right button";
    qApp->setProperty("spaceKeyHeld", true);
    drag(QPointF(208, 158), QPointF(250, 190));
    EXPECT_FALSE(view->lastPressTaken) << "space held";
    qApp->setProperty("spaceKeyHeld", false);
    expectCrop(0.25, 0.25, 0.5, 0.5, "untouched");
    EXPECT_TRUE(events.empty());
    drag(QPointF(208, 158), QPointF(250, 190));
    EXPECT_TRUE(view->lastPressTaken);
}

TEST_F(InPreviewCropRectangleTest, AfterZoomingOutTheOuterHandleZoneTakesPresses)
{
    // The handle zone reaches 20 screen pixels beyond the edge, 80 units of
    // the output at a quarter: a press 60 units left of the left edge lies
    // beyond the bounds the item had at full zoom.
    make(1.0);
    // Placed again at full zoom, so that it holds the bounds of that zoom.
    scene->removeItem(crop.get());
    scene->addItem(crop.get());
    QTest::qWait(20);
    scene->setZoom(0.25);
    view->setTransform(QTransform::fromScale(scene->zoom(), scene->zoom()));
    QTest::qWait(20);
    const QPointF outside(-60, 150);
    ASSERT_EQ(crop->handleAt(view->mapToScene(onScreen(outside))), int(InPreviewCropRectangle::LeftEdge));
    drag(outside, QPointF(-20, 150));
    EXPECT_TRUE(view->lastPressTaken);
    EXPECT_LT(crop->crop().width(), 1.0);
}

TEST_F(InPreviewCropRectangleTest, SetValueWithKeySetsOneEdgeAndKeepsTheOther)
{
    make(1.0);
    crop->SetValueWithKey(K::CropRight, 1.5);
    expectCrop(0, 0, 1, 1, "right 1.5");
    crop->SetValueWithKey(K::CropLeft, 0.3);
    crop->SetValueWithKey(K::CropLeft, -0.2);
    expectCrop(0, 0, 1, 1, "left -0.2 keeps the right edge");
    crop->SetValueWithKey(K::TextureAmount, 0.5);
    expectCrop(0, 0, 1, 1, "another key");

    const std::vector<std::pair<int, double>> set = {
        {K::CropLeft, 0.1}, {K::CropTop, 0.2}, {K::CropRight, 0.7}, {K::CropBottom, 0.6}};
    std::vector<int> order = {0, 1, 2, 3};
    do {
        crop->SetValueWithKey(K::CropLeft, 0.0);
        crop->SetValueWithKey(K::CropTop, 0.0);
        crop->SetValueWithKey(K::CropRight, 1.0);
        crop->SetValueWithKey(K::CropBottom, 1.0);
        for (int i : order)
            crop->SetValueWithKey(set[std::size_t(i)].first, set[std::size_t(i)].second);
        expectCrop(0.1, 0.2, 0.6, 0.4, "any order");
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_TRUE(events.empty());
}

TEST_F(InPreviewCropRectangleTest, CropForATargetSizeIsReportedWithoutAnUndoStep)
{
    make(1.0);
    crop->setCropForTargetSize(0, 100, QPointF(0.5, 0.5));
    EXPECT_TRUE(events.empty());
    crop->setCropForTargetSize(1000, 1000, QPointF(0.5, 0.5));
    expectCrop(0.125, 0, 0.75, 1, "square on 400 x 300");
    EXPECT_EQ(events, (std::vector<std::string>{"Sscl=0.125000", "Ssct=0.000000", "Sscr=0.875000",
                                                 "Sscb=1.000000"}));
}

TEST_F(InPreviewCropRectangleTest, DoubleClickInsideTogglesTheGridAndStoresIt)
{
    make(1.0);
    setCrop(0.25, 0.25, 0.5, 0.5);
    ASSERT_EQ(crop->gridMode(), 1);
    auto stored = [] {
        QSettings s;
        return s.value(QStringLiteral("FilterDialog/Ampliro/Show Grid Mode"), -1).toInt();
    };
    QWidget *viewport = view->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onScreen(QPointF(208, 158)));
    EXPECT_EQ(crop->gridMode(), 0);
    EXPECT_EQ(stored(), 0);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onScreen(QPointF(208, 158)));
    EXPECT_EQ(crop->gridMode(), 1);
    EXPECT_EQ(stored(), 1);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onScreen(QPointF(20, 20)));
    EXPECT_EQ(crop->gridMode(), 1) << "outside: no toggle";
    EXPECT_TRUE(events.empty());

    // A new item reads the stored mode.
    QSettings().setValue(QStringLiteral("FilterDialog/Ampliro/Show Grid Mode"), 0);
    InPreviewCropRectangle fresh(nullptr);
    EXPECT_EQ(fresh.gridMode(), 0);
}

TEST_F(InPreviewCropRectangleTest, PaintsShadeFrameHandlesAndGridAsThePensSay)
{
    make(1.0);
    setCrop(0.25, 0.25, 0.5, 0.5);
    QImage shot = grab();
    auto at = [&](double x, double y) { return QColor(shot.pixel(onScreen(QPointF(x, y)))); };
    // Outside the crop: the picture at half brightness.
    EXPECT_NEAR(at(50, 40).red(), 100, 3);
    EXPECT_NEAR(at(350, 260).red(), 100, 3);
    // Inside, away from the lines: the picture as it is.
    EXPECT_EQ(at(150, 100).red(), 200);
    // A thirds line: the dark, wide shadow under the light line.
    const QColor grid = at(150, 74 + 152.0 / 3);
    EXPECT_LT(grid.red(), 195);
    EXPECT_GT(grid.red(), 140);
    // The frame: black base, grey line; the top-left handle in grey.
    EXPECT_LT(at(200, 74).red(), 140);
    const QColor handle = at(103, 72);
    EXPECT_NEAR(handle.red(), 150, 12);
    EXPECT_EQ(handle.red(), handle.green());

    // Over a handle the frame and handles turn white. The pointer enters the
    // view first, as a real one does before it hovers.
    QTest::mouseMove(view->viewport(), onScreen(QPointF(108, 83)));
    QMouseEvent hover(QEvent::MouseMove, onScreen(QPointF(108, 83)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &hover);
    ASSERT_EQ(crop->hoverHandle(), 3);
    shot = grab();
    EXPECT_GT(at(103, 72).red(), 240);

    // Without the grid the thirds line is gone.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onScreen(QPointF(208, 158)));
    ASSERT_EQ(crop->gridMode(), 0);
    shot = grab();
    EXPECT_EQ(at(150, 74 + 152.0 / 3).red(), 200);
}

TEST(Line2DTest, DirectionIntersectionAndRangeInTheSquare)
{
    const Line2D point(QPointF(0.3, 0.3), QPointF(0.3, 0.3));
    EXPECT_EQ(point.directionX, 1.0);
    EXPECT_EQ(point.directionY, 0.0);

    double t = 0, s = 0;
    const Line2D a(QPointF(0, 0), QPointF(1, 1));
    const Line2D parallel(QPointF(0, 1), QPointF(1, 2));
    EXPECT_EQ(a.intersect(parallel, t, s), -1);
    const Line2D across(QPointF(0, 1), QPointF(1, 0));
    ASSERT_EQ(a.intersect(across, t, s), 0);
    EXPECT_NEAR(t, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(s, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(a.projectionParameter(QPointF(1, 0)), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(a.pointAt(std::sqrt(2.0)).x(), 1.0, 1e-12);

    double tMax = -1, tMin = -1;
    a.unitSquareRange(tMax, tMin);
    EXPECT_NEAR(tMax, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(tMin, 0.0, 1e-12);
    const Line2D outside(QPointF(2, 0), QPointF(2, 1));
    outside.unitSquareRange(tMax, tMin);
    EXPECT_EQ(tMax, 0.0);
    EXPECT_EQ(tMin, 0.0);
}
