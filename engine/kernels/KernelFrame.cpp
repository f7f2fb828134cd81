// Mirrored borders of float work planes.
#include "engine/kernels/KernelFrame.h"

#include <algorithm>
#include <cstring>

// Each border sample is copied from inside inner, so the sources are final before any copy reads
// them. An inner rectangle with no overlap returns early, because it has nothing to reflect.
void mirrorBorders(SingleChannelImage<float> &plane, const Rect &inner)
{
    const Rect b = plane.bounds();
    const Rect i = inner.intersected(b);
    if (i.isEmpty())
        return;
    const std::ptrdiff_t step = plane.pixelStride;

    // A reflection can't reach past the far edge of inner: with inner 3 wide and 5 columns free on
    // the left, 3 are filled and the outer 2 stay as they were.
    const int leftCount = std::min(i.width(), i.left - b.left);
    const int rightCount = std::min(i.width(), b.right - i.right);
    for (int y = i.top; y < i.bottom; ++y) {
        float *leftEdge = plane.pixel(i.left, y);
        for (int j = 0; j < leftCount; ++j)
            leftEdge[-(j + 1) * step] = leftEdge[j * step];
        float *rightEdge = plane.pixel(i.right - 1, y);
        for (int k = 0; k < rightCount; ++k)
            rightEdge[(k + 1) * step] = rightEdge[-k * step];
    }

    // Whole rows of the plane, so the corners come from the columns just filled.
    auto copyRow = [&](int to, int from) {
        float *d = plane.row(to);
        const float *s = plane.row(from);
        // The two rows never overlap, since the target lies outside inner and the source inside
        // it, so memcpy is allowed here.
        if (step == 1) {
            std::memcpy(d, s, std::size_t(b.width()) * sizeof(float));
        } else {
            for (int x = 0; x < b.width(); ++x)
                d[x * step] = s[x * step];
        }
    };
    const int aboveCount = std::min(i.height(), i.top - b.top);
    for (int j = 0; j < aboveCount; ++j)
        copyRow(i.top - 1 - j, i.top + j);
    const int belowCount = std::min(i.height(), b.bottom - i.bottom);
    for (int j = 0; j < belowCount; ++j)
        copyRow(i.bottom + j, i.bottom - 1 - j);
}
