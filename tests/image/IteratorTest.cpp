// Image and rectangle iterators: visit order, line starts and line-end
// progress.
#include "image/ImageIterators.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Drives the iterators through one shared loop and compares what they did with plain nested loops.
// walk starts an iterator with begin, then records each position, line start and progress report
// until isValid turns false. RecordingSink stores the reports in order of arrival, and rowMajor
// and columnMajor build the expected visits. Tests create the iterator themselves and pass it by
// reference, so they can inspect or reuse it after the walk.
struct RecordingSink : ProgressUpdateSink {
    void update(double f) override { values.push_back(f); }
    std::vector<double> values;
};

using Visits = std::vector<std::pair<int, int>>;

// All that one walk observed, kept as plain lists so that tests can compare order as well as
// content.
struct Walked {
    Visits visits;
    Visits lineStarts;
    std::vector<std::size_t> reportsAfterVisit; // visit count at each report
    std::vector<double> progress;
};

// Runs any member of the family (x(), y() and samples() where it has them),
// checking the current pixel against the image address of (x, y).
template <typename Iterator, typename Img>
Walked walk(Iterator &it, const Img *image, const Rect &rect, double from, double to,
            bool withSink = true)
{
    Walked w;
    RecordingSink sink;
    // begin must come before any other call: it sets the rectangle, the sink and the progress
    // range, and for an empty rectangle leaves the iterator invalid.
    it.begin(rect, withSink ? &sink : nullptr, from, to);
    std::size_t reports = 0;
    while (it.isValid()) {
        if (it.isAtLineStart())
            w.lineStarts.emplace_back(it.x(), it.y());
        w.visits.emplace_back(it.x(), it.y());
        // Rectangle iterators have no image behind them and are walked with Img = void. The branch
        // is then dropped at compile time, as void has no pixel() to call.
        if constexpr (!std::is_same<Img, void>::value) {
            EXPECT_EQ(it.samples(), image->pixel(it.x(), it.y()));
        }
        // The position is recorded before next(), so a report that next() sends at a line's end is
        // counted after the line's last pixel.
        it.next();
        if (sink.values.size() != reports) {
            reports = sink.values.size();
            w.reportsAfterVisit.push_back(w.visits.size());
        }
        // Stops an iterator that never becomes invalid from hanging the run. The largest rectangle
        // walked here has 49 pixels.
        if (w.visits.size() > 10000)
            break;
    }
    w.progress = sink.values;
    return w;
}

Visits rowMajor(const Rect &r)
{
    Visits v;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            v.emplace_back(x, y);
    return v;
}

Visits columnMajor(const Rect &r)
{
    Visits v;
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y)
            v.emplace_back(x, y);
    return v;
}

const PixelLayout RGBA(0, 3, true);

} // namespace

TEST(IteratorTest, RowMajorOrderLineStartsAndProgress)
{
    Image<unsigned char> img(RGBA, Rect(-2, -1, 6, 5));
    // The rectangle is smaller than the image on all sides, so the iterator must start at an
    // offset and, after 4 pixels, skip the rest of an 8-pixel row.
    const Rect r(0, 0, 4, 3);
    Image<unsigned char>::LeftToRightTopToBottomIterator it(img);
    const Walked w = walk(it, &img, r, 0.0, 1.0);
    EXPECT_EQ(w.visits, rowMajor(r));
    EXPECT_EQ(w.lineStarts, (Visits{{0, 0}, {0, 1}, {0, 2}}));
    // Reports come once per finished line: after 4, 8 and 12 visits.
    EXPECT_EQ(w.reportsAfterVisit, (std::vector<std::size_t>{4, 8, 12}));
    ASSERT_EQ(w.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(w.progress[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(w.progress[1], 2.0 / 3.0);
    // Compared exactly, unlike the thirds above: the last report has to be the end value itself,
    // with no rounding left over.
    EXPECT_EQ(w.progress[2], 1.0);
    EXPECT_FALSE(it.isValid());
}

TEST(IteratorTest, ColumnMajorOrderAndProgress)
{
    Image<unsigned short> img(RGBA, Rect(0, 0, 4, 3));
    Image<unsigned short>::TopToBottomLeftToRightIterator it(img);
    const Walked w = walk(it, &img, img.bounds(), 0.0, 1.0);
    EXPECT_EQ(w.visits, columnMajor(img.bounds()));
    EXPECT_EQ(w.lineStarts, (Visits{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    // Here a line is a column of three pixels, so four columns give four reports. Quarters are
    // exact in binary, which allows the plain comparison below.
    EXPECT_EQ(w.reportsAfterVisit, (std::vector<std::size_t>{3, 6, 9, 12}));
    EXPECT_EQ(w.progress, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    // Two channels, an image not starting at (0, 0) and a rectangle beginning one column in test
    // the column step under different strides.
    Image<float> planes(PixelLayout(666, 2, false), Rect(3, 3, 6, 5));
    Image<float>::TopToBottomLeftToRightIterator fit(planes);
    EXPECT_EQ(walk(fit, &planes, Rect(4, 3, 6, 5), 0, 1).visits, columnMajor(Rect(4, 3, 6, 5)));
}

TEST(IteratorTest, SubRangeEndsExactlyAtTo)
{
    Image<unsigned char> img(RGBA, Rect(0, 0, 7, 7));
    Image<unsigned char>::LeftToRightTopToBottomConstIterator it(img);
    // Seven lines split 0.2 into steps with no exact binary form. Summing them could miss 0.4
    // slightly, yet the last report must equal it.
    const Walked w = walk(it, &img, img.bounds(), 0.2, 0.4);
    ASSERT_EQ(w.progress.size(), 7u);
    EXPECT_EQ(w.progress.back(), 0.4);
    EXPECT_DOUBLE_EQ(w.progress.front(), 0.2 + 0.2 / 7.0);

    // Ranges may run backwards.
    Image<unsigned char>::LeftToRightTopToBottomIterator back(img);
    // Two rows take progress from 0.75 down to 0.25 in steps of -0.25, giving 0.5 and then 0.25.
    const Walked b = walk(back, &img, Rect(0, 0, 2, 2), 0.75, 0.25);
    EXPECT_EQ(b.progress, (std::vector<double>{0.5, 0.25}));
}

TEST(IteratorTest, EmptyRectanglesVisitNothing)
{
    Image<unsigned char> img(RGBA, Rect(0, 0, 4, 4));
    SingleChannelImage<unsigned char> plane(Rect(0, 0, 4, 4));
    // No width, no height, edges in reverse order, and the default rectangle. Not even the end
    // value may be reported for them.
    const Rect empties[] = {Rect(1, 1, 1, 3), Rect(1, 1, 3, 1), Rect(3, 3, 1, 1), Rect()};
    for (const Rect &r : empties) {
        Image<unsigned char>::LeftToRightTopToBottomIterator a(img);
        Image<unsigned char>::LeftToRightTopToBottomConstIterator b(img);
        Image<unsigned char>::TopToBottomLeftToRightIterator c(img);
        SingleChannelImage<unsigned char>::LeftToRightTopToBottomIterator d(plane);
        RectIteratorLeftToRightTopToBottom e;
        const Walked wa = walk(a, &img, r, 0, 1);
        const Walked wb = walk(b, &img, r, 0, 1);
        const Walked wc = walk(c, &img, r, 0, 1);
        const Walked wd = walk(d, static_cast<Image<unsigned char> *>(&plane), r, 0, 1);
        // The template arguments are spelled out because Img cannot be deduced from nullptr.
        const Walked we = walk<RectIteratorLeftToRightTopToBottom, void>(e, nullptr, r, 0, 1);
        for (const Walked *w : {&wa, &wb, &wc, &wd, &we}) {
            EXPECT_TRUE(w->visits.empty());
            EXPECT_TRUE(w->progress.empty());
        }
    }
}

TEST(IteratorTest, OnePixelAndNullSink)
{
    Image<unsigned char> img(RGBA, Rect(0, 0, 4, 4));
    Image<unsigned char>::LeftToRightTopToBottomIterator it(img);
    // The single pixel both starts and ends its line, so the one report is already the end value,
    // 0.6.
    const Walked one = walk(it, &img, Rect(2, 3, 3, 4), 0.1, 0.6);
    EXPECT_EQ(one.visits, (Visits{{2, 3}}));
    EXPECT_EQ(one.progress, (std::vector<double>{0.6}));

    // A new walk with the same iterator, without a sink.
    const Walked quiet = walk(it, &img, Rect(1, 1, 3, 4), 0, 1, false);
    EXPECT_EQ(quiet.visits, rowMajor(Rect(1, 1, 3, 4)));
    EXPECT_TRUE(quiet.progress.empty());
}

TEST(IteratorTest, WholeImageBeginAndPixelAccess)
{
    Image<unsigned short> img(RGBA, Rect(5, 5, 8, 7));
    img.fill(0);
    Image<unsigned short>::LeftToRightTopToBottomIterator it(img);
    // Without a rectangle, begin covers the whole image, here 3 by 2 pixels.
    it.begin(nullptr, 0, 1);
    int n = 0;
    for (; it.isValid(); it.next()) {
        EXPECT_EQ(it.current().layout.totalChannels, 4);
        // Writes through current() must reach the image itself. The counter ties value to order:
        // (5, 5) comes first and gets 100, (7, 6) comes sixth and gets 105.
        it.current()[3] = (unsigned short)(100 + n++);
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(img.pixel(5, 5)[3], 100);
    EXPECT_EQ(img.pixel(7, 6)[3], 105);
    EXPECT_EQ(img.pixel(7, 6)[2], 0);

    Image<unsigned short>::LeftToRightTopToBottomConstIterator cit(img);
    cit.begin(nullptr, 0, 1);
    EXPECT_EQ(cit.current()[3], 100);

    SingleChannelImage<float> plane(Rect(0, 0, 3, 2));
    SingleChannelImage<float>::LeftToRightTopToBottomIterator pit(plane);
    EXPECT_EQ(walk(pit, static_cast<Image<float> *>(&plane), plane.bounds(), 0, 1).visits,
              rowMajor(plane.bounds()));
}

TEST(IteratorTest, RectIterator)
{
    RectIteratorLeftToRightTopToBottom it;
    // An iterator that has not been started must already read as finished, so a loop over it does
    // nothing.
    EXPECT_FALSE(it.isValid());
    // A negative left edge checks that each new line returns to the rectangle's own left, not to
    // 0.
    const Rect r(-1, 2, 3, 4);
    const Walked w = walk<RectIteratorLeftToRightTopToBottom, void>(it, nullptr, r, 0, 1);
    EXPECT_EQ(w.visits, rowMajor(r));
    EXPECT_EQ(w.lineStarts, (Visits{{-1, 2}, {-1, 3}}));
    EXPECT_EQ(w.progress, (std::vector<double>{0.5, 1.0}));
}
