// Splitting images into sample planes and merging them back, with alpha
// multiplied in and divided out on the way.
#include "engine/kernels/ChannelPlanes.h"

#include "image/SampleMath.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

template <typename T>
inline T premultiplySample(std::uint32_t c, std::uint32_t a)
{
    // Adding 127 before dividing by 255 rounds to nearest: 200 at alpha 128 gives 25,727 / 255 =
    // 100.
    if (sizeof(T) == 1)
        return T((c * a + 127u) / 255u);
    // Full scale is 32768 here, so a shift divides and 0x4000 is the half that rounds: 3 at alpha
    // 16384 gives 65,536 >> 15 = 2. The largest product, 2^30, fits 32 bits.
    return T((c * a + 0x4000u) >> 15);
}

// The alpha must not be 0, as it is the divisor; mergeInto handles that case before calling.
template <typename T>
inline T unpremultiplySample(std::uint32_t p, std::uint32_t a)
{
    constexpr std::uint64_t fullScale = SampleTraits<T>::maxValue;
    // Half of alpha is added to round to nearest. In 8 bits, 100 at alpha 128 gives 25,564 / 128 =
    // 199, so a round trip from 200 can lose a step. Colour above its alpha, such as 130 at 128,
    // comes to 259 and is clamped to 255.
    const std::uint64_t v = (std::uint64_t(p) * fullScale + a / 2u) / a;
    return T(v > fullScale ? fullScale : v);
}

} // namespace

template <typename T>
ChannelPlanes<T>::ChannelPlanes(int n, const Rect &r, bool premultipliedPlanes)
    : rect(r), count(n), premultiplied(premultipliedPlanes)
{
    // Tested before the resize, where a negative count would turn into a huge unsigned size.
    if (n < 0)
        throw std::invalid_argument("ChannelPlanes: negative plane count");
    // The planes are held by shared pointers, so a copy of this object shares its pixels with the
    // original.
    planes.resize(std::size_t(n));
    for (auto &plane : planes)
        plane.reset(new SingleChannelImage<T>(r));
}

template <typename T>
void ChannelPlanes<T>::splitFrom(const Image<T> &source, const AbortTester &abortTester)
{
    if (rect.isEmpty())
        return;
    if (!rect.isInside(source.bounds()))
        throw std::invalid_argument("ChannelPlanes::splitFrom: the source does not cover the planes");
    // Fewer planes than samples are allowed; the plain path below then takes the first count
    // samples of each pixel.
    if (count > source.layout.totalChannels)
        throw std::invalid_argument("ChannelPlanes::splitFrom: more planes than samples per pixel");
    const std::ptrdiff_t step = source.pixelStride;
    const int w = rect.width();

    // A count of 0 must not enter this branch, which takes the plane at count - 1 for alpha.
    if (source.layout.hasAlpha && source.layout.straightAlpha == 1 && premultiplied && count > 0) {
        const int colour = source.layout.colourOffset();
        const int alpha = source.layout.alphaIndex();
        // The last plane takes alpha; the colour planes are those before it.
        const int colourPlanes = std::min(source.layout.colourChannels, count - 1);
        SingleChannelImage<T> &alphaPlane = *planes[std::size_t(count - 1)];
        for (int y = rect.top; y < rect.bottom; ++y) {
            abortTester.testAbort();
            const T *s = source.pixel(rect.left, y);
            T *a = alphaPlane.row(y);
            // Alpha is stored unscaled, because mergeInto needs it to divide the colour again.
            for (int x = 0; x < w; ++x)
                a[x * alphaPlane.pixelStride] = s[x * step + alpha];
            for (int i = 0; i < colourPlanes; ++i) {
                SingleChannelImage<T> &plane = *planes[std::size_t(i)];
                T *d = plane.row(y);
                const T *c = s + colour + i;
                for (int x = 0; x < w; ++x)
                    d[x * plane.pixelStride] = premultiplySample<T>(c[x * step], s[x * step + alpha]);
            }
        }
        return;
    }

    // Without premultiplying, plane i takes sample i in storage order, alpha included, with no
    // arithmetic.
    for (int y = rect.top; y < rect.bottom; ++y) {
        abortTester.testAbort();
        const T *s = source.pixel(rect.left, y);
        for (int i = 0; i < count; ++i) {
            SingleChannelImage<T> &plane = *planes[std::size_t(i)];
            T *d = plane.row(y);
            for (int x = 0; x < w; ++x)
                d[x * plane.pixelStride] = s[x * step + i];
        }
    }
}

template <typename T>
void ChannelPlanes<T>::mergeInto(Image<T> &destination, const AbortTester &abortTester) const
{
    const Rect b = destination.bounds();
    if (b.isEmpty())
        return;
    // The planes may reach beyond the destination; what lies outside its bounds is not read.
    if (!b.isInside(rect))
        throw std::invalid_argument("ChannelPlanes::mergeInto: the planes do not cover the destination");
    if (count != destination.layout.totalChannels)
        throw std::invalid_argument("ChannelPlanes::mergeInto: plane count differs from the samples per pixel");
    const std::ptrdiff_t step = destination.pixelStride;
    const int w = b.width();

    // The same test of alpha and flag as in splitFrom, so that colour multiplied on the way in is
    // divided on the way out. The flag has to match what the planes really hold.
    if (destination.layout.hasAlpha && destination.layout.straightAlpha == 1 && premultiplied) {
        const int colours = destination.layout.colourChannels;
        const int colour = destination.layout.colourOffset();
        const int alpha = destination.layout.alphaIndex();
        // Row pointers of every plane, refreshed per row; the alpha plane is
        // the one after the colour planes, the last plane the stored alpha.
        std::vector<const T *> rows(std::size_t(count), nullptr);
        std::vector<std::ptrdiff_t> steps(std::size_t(count), 0);
        for (int i = 0; i < count; ++i)
            steps[std::size_t(i)] = planes[std::size_t(i)]->pixelStride;
        for (int y = b.top; y < b.bottom; ++y) {
            abortTester.testAbort();
            for (int i = 0; i < count; ++i)
                rows[std::size_t(i)] = planes[std::size_t(i)]->pixel(b.left, y);
            // The divisor and the alpha to store are fetched separately. With three colours and
            // one alpha, count is 4 and both are plane 3.
            const T *ap = rows[std::size_t(colours)];
            const T *lp = rows[std::size_t(count - 1)];
            T *d = destination.row(y);
            for (int x = 0; x < w; ++x, d += step) {
                const std::uint32_t a = ap[x * steps[std::size_t(colours)]];
                // Colour cannot be recovered from alpha 0, and dividing would fail, so the whole
                // pixel is cleared.
                if (a == 0) {
                    for (int c = 0; c < count; ++c)
                        d[c] = T(0);
                    continue;
                }
                for (int i = 0; i < colours; ++i)
                    d[colour + i] = unpremultiplySample<T>(rows[std::size_t(i)][x * steps[std::size_t(i)]], a);
                d[alpha] = lp[x * steps[std::size_t(count - 1)]];
            }
        }
        return;
    }

    // The reverse of the plain path in splitFrom: plane i goes back to sample i unchanged.
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        T *d = destination.row(y);
        for (int i = 0; i < count; ++i) {
            const SingleChannelImage<T> &plane = *planes[std::size_t(i)];
            const T *s = plane.pixel(b.left, y);
            for (int x = 0; x < w; ++x)
                d[x * step + i] = s[x * plane.pixelStride];
        }
    }
}

// Only these two sample types are instantiated, matching the extern declarations in the header.
template class ChannelPlanes<unsigned char>;
template class ChannelPlanes<unsigned short>;
