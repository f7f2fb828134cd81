// The navigator: its picture on the grey canvas, the red rectangle of the
// visible part, its clicks, and its care with host reads.
#include "PreviewTestSupport.h"

#include "ui/preview/PreviewTile.h"
#include "ui/preview/ThumbnailWidget.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject
{
public:
    // Returning false lets the event go on to the widget, so counting does not change what it
    // paints.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

class ThumbnailWidgetTest : public LiveFilterTest
{
protected:
    void TearDown() override
    {
        navigator.reset();
        LiveFilterTest::TearDown();
    }

    // A navigator whose canvas is 299 x 179 (its contents 300 x 180).
    void make()
    {
        navigator.reset(new ThumbnailWidget(&host));
        navigator->setMinimumHeight(0);
        navigator->setFixedSize(302, 182);
    }
    QImage shown()
    {
        navigator->show();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function must return an image.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        navigator->repaint();
        QTest::qWait(10);
        // RGB32 pixels read back as opaque, so they can be compared directly with qRgb values.
        return navigator->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // pictureRect counts from the canvas corner, while grabbed pixels and mouse events count from
    // the widget's corner. Adding this origin, (1, 1) with the one pixel frame, converts the first
    // to the second.
    QPoint contentsOrigin() const { return navigator->contentsRect().topLeft(); }

    std::unique_ptr<ThumbnailWidget> navigator;
};

} // namespace

TEST_F(ThumbnailWidgetTest, WithoutAnImageNothingIsDrawnAndNewImageChangesNothing)
{
    make();
    navigator->NewImage();
    EXPECT_FALSE(navigator->hasImage());
    EXPECT_TRUE(navigator->pictureRect().isNull());
    const QImage image = shown();
    EXPECT_FALSE(navigator->hasImage());
    // Not even the frame.
    EXPECT_EQ(image.pixel(0, 0), image.pixel(150, 90));
    EXPECT_EQ(host.reads, 0);
}

TEST_F(ThumbnailWidgetTest, PictureSizeTable)
{
    struct Case
    {
        int width, height;
        QSize picture;
    };
    // The picture shrinks to fit the 299 x 179 canvas but is not enlarged, and fractions are
    // dropped. 4000 x 500 is limited by its width: 500 * 299 / 4000 = 37.4, so 37. 3000 x 2000 is
    // limited by its height: 3000 * 179 / 2000 = 268.5, so 268.
    const Case cases[] = {{4000, 500, {299, 37}}, {3000, 2000, {268, 179}}, {120, 80, {120, 80}},
                          {299, 179, {299, 179}}};
    for (const Case &c : cases) {
        host.image = flatImage(PixelLayout::rgb(), c.width, c.height, {20, 200, 20});
        make();
        navigator->NewImage();
        ASSERT_TRUE(navigator->hasImage());
        const QRect p = navigator->pictureRect();
        EXPECT_EQ(p.size(), c.picture) << c.width << "x" << c.height;
        EXPECT_EQ(p.left(), (299 - c.picture.width()) / 2);
        EXPECT_EQ(p.top(), (179 - c.picture.height()) / 2);
        // The host is asked for the picture at its reduced size, not for the whole image.
        EXPECT_EQ(host.readSizes.back(), c.picture);
    }
}

TEST_F(ThumbnailWidgetTest, SmallImageSitsAtFullSizeInTheMiddleOfTheGrey)
{
    host.image = flatImage(PixelLayout::rgb(), 120, 80, {20, 200, 20});
    make();
    // NewImage is not called here: showing the navigator is enough to fetch the picture.
    const QImage image = shown();
    ASSERT_TRUE(navigator->hasImage());
    const QPoint o = contentsOrigin();
    // The picture spans canvas 89..208 x 49..128; the canvas is stretched
    // by one pixel over the contents, so probe away from the picture's edges.
    EXPECT_EQ(image.pixel(o + QPoint(150, 90)), qRgb(20, 200, 20));
    EXPECT_EQ(image.pixel(o + QPoint(30, 90)), qRgb(192, 192, 192));
    EXPECT_EQ(image.pixel(o + QPoint(150, 20)), qRgb(192, 192, 192));
    EXPECT_EQ(image.pixel(o + QPoint(270, 160)), qRgb(192, 192, 192));
}

TEST_F(ThumbnailWidgetTest, TransparencyShowsWhite)
{
    host.image = flatImage(PixelLayout::rgba(), 120, 80, {20, 200, 20, 0});
    make();
    const QImage image = shown();
    // With alpha 0 the stored green must not show, and the white must stay within the picture: the
    // canvas beside it remains grey.
    EXPECT_EQ(image.pixel(contentsOrigin() + QPoint(150, 90)), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(contentsOrigin() + QPoint(30, 90)), qRgb(192, 192, 192));
}

TEST_F(ThumbnailWidgetTest, ContentsUnderTwoByTwoRenderNothing)
{
    host.image = flatImage(PixelLayout::rgb(), 120, 80, {20, 200, 20});
    navigator.reset(new ThumbnailWidget(&host));
    navigator->setMinimumHeight(0);
    navigator->setFixedSize(3, 3);
    ASSERT_EQ(navigator->contentsRect().size(), QSize(1, 1));
    navigator->NewImage();
    EXPECT_FALSE(navigator->hasImage());
    EXPECT_EQ(host.reads, 0);
}

TEST_F(ThumbnailWidgetTest, FailedPictureReadLeavesTheGreyCanvas)
{
    host.image = flatImage(PixelLayout::rgb(), 120, 80, {20, 200, 20});
    host.readResult = -1;
    make();
    const QImage image = shown();
    // hasImage stays true although the read failed, so it does not tell whether the picture could
    // be read; the pixel below does.
    ASSERT_TRUE(navigator->hasImage());
    EXPECT_EQ(image.pixel(contentsOrigin() + QPoint(150, 90)), qRgb(192, 192, 192));
}

TEST_F(ThumbnailWidgetTest, RectangleFollowsTheFootprintInRed)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    QImage image = shown();
    // The whole picture is in view at first: the 268 x 179 read placed at
    // canvas (15, 0), inside the frame (1, 1).
    EXPECT_EQ(navigator->visibleRect(), QRectF(16, 1, 268, 179));

    // The middle third of the width and the middle half of the height, at
    // 268/3000 and 179/2000 of a canvas pixel per image pixel, moved by the
    // picture's place (15, 0) and the frame (1, 1).
    navigator->setCurrentRectangle(QRectF(1000, 500, 1000, 1000));
    // Left is 1000 * 268 / 3000 + 15 + 1 = 105.33 and top is 500 * 179 / 2000 + 0 + 1 = 45.75.
    // QRectF compares approximately, so the thirds need not match to the last bit.
    const QRectF expected(105.0 + 1.0 / 3.0, 45.75, 89.0 + 1.0 / 3.0, 89.5);
    EXPECT_EQ(navigator->visibleRect(), expected);
    QTest::qWait(10);
    image = shown();
    const QColor red(255, 74, 74);
    // The casts cut 45.75 to row 45 and 105.33 to column 105, where the red lines are expected.
    // The green centre shows that the rectangle is an outline and not filled.
    EXPECT_EQ(image.pixel(int(expected.center().x()), int(expected.top())), red.rgb());
    EXPECT_EQ(image.pixel(int(expected.left()), int(expected.center().y())), red.rgb());
    EXPECT_EQ(image.pixel(int(expected.center().x()), int(expected.center().y())), qRgb(20, 200, 20));
}

TEST_F(ThumbnailWidgetTest, SameFootprintTwiceRepaintsOnce)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    shown();
    PaintCounter counter;
    navigator->installEventFilter(&counter);
    navigator->setCurrentRectangle(QRectF(100, 100, 500, 400));
    // The first paint must arrive before the second call. Without this wait Qt could merge two
    // update requests into one paint, and the count would be 1 even if the repeat went unnoticed.
    QTest::qWait(20);
    navigator->setCurrentRectangle(QRectF(100, 100, 500, 400));
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 1);
    navigator->removeEventFilter(&counter);
}

TEST_F(ThumbnailWidgetTest, ZeroWidthFootprintDrawsNeitherRectangleNorFrame)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    QImage image = shown();
    const QRgb frame = image.pixel(0, 0);
    EXPECT_NE(frame, image.pixel(150, 5)) << "the frame is drawn around a picture";
    navigator->setCurrentRectangle(QRectF(100, 100, 0, 400));
    QTest::qWait(10);
    image = shown();
    EXPECT_EQ(navigator->visibleRect().size(), QSizeF(0, 0));
    EXPECT_NE(image.pixel(0, 0), frame);
    // Scans the whole grab, as a red line anywhere would be wrong. ASSERT stops at the first such
    // pixel instead of reporting each one.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixel(x, y), QColor(255, 74, 74).rgb()) << x << "," << y;
}

TEST_F(ThumbnailWidgetTest, ClicksRecentreThePreview)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    shown();
    QSignalSpy recentred(navigator.get(), &ThumbnailWidget::viewRecentered);
    const QRect p = navigator->pictureRect();
    const QPoint o = contentsOrigin();
    QTest::mouseClick(navigator.get(), Qt::LeftButton, Qt::NoModifier,
                      o + QPoint((p.left() + p.right()) / 2, (p.top() + p.bottom()) / 2));
    ASSERT_EQ(recentred.size(), 1);
    EXPECT_DOUBLE_EQ(recentred.at(0).at(0).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(recentred.at(0).at(1).toDouble(), 0.5);

    // Eight pixels left of the picture, on the grey: the fraction is held at 0.0 and does not go
    // negative.
    QTest::mouseClick(navigator.get(), Qt::LeftButton, Qt::NoModifier, o + QPoint(p.left() - 8, 90));
    ASSERT_EQ(recentred.size(), 2);
    EXPECT_EQ(recentred.at(1).at(0).toDouble(), 0.0);

    // A move without the button emits nothing; with it, the drag follows.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 90), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(navigator.get(), &hover);
    EXPECT_EQ(recentred.size(), 2);
    QMouseEvent drag(QEvent::MouseMove, QPointF(o + QPoint(p.right(), 90)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(navigator.get(), &drag);
    ASSERT_EQ(recentred.size(), 3);
    // The cursor is on the last column, not past it, so the fraction may fall just short of 1: 267
    // / 268 is 0.996.
    EXPECT_NEAR(recentred.at(2).at(0).toDouble(), 1.0, 0.01);
}

TEST_F(ThumbnailWidgetTest, ClicksWithoutAnImageEmitNothing)
{
    make();
    shown();
    QSignalSpy recentred(navigator.get(), &ThumbnailWidget::viewRecentered);
    QTest::mouseClick(navigator.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 90));
    EXPECT_EQ(recentred.size(), 0);
}

TEST_F(ThumbnailWidgetTest, PaintDuringAHostReadOnlySchedulesAnother)
{
    host.image = flatImage(PixelLayout::rgb(), 120, 80, {20, 200, 20});
    make();
    // Stands for a host read in progress. Paints in this state must not start another read, so the
    // count stays at zero through show and repaint.
    previewHostReadDepth = 1;
    navigator->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    navigator->repaint();
    QTest::qWait(10);
    EXPECT_EQ(host.reads, 0);
    EXPECT_FALSE(navigator->hasImage());
    previewHostReadDepth = 0;
    // The test asks for no repaint after clearing the depth, so the picture has to come from a
    // paint the navigator scheduled for itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->hasImage(); }, 30000));
    EXPECT_EQ(host.reads, 1);
}

TEST_F(ThumbnailWidgetTest, AHostReadNeitherBlanksThePictureNorKeepsRepainting)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    shown();
    ASSERT_TRUE(navigator->hasImage());
    const int reads = host.reads;
    PaintCounter counter;
    navigator->installEventFilter(&counter);
    previewHostReadDepth = 1;
    const QImage during = navigator->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::qWait(50);
    previewHostReadDepth = 0;
    navigator->removeEventFilter(&counter);
    EXPECT_EQ(during.pixel(150, 90), qRgb(20, 200, 20));
    // grab() accounts for one paint by itself and one more is allowed. A paint that kept
    // rescheduling itself while the depth is set would push the count far higher during the 50 ms
    // wait.
    EXPECT_LE(counter.paints, 2);
    EXPECT_EQ(host.reads, reads);
}

// The navigator made narrower or wider (its pane gives it the room the
// window has): the picture is made again for the new size, keeping the
// photograph's proportions, and the rectangle shows the same part of it.
TEST_F(ThumbnailWidgetTest, ANewSizeGetsAPictureOfItsOwnWithTheRectangleOnIt)
{
    host.image = flatImage(PixelLayout::rgb(), 3000, 2000, {20, 200, 20});
    make();
    shown();
    const QRectF footprint(1000, 500, 1000, 1000);
    navigator->setCurrentRectangle(footprint);
    // The canvas is the widget less 3 pixels per axis. 162 x 182 gives 159 x 179, limited by
    // width: 2000 * 159 / 3000 = 106. 302 x 102 gives 299 x 99, limited by height: 3000 * 99 /
    // 2000 = 148.5, so 148. The last case returns to the starting size.
    const struct
    {
        QSize widget;
        QSize picture; // in a canvas one pixel smaller than the contents
    } cases[] = {
        {{162, 182}, {159, 106}},
        {{402, 182}, {268, 179}},
        {{302, 102}, {148, 99}},
        {{302, 182}, {268, 179}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.widget.width()) + "x" + std::to_string(c.widget.height()));
        const int reads = host.reads;
        navigator->setFixedSize(c.widget);
        // Equality asks for a single read per resize: a navigator that read twice at once would
        // step past the target and the wait would time out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.reads == reads + 1; }, 30000));
        const QRect p = navigator->pictureRect();
        EXPECT_EQ(p.size(), c.picture);
        const QSize contents = navigator->contentsRect().size();
        EXPECT_EQ(navigator->displayImage().size(), contents - QSize(1, 1));
        // The same part of the photograph, on the new picture.
        const double sx = p.width() / 3000.0;
        const double sy = p.height() / 2000.0;
        const QPoint o = contentsOrigin();
        const QRectF expected(footprint.x() * sx + p.left() + o.x(), footprint.y() * sy + p.top() + o.y(),
                              footprint.width() * sx, footprint.height() * sy);
        EXPECT_EQ(navigator->visibleRect(), expected);
        // On screen: grey beside the picture, green inside, the red edges
        // where the rectangle says.
        const QImage image = shown();
        // The probes keep two pixels from the edge, since the canvas is stretched by one pixel
        // over the contents. A side without a margin has no grey to probe, such as the left of the
        // 159 wide picture, hence the conditions.
        EXPECT_EQ(image.pixel(o + QPoint(p.left() + 2, p.center().y())), qRgb(20, 200, 20));
        if (p.left() > 2) {
            EXPECT_EQ(image.pixel(o + QPoint(p.left() - 2, p.center().y())), qRgb(192, 192, 192));
        }
        if (p.top() > 2) {
            EXPECT_EQ(image.pixel(o + QPoint(p.center().x(), p.top() - 2)), qRgb(192, 192, 192));
        }
        const QColor red(255, 74, 74);
        EXPECT_EQ(image.pixel(int(expected.center().x()), int(expected.top())), red.rgb());
        EXPECT_EQ(image.pixel(int(expected.left()), int(expected.center().y())), red.rgb());
    }
    // A new image starts with the whole picture in view.
    navigator->NewImage();
    EXPECT_EQ(navigator->visibleRect(), QRectF(navigator->pictureRect().translated(contentsOrigin())));
}
