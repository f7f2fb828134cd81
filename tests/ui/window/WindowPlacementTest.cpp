// Fitting a window's frame onto the screens: saved places larger than the
// screen, beside it, at negative positions, and on a second screen.
#include "ui/window/WindowPlacement.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct PlacementCase
{
    const char *name;
    QRect asked;
    QList<QRect> areas;
    QSize minimum;
    QRect expected;
};

void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase>
{
};

// A laptop screen with a panel at the top, a wide screen to its right, a
// small screen (1024 x 600) with a panel at the bottom.
const QRect laptop(0, 30, 1366, 738);
const QRect wide(1366, 0, 1920, 1080);
const QRect small(0, 0, 1024, 570);

} // namespace

TEST_P(WindowPlacementTest, PutsTheWholeFrameOnOneScreen)
{
    const PlacementCase &c = GetParam();
    const QRect fitted = fitFrameOnScreens(c.asked, c.areas, c.minimum);
    EXPECT_EQ(fitted, c.expected) << "fitted " << ::testing::PrintToString(fitted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPlacementTest,
    ::testing::Values(
        PlacementCase{"FitsAsItIs", QRect(100, 100, 830, 634), {laptop}, {}, QRect(100, 100, 830, 634)},
        // Edges may touch the area's edges.
        PlacementCase{"FillsTheAreaExactly", laptop, {laptop}, {}, laptop},
        // The first start's 800 x 600 at (100, 100) on 1024 x 600: as tall
        // as the area, moved up.
        PlacementCase{"FirstStartOnASmallScreen", QRect(100, 100, 808, 630), {small}, {}, QRect(100, 0, 808, 570)},
        PlacementCase{"SavedOnALargerScreen", QRect(50, 40, 1900, 1050), {laptop}, {}, QRect(0, 30, 1366, 738)},
        PlacementCase{"HangsOverTheRightAndBottom", QRect(1000, 600, 600, 400), {laptop}, {},
                      QRect(766, 368, 600, 400)},
        PlacementCase{"UnderThePanel", QRect(200, 0, 600, 400), {laptop}, {}, QRect(200, 30, 600, 400)},
        PlacementCase{"NegativePosition", QRect(-300, -200, 800, 600), {laptop}, {}, QRect(0, 30, 800, 600)},
        PlacementCase{"FarOffScreen", QRect(-40000, 90000, 800, 600), {laptop, wide}, {}, QRect(0, 168, 800, 600)},
        PlacementCase{"FarRightGoesToTheNearestScreen", QRect(9000, 100, 800, 600), {laptop, wide}, {},
                      QRect(2486, 100, 800, 600)},
        // Mostly on the second screen: it stays there.
        PlacementCase{"MostlyOnTheSecondScreen", QRect(1200, 100, 900, 700), {laptop, wide}, {},
                      QRect(1366, 100, 900, 700)},
        PlacementCase{"TallerThanTheSecondScreen", QRect(1500, -50, 1000, 1300), {laptop, wide}, {},
                      QRect(1500, 0, 1000, 1080)},
        // The window cannot be smaller than its minimum: its top-left corner
        // stays on the screen.
        PlacementCase{"MinimumLargerThanTheScreen", QRect(300, 200, 1200, 800), {small}, QSize(1100, 500),
                      QRect(0, 0, 1100, 570)},
        PlacementCase{"GrowsToItsMinimum", QRect(900, 400, 100, 50), {small}, QSize(300, 200),
                      QRect(724, 370, 300, 200)},
        PlacementCase{"EmptyAskedSize", QRect(100, 100, 0, 0), {small}, {}, QRect(100, 100, 1, 1)},
        PlacementCase{"NoScreen", QRect(-300, -200, 800, 600), {}, {}, QRect(-300, -200, 800, 600)}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });
