// The program's window with three photographs, maximised on a desktop of
// the size the test runs on: the room the preview, the batch strip and the
// control panel get, however the photographs came (given at the start, or
// opened in the empty window before or after it was maximised). The room
// of an empty preview, which has no scene to show, once gave the strip a
// third of the window.
#include "filter/IHostAdapter.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "ui/window/TabWidget.h"
#include "shell/xvfb/PhotographWindowTest.h"
#include "shell/xvfb/WindowDriving.h"
#include "ManagedDesktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <cstdio>

namespace {

// What the window gives each part, in pixels.
struct Room
{
    QSize window;
    int preview = 0;
    int previewWidth = 0;
    int strip = 0;
    // The control page's height and what its controls need of it.
    int page = 0;
    int pageNeeds = 0;
};

std::string text(const Room &room)
{
    return QStringLiteral("window %1 x %2, preview %3 x %4, strip %5 high, control page %6 of %7 needed")
        .arg(room.window.width())
        .arg(room.window.height())
        .arg(room.previewWidth)
        .arg(room.preview)
        .arg(room.strip)
        .arg(room.page)
        .arg(room.pageNeeds)
        .toStdString();
}

Room roomOf(FilterWindow *window)
{
    Room room;
    room.window = window->size();
    if (auto *view = window->findChild<PreviewView *>()) {
        room.preview = view->height();
        room.previewWidth = view->width();
    }
    if (auto *strip = window->findChild<MultipleThumbnailsWidget *>())
        room.strip = strip->isVisible() ? strip->height() : 0;
    if (auto *page = window->findChild<TabWidget *>()) {
        room.page = page->viewport()->height();
        room.pageNeeds = page->widget() ? page->widget()->sizeHint().height() : 0;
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
                                                  QStringLiteral("preview-room-%1-%2x%3.png")
                                                      .arg(scene)
                                                      .arg(size.width())
                                                      .arg(size.height())));
                                              std::printf("%s: %s\n", qPrintable(scene), text(room).c_str());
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
    // least (at 1366 x 768 it had 513 of 749 pixels, at 1920 x 1080 806
    // of 1061, before the empty window's prompt took room from it); the
    // strip a row of thumbnails, a quarter of the height at most (172 and
    // 191 pixels then); the control panel its whole page where two thirds
    // of the window's height hold it.
    static void expectRoom(const Room &room)
    {
        SCOPED_TRACE(text(room));
        const int height = room.window.height();
        EXPECT_GE(room.preview * 3, height * 2);
        EXPECT_GT(room.strip, 0);
        EXPECT_LE(room.strip * 4, height);
        EXPECT_GE(room.previewWidth * 2, room.window.width());
        if (height * 2 / 3 >= room.pageNeeds) {
            EXPECT_GE(room.page, room.pageNeeds);
        }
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
