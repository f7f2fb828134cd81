// JPEG block-grid repair: a linear ramp between two flat blocks, otherwise
// a graded reduction of the steps of the seven pixel pairs around the line.
#include "engine/kernels/JpegBlockRepair.h"

#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

template <typename T>
void reduceStep(T &a, T &b, int stepLimit, double w)
{
    const int d = int(a) - int(b);
    int na;
    int nb;
    if (std::abs(d) <= stepLimit) {
        const int m = int(std::floor(d * 0.5 * w + 0.5));
        na = int(a) - m;
        nb = int(b) + m;
    } else {
        const int m = int(std::floor(0.5 + stepLimit * 0.5 * w));
        if (a > b) {
            na = int(a) - m;
            nb = int(b) + m;
        } else {
            na = int(a) + m;
            nb = int(b) - m;
        }
    }
    // Within the range already for weights up to 0.75; the clamp keeps
    // other weights from wrapping around.
    a = T(SampleTraits<T>::clamp(na));
    b = T(SampleTraits<T>::clamp(nb));
}

namespace {

// The pixels across one grid line: p[0] .. p[7] are pixels -3 .. +4 from the
// line's first pixel; only those inside the image are touched.
template <typename T>
struct GridLine
{
    T *first;            // the pixel just before the line
    std::ptrdiff_t step; // to the next pixel across the line
    int before;          // pixels inside the image before the line, the first included (1..4)
    int after;           // pixels inside the image after the line (1..4)

    T *at(int i) const { return first + std::ptrdiff_t(i) * step; }
};

struct RepairSettings
{
    int stepLimit;
    double weights[4]; // W, W / 2, W / 4, W / 8
    int colours;
    int colourOffset;
    bool hasAlpha;
    int alphaIndex;
};

template <typename T>
void repairLine(const GridLine<T> &line, const RepairSettings &s)
{
    auto opaque = [&](int i) { return !s.hasAlpha || line.at(i)[s.alphaIndex] != 0; };
    if (!opaque(0) || !opaque(1))
        return;
    const bool full = line.before == 4 && line.after == 4;
    constexpr int maxValue = SampleTraits<T>::maxValue;

    // Pairs (first, second, weight index): the step at the line, then
    // outwards on the near side, then on the far side.
    struct Pair
    {
        int first;
        int weight;
    };
    static const Pair pairs[7] = {{0, 0}, {-1, 1}, {-2, 2}, {-3, 3}, {1, 1}, {2, 2}, {3, 3}};
    bool pairUsable[7];
    for (int k = 0; k < 7; ++k) {
        const int i = pairs[k].first;
        const bool inside = i < 0 ? -i < line.before : i + 1 <= line.after;
        pairUsable[k] = inside && (k == 0 || (opaque(i) && opaque(i + 1)));
    }

    for (int c = 0; c < s.colours; ++c) {
        const int ci = s.colourOffset + c;
        if (full) {
            const int v0 = line.at(0)[ci];
            const int v1 = line.at(1)[ci];
            if (line.at(-3)[ci] == v0 && line.at(-2)[ci] == v0 && line.at(-1)[ci] == v0 && line.at(2)[ci] == v1 &&
                line.at(3)[ci] == v1 && line.at(4)[ci] == v1) {
                // Two flat blocks: the step becomes a linear ramp over the
                // eight pixels.
                const int d = v1 - v0;
                static const int sixteenths[4] = {1, 3, 5, 7};
                for (int j = 0; j < 4; ++j) {
                    const int shift = int(std::floor(sixteenths[j] * double(d) / 16.0 + 0.5));
                    T &near = line.at(j - 3)[ci];
                    T &far = line.at(4 - j)[ci];
                    near = T(std::clamp(int(near) + shift, 0, maxValue));
                    far = T(std::clamp(int(far) - shift, 0, maxValue));
                }
                continue;
            }
        }
        for (int k = 0; k < 7; ++k) {
            if (!pairUsable[k])
                continue;
            const int i = pairs[k].first;
            reduceStep<T>(line.at(i)[ci], line.at(i + 1)[ci], s.stepLimit, s.weights[pairs[k].weight]);
        }
    }
}

// First coordinate >= lo whose offset from origin is phase modulo n.
int firstGridPosition(int lo, int origin, int phase, int n)
{
    return lo + positiveModulo(phase - (lo - origin), n);
}

} // namespace

template <typename T>
void repairJpegBlocks(float strength, float blockiness, Point gridOrigin, Image<T> &image, int phaseX,
                      int phaseY, int blockSize, const AbortTester &abortTester, ProgressUpdateSink *sink)
{
    if (!(blockiness >= 1.5f) || blockSize < 1)
        return;
    const double sFraction = std::clamp((double(blockiness) - 1.5) / 4.5, 0.0, 1.0);
    // Amounts past 100 would push pairs past each other; NaN counts as 0.
    const float a = strength >= 1.0f ? 1.0f : (strength > 0.0f ? strength : 0.0f);
    const double W = a * 0.5 + 0.25;

    RepairSettings s;
    s.stepLimit = int(std::floor(sFraction * 79.0 + 1.0 + 0.5));
    s.weights[0] = W;
    s.weights[1] = 0.5 * W;
    s.weights[2] = 0.25 * W;
    s.weights[3] = 0.125 * W;
    s.colours = image.layout.colourChannels;
    s.colourOffset = image.layout.colourOffset();
    s.hasAlpha = image.layout.hasAlpha;
    s.alphaIndex = image.layout.alphaIndex();

    ProgressRange rowsRange(sink, 0.0, 0.5);
    ProgressRange columnsRange(sink, 0.5, 1.0);
    const Rect b = image.bounds();
    const int px = positiveModulo(phaseX, blockSize);
    const int py = positiveModulo(phaseY, blockSize);

    // Vertical grid lines, row by row.
    const int firstX = firstGridPosition(b.left, gridOrigin.x, px, blockSize);
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        rowsRange.update(double(y - b.top) / double(b.bottom - b.top));
        for (int x = firstX; x <= b.right - 2; x += blockSize) {
            const GridLine<T> line{image.pixel(x, y), image.pixelStride, std::min(4, x - b.left + 1),
                                   std::min(4, b.right - 1 - x)};
            repairLine(line, s);
        }
    }

    // Horizontal grid lines, column by column.
    const int firstY = firstGridPosition(b.top, gridOrigin.y, py, blockSize);
    for (int x = b.left; x < b.right; ++x) {
        abortTester.testAbort();
        columnsRange.update(double(x - b.left) / double(b.right - b.left));
        for (int y = firstY; y <= b.bottom - 2; y += blockSize) {
            const GridLine<T> line{image.pixel(x, y), image.rowStride, std::min(4, y - b.top + 1),
                                   std::min(4, b.bottom - 1 - y)};
            repairLine(line, s);
        }
    }
}

template void reduceStep(unsigned char &, unsigned char &, int, double);
template void reduceStep(unsigned short &, unsigned short &, int, double);
template void repairJpegBlocks(float, float, Point, Image<unsigned char> &, int, int, int, const AbortTester &,
                               ProgressUpdateSink *);
template void repairJpegBlocks(float, float, Point, Image<unsigned short> &, int, int, int, const AbortTester &,
                               ProgressUpdateSink *);
