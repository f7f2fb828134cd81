// Scale factors and whether an output size enlarges.
#include "filter/ScaleFactors.h"

#include <gtest/gtest.h>

// Only the source counts an empty side as one: {0, -5} to {3, 2} gives 3/1 and 2/1, while a target
// of {0, 0} gives 0.0. One factor above 1 is enough to enlarge, as 3001/3000 beside 0.75; exactly
// 1.0 is not.
TEST(ScaleFactors, DivideTargetBySourceCountingEmptySidesAsOne)
{
    struct Case
    {
        QSize source, target;
        QSizeF factors;
        bool enlarges;
    };
    const Case cases[] = {
        {{4000, 3000}, {8000, 6000}, {2.0, 2.0}, true},
        {{4000, 3000}, {2000, 1500}, {0.5, 0.5}, false},
        {{4000, 3000}, {4000, 3000}, {1.0, 1.0}, false},
        // Larger in one direction only still enlarges.
        {{4000, 3000}, {3000, 3001}, {0.75, 3001.0 / 3000.0}, true},
        {{0, -5}, {3, 2}, {3.0, 2.0}, true},
        {{1, 1}, {0, 0}, {0.0, 0.0}, false},
    };
    for (const Case &c : cases) {
        const QSizeF factors = scaleFactors(c.source, c.target);
        EXPECT_DOUBLE_EQ(factors.width(), c.factors.width());
        EXPECT_DOUBLE_EQ(factors.height(), c.factors.height());
        EXPECT_EQ(isEnlargement(factors), c.enlarges);
    }
}
