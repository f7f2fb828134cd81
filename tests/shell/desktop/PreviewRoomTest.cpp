// The program's window with three photographs, maximised on a desktop of
// the size the test runs on: the room the preview, the batch strip and the
// control panel get, however the photographs came (given at the start, or
// opened in the empty window before or after it was maximised), in each
// default sans the suite gives the desktop (DejaVu Sans; Nimbus Sans and
// Noto Sans, whose controls or title bars are taller; Liberation Sans,
// Cantarell; Nimbus Sans under a title bar drawn in Noto Sans, as a damaged
// font cache once gave them). The room of an empty preview, which has no
// scene to show, once gave the strip a third of the window.
#include "filter/IHostAdapter.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/TabWidget.h"
#include "shell/xvfb/PhotographWindowTest.h"
#include "shell/xvfb/WindowDriving.h"
#include "DesktopFonts.h"
#include "ManagedDesktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QScreen>

#include <cstdio>

namespace {

// What the window gives each part, in pixels.
struct Room
{
    QSize screen;
    QSize window;
    int preview = 0;
    int previewWidth = 0;
    int strip = 0;
    // The control page's height; what its controls need of it with the
    // page's own spacing, and at the least, the gaps between them narrowed.
    int page = 0;
    int pageNeeds = 0;
    int pageLeast = 0;
    // All of the page's content lies within what the page shows.
    bool contentShown = false;
    // The page shows its vertical scroll bar; Reset All Controls, its last
    // button, lies wholly within what the page shows.
    bool pageScrolls = true;
    bool resetShown = false;
    // The height of the strip's first thumbnail and whether all of it lies
    // within the strip.
    int thumbnail = 0;
    bool thumbnailWhole = false;
};

std::string text(const Room &room)
{
    return QStringLiteral("window %1 x %2, preview %3 x %4, strip %5 high (thumbnail %6%7), control page %8 of "
                          "%9 needed (%10 at the least)%11%12")
        .arg(room.window.width())
        .arg(room.window.height())
        .arg(room.previewWidth)
        .arg(room.preview)
        .arg(room.strip)
        .arg(room.thumbnail)
        .arg(room.thumbnailWhole ? QString() : QStringLiteral(", cut"))
        .arg(room.page)
        .arg(room.pageNeeds)
        .arg(room.pageLeast)
        .arg(room.pageScrolls ? QStringLiteral(", scrolls") : QString())
        .arg(room.resetShown ? QString() : QStringLiteral(", Reset All Controls hidden"))
        .toStdString();
}

Room roomOf(FilterWindow *window)
{
    Room room;
    room.screen = window->screen()->geometry().size();
    room.window = window->size();
    if (auto *view = window->findChild<PreviewView *>()) {
        room.preview = view->height();
        room.previewWidth = view->width();
    }
    if (auto *strip = window->findChild<MultipleThumbnailsWidget *>()) {
        room.strip = strip->isVisible() ? strip->height() : 0;
        if (strip->count() > 0) {
            const QRect first = strip->visualItemRect(strip->item(0));
            room.thumbnail = first.height();
            room.thumbnailWhole = strip->viewport()->rect().contains(first);
        }
    }
    if (auto *page = window->findChild<TabWidget *>()) {
        room.page = page->viewport()->height();
        room.pageNeeds = page->wholeHeight();
        room.pageLeast = page->closestHeight();
        room.pageScrolls = page->verticalScrollBar()->isVisible();
        room.contentShown = page->widget() &&
                            page->viewport()->rect().contains(
                                QRect(page->widget()->mapTo(page->viewport(), QPoint(0, 0)), page->widget()->size()));
        for (auto *button : page->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Reset All Controls"))
                room.resetShown = button->isVisible() &&
                                  page->viewport()->rect().contains(
                                      QRect(button->mapTo(page->viewport(), QPoint(0, 0)), button->size()));
    }
    return room;
}

class PreviewRoomTest : public PhotographWindowTest
{
protected:
    // Maximises the window with a double click on its title bar, once the
    // window manager has framed it, and waits until its layout and preview
    // have settled.
    void maximise(FilterWindow *window)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, kWaitMs));
        ASSERT_TRUE(maximiseByTitleBar(x, window));
        const QSize area = window->screen()->availableGeometry().size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == area.width(); }, kWaitMs))
            << window->width() << " of " << area.width();
        settle(window);
    }

    // The layouts have followed the window's size, and the photo shown and
    // the strip's thumbnails are drawn; no dialog is left over the window.
    static void settle(FilterWindow *window)
    {
        QCoreApplication::sendPostedEvents();
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        if (strip->count() > 0) {
            ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    for (int row = 0; row < strip->count(); ++row)
                        if (strip->item(row)->icon().availableSizes().isEmpty())
                            return false;
                    return !strip->hasPendingThumbnails();
                },
                kWaitMs));
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget *other : QApplication::topLevelWidgets())
                    if (other != window && other->isVisible())
                        return false;
                return true;
            },
            kWaitMs));
        QCoreApplication::sendPostedEvents();
    }

    // The window with the three photographs shown and maximised, as the
    // scene brings them; its room, and a screenshot of the whole screen.
    Room roomAfter(const QString &scene, bool givenAtStart,
                   const std::function<void(FilterWindow *, IHostAdapter *)> &steps)
    {
        if (photos.isEmpty())
            photos = QStringList{photoFrom(autumn, QStringLiteral("wide.jpg")),
                                 photoFrom(water, QStringLiteral("square.jpg"), QSize(1200, 1200)),
                                 photoFrom(autumn, QStringLiteral("tall.jpg"), QSize(1000, 1500))};
        Arguments args(givenAtStart ? photos : QStringList());
        StandaloneHostApplication app(args.argc, args.argv());
        Room room;
        const LoopResult result = runLoop(app,
                                          closingOnFailure([&](FilterWindow *window) {
                                              ASSERT_TRUE(waitForActiveWindow(window));
                                              steps(window, app.hostAdapter());
                                              if (HasFatalFailure())
                                                  return;
                                              ASSERT_EQ(app.hostAdapter()->imageCount(), 3);
                                              ASSERT_TRUE(window->isMaximized());
                                              room = roomOf(window);
                                              QScreen *screen = QGuiApplication::primaryScreen();
                                              const QSize size = screen->geometry().size();
                                              screen->grabWindow(0).save(screenshotPath(
                                                  QStringLiteral("preview-room-%1-%2x%3-%4.png")
                                                      .arg(scene)
                                                      .arg(size.width())
                                                      .arg(size.height())
                                                      .arg(DesktopFonts::shotName())));
                                              std::printf("%s, %s: %s\n", qPrintable(scene),
                                                          qPrintable(DesktopFonts::shotName()), text(room).c_str());
                                              window->close();
                                          }),
                                          kRunWatchdogMs);
        EXPECT_EQ(result.windowsSeen, 1);
        return room;
    }

    // Ctrl+O in the empty window, the three photographs chosen in its
    // dialog, and a wait until the first is shown.
    void openThree(FilterWindow *window, IHostAdapter *host)
    {
        QTimer answer;
        QStringList quoted;
        for (const QString &photo : qAsConst(photos))
            quoted << QLatin1Char('"') + photo + QLatin1Char('"');
        openWithCtrlO(window, answer, quoted.join(QLatin1Char(' ')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->imageCount() == 3; }, kWaitMs));
        settle(window);
    }

    // The preview has the most of the window: two thirds of its height at
    // least, and all the height of the filter area that the control page
    // beside it has (the empty window's prompt once took room from it);
    // the strip a whole row of thumbnails of at least 50 pixels, a quarter
    // of the height at most. The control page has its whole height wherever
    // the page and the strip together hold it and such a row in its
    // one-pixel frame; it is whole, its Reset All Controls shown, wherever
    // they hold the least height its controls take closer together. None
    // of it is a count of pixels: the title bar and the controls are as
    // tall as the fonts of the desktop make them.
    static void expectRoom(const Room &room)
    {
        SCOPED_TRACE(text(room));
        const int height = room.window.height();
        EXPECT_GE(room.preview * 3, height * 2);
        EXPECT_GE(room.preview, room.page);
        EXPECT_GE(room.thumbnail, 50);
        EXPECT_TRUE(room.thumbnailWhole);
        EXPECT_LE(room.strip * 4, height);
        EXPECT_GE(room.previewWidth * 2, room.window.width());
        const int row = 50 + 2;
        if (room.page + room.strip >= room.pageNeeds + row) {
            EXPECT_GE(room.page, room.pageNeeds);
        }
        // Both desktops the test runs on hold the whole page (the README's
        // promise for 1366 x 768), in each default sans the test runs with.
        const bool promised = room.screen == QSize(1366, 768) || room.screen == QSize(1920, 1080);
        if (promised || room.page + room.strip >= room.pageLeast + row) {
            EXPECT_FALSE(room.pageScrolls);
            EXPECT_TRUE(room.contentShown);
            EXPECT_TRUE(room.resetShown);
        }
    }

    // Drags the handle between the filter area and the strip up by
    // pixels with the mouse, as a user does.
    void dragStripHandleUp(FilterWindow *window, int pixels)
    {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        auto *splitter = qobject_cast<QSplitter *>(strip->parentWidget());
        ASSERT_TRUE(splitter);
        QSplitterHandle *handle = splitter->handle(1);
        const int before = strip->height();
        const qreal scale = window->devicePixelRatioF();
        const QPoint from = handle->mapToGlobal(handle->rect().center()) * scale;
        x.press(from.x(), from.y());
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }, kWaitMs));
        x.moveTo(from.x(), from.y() - pixels / 2);
        x.moveTo(from.x(), from.y() - pixels);
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip->height() >= before + pixels; }, kWaitMs))
            << strip->height() << " after " << before;
        x.release();
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, kWaitMs));
        settle(window);
    }

    // Three photographs of different proportions: wide, square and tall.
    QStringList photos;
};

} // namespace

TEST_F(PreviewRoomTest, ThreePhotosGivenAtTheStart)
{
    const Room room = roomAfter(QStringLiteral("given-at-start"), true, [this](FilterWindow *window, IHostAdapter *) {
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
        maximise(window);
    });
    expectRoom(room);
}

TEST_F(PreviewRoomTest, ThreePhotosOpenedInTheEmptyWindowThenMaximised)
{
    const Room room = roomAfter(QStringLiteral("opened-then-maximised"), false,
                                [this](FilterWindow *window, IHostAdapter *host) {
                                    openThree(window, host);
                                    if (!HasFatalFailure())
                                        maximise(window);
                                });
    expectRoom(room);
}

TEST_F(PreviewRoomTest, ThreePhotosOpenedInTheMaximisedEmptyWindow)
{
    const Room room = roomAfter(QStringLiteral("maximised-then-opened"), false,
                                [this](FilterWindow *window, IHostAdapter *host) {
                                    maximise(window);
                                    if (!HasFatalFailure())
                                        openThree(window, host);
                                });
    expectRoom(room);
}

// The division the user made by dragging the handle between the filter area
// and the strip is kept at the next start: the window divides by its own
// rule only where none was made.
TEST_F(PreviewRoomTest, TheDivisionDraggedIsKeptAtTheNextStart)
{
    const int drag = 120;
    const Room dragged = roomAfter(QStringLiteral("dragged"), true, [this](FilterWindow *window, IHostAdapter *) {
        ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
        maximise(window);
        if (!HasFatalFailure())
            dragStripHandleUp(window, drag);
    });
    const Room next = roomAfter(QStringLiteral("dragged-next-start"), true,
                                [this](FilterWindow *window, IHostAdapter *) {
                                    ASSERT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
                                    maximise(window);
                                });
    EXPECT_EQ(next.window, dragged.window);
    EXPECT_NEAR(next.strip, dragged.strip, 2) << text(next);
}
