// Bilateral filter over a mirrored padded copy and an intensity plane, so
// that the window reads need no bounds tests.
#include "engine/kernels/BilateralFilter.h"

#include "engine/kernels/KernelFrame.h"
#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// exp(-factor * d2), taking the centre (d2 = 0) as 1 even for an infinite
// factor, that is a sigma of 0.
inline double gaussianWeight(int d2, double factor)
{
    // With a sigma of 0 the factor is infinite, and infinity times 0 would give NaN, hence the
    // branch. Every other distance then gives exp(-infinity) = 0, so only exact matches keep
    // weight.
    return d2 == 0 ? 1.0 : std::exp(-factor * double(d2));
}

// The weighted sum of every colour sample over the window, all colours in
// one walk; each colour still adds its products in window order. Colours is
// the count, fixed at compile time when Fixed is not 0.
template <typename T, int Fixed>
inline void weightedSums(const T *window, std::ptrdiff_t pixelStep, std::ptrdiff_t rowStep, int K,
                         const double *weights, int colours, double *sums)
{
    // weights is read in row order, window offset i + j * K, the same order in which apply fills
    // it. The window pointer is the first colour sample of the top left pixel.
    const int n = Fixed ? Fixed : colours;
    // An array cannot have zero elements, so the run-time count gets one that stays unused and
    // adds straight into sums instead. The fixed counts add in locals and copy them out at the
    // end.
    double acc[Fixed ? Fixed : 1];
    double *a = Fixed ? acc : sums;
    for (int c = 0; c < n; ++c)
        a[c] = 0.0;
    for (int j = 0; j < K; ++j) {
        const T *p = window + j * rowStep;
        for (int i = 0; i < K; ++i, p += pixelStep) {
            const double w = *weights++;
            for (int c = 0; c < n; ++c)
                a[c] += double(p[c]) * w;
        }
    }
    if (Fixed)
        for (int c = 0; c < n; ++c)
            sums[c] = acc[c];
}

// Beyond this the window could not be allocated anyway.
constexpr double kMaxSpatialSigma = 4096.0;

} // namespace

template <typename T>
void BilateralFilter<T>::setSigmas(double spatial, double range)
{
    // Written as a negated test so that NaN, which fails every comparison, is rejected as well.
    if (!(spatial >= 0.0 && spatial <= kMaxSpatialSigma))
        throw std::invalid_argument("BilateralFilter: spatial sigma out of range");
    // An infinite range sigma passes: its factor becomes 0, every range weight 1, and the filter a
    // plain spatial Gaussian blur.
    if (!(range >= 0.0))
        throw std::invalid_argument("BilateralFilter: range sigma out of range");
    spatialSigma = spatial;
    rangeSigma = range;
    // The size is always odd, so the window has a centre pixel. A spatial sigma of 1.5 gives size
    // 5, radius 2 and area 25; the largest sigma, 4096, gives size 8193 and area 67,125,249, which
    // fits an int.
    windowSize = 2 * int(std::ceil(spatial)) + 1;
    windowRadius = windowSize / 2;
    windowArea = windowSize * windowSize;
    // A sigma of 0 makes its factor infinite, which gaussianWeight allows for. A range table built
    // earlier is not touched here, so after a change of range sigma buildRangeTable must run again
    // before apply.
    rangeFactor = 1.0 / (2.0 * range * range);
    spatialFactor = 1.0 / (2.0 * spatial * spatial);
}

template <typename T>
void BilateralFilter<T>::buildRangeTable()
{
    BlockArray<double> table = allocateArray<double>(std::size_t(rangeTableSize));
    // The shared array takes the block with its release; it releases the
    // block itself when it cannot take it.
    const BlockRelease release = table.get_deleter();
    rangeTable = boost::shared_array<double>(table.release(), release);
    // The last index, 32768 for 16-bit samples, squares to 1,073,741,824, still within an int.
    for (int i = 0; i < rangeTableSize; ++i)
        rangeTable[i] = gaussianWeight(i * i, rangeFactor);
}

// Needs a built range table, and a plane and padded copy that both reach windowRadius pixels
// beyond (x, y) on every side. apply provides all three.
template <typename T>
void BilateralFilter<T>::rangeWeights(double *weights, const SingleChannelImage<T> &plane, const Image<T> &padded,
                                      int x, int y) const
{
    const int r = windowRadius;
    const int K = windowSize;
    const int c0 = *plane.pixel(x, y);
    const double *table = rangeTable.get();
    const int alpha = padded.layout.alphaIndex();
    for (int j = 0; j < K; ++j) {
        const T *p = plane.pixel(x - r, y - r + j);
        const T *q = padded.pixel(x - r, y - r + j);
        double *w = weights + j * K;
        for (int i = 0; i < K; ++i) {
            // The difference indexes the table directly, so plane values must not exceed the
            // largest sample value; apply clamps them when it builds the plane.
            w[i] = table[std::abs(int(p[i * plane.pixelStride]) - c0)];
            // Alpha is read only when masking is on, since the layout may have none otherwise. A
            // weight of 0 also leaves the neighbour out of the sum that apply normalises by.
            if (maskByAlpha && q[i * padded.pixelStride + alpha] == 0)
                w[i] = 0.0;
        }
    }
}

template <typename T>
void BilateralFilter<T>::apply(Image<T> &destination, const Image<T> &source, const Rect &requestedArea,
                               const AbortTester &abortTester, ProgressUpdateSink *sink, double from, double to)
{
    maskByAlpha = source.layout.hasAlpha;
    const Rect area = requestedArea.intersected(destination.bounds());
    if (area.isEmpty())
        return;
    const Rect sb = source.bounds();
    if (sb.isEmpty())
        return; // nothing to read, not even by mirroring
    const int r = windowRadius;
    const int K = windowSize;
    // The fields are public and may be set by hand, and the loops below trust them for their
    // bounds. A default-constructed filter stops here: its radius is 0 but its size is 0 rather
    // than 1.
    if (r < 0 || K != 2 * r + 1 || windowArea != K * K)
        throw std::invalid_argument("BilateralFilter: window fields disagree");
    // The destination decides how many colours are filtered; further colour samples in the source
    // are left out.
    const int colours = destination.layout.colourChannels;
    if (colours > source.layout.colourChannels)
        throw std::invalid_argument("BilateralFilter: the source has fewer colour samples than the destination");
    if (!rangeTable)
        buildRangeTable();

    // Padded copy of the source, mirrored about its bounds.
    const Rect grown = area.expanded(r);
    // Grown by the radius on each side, so the window of every pixel in area lies wholly inside
    // the copy. It keeps the source's layout, alpha included, for the masking.
    Image<T> padded(source.layout, grown);
    const int samples = source.layout.totalChannels;
    {
        // The mirrored source column of each padded column, relative to the source's left edge,
        // worked out once and reused for every row.
        std::vector<int> column(static_cast<std::size_t>(grown.width()));
        for (int x = grown.left; x < grown.right; ++x)
            column[std::size_t(x - grown.left)] = mirrorIndex(x, sb.left, sb.right) - sb.left;
        for (int y = grown.top; y < grown.bottom; ++y) {
            const T *s = source.row(mirrorIndex(y, sb.top, sb.bottom));
            T *d = padded.row(y);
            for (int i = 0; i < grown.width(); ++i, d += padded.pixelStride) {
                const T *p = s + std::ptrdiff_t(column[std::size_t(i)]) * source.pixelStride;
                for (int c = 0; c < samples; ++c)
                    d[c] = p[c];
            }
        }
    }

    // Intensity plane: the grey sample, or the mean of the colour samples,
    // computed exactly in integers.
    SingleChannelImage<T> plane(grown);
    {
        constexpr int maxValue = SampleTraits<T>::maxValue;
        const int colour = source.layout.colourOffset();
        const bool grey = source.layout.colourMode == ColourModeGrey;
        for (int y = grown.top; y < grown.bottom; ++y) {
            const T *s = padded.row(y) + colour;
            T *d = plane.row(y);
            for (int x = 0; x < grown.width(); ++x, s += padded.pixelStride, d += plane.pixelStride) {
                // The mean drops its fraction: samples 10, 20 and 31 give 61 / 3 = 20. Without
                // colour samples the intensity stays 0 everywhere, so all range weights are equal.
                // The clamp below keeps differences inside the range table.
                int v = 0;
                if (grey && source.layout.colourChannels > 0) {
                    v = s[0];
                } else if (colours > 0) {
                    std::int64_t sum = 0;
                    for (int c = 0; c < colours; ++c)
                        sum += s[c];
                    v = int(sum / colours);
                }
                *d = T(v > maxValue ? maxValue : v);
            }
        }
    }

    // The spatial weights hold for the whole run; range and weights are overwritten for each
    // pixel.
    std::vector<double> spatial(static_cast<std::size_t>(windowArea));
    std::vector<double> range(static_cast<std::size_t>(windowArea));
    std::vector<double> weights(static_cast<std::size_t>(windowArea));
    for (int j = 0; j < K; ++j)
        for (int i = 0; i < K; ++i)
            spatial[std::size_t(i + j * K)] = gaussianWeight((r - i) * (r - i) + (r - j) * (r - j), spatialFactor);

    const int alpha = padded.layout.alphaIndex();
    const bool writeAlpha = maskByAlpha && destination.layout.hasAlpha;
    const int dstAlpha = destination.layout.alphaIndex();
    const int dstColour = destination.layout.colourOffset();
    const int srcColour = padded.layout.colourOffset();
    const std::ptrdiff_t pStep = padded.pixelStride;
    const std::int64_t total = area.area();
    std::vector<double> sums(static_cast<std::size_t>(colours > 0 ? colours : 1));
    for (int x = area.left; x < area.right; ++x) {
        abortTester.testAbort();
        for (int y = area.top; y < area.bottom; ++y) {
            const T *centre = padded.pixel(x, y);
            // The destination pixel keeps what it held. Skipping also avoids a division by zero,
            // since a transparent centre could leave every weight in its window at 0.
            if (maskByAlpha && centre[alpha] == 0)
                continue;
            rangeWeights(range.data(), plane, padded, x, y);
            double sum = 0.0;
            for (int k = 0; k < windowArea; ++k) {
                weights[std::size_t(k)] = spatial[std::size_t(k)] * range[std::size_t(k)];
                sum += weights[std::size_t(k)];
            }
            // The centre always weighs 1 * 1 here, its distance and difference being 0 and its
            // alpha not 0, so the sum is at least 1.
            const double inverse = 1.0 / sum;
            for (double &w : weights)
                w *= inverse;
            T *d = destination.pixel(x, y);
            const T *window = padded.pixel(x - r, y - r) + srcColour;
            // The counts 1 and 3 use loops whose length is known at compile time; any other count
            // takes the run-time version, with the same result.
            switch (colours) {
            case 1:
                weightedSums<T, 1>(window, pStep, padded.rowStride, K, weights.data(), 1, sums.data());
                break;
            case 3:
                weightedSums<T, 3>(window, pStep, padded.rowStride, K, weights.data(), 3, sums.data());
                break;
            default:
                weightedSums<T, 0>(window, pStep, padded.rowStride, K, weights.data(), colours, sums.data());
                break;
            }
            // The conversion drops the fraction, so a sum of 99.9 is stored as 99.
            for (int c = 0; c < colours; ++c)
                d[dstColour + c] = T(sums[std::size_t(c)]);
            if (writeAlpha)
                d[dstAlpha] = centre[alpha];
        }
        // Progress counts finished columns: after 50 columns of a 200 x 100 area, 5,000 of 20,000
        // pixels are done, which maps a range of 0.2 to 0.6 onto 0.3.
        if (sink)
            sink->update(from + (to - from) * (double(std::int64_t(x - area.left + 1) * area.height()) /
                                               double(total)));
    }
}

// The header declares these two as extern templates, so their code comes from here. A further
// sample type needs a line in both places.
template struct BilateralFilter<unsigned char>;
template struct BilateralFilter<unsigned short>;
