// What the filter window remembers between runs: place and size on the
// screens it was saved on, splitters, tab and split mode, and the last
// accepted parameters.
#include "filter/GeneralFilter.h"
#include "ui/window/FilterWindow.h"
#include "WindowTestSupport.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// "screens" as the window writes it, from rectangles of the test's choice.
QByteArray screensValue(const QList<QRect> &rects, int count = -2)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(count == -2 ? rects.size() : count);
    for (const QRect &rect : rects)
        out << rect;
    return bytes;
}

QRect offscreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// "geometry" of a window at a place and size of the test's choice.
QByteArray geometryValue(const QRect &rect)
{
    QWidget widget;
    widget.setGeometry(rect);
    return widget.saveGeometry();
}

class WindowStateTest : public WindowTest<FilterWindow>
{
protected:
    void openWindow()
    {
        window.reset(new FilterWindow);
        window->InitializeUI();
    }
};

struct PlaceCase
{
    const char *name;
    // The stored "screens"; null: none stored.
    std::function<QByteArray()> screens;
    bool savedPlaceApplies;
};

class WindowPlaceTest : public WindowStateTest, public ::testing::WithParamInterface<PlaceCase>
{
};

} // namespace

TEST_P(WindowPlaceTest, UsesTheSavedPlaceOnlyWhereItsScreensStillHoldIt)
{
    const QRect saved(40, 50, 420, 330);
    QSettings stored;
    stored.setValue(QStringLiteral("FilterDialog/geometry"), geometryValue(saved));
    if (GetParam().screens)
        stored.setValue(QStringLiteral("FilterDialog/screens"), GetParam().screens());
    stored.sync();

    openWindow();
    if (GetParam().savedPlaceApplies) {
        EXPECT_EQ(window->size(), saved.size());
        EXPECT_EQ(window->pos(), saved.topLeft());
    } else {
        // The default 800 x 600 at (100, 100), as far as the screen holds
        // it with a frame: the test's screen is 800 x 600, so the window
        // comes to its top-left corner and loses the frame's size.
        const QRect area = offscreenArea();
        const QRect placed(window->pos(), window->size());
        EXPECT_TRUE(area.contains(placed)) << placed.width() << "x" << placed.height();
        EXPECT_EQ(window->pos(), area.topLeft());
        EXPECT_LT(window->width(), 800);
        EXPECT_GT(window->width(), 780);
        EXPECT_LT(window->height(), 600);
        EXPECT_GT(window->height(), 540);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlaceTest,
    ::testing::Values(
        PlaceCase{"FirstStart", nullptr, false},
        PlaceCase{"SameScreen", [] { return screensValue({offscreenArea()}); }, true},
        // Edges may coincide; a smaller saved area is still held.
        PlaceCase{"SmallerSavedArea",
                  [] { return screensValue({offscreenArea().adjusted(0, 0, -100, -100)}); }, true},
        PlaceCase{"ScreenGone", [] { return screensValue({offscreenArea(), QRect(800, 0, 800, 600)}); },
                  false},
        PlaceCase{"AreaNoLongerHeld",
                  [] { return screensValue({offscreenArea().adjusted(0, 0, 1, 0)}); }, false},
        // One more screen now than then.
        PlaceCase{"ScreenAdded", [] { return screensValue({}); }, true},
        PlaceCase{"CutShort", [] { return screensValue({}, 1); }, false},
        PlaceCase{"NegativeCount", [] { return screensValue({}, -1); }, false},
        PlaceCase{"NotAStream", [] { return QByteArray("xy"); }, false}),
    [](const ::testing::TestParamInfo<PlaceCase> &info) { return std::string(info.param.name); });

TEST_F(WindowStateTest, ClosingWritesTheScreensItWasOn)
{
    openWindow();
    window->close();
    QSettings stored;
    const QByteArray screens = stored.value(QStringLiteral("FilterDialog/screens")).toByteArray();
    EXPECT_EQ(screens, screensValue({offscreenArea()}));
    EXPECT_TRUE(stored.contains(QStringLiteral("FilterDialog/geometry")));
}
