// The batch thumbnail strip: icons, the rendering queue, gestures with real
// mouse events, selection, sizes and removal.
#include "PreviewTestSupport.h"

#include "app/UserMessage.h"
#include "ui/preview/MultipleThumbnailsWidget.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The live filter registers the base pictures.
class MultipleThumbnailsWidgetTest : public LiveFilterTest
{
protected:
    // The strip is a child of the frame, so it has to go first: a QWidget deletes its children,
    // and deleting the frame before the strip would leave the strip's unique_ptr to delete it a
    // second time. Both go before the base class takes down what it set up.
    void TearDown() override
    {
        strip.reset();
        frame.reset();
        LiveFilterTest::TearDown();
    }

    // The window's strip: one row, no names, no wrap-around (unless asked),
    // 300 x 102 with n items of ids 100, 101, ...
    void make(int n, bool wrapAround = false, int width = 300)
    {
        // makeStrip also replaces the frame, so a test may call this again for a fresh strip.
        // Pointers and signal spies taken from the earlier strip are of no use after that.
        strip = makeStrip(50, wrapAround);
        // Gestures are timed by the test's own clock, so a rest or a flick depends on what the
        // test writes to clock.now and not on how busy the machine is.
        strip->setClock(&clock);
        strip->resize(width, 102);
        for (int i = 0; i < n; ++i)
            strip->addThumbnail(100 + i, *flatImage(PixelLayout::rgb(), 60, 40, {200, 30, 30}),
                                QStringLiteral("image %1").arg(i), QString());
        strip->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // Tests start from row 0 as the current and selected row. Signal spies are made after this
        // call, so this first change is not among the signals they count.
        strip->setCurrentThumbnail(0, QItemSelectionModel::ClearAndSelect, false, false, true);
    }
    // A strip inside a window, as in the filter window (a child starts
    // small, so its first item size is twice the minimum).
    std::unique_ptr<MultipleThumbnailsWidget> makeStrip(int minimumItemSize, bool wrapAround)
    {
        // The old strip must be gone before the frame is replaced on the next line, because the
        // old frame would otherwise delete its child while the unique_ptr still owns it.
        strip.reset();
        frame.reset(new QWidget);
        frame->resize(400, 200);
        frame->show();
        return std::unique_ptr<MultipleThumbnailsWidget>(
            new MultipleThumbnailsWidget(frame.get(), minimumItemSize, 0.0f, 1, false, 0.0f, wrapAround));
    }
    // Mouse and wheel events are sent to the viewport, the child widget in which an item view
    // receives them, and positions in these tests are in its coordinates.
    QWidget *viewport() const { return strip->viewport(); }
    // The result moves with the scroll position, so it is worth asking again after a scroll rather
    // than keeping it.
    QPoint centreOfRow(int row) const { return strip->visualItemRect(strip->item(row)).center(); }
    int value() const { return strip->stripScrollBar()->value(); }
    // Returns at once when no animation is running. A timeout is a fatal failure, but ASSERT_TRUE
    // leaves just this helper, and the calling test goes on.
    void settle()
    {
        // The animations last well under a second; the bound is for a
        // machine too busy to run the animation's timer.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return strip->scrollAnimation()->state() != QAbstractAnimation::Running; }, 30000));
    }
    void press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, at);
    }
    // The event is built by hand to look like a real drag: no button causes the move, yet the left
    // one is in the set of held buttons. sendEvent delivers it before returning, so a test can
    // read the scroll value straight away.
    void moveHeld(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    void release(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, at);
    }
    // The centre is looked up a second time for the release, so the release lands on the same row
    // even if the press moved the content.
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        press(centreOfRow(row), modifiers);
        release(centreOfRow(row), modifiers);
    }
    // Rows come in ascending order however they were selected, unlike the strip's
    // selectedFileIndices, which keeps the order of selection.
    std::vector<int> selectedRows() const
    {
        std::vector<int> rows;
        for (int r = 0; r < strip->count(); ++r)
            if (strip->item(r)->isSelected())
                rows.push_back(r);
        return rows;
    }

    // Members are destroyed in reverse order, so the clock outlives the strip that holds its
    // address, and the strip goes before the frame even without TearDown.
    ManualClock clock;
    std::unique_ptr<QWidget> frame;
    std::unique_ptr<MultipleThumbnailsWidget> strip;
};

} // namespace

TEST_F(MultipleThumbnailsWidgetTest, ThumbnailLargerThanTheSquareGivesNoIconButAnItem)
{
    make(0);
    // One pixel too wide is enough to lose the icon, although the height of 10 would fit easily.
    // The item, its id and its tooltip must still be there.
    strip->addThumbnail(7, *flatImage(PixelLayout::rgb(), strip->itemSize() + 1, 10, {1, 2, 3}),
                        QStringLiteral("wide.jpg"), QString());
    ASSERT_EQ(strip->count(), 1);
    EXPECT_TRUE(strip->item(0)->icon().isNull());
    EXPECT_EQ(strip->imageIdAt(0), 7);
    EXPECT_EQ(strip->item(0)->toolTip(), QStringLiteral("wide.jpg"));
    EXPECT_TRUE(strip->item(0)->text().isEmpty()) << "no names in the window's strip";
}

TEST_F(MultipleThumbnailsWidgetTest, OutlinesByMargin)
{
    make(0);
    struct Case
    {
        int margin;
        int white; // width of the white outline
    };
    // The picture sides are 26, 24, 22 and 20 pixels. The white outline first appears at a margin
    // of 8 and becomes two pixels wide at 10.
    for (const Case c : {Case{7, 0}, Case{8, 1}, Case{9, 1}, Case{10, 2}}) {
        // A 40-pixel square with a picture 2 × margin smaller each way.
        const int side = 40;
        const int p = side - 2 * c.margin;
        const boost::shared_ptr<QIcon> icon =
            strip->renderItemIcon(*flatImage(PixelLayout::rgb(), p, p, {200, 30, 30}), side, side);
        ASSERT_TRUE(icon);
        // A fixed 32-bit format makes the pixel values comparable with those from qRgb, whatever
        // format the pixmap had.
        const QImage shown = icon->pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        const int x0 = c.margin;
        const int y0 = c.margin;
        // Half of 40 is 20, the middle of the square both ways, so y also serves as a column in
        // the check just below the picture.
        const int y = side / 2;
        const QRgb black = qRgb(0, 0, 0);
        const QRgb red = qRgb(200, 30, 30);
        // The black outline runs from (x0 - 1, y0 - 1) to (x0 + p - 1,
        // y0 + p - 1), corners included: its right and bottom sides lie
        // under the picture's last column and row.
        for (int i = -1; i < p; ++i) {
            EXPECT_EQ(shown.pixel(x0 + i, y0 - 1), black) << "margin " << c.margin << ", top at " << i;
            EXPECT_EQ(shown.pixel(x0 - 1, y0 + i), black) << "margin " << c.margin << ", left at " << i;
        }
        EXPECT_EQ(shown.pixel(x0, y), red) << "margin " << c.margin;
        EXPECT_EQ(shown.pixel(x0 + p - 1, y), red) << "margin " << c.margin;
        EXPECT_EQ(shown.pixel(x0 + p - 1, y0 + p - 1), red) << "margin " << c.margin;
        // The first column right of the picture and the first row below it must not be black,
        // which shows that the outline does not stick out on those sides.
        EXPECT_NE(shown.pixel(x0 + p, y), black) << "margin " << c.margin;
        EXPECT_NE(shown.pixel(x0 + p, y0 - 1), black) << "margin " << c.margin;
        EXPECT_NE(shown.pixel(y, y0 + p), black) << "margin " << c.margin;
        const QRgb white = qRgb(255, 255, 255);
        // The white line lies outside the black one. For margin 8 the columns looked at are 6 and
        // 33 and must be white; for margin 7 they are 5 and 34 and must not be.
        EXPECT_EQ(shown.pixel(x0 - 2, y) == white, c.white >= 1) << "margin " << c.margin;
        EXPECT_EQ(shown.pixel(x0 + p + 1, y) == white, c.white >= 1) << "margin " << c.margin;
        // For a two-pixel outline it is enough that one side is white here, while for the narrower
        // ones both sides must be free of white. With margin 10 the columns are 7 and 32.
        EXPECT_EQ(shown.pixel(x0 - 3, y) == white || shown.pixel(x0 + p + 2, y) == white, c.white == 2)
            << "margin " << c.margin;
    }
}

TEST_F(MultipleThumbnailsWidgetTest, RedThumbnailShowsRed)
{
    make(0);
    // Pure red would turn into pure blue if the red and blue channels were swapped on the way to
    // the icon. The second picture checks the same for four channels.
    auto picture = flatImage(PixelLayout::rgb(), 30, 20, {255, 0, 0});
    const boost::shared_ptr<QIcon> icon = strip->renderItemIcon(*picture, 40, 40);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixmap(40, 40).toImage().pixel(20, 20), qRgb(255, 0, 0));
    auto translucent = flatImage(PixelLayout::rgba(), 30, 20, {255, 0, 0, 255});
    const boost::shared_ptr<QIcon> withAlpha = strip->renderItemIcon(*translucent, 40, 40);
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->pixmap(40, 40).toImage().pixel(20, 20), qRgb(255, 0, 0));
}

TEST_F(MultipleThumbnailsWidgetTest, NextPendingThumbnailIsTheNearestQueuedFirst)
{
    make(10);
    // Adding the ten thumbnails queued them, so ten calls empty the queue and the next one returns
    // -1.
    for (int i = 0; i < 10; ++i)
        strip->takeNextPendingThumbnail();
    EXPECT_EQ(strip->takeNextPendingThumbnail(), -1);

    strip->setCurrentThumbnail(5, QItemSelectionModel::ClearAndSelect, false, false, false);
    for (int row : {2, 8, 7})
        strip->item(row)->setSelected(true);
    // Row 5 leaves the selection but stays the current row, and it is from the current row that
    // distances are measured.
    strip->item(5)->setSelected(false);
    std::vector<int> ids;
    strip->selectedFileIndices(ids);
    EXPECT_EQ(ids, (std::vector<int>{102, 108, 107}));
    EXPECT_EQ(strip->selectedFileIndices(), (QList<int>{102, 108, 107}));
    // Row 7 is two away from row 5, while rows 2 and 8 are both three away. The tie goes to 102
    // because it was selected, and so queued, before 108.
    EXPECT_EQ(strip->takeNextPendingThumbnail(), 107);
    EXPECT_EQ(strip->takeNextPendingThumbnail(), 102);
    EXPECT_EQ(strip->takeNextPendingThumbnail(), 108);

    strip->clearSelection();
    for (int row : {3, 7})
        strip->item(row)->setSelected(true);
    strip->selectedFileIndices(ids);
    EXPECT_EQ(strip->takeNextPendingThumbnail(), 103) << "equal distance: queued first";

    // Id 107 is still waiting from the step before. It comes out once, and after 103, so the
    // leftover entry neither doubles it nor brings it forward. Equal distances now go to the lower
    // row, as with 104 before 106.
    strip->queueAllThumbnails();
    std::vector<int> order;
    for (int id = strip->takeNextPendingThumbnail(); id >= 0; id = strip->takeNextPendingThumbnail())
        order.push_back(id);
    EXPECT_EQ(order, (std::vector<int>{105, 104, 106, 103, 107, 102, 108, 101, 109, 100}));
}

TEST_F(MultipleThumbnailsWidgetTest, MoveOfTenPixelsIsAClickBeyondTheContentFollows)
{
    make(8);
    // Without enough content to scroll, the drags below could not move the value by the full
    // distance.
    ASSERT_GT(strip->scrollRangeMax(), 300);
    const int start = value();
    // Ten pixels: a click on row 1.
    const QPoint at = centreOfRow(1);
    press(at);
    moveHeld(at + QPoint(10, 0));
    release(at + QPoint(10, 0));
    EXPECT_EQ(value(), start);
    EXPECT_EQ(strip->currentRow(), 1);

    // Past ten pixels the content follows the pointer.
    settle();
    // The click may have started a scroll to the new current row, so the reference value is read
    // after that has settled.
    const int before = value();
    press(QPoint(200, 50));
    // From 200 to 189 is 11 pixels. Once the limit is passed the content makes up the whole
    // distance, not just the one pixel beyond ten.
    moveHeld(QPoint(189, 50));
    EXPECT_EQ(value(), before + 11);
    moveHeld(QPoint(150, 50));
    EXPECT_EQ(value(), before + 50);
    // Half a second without a move before the release means that the drag ends with no speed, so
    // nothing carries the content on.
    clock.now += 500;
    release(QPoint(150, 50));
    settle();
    EXPECT_EQ(value(), before + 50) << "rested before the release: stays";
    EXPECT_EQ(strip->currentRow(), 1) << "a drag selects nothing";

    // Beyond the start the content follows at a third of the speed.
    strip->stripScrollBar()->setValue(strip->scrollRangeMin());
    press(QPoint(100, 50));
    moveHeld(QPoint(190, 50));
    // The pointer goes 90 pixels to the right and the content follows by a third, 30. The value
    // falls below scrollRangeMin, so that is not a hard limit of the scroll bar itself.
    EXPECT_EQ(value(), strip->scrollRangeMin() - 30);
    clock.now += 500;
    release(QPoint(190, 50));
    settle();
    EXPECT_EQ(value(), strip->scrollRangeMin()) << "springs back to the end";
}

TEST_F(MultipleThumbnailsWidgetTest, FastFlickNearTheEndBouncesOutBackOntoTheEnd)
{
    make(8);
    // With 40 pixels left, the first move of 50 already passes the end.
    strip->stripScrollBar()->setValue(strip->scrollRangeMax() - 40);
    clock.now = 1000;
    press(QPoint(250, 50));
    clock.now = 1020;
    moveHeld(QPoint(200, 50));
    clock.now = 1040;
    moveHeld(QPoint(150, 50));
    // The pointer covered 100 pixels in 40 ms and the clock does not advance before the release,
    // so the drag ends at full speed, unlike the rested ones in the test above.
    release(QPoint(150, 50));
    QPropertyAnimation *animation = strip->scrollAnimation();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutBack);
    // An OutBack curve runs past its end value and returns, so the target is the end itself and
    // the overshoot comes from the curve.
    EXPECT_EQ(animation->endValue().toInt(), strip->scrollRangeMax());
    settle();
    EXPECT_EQ(value(), strip->scrollRangeMax());
}

TEST_F(MultipleThumbnailsWidgetTest, WheelAtEitherEndDoesNothing)
{
    make(8);
    QScrollBar *bar = strip->stripScrollBar();
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(100, 50), viewport()->mapToGlobal(QPoint(100, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
        // Events start out accepted, so false means that the wheel event was ignored and not
        // swallowed by the strip.
        return event.isAccepted();
    };
    bar->setValue(strip->scrollRangeMin());
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(value(), strip->scrollRangeMin());
    bar->setValue(strip->scrollRangeMax());
    EXPECT_FALSE(wheel(-120));
    EXPECT_EQ(value(), strip->scrollRangeMax());
}

TEST_F(MultipleThumbnailsWidgetTest, ClicksAndModifiersSelect)
{
    make(6);
    QSignalSpy changed(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    click(2);
    EXPECT_EQ(strip->currentRow(), 2);
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
    ASSERT_EQ(changed.size(), 1);
    // The signal carries image ids, the old one and then the new one, not rows.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 100);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 102);

    // Shift selects from the current row to the clicked one and leaves the current row where it
    // was, so no change is announced.
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(strip->currentRow(), 2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3, 4}));

    click(0, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 2, 3, 4}));
    click(0, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3, 4}));
    // Control toggles other rows, but the current row cannot be taken out of the selection this
    // way.
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(), (std::vector<int>{2, 3, 4})) << "the current row stays";
    EXPECT_EQ(changed.size(), 1);

    strip->selectCurrentOnly();
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
    strip->setAllSelected(true);
    EXPECT_EQ(selectedRows().size(), 6u);
}

TEST_F(MultipleThumbnailsWidgetTest, KeysMoveWithoutWrappingAndGotoWrapsWhenBuiltSo)
{
    make(4);
    QSignalSpy changed(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    QTest::keyClick(strip.get(), Qt::Key_Left);
    EXPECT_EQ(strip->currentRow(), 0);
    QTest::keyClick(strip.get(), Qt::Key_Right);
    // With a single row of items, Down steps to the next image just as Right does.
    QTest::keyClick(strip.get(), Qt::Key_Down);
    QTest::keyClick(strip.get(), Qt::Key_Right);
    EXPECT_EQ(strip->currentRow(), 3);
    QTest::keyClick(strip.get(), Qt::Key_Right);
    EXPECT_EQ(strip->currentRow(), 3);
    // The three steps from row 0 to row 3 are announced; the Left at the start and the Right at
    // the end moved nothing and stay silent.
    EXPECT_EQ(changed.size(), 3);
    strip->GotoNextImage();
    EXPECT_EQ(strip->currentRow(), 3);

    make(4, true);
    strip->GotoPreviousImage();
    EXPECT_EQ(strip->currentRow(), 3);
    strip->GotoNextImage();
    EXPECT_EQ(strip->currentRow(), 0);
}

TEST_F(MultipleThumbnailsWidgetTest, ItemSizeFollowsTheIconWithAMargin)
{
    struct Case
    {
        int height; // the strip's height; the icon is two less
        int itemSize;
        bool announced;
    };
    // The strip starts at an item size of 120. Height 123 gives an icon of 121, which no longer
    // fits, and the size grows to 145, about a fifth more than the icon. Height 101 gives an icon
    // of 99 and the size drops to 99. Height 102 keeps 120 for an icon of 100.
    for (const Case c : {Case{123, 145, true}, Case{101, 99, true}, Case{102, 120, false}}) {
        // The result depends on the item size before the resize, so each case needs a new strip.
        strip = makeStrip(60, false);
        ASSERT_EQ(strip->itemSize(), 120);
        strip->resize(300, 102);
        strip->show();
        // Running the event loop lets anything the show and resize left pending happen before the
        // size is read.
        QTest::qWait(1);
        ASSERT_EQ(strip->itemSize(), 120);
        QSignalSpy grown(strip.get(), &MultipleThumbnailsWidget::MaximumItemSizeChanged);
        strip->resize(300, c.height);
        QTest::qWait(1);
        EXPECT_EQ(strip->itemSize(), c.itemSize) << c.height;
        // The signal reports a smaller size too, as the case of height 101 shows.
        EXPECT_EQ(grown.size(), c.announced ? 1 : 0) << c.height;
        EXPECT_EQ(strip->iconSize(), QSize(c.height - 2, c.height - 2));
    }
}

TEST_F(MultipleThumbnailsWidgetTest, FitRectIntoSizeAndHeightForWidth)
{
    Rect out;
    double scale = 0;
    // The limit is 0.9 of 100, or 90. The width decides: 90 / 4000 is 0.0225, and 3000 times that
    // is 67.5, rounded to 68.
    fitRectIntoSize(Rect(0, 0, 4000, 3000), 0.9, 0.9, QSize(100, 100), out, scale);
    EXPECT_EQ(out, Rect(0, 0, 90, 68));
    EXPECT_DOUBLE_EQ(scale, 0.0225);
    // Here the scaled height would be 10 * 0.0009, far below one pixel, and is kept at 1 so that
    // the rectangle does not become empty.
    fitRectIntoSize(Rect(0, 0, 100000, 10), 0.9, 0.9, QSize(100, 100), out, scale);
    EXPECT_EQ(out, Rect(0, 0, 90, 1));

    // The sixth argument decides whether the height follows the width. With 0 the answer is -1, as
    // from a plain QWidget; with 4 a width of 300 gives 300 / 4 = 75.
    MultipleThumbnailsWidget none(nullptr, 50, 0.0f, 1, false, 0.0f, false);
    EXPECT_EQ(none.heightForWidth(300), -1);
    MultipleThumbnailsWidget row(nullptr, 50, 0.0f, 1, false, 4.0f, false);
    EXPECT_EQ(row.heightForWidth(300), 75);
    MultipleThumbnailsWidget grid(nullptr, 50, 0.0f, 2, true, 0.5f, false);
    EXPECT_EQ(grid.heightForWidth(301), 151);
}

TEST_F(MultipleThumbnailsWidgetTest, RemovalMovesTheCurrentRow)
{
    struct Case
    {
        int removedRow;
        int current;
    };
    // The row before the removed one becomes current. When row 0 goes there is none before it, so
    // the current row stays 0 and now holds the next image.
    for (const Case c : {Case{4, 3}, Case{0, 0}, Case{1, 0}}) {
        make(6);
        strip->setCurrentThumbnail(c.removedRow, QItemSelectionModel::ClearAndSelect, false, false, false);
        strip->filesRemoved({100 + c.removedRow});
        EXPECT_EQ(strip->count(), 5);
        EXPECT_EQ(strip->currentRow(), c.current) << "removed row " << c.removedRow;
    }
    make(1);
    QSignalSpy changed(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    strip->filesRemoved({100});
    EXPECT_EQ(strip->count(), 0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);
    // Id 100 was queued when it was added; its removal must take it out of the queue as well, or a
    // renderer would be handed an image that is gone.
    EXPECT_EQ(strip->takeNextPendingThumbnail(), -1);

    // Ids the strip does not hold change nothing: the row shown and the
    // selection stay, and nothing is announced.
    make(3);
    strip->setCurrentThumbnail(2, QItemSelectionModel::ClearAndSelect, false, false, false);
    strip->setAllSelected(true);
    QSignalSpy moved(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    strip->filesRemoved({999});
    EXPECT_EQ(strip->count(), 3);
    EXPECT_EQ(strip->currentRow(), 2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(moved.size(), 0);

    // A photo that goes takes only itself out of the selection: the others
    // keep whether they are selected. When the one shown goes, the one
    // before it is shown and joins the selection.
    make(5);
    strip->setCurrentThumbnail(3, QItemSelectionModel::ClearAndSelect, false, false, false);
    strip->item(0)->setSelected(true);
    strip->item(1)->setSelected(true);
    // Rows 0, 1 and 3 were selected. Without id 101 the ids are 100, 102, 103, 104, so the
    // selected 103 moves up to row 2.
    strip->filesRemoved({101});
    EXPECT_EQ(strip->currentRow(), 2) << "the photo shown (id 103) stays shown";
    EXPECT_EQ(strip->imageIdAt(strip->currentRow()), 103);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 2}));
    QSignalSpy shownGone(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    // The ids left are 100, 102 and 104. Row 1, id 102, was not selected before and becomes both
    // current and selected.
    strip->filesRemoved({103});
    EXPECT_EQ(strip->currentRow(), 1);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1}));
    ASSERT_EQ(shownGone.size(), 1);
    EXPECT_EQ(shownGone.at(0).at(1).toInt(), 102);

    // An empty strip announces the change from 0 to 0 all the same.
    make(0);
    QSignalSpy emptied(strip.get(), &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    // The same unknown id was ignored by the strip of three above; here the count of zero makes
    // the difference.
    strip->filesRemoved({999});
    ASSERT_EQ(emptied.size(), 1);
    EXPECT_EQ(emptied.at(0).at(0).toInt(), 0);
    EXPECT_EQ(emptied.at(0).at(1).toInt(), 0);
}
