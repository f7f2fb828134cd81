// The preview scene: zoom, pass starts, what it paints in a real view, and
// how it reports errors.
#include "PreviewTestSupport.h"

#include "app/UserMessage.h"
#include "image/Allocation.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/Preview.h"
#include "Patience.h"

#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PreviewSceneTest : public LiveFilterTest
{
protected:
    void SetUp() override
    {
        LiveFilterTest::SetUp();
        host.image = flatImage(PixelLayout::rgb(), 400, 300, {200, 40, 40});
        UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, false);
        previous = setUserMessagePresenter([this](const UserMessage &m) {
            messages.push_back(m.text);
            if (duringMessage)
                duringMessage();
            return int(QMessageBox::Ok);
        });
    }
    void TearDown() override
    {
        view.reset();
        scene.reset();
        setUserMessagePresenter(previous);
        LiveFilterTest::TearDown();
    }

    // A 1000 x 700 view without frame or scroll bars on a new scene.
    void makeView()
    {
        scene.reset(new Preview(nullptr, &host));
        view.reset(new QGraphicsView(scene.get()));
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
        view->resize(1000, 700);
    }
    void zoom(double z)
    {
        scene->setZoom(z);
        view->setTransform(QTransform::fromScale(scene->zoom(), scene->zoom()));
    }
    // Paints, starts a pass and waits for its end; then waits out the
    // progress bar and paints again.
    QImage renderAndGrab()
    {
        QSignalSpy done(scene.get(), &Preview::PreviewProcessingDone);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        scene->RunFilterStep1();
        EXPECT_TRUE(done.wait(patient(30000)));
        return grabQuiet();
    }
    QImage grabQuiet()
    {
        QTest::qWait(20);
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<Preview> scene;
    std::unique_ptr<QGraphicsView> view;
    UserMessagePresenter previous;
    std::vector<QString> messages;
    std::function<void()> duringMessage;
};

QRgb grey(int v)
{
    return qRgb(v, v, v);
}

} // namespace

TEST_F(PreviewSceneTest, ZoomIsClampedAndRaisedForTinyOutputs)
{
    makeView();
    QSignalSpy zoomed(scene.get(), &Preview::CurrentZoomChanged);
    EXPECT_TRUE(scene->setZoom(0));
    EXPECT_DOUBLE_EQ(scene->zoom(), 0.01);
    EXPECT_TRUE(scene->setZoom(5));
    EXPECT_DOUBLE_EQ(scene->zoom(), 1.0);
    EXPECT_TRUE(scene->setZoom(0.5));
    EXPECT_FALSE(scene->setZoom(0.5));
    EXPECT_EQ(zoomed.size(), 3);
    EXPECT_DOUBLE_EQ(zoomed.last().at(0).toDouble(), 0.5);

    setOutputSize(2, 1);
    scene->resetForNewImage();
    scene->setZoom(1.0);
    EXPECT_DOUBLE_EQ(scene->zoom(), 1.5);

    host.image.reset();
    scene->resetForNewImage();
    EXPECT_TRUE(scene->sceneRect().isEmpty());
    scene->setZoom(0);
    EXPECT_DOUBLE_EQ(scene->zoom(), 0.01);
    scene->setZoom(7);
    EXPECT_DOUBLE_EQ(scene->zoom(), 1.0);
}

TEST_F(PreviewSceneTest, NothingIsPaintedBeforeAZoom)
{
    makeView();
    QImage canvas(200, 100, QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    QPainter painter(&canvas);
    scene->render(&painter);
    painter.end();
    EXPECT_EQ(canvas.pixel(100, 50), QColor(Qt::magenta).rgb());
    EXPECT_EQ(canvas.pixel(100, 92), QColor(Qt::magenta).rgb()) << "no progress bar";
}

TEST_F(PreviewSceneTest, WithoutImagesTheAreaIsWhiteAndStepsDoNothing)
{
    host.image.reset();
    makeView();
    zoom(1.0);
    scene->RunFilterStep1();
    const QImage shot = grabQuiet();
    EXPECT_EQ(shot.pixel(500, 350), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(500, 650), qRgb(255, 255, 255));
    EXPECT_FALSE(scene->tileRenderer().isBusy());
}

TEST_F(PreviewSceneTest, StepBeforeTheFirstPaintRetriesUntilAGeometryIsKnown)
{
    makeView();
    zoom(1.0);
    QSignalSpy done(scene.get(), &Preview::PreviewProcessingDone);
    scene->RunFilterStep1();
    QTest::qWait(30);
    EXPECT_FALSE(scene->isGeometryKnown());
    EXPECT_EQ(done.size(), 0);
    view->show();
    ASSERT_TRUE(done.wait(patient(10000)));
    EXPECT_TRUE(scene->isGeometryKnown());
}

// The view announces a new geometry (a zoom, a scroll, a new photo fitted)
// and applies it at its next paint. On a busy machine the window's step may
// come in between: the pass it starts is for the old geometry, and the
// paint stops it. The scene then asks for another pass, which the window
// starts (here by hand); without it the photo kept no preview.
TEST_F(PreviewSceneTest, APassStartedBeforeThePaintOfANewGeometryIsFollowedByAnother)
{
    makeView();
    zoom(0.5);
    renderAndGrab();
    ASSERT_FALSE(scene->tileRenderer().isBusy());
    QObject::connect(scene.get(), &Preview::forcePipelineRerun, scene.get(), &Preview::RunFilterStep1, Qt::QueuedConnection);
    QSignalSpy done(scene.get(), &Preview::PreviewProcessingDone);

    zoom(1.0);
    scene->RunFilterStep1();
    ASSERT_TRUE(scene->tileRenderer().isBusy()) << "the step started no pass";
    // The paint comes before the pass could end.
    view->viewport()->repaint();
    ASSERT_FALSE(scene->isGeometryChanged());
    EXPECT_TRUE(done.wait(patient(10000))) << "the pass stopped by the paint was never followed by another";
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene->progress() >= 1.0 && !scene->tileRenderer().isBusy(); }, 10000));
}

TEST_F(PreviewSceneTest, ImageSitsInTheGreyWithItsShadow)
{
    makeView();
    zoom(1.0);
    QSignalSpy footprint(scene.get(), &Preview::CurrentRectangleChanged);
    const QImage shot = renderAndGrab();
    EXPECT_EQ(scene->imageOrigin(), QPoint(300, 200));
    EXPECT_EQ(shot.pixel(500, 350), qRgb(200, 40, 40));
    EXPECT_EQ(shot.pixel(300, 200), qRgb(200, 40, 40));
    EXPECT_EQ(shot.pixel(699, 499), qRgb(200, 40, 40));
    // Just outside each edge, away from the corners.
    EXPECT_EQ(shot.pixel(500, 199), grey(144));
    EXPECT_EQ(shot.pixel(500, 500), grey(144));
    EXPECT_EQ(shot.pixel(299, 350), grey(144));
    EXPECT_EQ(shot.pixel(700, 350), grey(144));
    EXPECT_EQ(shot.pixel(500, 186), grey(190));
    EXPECT_EQ(shot.pixel(500, 185), grey(191));
    EXPECT_EQ(shot.pixel(20, 20), grey(191));
    EXPECT_EQ(shot.pixel(980, 20), grey(191));
    ASSERT_GE(footprint.size(), 1);
    EXPECT_EQ(footprint.first().at(0).toRectF(), QRectF(0, 0, 400, 300));
}

TEST_F(PreviewSceneTest, MatteTableUnderATransparentImage)
{
    host.image = flatImage(PixelLayout::rgba(), 400, 300, {200, 40, 40, 0});
    struct Case
    {
        int matte;
        QRgb first;  // at the image's top-left pixel
        QRgb second; // one checker square further right
    };
    UserSettingsKeys::write(UserSettingsKeys::CustomMatteColor, QStringLiteral("RGB: 10 20 30 "));
    UserSettingsKeys::write(UserSettingsKeys::PreviewCheckerboardColor1, QStringLiteral("RGB: 1 2 3 "));
    UserSettingsKeys::write(UserSettingsKeys::PreviewCheckerboardColor2, QStringLiteral("RGB: 250 251 252 "));
    UserSettingsKeys::write(UserSettingsKeys::PreviewCheckerboardSize, 10);
    const Case cases[] = {
        {0, qRgb(1, 2, 3), qRgb(250, 251, 252)},
        {1, qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {2, QColor(Qt::gray).rgb(), QColor(Qt::gray).rgb()},
        {3, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {4, qRgb(10, 20, 30), qRgb(10, 20, 30)},
        {7, grey(191), grey(191)},
    };
    for (const Case &c : cases) {
        UserSettingsKeys::write(UserSettingsKeys::PreviewMatte, c.matte);
        makeView();
        zoom(1.0);
        const QImage shot = renderAndGrab();
        EXPECT_EQ(shot.pixel(305, 205), c.first) << "matte " << c.matte;
        EXPECT_EQ(shot.pixel(315, 205), c.second) << "matte " << c.matte;
        EXPECT_EQ(shot.pixel(100, 100), grey(191)) << "matte " << c.matte;
    }
}

TEST_F(PreviewSceneTest, NoMatteUnderAnOpaqueImage)
{
    UserSettingsKeys::write(UserSettingsKeys::PreviewMatte, 1);
    makeView();
    zoom(1.0);
    const QImage shot = renderAndGrab();
    EXPECT_EQ(shot.pixel(305, 205), qRgb(200, 40, 40));
}

TEST_F(PreviewSceneTest, SplitModesShowTheirHalfOfTheOriginal)
{
    // The result differs from the original: the test stage paints it grey.
    ScopedStages stages({StageListAccess::StagePointer(new TestStage(livePipeline(), nullptr, {0}, 60))});
    struct Case
    {
        SPLITMODE mode;
        QPoint original;
        QPoint processed;
        QPoint line;
    };
    const Case cases[] = {
        {SplitTop, {500, 250}, {500, 450}, {500, 350}},
        {SplitLeft, {350, 350}, {650, 350}, {500, 350}},
        {SplitBottom, {500, 450}, {500, 250}, {500, 350}},
        {SplitRight, {650, 350}, {350, 350}, {500, 350}},
    };
    for (const Case &c : cases) {
        makeView();
        zoom(1.0);
        scene->setSplitMode(c.mode);
        const QImage shot = renderAndGrab();
        EXPECT_EQ(shot.pixel(c.original), qRgb(200, 40, 40)) << "mode " << c.mode;
        EXPECT_EQ(shot.pixel(c.processed), grey(60)) << "mode " << c.mode;
        EXPECT_EQ(shot.pixel(c.line), QColor(Qt::gray).rgb()) << "mode " << c.mode;
    }
}

TEST_F(PreviewSceneTest, CaptionShowsBelowTheImageAndHidesWhenTheImageReachesItsStrip)
{
    makeView();
    zoom(1.0);
    ASSERT_GT(scene->captionHeight(), 0);
    QImage shot = renderAndGrab();
    auto darkInStrip = [&](const QImage &image) {
        int dark = 0;
        for (int y = 700 - 1 - scene->captionHeight(); y < 700; ++y)
            for (int x = 400; x < 600; ++x)
                dark += std::max({qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))}) < 80;
        return dark;
    };
    EXPECT_GT(darkInStrip(shot), 10);

    // 700 x 690 reaches into the strip at the bottom of the view.
    host.image = flatImage(PixelLayout::rgb(), 700, 690, {200, 40, 40});
    makeView();
    zoom(1.0);
    shot = renderAndGrab();
    EXPECT_EQ(darkInStrip(shot), 0);
}

// A name wider than the view: drawn with "…" for its middle, inside the
// view with room to spare on each side, its start and its suffix shown.
// Before, it was centred and cut at both ends.
TEST_F(PreviewSceneTest, ACaptionWiderThanTheViewLosesItsMiddleAndKeepsItsEnds)
{
    host.name = QStringLiteral("start") + QString(QStringLiteral("long")).repeated(80) + QStringLiteral("end.jpg");
    makeView();
    zoom(0.5);
    const QImage shot = renderAndGrab();
    const int top = 700 - 1 - scene->captionHeight();
    int left = shot.width();
    int right = -1;
    for (int y = top; y < 700; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (std::max({qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y))}) < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0) << "no caption drawn";
    EXPECT_GE(left, 4);
    EXPECT_LE(right, shot.width() - 1 - 4);
    const QString drawn = scene->drawnCaption();
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("startlong"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("longend.jpg"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << drawn.toStdString();
    // A name that fits is drawn whole.
    host.name = QStringLiteral("short.jpg");
    makeView();
    zoom(0.5);
    renderAndGrab();
    EXPECT_EQ(scene->drawnCaption(), QStringLiteral("short.jpg"));
}

TEST_F(PreviewSceneTest, SecondErrorWhileABoxIsUpGivesNoSecondMessage)
{
    makeView();
    duringMessage = [&] { scene->showError(PreviewErrorException(-1)); };
    scene->showError(PreviewErrorException(-108));
    duringMessage = nullptr;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], PreviewErrorException(-108).message);
    scene->showError(PreviewErrorException(-1));
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(PreviewSceneTest, AfterAnOutOfMemoryPaintNothingNewIsPaintedUntilAChange)
{
    makeView();
    zoom(1.0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(600);
    // At half size the picture on screen (200 x 150 RGB) cannot be had.
    static const std::size_t shown = std::size_t(BFImageBuffer::paddedRowBytes(200, 3)) * 150;
    setAllocationFailureHook([](std::size_t bytes) { return bytes == shown; });
    zoom(0.5);
    QTest::qWait(100);
    setAllocationFailureHook(nullptr);
    ASSERT_TRUE(scene->hasError());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], PreviewErrorException(-108).message);

    // Repaints leave the canvas as it was: nothing, not even the grey.
    QImage canvas(1000, 700, QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    {
        QPainter painter(&canvas);
        scene->render(&painter, QRectF(0, 0, 1000, 700), view->mapToScene(view->viewport()->rect()).boundingRect());
    }
    EXPECT_EQ(canvas.pixel(10, 10), QColor(Qt::magenta).rgb());
    EXPECT_EQ(messages.size(), 1u);

    // A new parameter value paints again.
    GeneralFilter::instance()->parameters().setValue(ParameterKey::TextureAmount, 12);
    const QImage shot = grabQuiet();
    EXPECT_FALSE(scene->hasError());
    EXPECT_EQ(shot.pixel(10, 10), grey(191));
    EXPECT_EQ(scene->imageOrigin(), QPoint(400, 275));
    EXPECT_EQ(shot.pixel(500, 350), qRgb(200, 40, 40));
}

TEST_F(PreviewSceneTest, OutOfMemoryInATimerStartedPassGivesTheMessageAndTheRunGoesOn)
{
    UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true);
    makeView();
    zoom(1.0);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(50);
    // With progressive preview only the quick tile's source (133 x 100) has
    // been read; the full pass, started by a timer once the quick pass is
    // done, cannot have its source (400 x 300).
    static const std::size_t fullSource = std::size_t(BFImageBuffer::paddedRowBytes(400, 3)) * 300;
    setAllocationFailureHook([](std::size_t bytes) { return bytes == fullSource; });
    scene->RunFilterStep1();
    const bool reported = QTest::qWaitFor([&] { return !messages.empty(); }, 10000);
    setAllocationFailureHook(nullptr);
    ASSERT_TRUE(reported);
    EXPECT_EQ(messages[0], PreviewErrorException(-108).message);

    QSignalSpy done(scene.get(), &Preview::PreviewProcessingDone);
    scene->RunFilterStep1();
    EXPECT_TRUE(done.wait(patient(10000)));
}
