// Small routines every enlargement kernel shares: double-precision rounding,
// clamping to the unit range, and the mirrored border of a float work plane.
#pragma once

#include "image/Image.h"
#include "image/Rect.h"
#include "image/SampleMath.h"

#include <cmath>

// floor(x + 0.5) in double precision; the single-precision twin is in
// image/SampleMath.h.
inline int roundToInt(double x)
{
    return int(std::floor(x + 0.5));
}

// 0 below 0, 1 above 1, else the value (NaN stays NaN).
inline double clampToUnit(double v)
{
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    return v;
}

// The sample an axis position reads when mirrored into [lo, hi), n = hi - lo
// > 0, with period 2n - 1: the low edge repeats its sample (lo - 1 reads lo,
// lo - 2 reads lo + 1), the high edge does not (hi reads hi - 2). The padded
// copies of the direct Gaussian and the bilateral filter read through it.
inline int mirrorIndex(int v, int lo, int hi)
{
    const int n = hi - lo;
    int u = lo + positiveModulo(v - lo, 2 * n - 1);
    if (u >= hi)
        u = 2 * hi - u - 2;
    return u;
}

// Fills the plane outside inner (clipped to the plane) by reflection with the
// edge repeated (... c b a | a b c ...): first the columns beside inner on
// its rows, then whole rows above and below. Border pixels farther out than
// inner is wide or high keep their values.
void mirrorBorders(SingleChannelImage<float> &plane, const Rect &inner);
