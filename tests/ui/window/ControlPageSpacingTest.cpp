// A control page at any height: with the room for its whole height it keeps
// the style's spacing; a few pixels short of it, the gaps between its
// controls narrow down to 2 pixels and its margins down to 1, and it is
// whole without a scroll bar; shorter still, it scrolls with the style's
// spacing. The rule holds however the page comes to lack the pixels: the
// page made lower, a control shown or hidden, a control grown or shrunk;
// a table of heights about both edges, and seeded random sequences of all
// three checked against the rule's own arithmetic.
#include "ui/window/TabWidget.h"
#include "WidgetTestApplication.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The least the README leaves between two controls, and above the first
// and under the last.
constexpr int LeastGap = 2;
constexpr int LeastMargin = 1;

class ControlPageSpacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        holder = std::make_unique<QWidget>();
        holder->resize(420, 1200);
        page = new TabWidget;
        page->setParent(holder.get());
        for (const int height : {40, 120, 90, 30, 60}) {
            auto *control = new QWidget;
            control->setFixedSize(300, height);
            page->controlColumn()->addWidget(control);
            controls.push_back(control);
        }
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get()));
        // The page's own look, with all the room it wants.
        setRoom(1100);
        const std::vector<QRect> shown = placesInContent();
        ASSERT_EQ(shown.size(), controls.size());
        top = shown.front().top();
        spacing = shown[1].top() - shown[0].bottom() - 1;
        bottom = page->widget()->height() - shown.back().bottom() - 1;
        for (size_t index = 1; index < shown.size(); ++index)
            ASSERT_EQ(shown[index].top() - shown[index - 1].bottom() - 1, spacing) << "the style spaces alike";
        ASSERT_GT(top, LeastMargin);
        ASSERT_GT(bottom, LeastMargin);
        ASSERT_GT(spacing, LeastGap);
    }

    // The page made as high as room, and laid out again.
    void setRoom(int room)
    {
        page->setGeometry(0, 0, 400, room);
        settle();
    }
    // Every layout the change asked for has been done.
    static void settle()
    {
        for (int round = 0; round < 6; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    std::vector<QWidget *> shownControls() const
    {
        std::vector<QWidget *> shown;
        for (QWidget *control : controls)
            if (!control->isHidden())
                shown.push_back(control);
        return shown;
    }
    // Where the controls shown lie in the page's content.
    std::vector<QRect> placesInContent() const
    {
        std::vector<QRect> places;
        for (QWidget *control : shownControls())
            places.push_back(control->geometry());
        return places;
    }

    // The heights the rule gives the controls shown: with the page's own
    // spacing, and with every gap and margin at its least.
    int wholeHeight() const
    {
        const std::vector<QWidget *> shown = shownControls();
        int height = top + bottom + spacing * (int(shown.size()) - 1);
        for (QWidget *control : shown)
            height += control->height();
        return height;
    }
    int leastHeight() const
    {
        const int gaps = int(shownControls().size()) - 1;
        return wholeHeight() - (top - LeastMargin) - (bottom - LeastMargin) - gaps * (spacing - LeastGap);
    }

    // The page as the rule has it at its height now.
    void expectTheRule() const
    {
        const int room = page->viewport()->height();
        const std::vector<QRect> places = placesInContent();
        const bool scrolls = page->verticalScrollBar()->isVisible();
        SCOPED_TRACE("room " + std::to_string(room) + ", whole " + std::to_string(wholeHeight()) + ", least " +
                     std::to_string(leastHeight()));
        if (room >= leastHeight()) {
            EXPECT_FALSE(scrolls);
            // Every control lies within what the page shows.
            for (QWidget *control : shownControls()) {
                const QRect shown(control->mapTo(page->viewport(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(page->viewport()->rect().contains(shown))
                    << shown.top() << " to " << shown.bottom() << " of " << room;
            }
        } else {
            EXPECT_TRUE(scrolls);
        }
        if (room >= wholeHeight() || room < leastHeight()) {
            // The page's own look.
            EXPECT_EQ(places.front().top(), top);
            for (size_t index = 1; index < places.size(); ++index)
                EXPECT_EQ(places[index].top() - places[index - 1].bottom() - 1, spacing) << "gap " << index;
            EXPECT_EQ(page->widget()->height() - places.back().bottom() - 1, bottom);
        } else {
            // Closer together, down to the least.
            EXPECT_GE(places.front().top(), LeastMargin);
            EXPECT_LE(places.front().top(), top);
            for (size_t index = 1; index < places.size(); ++index) {
                const int gap = places[index].top() - places[index - 1].bottom() - 1;
                EXPECT_GE(gap, LeastGap) << "gap " << index;
                EXPECT_LE(gap, spacing) << "gap " << index;
            }
            EXPECT_GE(room - places.back().bottom() - 1, LeastMargin);
        }
    }

    std::unique_ptr<QWidget> holder;
    TabWidget *page = nullptr;
    std::vector<QWidget *> controls;
    int top = 0;
    int spacing = 0;
    int bottom = 0;
};

} // namespace

TEST_F(ControlPageSpacingTest, EachHeightAboutBothEdges)
{
    const int whole = wholeHeight();
    const int least = leastHeight();
    for (const int room : {whole + 40, whole + 1, whole, whole - 1, whole - 2, whole - 5, whole - 6, whole - 7,
                           whole - 11, (whole + least) / 2, least + 1, least, least - 1, least - 2, least - 30,
                           120, whole + 3}) {
        SCOPED_TRACE(room);
        setRoom(room);
        ASSERT_EQ(page->viewport()->height(), room);
        expectTheRule();
    }
}

// The page keeps its height while what it holds changes: a control hidden
// gives back the room it took, one shown or grown takes it.
TEST_F(ControlPageSpacingTest, ControlsShownHiddenOrResizedWhileThePageKeepsItsHeight)
{
    setRoom(wholeHeight() - 9);
    expectTheRule();
    controls[3]->hide();
    settle();
    expectTheRule();
    controls[3]->show();
    settle();
    expectTheRule();
    controls[1]->setFixedHeight(controls[1]->height() + 8);
    settle();
    expectTheRule();
    controls[1]->setFixedHeight(controls[1]->height() + 30);
    settle();
    expectTheRule();
    controls[1]->setFixedHeight(120);
    settle();
    expectTheRule();
    for (QWidget *control : {controls[0], controls[2], controls[4]}) {
        control->hide();
        settle();
        expectTheRule();
    }
}

// Seeded random sequences of the three changes, each step checked against
// the rule; AMPLIRO_PAGE_SEED=n replays one.
TEST_F(ControlPageSpacingTest, RandomSequencesOfHeightsAndControls)
{
    const QByteArray replay = qgetenv("AMPLIRO_PAGE_SEED");
    const unsigned first = replay.isEmpty() ? 1 : replay.toUInt();
    const unsigned count = replay.isEmpty() ? 40 : 1;
    for (unsigned seed = first; seed < first + count; ++seed) {
        std::mt19937 random(seed);
        for (size_t index = 0; index < controls.size(); ++index) {
            controls[index]->setFixedHeight(int(40 + 20 * index));
            controls[index]->show();
        }
        for (int step = 0; step < 25; ++step) {
            std::string action;
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            QWidget *control = controls[std::uniform_int_distribution<size_t>(0, controls.size() - 1)(random)];
            if (kind == 0 && (control->isHidden() || shownControls().size() > 1)) {
                control->setHidden(!control->isHidden());
                action = control->isHidden() ? "hide" : "show";
            } else if (kind == 1) {
                const int height = std::uniform_int_distribution<int>(10, 150)(random);
                control->setFixedHeight(height);
                action = "height " + std::to_string(height);
            } else {
                // About the edges mostly, anywhere now and then.
                const int room = kind == 2 ? std::uniform_int_distribution<int>(leastHeight() - 6,
                                                                                 wholeHeight() + 6)(random)
                                           : std::uniform_int_distribution<int>(60, wholeHeight() + 60)(random);
                page->setGeometry(0, 0, 400, room);
                action = "room " + std::to_string(room);
            }
            settle();
            SCOPED_TRACE("seed " + std::to_string(seed) + " (AMPLIRO_PAGE_SEED=" + std::to_string(seed) +
                         "), step " + std::to_string(step) + ": " + action);
            expectTheRule();
            if (HasFailure())
                return;
        }
    }
}
