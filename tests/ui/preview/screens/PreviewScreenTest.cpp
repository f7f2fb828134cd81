// The preview used on a real photograph on an X server of its own: the view
// opens fitted, a wheel zoom to 100 % and a hand drag show the new area after
// its full pass, the navigator follows and recentres the view. Writes
// preview-fit.png and preview-100-panned.png.
#include "PhotoSupport.h"
#include "PreviewPassWaiting.h"
#include "ScopedUserSettings.h"
#include "ScreenTestSupport.h"

#include "app/StandaloneHostAdapter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewView.h"
#include "ui/preview/ThumbnailWidget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

::testing::Environment *const screenEnvironment = ::testing::AddGlobalTestEnvironment(new ScreenEnvironment);

// Enough variety of colour that a picture, not a flat surface, is shown.
int distinctColours(const QImage &image, const QRect &area)
{
    std::vector<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); y += 7)
        for (int x = area.left(); x <= area.right(); x += 7) {
            const QRgb c = image.pixel(x, y) & 0xf0f0f0;
            if (std::find(seen.begin(), seen.end(), c) == seen.end())
                seen.push_back(c);
        }
    return int(seen.size());
}

class PreviewScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ScreenEnvironment::application())
            GTEST_SKIP() << "no X server for the screenshots";
        if (!QFileInfo::exists(QString::fromLatin1(photoPath)))
            GTEST_SKIP() << "no photograph at " << photoPath;
        ASSERT_TRUE(settings.isValid());
        host.addFiles({QString::fromLatin1(photoPath)});
        ASSERT_TRUE(host.setCurrentImage(host.imageIDs().last(), true));
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        const Rect bounds = host.imageBounds();
        FilterParameters &p = GeneralFilter::instance()->parameters();
        p.setValue(ParameterKey::Width, 2.0 * bounds.width());
        p.setValue(ParameterKey::Height, 2.0 * bounds.height());
        UserSettingsKeys::write(UserSettingsKeys::UseProgressivePreview, true);
    }
    void TearDown() override { GeneralFilter::destroy(filter); }

    ScopedUserSettings settings;
    StandaloneHostAdapter host;
    IGeneralFilter *filter = nullptr;
};

// What the filter window does around the preview: the first redraw step
// 10 ms after the last change of the view or rerun request, and the
// navigator wired to scene and view.
class PreviewWindow
{
public:
    explicit PreviewWindow(IHostAdapter *host) : scene(nullptr, host)
    {
        view = new PreviewView(&scene, &window);
        view->setFixedSize(1000, 700);
        navigator = new ThumbnailWidget(host);
        navigator->setFixedWidth(300);
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(view);
        layout->addWidget(navigator, 0, Qt::AlignTop);
        step1.setSingleShot(true);
        QObject::connect(&step1, &QTimer::timeout, &scene, &Preview::RunFilterStep1);
        QObject::connect(view, &PreviewView::geometryChanged, [this] { step1.start(10); });
        QObject::connect(&scene, &Preview::forcePipelineRerun, [this] { step1.start(10); });
        QObject::connect(&scene, &Preview::CurrentRectangleChanged, navigator, &ThumbnailWidget::setCurrentRectangle);
        QObject::connect(navigator, &ThumbnailWidget::viewRecentered, view, &PreviewView::recenterView);
    }

    QPoint viewportCentre() const
    {
        return QPoint((view->viewport()->width() - 1) / 2, (view->viewport()->height() - 1) / 2);
    }
    QPointF sceneCentre() const { return view->mapToScene(viewportCentre()); }
    // A full pass that ended since the last wait, once no other is due or
    // running. The passes are counted from the start, so that one which
    // ends before the wait begins still counts.
    bool waitForFullPass()
    {
        const bool ended = QTest::qWaitFor(
            [this] { return passes.count() > passesSeen && !step1.isActive() && passFinished(&scene); },
            120000);
        passesSeen = passes.count();
        return ended;
    }
    // The window as the X server shows it, once the progress bar is gone.
    QImage shot()
    {
        QTest::qWait(700);
        return grabOnScreen(window);
    }
    QRect viewArea() const { return QRect(view->mapTo(&window, QPoint(0, 0)), view->size()); }

    // The window (with the view and the navigator) goes first, the timer
    // its signals start last.
    QTimer step1;
    Preview scene;
    QWidget window;
    PreviewView *view = nullptr;
    ThumbnailWidget *navigator = nullptr;
    QSignalSpy passes{&scene, &Preview::PreviewProcessingDone};
    int passesSeen = 0;
};

} // namespace

TEST_F(PreviewScreenTest, PhotographFittedZoomedPannedAndRecentred)
{
    PreviewWindow w(&host);
    std::vector<std::string> order;
    QObject::connect(&w.scene.tileRenderer().lowResTile(), &PreviewTile::processDone,
                     [&] { order.push_back("quick"); });
    QObject::connect(&w.scene.tileRenderer(), &TileRenderer::FullResCompleted, [&] { order.push_back("full"); });
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_TRUE(w.waitForFullPass());

    // Opened fitted: the quick pass, then the full pass.
    EXPECT_TRUE(w.view->fitMode());
    const double fit = std::min((1000.0 - 20.0) / 5120.0, (700.0 - w.scene.captionHeight() - 25.0) / 3200.0);
    EXPECT_DOUBLE_EQ(w.scene.zoom(), fit);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "quick");
    EXPECT_EQ(order.back(), "full");
    QImage fitted = w.shot();
    ASSERT_FALSE(fitted.isNull());
    EXPECT_TRUE(fitted.save(screenshotPath(QStringLiteral("preview-fit.png"))));
    const QRect area = w.viewArea();
    const QPoint origin = area.topLeft() + QPoint(1, 1) + w.scene.imageOrigin();
    const QSize scaled(int(5120 * fit + 0.5), int(3200 * fit + 0.5));
    EXPECT_GT(distinctColours(fitted, QRect(origin, scaled).adjusted(2, 2, -2, -2)), 40);
    EXPECT_EQ(fitted.pixel(area.left() + 5, area.top() + 5), qRgb(191, 191, 191));
    // The navigator shows the whole picture with the rectangle around it.
    const QRectF wholeInNavigator = w.navigator->visibleRect();

    // The wheel, notch by notch, up to 100 %.
    for (int i = 0; i < 60 && w.scene.zoom() < 1.0; ++i) {
        const QPoint at = w.viewportCentre();
        QWheelEvent notch(at, w.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.view->viewport(), &notch);
        QTest::qWait(5);
    }
    ASSERT_DOUBLE_EQ(w.scene.zoom(), 1.0);
    EXPECT_FALSE(w.view->fitMode());
    ASSERT_TRUE(w.waitForFullPass());
    const QPointF zoomedCentre = w.sceneCentre();
    const QRectF zoomedInNavigator = w.navigator->visibleRect();
    EXPECT_LT(zoomedInNavigator.width(), wholeInNavigator.width() / 3);

    // A hand drag 300 pixels left and 200 up: the view moves right and down.
    w.view->useHandDrag();
    QWidget *viewport = w.view->viewport();
    const QPoint from(700, 450);
    const QPoint to(400, 250);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_TRUE(w.scene.showsOriginal());
    for (int i = 1; i <= 10; ++i) {
        const QPoint at = from + (to - from) * i / 10;
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(w.scene.showsOriginal());
    ASSERT_TRUE(w.waitForFullPass());
    const QPointF pannedCentre = w.sceneCentre();
    EXPECT_NEAR(pannedCentre.x() - zoomedCentre.x(), 300.0, 2.0);
    EXPECT_NEAR(pannedCentre.y() - zoomedCentre.y(), 200.0, 2.0);

    // The navigator's rectangle followed: it shows the viewport's part of
    // the input (half its output pixels on each side).
    const QRectF inNavigator = w.navigator->visibleRect();
    const QRect picture = w.navigator->pictureRect();
    const double perInput = picture.width() / 2560.0;
    EXPECT_NEAR(inNavigator.x() - zoomedInNavigator.x(), 150.0 * perInput, 0.5);
    EXPECT_NEAR(inNavigator.width(), viewport->width() / 2.0 * perInput, 0.5);
    const QImage panned = w.shot();
    EXPECT_TRUE(panned.save(screenshotPath(QStringLiteral("preview-100-panned.png"))));
    EXPECT_GT(distinctColours(panned, area.adjusted(4, 4, -4, -4)), 40);

    // A click in the middle of the navigator's picture recentres the view.
    const QPoint middle = w.navigator->contentsRect().topLeft() +
                          QPoint((picture.left() + picture.right()) / 2, (picture.top() + picture.bottom()) / 2);
    QTest::mouseClick(w.navigator, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_NEAR(w.sceneCentre().x(), 2560.0, 2.0);
    EXPECT_NEAR(w.sceneCentre().y(), 1600.0, 2.0);
    ASSERT_TRUE(w.waitForFullPass());
}
