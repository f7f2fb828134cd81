// The product window's first start with three photographs on a desktop of
// the size the test runs on: the whole window, its frame, the batch strip
// and OK/Cancel lie on the screen's available area; the window opens at
// 800 x 600 where that fits. A screenshot of the whole screen is kept.
#include "app/StandaloneHostAdapter.h"
#include "WindowActivation.h"
#include "filter/GeneralFilter.h"
#include "platform/AppDataPaths.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/Preview.h"
#include "ui/window/AboutBox.h"
#include "ui/window/AboutBoxLabel.h"
#include "ui/window/AmpliroDialog.h"
#include "PreviewPassWaiting.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"
#include "ScreenshotPath.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char *const photographs[] = {
    "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg",
    "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg",
    "/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg",
};

class FitWindow : public AmpliroDialog
{
public:
    Preview *scene() const { return m_previewScene; }
    MultipleThumbnailsWidget *batchList() const { return m_batchList; }
};

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

class WindowFitTest : public ::testing::Test
{
protected:
    WindowFitTest()
        : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          userData("XDG_DATA_HOME", dataHome.path().toUtf8())
    {
    }
    void SetUp() override
    {
        for (const char *photo : photographs)
            if (!QFileInfo::exists(QString::fromLatin1(photo)))
                GTEST_SKIP() << photo << " is not installed";
        ASSERT_TRUE(settings.isValid() && dataHome.isValid() && photos.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
    }
    void TearDown() override
    {
        window.reset();
        if (filter)
            GeneralFilter::destroy(filter);
    }

    // The first start as the program makes it: no settings yet, the
    // photographs listed once the window is up, the window shown at the
    // place it chose. Returns once the window manager has framed it, the
    // batch strip holds the photographs and the preview is done.
    void firstStart()
    {
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            const QString path = photos.filePath(QStringLiteral("photo%1.jpg").arg(i + 1));
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(photographs[i]), path, 1280, 800));
            paths << path;
        }
        host.addFiles(paths);
        window.reset(new FitWindow);
        window->InitializeUI();
        window->show();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->batchList()->count() == 3; }, 30000));
        ASSERT_TRUE(waitForFinishedPass(window->scene()));
        // The frame's extents arrive from the window manager after the
        // window is mapped.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->frameGeometry() != window->geometry(); }, 10000));
        // Thumbnails and the zoom settle after the pass.
        QTest::qWait(1000);
    }

    // The screenshot's name: the screen's size in device pixels and the
    // scale, "first-start-1366x768.png", "first-start-3840x2160-x2.png".
    static QString shotName(const QString &what)
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        QString name = QStringLiteral("%1-%2x%3").arg(what).arg(pixels.width()).arg(pixels.height());
        if (screen->devicePixelRatio() != 1.0)
            name += QStringLiteral("-x%1").arg(screen->devicePixelRatio());
        return name + QStringLiteral(".png");
    }
    static void saveWholeScreen(const QString &name)
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap shot = screen->grabWindow(0);
        EXPECT_TRUE(shot.save(screenshotPath(name))) << name.toStdString();
    }

    ScopedUserSettings settings;
    QTemporaryDir dataHome;
    QTemporaryDir photos;
    ScopedEnvironment factory;
    ScopedEnvironment userData;
    StandaloneHostAdapter host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<FitWindow> window;
};

} // namespace

TEST_F(WindowFitTest, FirstStartWithThreePhotographsFitsTheScreen)
{
    firstStart();
    saveWholeScreen(shotName(QStringLiteral("first-start")));

    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QRect inside = globalRect(window->centralWidget());
    EXPECT_TRUE(area.contains(frame)) << "frame " << text(frame) << " on " << text(area);
    // The size the first start asks for, where it fits with the frame.
    const QMargins extents(window->geometry().left() - frame.left(), window->geometry().top() - frame.top(),
                           frame.right() - window->geometry().right(),
                           frame.bottom() - window->geometry().bottom());
    if (area.width() >= 800 + extents.left() + extents.right() &&
        area.height() >= 600 + extents.top() + extents.bottom())
        EXPECT_EQ(window->size(), QSize(800, 600));

    // Every control a user needs is shown and lies inside the window and on
    // the screen: the batch strip too, within the window's height.
    const struct
    {
        const char *name;
        QWidget *widget;
    } parts[] = {
        {"batch strip", window->batchList()},
        {"OK button", window->findChild<QPushButton *>(QStringLiteral("okButton"))},
        {"Cancel button", window->findChild<QPushButton *>(QStringLiteral("cancelButton"))},
        {"Save button", window->findChild<QPushButton *>(QStringLiteral("saveButton"))},
        {"next button", window->findChild<QToolButton *>(QStringLiteral("nextButton"))},
        {"toolbar", window->findChild<QToolBar *>()},
        {"preview", window->scene() && !window->scene()->views().isEmpty()
                        ? static_cast<QWidget *>(window->scene()->views().first())
                        : nullptr},
    };
    for (const auto &part : parts) {
        ASSERT_TRUE(part.widget) << part.name;
        EXPECT_TRUE(part.widget->isVisible()) << part.name;
        const QRect rect = globalRect(part.widget);
        EXPECT_TRUE(inside.contains(rect)) << part.name << " " << text(rect) << " in " << text(inside);
        EXPECT_TRUE(area.contains(rect)) << part.name << " " << text(rect) << " on " << text(area);
    }
    // Under a preview narrower than the toolbar, the tools at its end (zoom
    // box, split mode, Before, help) are in its extension menu; the toolbar
    // itself is whole.
    // The batch strip shows its thumbnails, not a sliver.
    EXPECT_GE(window->batchList()->height(), 50);
    // The preview keeps room for the photograph.
    EXPECT_GE(window->scene()->views().first()->width(), 160);
    EXPECT_GE(window->scene()->views().first()->height(), 160);
}

// The about box over the window: a frame of its own around it, and every
// line inside the frame at the size it is shown in.
TEST_F(WindowFitTest, TheAboutBoxIsFramedWithEveryLineInside)
{
    firstStart();
    AboutBox box(window.get());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(300);
    const QRect area = box.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(box.frameGeometry())) << text(box.frameGeometry()) << " on " << text(area);
    const QFrame *frame = box.findChild<QFrame *>(QStringLiteral("aboutBoxFrame"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(globalRect(frame), globalRect(&box));
    EXPECT_GE(frame->lineWidth(), 1);
    const QRect inside = globalRect(frame).marginsRemoved(QMargins(1, 1, 1, 1) * frame->lineWidth());
    const QList<AboutBoxLabel *> labels = box.findChildren<AboutBoxLabel *>();
    EXPECT_EQ(labels.size(), 6);
    for (const AboutBoxLabel *label : labels) {
        const QRect rect = globalRect(label);
        EXPECT_TRUE(inside.contains(rect)) << label->text().toStdString() << " " << text(rect) << " in "
                                           << text(inside);
        // Nothing of a line is cut: the label is as wide as its text asks.
        if (!label->wordWrap())
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    const QRect around = box.frameGeometry().adjusted(-12, -12, 12, 12).intersected(
        QGuiApplication::primaryScreen()->geometry());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, around.x(), around.y(), around.width(),
                                                                     around.height());
    EXPECT_TRUE(shot.save(screenshotPath(shotName(QStringLiteral("about-box")))));
}
