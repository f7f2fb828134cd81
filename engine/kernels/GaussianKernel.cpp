// Direct small-sigma Gaussian convolutions: 5 x 5 and 3-tap, read from a
// padded copy so the inner loops need no bounds tests.
#include "engine/kernels/GaussianKernel.h"

#include "engine/kernels/KernelFrame.h"
#include "image/SampleMath.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Copies channels samples per pixel of image into padded (whose bounds
// contain the image's), mirroring positions outside the image or leaving 0
// there.
template <typename T>
void fillPadded(Image<T> &padded, const Image<T> &image, int channels, bool extendEdges)
{
    const Rect pb = padded.bounds();
    const Rect ib = image.bounds();
    const std::ptrdiff_t dstStep = padded.pixelStride;
    const std::ptrdiff_t srcStep = image.pixelStride;
    if (extendEdges) {
        // The mirrored column is the same for every row, so it is looked up once per padded column
        // and kept as a pixel offset from the image's left edge; the copy loop turns it into
        // samples with srcStep.
        std::vector<int> column(static_cast<std::size_t>(pb.width()));
        for (int x = pb.left; x < pb.right; ++x)
            column[std::size_t(x - pb.left)] = mirrorIndex(x, ib.left, ib.right) - ib.left;
        for (int y = pb.top; y < pb.bottom; ++y) {
            const T *s = image.row(mirrorIndex(y, ib.top, ib.bottom));
            T *d = padded.row(y);
            for (int i = 0; i < pb.width(); ++i, d += dstStep) {
                const T *p = s + column[std::size_t(i)] * srcStep;
                for (int c = 0; c < channels; ++c)
                    d[c] = p[c];
            }
        }
        // The mirrored pass has written every padded pixel, the interior included, so neither the
        // clearing nor the plain copy below is needed.
        return;
    }
    // Clearing has to come before the copy, which writes only the interior. The weights are not
    // rescaled at the border, so these zeros pull results near the edges down.
    padded.fill(T(0));
    for (int y = ib.top; y < ib.bottom; ++y) {
        const T *s = image.row(y);
        T *d = padded.pixel(ib.left, y);
        for (int i = 0; i < ib.width(); ++i, d += dstStep, s += srcStep)
            for (int c = 0; c < channels; ++c)
                d[c] = s[c];
    }
}

// Padding is sized from radius while the loops run to size. If the two disagreed, the window would
// reach outside the padded copy or sit off centre.
void checkRecord(const GaussianKernel &k)
{
    if (k.radius < 0 || k.size != 2 * k.radius + 1)
        throw std::invalid_argument("GaussianKernel: size must be 2 * radius + 1");
}

// +0.5, clamped to the sample range, truncated.
template <typename T>
inline T roundedSample(double acc)
{
    // With a maximum of 255, 10.4 gives 10, 10.5 gives 11 and 254.7 gives 255. The clamp comes
    // before the cast because converting an out-of-range double to an integer type is undefined.
    const double v = acc + 0.5;
    if (v < 0.0)
        return T(0);
    const double maxValue = SampleTraits<T>::maxValue;
    return T(v > maxValue ? maxValue : v);
}

// No clamp is needed here: the weights of apply2D are positive and add up to 1, so a sum stays
// within the range of its inputs apart from rounding error. For integer types 9.9 becomes 9.
template <typename T>
inline T truncatedSample(double acc)
{
    return T(acc);
}

template <>
inline float truncatedSample<float>(double acc)
{
    return float(acc);
}

// column counts finished columns, so the last one reports the end of the range. Column 25 of 100
// in the range 0 to 0.5 reports 0.125. The 64-bit product keeps large images from overflowing int.
inline void reportColumn(ProgressUpdateSink *sink, double from, double to, int column, const Rect &b)
{
    if (sink)
        sink->update(from + (to - from) * (double(std::int64_t(column) * b.height()) / double(b.area())));
}

} // namespace

namespace {

// s must not be zero: the factor would be infinite and the centre weight, exp of 0 times infinity,
// not a number. Sigma 0.5 gives a factor of 2.
GaussianKernel squareKernel(double s, int radius)
{
    GaussianKernel k;
    k.sigma = s;
    k.radius = radius;
    k.size = 2 * radius + 1;
    k.area = k.size * k.size;
    k.exponentFactor = 1.0 / (2.0 * s * s);
    return k;
}

} // namespace

GaussianKernel GaussianKernel::twoDimensional(double s)
{
    return squareKernel(s, 2);
}

GaussianKernel GaussianKernel::oneAxis(double s)
{
    return squareKernel(s, 1);
}

// Unlike the one-axis functions this one uses the stored exponentFactor, so changing sigma alone
// after construction has no effect here.
template <typename T>
BFResult GaussianKernel::apply2D(SingleChannelImage<T> &image, const AbortTester &abortTester,
                                 bool extendEdges, ProgressUpdateSink *sink, double progressFrom,
                                 double progressTo) const
{
    checkRecord(*this);
    const Rect b = image.bounds();
    if (b.isEmpty())
        return BFResult(0);

    // The image is overwritten during the filtering, so windows must read this copy; otherwise
    // they would mix in samples already filtered.
    Image<T> padded(PixelLayout::singleChannel(), b.expanded(radius));
    fillPadded(padded, image, 1, extendEdges);

    const int n = size;
    std::vector<double> weights(std::size_t(n) * std::size_t(n));
    for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) {
            // Squared distance from the window centre. At sigma 0.5 the centre weighs 1, a direct
            // neighbour exp(-2) = 0.135 and a corner exp(-16), before scaling.
            const int d2 = (radius - l) * (radius - l) + (radius - k) * (radius - k);
            weights[std::size_t(k * n + l)] = std::exp(-double(d2) * exponentFactor);
        }
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    // Dividing by the actual sum of the samples, not the analytic constant, keeps flat areas at
    // their level. At sigma 0.5 the sum is about 1.616, so the centre weight becomes about 0.619.
    const double inverse = 1.0 / sum;
    for (double &w : weights)
        w *= inverse;

    const std::ptrdiff_t pStep = padded.pixelStride;
    const std::ptrdiff_t pRow = padded.rowStride;
    const std::ptrdiff_t iRow = image.rowStride;
    for (int x = b.left; x < b.right; ++x) {
        if (abortTester.isAborted())
            return BFResult(1);
        // p is the top left corner of the window, not its centre. It and d move down together,
        // each by its own row stride, because the padded rows are wider.
        const T *p = padded.pixel(x - radius, b.top - radius);
        T *d = image.pixel(x, b.top);
        for (int y = b.top; y < b.bottom; ++y, p += pRow, d += iRow) {
            double acc = 0.0;
            const double *w = weights.data();
            for (int k = 0; k < n; ++k) {
                const T *q = p + k * pRow;
                for (int l = 0; l < n; ++l)
                    acc += double(q[l * pStep]) * *w++;
            }
            *d = truncatedSample<T>(acc);
        }
        reportColumn(sink, progressFrom, progressTo, x - b.left + 1, b);
    }
    return BFResult(0);
}

namespace {

// One-axis convolution over every sample of every pixel; Horizontal picks
// the axis.
template <typename T, bool Horizontal>
void applyOneAxis(GaussianKernel &kernel, Image<T> &image, const AbortTester &abortTester,
                  bool extendEdges, ProgressUpdateSink *sink, double from, double to)
{
    checkRecord(kernel);
    // This writes to the caller's record, which is why the kernel is taken by non-const reference.
    kernel.exponentFactor = 1.0 / (2.0 * kernel.sigma * kernel.sigma);
    const Rect b = image.bounds();
    if (b.isEmpty())
        return;
    const int r = kernel.radius;
    const int n = kernel.size;

    // Only the filtered axis is padded. Sharing the image's layout lets channel c sit at the same
    // offset within a pixel in both buffers.
    Image<T> padded(image.layout, Horizontal ? b.expanded(r, 0) : b.expanded(0, r));
    const int channels = image.layout.totalChannels;
    fillPadded(padded, image, channels, extendEdges);

    std::vector<double> weights(static_cast<std::size_t>(n));
    // At sigma 0.5 the three weights come to about 0.107, 0.787 and 0.107 after scaling.
    for (int j = 0; j < n; ++j)
        weights[std::size_t(j)] = std::exp(-double((r - j) * (r - j)) * kernel.exponentFactor);
    double sum = 0.0;
    for (double w : weights)
        sum += w;
    const double inverse = 1.0 / sum;
    for (double &w : weights)
        w *= inverse;

    // Distance in samples between neighbouring taps; with it one loop serves both axes.
    const std::ptrdiff_t tap = Horizontal ? padded.pixelStride : padded.rowStride;
    const std::ptrdiff_t pRow = padded.rowStride;
    const std::ptrdiff_t iRow = image.rowStride;
    for (int x = b.left; x < b.right; ++x) {
        // Throws between columns, so those to the left are already filtered and the rest still
        // hold their input.
        abortTester.testAbort();
        const T *p = Horizontal ? padded.pixel(x - r, b.top) : padded.pixel(x, b.top - r);
        T *d = image.pixel(x, b.top);
        for (int y = b.top; y < b.bottom; ++y, p += pRow, d += iRow) {
            for (int c = 0; c < channels; ++c) {
                double acc = 0.0;
                for (int j = 0; j < n; ++j)
                    acc += double(p[j * tap + c]) * weights[std::size_t(j)];
                d[c] = roundedSample<T>(acc);
            }
        }
        reportColumn(sink, from, to, x - b.left + 1, b);
    }
}

} // namespace

template <typename T>
void GaussianKernel::applyHorizontal(Image<T> &image, const AbortTester &abortTester, bool extendEdges,
                                     ProgressUpdateSink *sink, double progressFrom, double progressTo)
{
    applyOneAxis<T, true>(*this, image, abortTester, extendEdges, sink, progressFrom, progressTo);
}

template <typename T>
void GaussianKernel::applyVertical(Image<T> &image, const AbortTester &abortTester, bool extendEdges,
                                   ProgressUpdateSink *sink, double progressFrom, double progressTo)
{
    applyOneAxis<T, false>(*this, image, abortTester, extendEdges, sink, progressFrom, progressTo);
}

template BFResult GaussianKernel::apply2D(SingleChannelImage<unsigned char> &, const AbortTester &, bool,
                                          ProgressUpdateSink *, double, double) const;
template BFResult GaussianKernel::apply2D(SingleChannelImage<unsigned short> &, const AbortTester &, bool,
                                          ProgressUpdateSink *, double, double) const;
template BFResult GaussianKernel::apply2D(SingleChannelImage<float> &, const AbortTester &, bool,
                                          ProgressUpdateSink *, double, double) const;
// The one-axis functions are instantiated for integer samples only: roundedSample adds 0.5 and
// relies on the cast to drop the fraction, which a cast to float would not do.
template void GaussianKernel::applyHorizontal(Image<unsigned char> &, const AbortTester &, bool,
                                              ProgressUpdateSink *, double, double);
template void GaussianKernel::applyHorizontal(Image<unsigned short> &, const AbortTester &, bool,
                                              ProgressUpdateSink *, double, double);
template void GaussianKernel::applyVertical(Image<unsigned char> &, const AbortTester &, bool,
                                            ProgressUpdateSink *, double, double);
template void GaussianKernel::applyVertical(Image<unsigned short> &, const AbortTester &, bool,
                                            ProgressUpdateSink *, double, double);
