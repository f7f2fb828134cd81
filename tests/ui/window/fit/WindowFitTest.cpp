// The product window's first start with three photographs on a desktop of
// the size the test runs on: the whole window, its frame, the batch strip
// and OK/Cancel lie on the screen's available area; the window opens at
// 800 x 600 where that fits. A screenshot of the whole screen is kept. The
// tools the toolbar has no room for are offered by its "»", and the
// navigator keeps the photograph's proportions when the window is
// maximized; both are clicked through the X server and its window manager.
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
#include "DesktopFonts.h"
#include "ManagedDesktop.h"
#include "ProgramRunSupport.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"
#include "ScreenshotPath.h"
#include "XDisplayDriver.h"
#include "ui/controls/ZoomLineEdit.h"
#include "ui/preview/ThumbnailWidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <functional>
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
    ThumbnailWidget *navigator() const { return m_navigator; }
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
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->batchList()->count() == 3; }, patient(30000)));
        ASSERT_TRUE(waitForFinishedPass(window->scene()));
        // The frame's extents arrive from the window manager after the
        // window is mapped.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->frameGeometry() != window->geometry(); }, patient(10000)));
        // Thumbnails and the zoom settle after the pass.
        QTest::qWait(1000);
    }

    // The screenshot's name: the screen's size in device pixels, the scale
    // and the default font, "first-start-1366x768-DejaVu-Sans.png",
    // "first-start-3840x2160-x2-Nimbus-Sans.png".
    static QString shotName(const QString &what)
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        QString name = QStringLiteral("%1-%2x%3").arg(what).arg(pixels.width()).arg(pixels.height());
        if (screen->devicePixelRatio() != 1.0)
            name += QStringLiteral("-x%1").arg(screen->devicePixelRatio());
        // The fonts, as the desktop gives them: "-DejaVu-Sans".
        name += QLatin1Char('-') + DesktopFonts::shotName();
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

// Closed and started again, the window comes back where it was, also when
// the user had moved it: its frame is not taken for its own area, which
// would put each start a title bar lower.
TEST_F(WindowFitTest, EachStartOpensTheWindowWhereTheLastOneLeftIt)
{
    firstStart();
    // Moved by the user, where it still fits.
    const QPoint moved = window->frameGeometry().topLeft() + QPoint(37, 0);
    window->move(moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == moved; }, patient(10000)));
    QRect last = window->geometry();
    for (int start = 2; start <= 4; ++start) {
        SCOPED_TRACE(start);
        window->close();
        window.reset(new FitWindow);
        window->InitializeUI();
        window->show();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->frameGeometry() != window->geometry(); }, patient(10000)));
        EXPECT_EQ(text(window->geometry()), text(last));
        last = window->geometry();
    }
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

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

// A click of the X server's pointer at a point of a widget.
void clickAt(XDisplayDriver &x, const QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at) * widget->devicePixelRatioF();
    x.click(global.x(), global.y());
}

QAction *entryOf(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Clicks through the X server, as each menu opens, its entry of the given
// path ("Zoom", then "50%" in its submenu). A menu runs an event loop of its
// own until it closes: the clicks come from a timer that runs in it.
// Before each click, seen gets the menu and the step.
class MenuClicks
{
public:
    MenuClicks(XDisplayDriver &x, const QStringList &path,
               std::function<void(QMenu *, int)> seen = std::function<void(QMenu *, int)>())
        : m_x(x), m_path(path), m_seen(std::move(seen))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { next(); });
        m_timer.start(20);
    }
    // Every entry was clicked and every menu has closed.
    bool done() const { return m_step == m_path.size() && !QApplication::activePopupWidget(); }

private:
    void next()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || menu == m_clicked || m_step >= m_path.size())
            return;
        QAction *action = entryOf(menu, m_path[m_step]);
        if (!action)
            return;
        if (m_seen)
            m_seen(menu, m_step);
        m_clicked = menu;
        ++m_step;
        clickAt(m_x, menu, menu->actionGeometry(action).center());
    }

    XDisplayDriver &m_x;
    const QStringList m_path;
    std::function<void(QMenu *, int)> m_seen;
    QTimer m_timer;
    QMenu *m_clicked = nullptr;
    int m_step = 0;
};

} // namespace

// At the first start the preview is narrower than the toolbar: the tools
// that do not fit are behind the toolbar's "»", which offers exactly those,
// each working from there: a zoom level, a split mode, the before view and
// the help menu, whose first entry says that it opens the README.
TEST_F(WindowFitTest, TheToolBarsMoreButtonOffersTheToolsItHides)
{
    firstStart();
    XDisplayDriver x(qgetenv("DISPLAY"));
    ASSERT_TRUE(x.isValid());
    QList<QUrl> opened;
    const FilterWindow::UrlOpener previous = FilterWindow::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    struct Restore
    {
        FilterWindow::UrlOpener opener;
        ~Restore() { FilterWindow::setUrlOpener(opener); }
    } restore{previous};

    auto *toolBar = window->findChild<QToolBar *>();
    ASSERT_TRUE(toolBar);
    auto *more = toolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    auto *zoomBox = window->findChild<QComboBox *>(QStringLiteral("zoomBox"));
    auto *splitBox = window->findChild<QComboBox *>(QStringLiteral("splitModeBox"));
    auto *zoomField = window->findChild<ZoomLineEdit *>();
    ASSERT_TRUE(more && zoomBox && splitBox && zoomField);
    // The first start is 800 pixels wide on every desktop tried: the zoom
    // box does not fit under the preview.
    ASSERT_FALSE(zoomBox->isVisible());
    ASSERT_TRUE(more->isVisible());
    ASSERT_TRUE(more->isEnabled());

    // Opens the "»" menu with a click and follows the path through it.
    const auto throughMore = [&](const QStringList &path, std::function<void(QMenu *, int)> seen =
                                                              std::function<void(QMenu *, int)>()) {
        MenuClicks clicks(x, path, std::move(seen));
        clickAt(x, more, more->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.done(); }, 20000)) << path.join(" > ").toStdString();
    };

    // An entry for every tool the toolbar hides, none for one it shows.
    QStringList offered;
    throughMore({QStringLiteral("Zoom"), QStringLiteral("50%")}, [&](QMenu *menu, int step) {
        if (step == 0) {
            for (QAction *action : menu->actions())
                if (!action->isSeparator() && action->isVisible())
                    offered << action->text();
        } else {
            saveWholeScreen(shotName(QStringLiteral("tool-bar-more")));
        }
    });
    int hidden = 0;
    for (QAction *action : toolBar->actions()) {
        const auto *spacer = qobject_cast<QWidgetAction *>(action);
        if (action->isSeparator() || (spacer && spacer->defaultWidget()))
            continue;
        const QWidget *tool = toolBar->widgetForAction(action);
        ASSERT_TRUE(tool) << action->text().toStdString();
        EXPECT_EQ(offered.contains(action->text()), !tool->isVisible()) << action->text().toStdString();
        hidden += tool->isVisible() ? 0 : 1;
    }
    EXPECT_GE(hidden, 4);
    for (const char *tool : {"Zoom", "Split Mode", "Show Before", "Help"})
        EXPECT_TRUE(offered.contains(QLatin1String(tool))) << tool << " in " << offered.join(", ").toStdString();
    // The level chosen there is the preview's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->scene()->zoom() == 0.5; }, patient(10000)))
        << window->scene()->zoom();
    EXPECT_EQ(zoomField->text(), QStringLiteral("50.00%"));
    // and the menu says so when it opens next.
    bool fiftyChecked = false;
    throughMore({QStringLiteral("Zoom"), QStringLiteral("25%")}, [&](QMenu *menu, int step) {
        if (step == 1)
            fiftyChecked = entryOf(menu, QStringLiteral("50%"))->isChecked();
    });
    EXPECT_TRUE(fiftyChecked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->scene()->zoom() == 0.25; }, patient(10000)))
        << window->scene()->zoom();

    throughMore({QStringLiteral("Split Mode"), QStringLiteral("Before Left")});
    EXPECT_EQ(splitBox->currentIndex(), 2);
    EXPECT_EQ(window->scene()->splitMode(), SplitLeft);

    for (const bool shown : {true, false}) {
        bool checked = shown;
        throughMore({QStringLiteral("Show Before")}, [&](QMenu *menu, int) {
            checked = entryOf(menu, QStringLiteral("Show Before"))->isChecked();
        });
        EXPECT_EQ(checked, !shown);
        EXPECT_EQ(window->scene()->showsOriginal(), shown);
    }

    // The help entry names what it opens.
    QString helpEntry;
    throughMore({QStringLiteral("Help"), QStringLiteral("Open README.md...")}, [&](QMenu *menu, int step) {
        if (step == 1) {
            helpEntry = menu->actions().value(0) ? menu->actions().first()->text() : QString();
            saveWholeScreen(shotName(QStringLiteral("tool-bar-more-help")));
        }
    });
    EXPECT_EQ(helpEntry, QStringLiteral("Open README.md..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, patient(10000)));
    EXPECT_TRUE(opened.first().isLocalFile());
    EXPECT_TRUE(opened.first().toLocalFile().endsWith(QLatin1String("/README.md")))
        << opened.first().toString().toStdString();
}

// Maximized by a double click on its title bar, the window gives the
// navigator more room: its picture is made again for it and keeps the
// photograph's proportions (1280 x 800, 1.6 : 1), and with the whole
// photograph in the preview the red rectangle is the whole picture.
TEST_F(WindowFitTest, MaximizedTheNavigatorKeepsThePhotographsProportions)
{
    firstStart();
    XDisplayDriver x(qgetenv("DISPLAY"));
    ASSERT_TRUE(x.isValid());
    ThumbnailWidget *navigator = window->navigator();
    ASSERT_TRUE(navigator);

    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        // The picture for the navigator's size as it is now.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return navigator->displayImage().size() == navigator->contentsRect().size() - QSize(1, 1); },
            patient(10000)))
            << navigator->displayImage().width() << " for " << navigator->contentsRect().width();
        const QRect picture = navigator->pictureRect();
        EXPECT_NEAR(double(picture.width()) / picture.height(), 1.6, 0.03)
            << picture.width() << " x " << picture.height();
        // The whole photograph is in the preview: the rectangle is the
        // picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->scene()->zoom() > 0; }, patient(10000)));
        const QRectF box = navigator->visibleRect();
        const QRectF whole(picture.translated(navigator->contentsRect().topLeft()));
        EXPECT_NEAR(box.left(), whole.left(), 1.0);
        EXPECT_NEAR(box.top(), whole.top(), 1.0);
        EXPECT_NEAR(box.width(), whole.width(), 1.5);
        EXPECT_NEAR(box.height(), whole.height(), 1.5);
        // On screen too: the photograph's part of the navigator (what is
        // not the grey around it, the red edges included) has its
        // proportions.
        const QImage shown = navigator->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double scale = shown.width() / double(navigator->width());
        const QRect inside(navigator->contentsRect().topLeft() * scale,
                           navigator->contentsRect().size() * scale - QSize(2, 2) * scale);
        const QRgb grey = shown.pixel(inside.topLeft() + QPoint(2, 2) * scale);
        const auto isGrey = [&](QRgb pixel) {
            return std::abs(qRed(pixel) - qRed(grey)) + std::abs(qGreen(pixel) - qGreen(grey)) +
                       std::abs(qBlue(pixel) - qBlue(grey)) <=
                   6;
        };
        const int row = inside.center().y();
        const int column = inside.center().x();
        int left = inside.right(), right = inside.left(), top = inside.bottom(), bottom = inside.top();
        for (int px = inside.left(); px <= inside.right(); ++px)
            if (!isGrey(shown.pixel(px, row))) {
                left = std::min(left, px);
                right = std::max(right, px);
            }
        for (int py = inside.top(); py <= inside.bottom(); ++py)
            if (!isGrey(shown.pixel(column, py))) {
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
        ASSERT_GT(right, left);
        ASSERT_GT(bottom, top);
        EXPECT_NEAR(double(right - left + 1) / (bottom - top + 1), 1.6, 0.06)
            << right - left + 1 << " x " << bottom - top + 1 << " on screen";
    };
    check("at the first start");

    ASSERT_TRUE(maximiseByTitleBar(x, window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() > 800; }, patient(10000)));
    ASSERT_TRUE(waitForFinishedPass(window->scene()));
    check("maximized");
    // The new picture's paint reaches the screen.
    QTest::qWait(300);
    saveWholeScreen(shotName(QStringLiteral("maximized")));
}

#endif
