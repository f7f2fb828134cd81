// Film grain over a band of the working output image.
#include "engine/kernels/FilmGrain.h"

#include "engine/kernels/FBMFieldFast.h"
#include "engine/pipeline/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Grain cells: 1.5 pixels up to 100 ppi, 3 pixels from 300 ppi, linear
// between, so that printed grain keeps about the same size on paper.
float grainCellSize(float resolution)
{
    float t = (resolution - 100.0f) / 200.0f;
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    return 1.5f + 1.5f * t;
}

} // namespace

template <typename T>
void addGrain(Image<T> &image, float resolution, float amount, double inverseZoom, int seed,
              ProgressUpdateSink *progress, const AbortTester &abortTester)
{
    const Rect b = image.bounds();
    if (b.isEmpty())
        return;

    // A reduced preview shows weaker grain, as the final render's grain
    // would look at that scale; enlarging the view does not strengthen it.
    const float fullScale = float(SampleTraits<T>::maxValue);
    const float zoom = float(1.0 / inverseZoom);
    const float a = std::min(zoom, 1.0f) * 0.001f * amount * 100.0f * fullScale;
    if (!(a > 0.0f) || !std::isfinite(a))
        return;

    const FBMFieldFast field(seed, a, grainCellSize(resolution));
    const int octaves = field.octaveCount;
    constexpr int K = FBMFieldFast::MaxOctaves;

    // Each octave's cell terms along x depend on the column alone and those
    // along y on the row alone: the columns' are worked out once for the
    // band, the row's once per row, leaving the corner blends per pixel.
    const std::size_t width = std::size_t(b.width());
    const std::unique_ptr<LatticeAxis[]> columns = allocateArray<LatticeAxis>(width * K);
    for (std::size_t i = 0; i < width; ++i)
        for (int k = 0; k < octaves; ++k)
            columns[i * K + std::size_t(k)] = field.columnAxis(k, b.left + int(i));

    const int colours = image.layout.colourChannels;
    const int firstColour = image.layout.colourOffset();
    const std::ptrdiff_t step = image.pixelStride;
    const double limit = double(SampleTraits<T>::maxValue);
    const double height = double(b.height());
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        LatticeAxis rows[K];
        for (int k = 0; k < octaves; ++k)
            rows[k] = field.rowAxis(k, y);
        T *p = image.row(y) + firstColour;
        const LatticeAxis *column = columns.get();
        for (std::size_t i = 0; i < width; ++i, p += step, column += K) {
            // The octaves summed in order from zero, as fractalValue does.
            float grain = 0.0f;
            for (int k = 0; k < octaves; ++k) {
                const LatticeAxis &cx = column[k];
                const LatticeAxis &ry = rows[k];
                grain += field.octaveWeights[std::size_t(k)] *
                         FBMFieldFast::blendCorners(field.tableCorner(cx.low ^ ry.low),
                                                    field.tableCorner(cx.high ^ ry.low),
                                                    field.tableCorner(cx.low ^ ry.high),
                                                    field.tableCorner(cx.high ^ ry.high), cx, ry);
            }
            grain = grain < -a ? -a : (grain > a ? a : grain);
            for (int c = 0; c < colours; ++c) {
                // Rounds by adding a half and truncating; the clamp comes
                // first, so the conversion never sees a value out of range.
                double v = double(float(p[c]) + grain) + 0.5;
                v = v < 0.0 ? 0.0 : (v > limit ? limit : v);
                p[c] = T(v);
            }
        }
        if (progress)
            progress->update(double(y - b.top + 1) / height);
    }
}

template void addGrain<unsigned char>(Image<unsigned char> &, float, float, double, int,
                                      ProgressUpdateSink *, const AbortTester &);
template void addGrain<unsigned short>(Image<unsigned short> &, float, float, double, int,
                                       ProgressUpdateSink *, const AbortTester &);
