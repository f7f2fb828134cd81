// Image construction, fill, copy and conversion between layouts and depths,
// premultiplication and compositing.
#include "image/Image.h"

#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

// Gives a pixel buffer a sample type and a layout, then fills, copies, converts, premultiplies and
// composites its samples. The constructors create or view a buffer and finish with setStrides,
// whose sample steps pixel() and the loops rely on. The specialised members for 8 and 16 bits hand
// over to shared helper templates and functions. Premultiplying and its inverse also set the
// layout's straightAlpha flag, which compositing does not consult: it expects straight colours and
// blends them through a table built once for all threads.
template <typename T>
Image<T>::Image(const PixelLayout &l, const Rect &b)
    : layout(l), pixels(b, int(sizeof(T)), l.totalChannels)
{
    setStrides();
}

// The view shares samples but has its own copy of the layout, so premultiplying through it changes
// the other image's samples and not its straightAlpha flag.
template <typename T>
Image<T>::Image(const Image &other, const Rect &rect)
    : layout(other.layout), pixels(other.pixels, rect)
{
    setStrides();
}

// Copying a BFImageBuffer makes a view, so the buffer's owner must outlive this image. Nothing
// checks that the layout suits the buffer.
template <typename T>
Image<T>::Image(const PixelLayout &l, const BFImageBuffer &buffer) : layout(l), pixels(buffer)
{
    setStrides();
}

template <typename T>
void Image<T>::setStrides()
{
    // Taken from the buffer, not the layout, so stepping follows the real spacing of the pixels.
    // The units are samples because pixel() does its arithmetic on a T pointer.
    pixelStride = pixels.bytesPerPixel / int(sizeof(T));
    rowStride = pixels.rowBytes / int(sizeof(T));
    diagonalStride = pixelStride + rowStride;
}

template <typename T>
void Image<T>::fill(T value, const Rect &rect)
{
    if (rect.isEmpty())
        return;
    const std::size_t count = std::size_t(rect.width()) * std::size_t(layout.totalChannels);
    T *first = pixel(rect.left, rect.top);
    // Only the first row is filled by value; it then serves as the pattern for the rows below.
    // Copying row by row leaves pixels beside rect and the row padding untouched.
    std::fill(first, first + count, value);
    for (int y = rect.top + 1; y < rect.bottom; ++y)
        std::memcpy(pixel(rect.left, y), first, count * sizeof(T));
}

template <typename T>
void Image<T>::copyFrom(const Image &source, const Rect &rect)
{
    // Clipping to both images keeps every access below inside their rows, whatever rect is passed.
    const Rect area = rect.intersected(bounds()).intersected(source.bounds());
    if (area.isEmpty())
        return;
    const int w = area.width();

    if (layout == source.layout) {
        // Layouts that compare equal but hold alpha at opposite ends: a block copy would put alpha
        // into a colour slot, so each sample is moved to its own index.
        if (layout.hasAlpha && layout.alphaLast != source.layout.alphaLast) {
            const int n = layout.colourChannels;
            const int dstColour = layout.colourOffset();
            const int srcColour = source.layout.colourOffset();
            const int dstAlpha = layout.alphaIndex();
            const int srcAlpha = source.layout.alphaIndex();
            const int dstStep = layout.totalChannels;
            const int srcStep = source.layout.totalChannels;
            for (int y = area.top; y < area.bottom; ++y) {
                T *d = pixel(area.left, y);
                const T *s = source.pixel(area.left, y);
                for (int x = 0; x < w; ++x, d += dstStep, s += srcStep) {
                    for (int c = 0; c < n; ++c)
                        d[dstColour + c] = s[srcColour + c];
                    d[dstAlpha] = s[srcAlpha];
                }
            }
            return;
        }
        const std::size_t count = std::size_t(w) * std::size_t(layout.totalChannels);
        // Same sample order on both sides, so whole runs are copied, alpha included. memmove
        // because source may be a view of the same memory.
        for (int y = area.top; y < area.bottom; ++y)
            std::memmove(pixel(area.left, y), source.pixel(area.left, y), count * sizeof(T));
        return;
    }

    // Different layouts: colour samples only; an alpha sample here keeps its
    // value and one of the source is skipped. Each image steps by its own
    // pixel stride and only the colour samples both have are copied, so that
    // images with different colour counts cannot be read or written past
    // their rows.
    const int dstStep = pixelStride;
    const int srcStep = source.pixelStride;
    const int copied = std::min(layout.colourChannels, source.layout.colourChannels);
    for (int y = area.top; y < area.bottom; ++y) {
        T *d = pixel(area.left, y);
        const T *s = source.pixel(area.left, y);
        for (int x = 0; x < w; ++x, d += dstStep, s += srcStep)
            for (int c = 0; c < copied; ++c)
                d[c] = s[c];
    }
}

namespace {

inline unsigned char to8Bit(unsigned short v)
{
    // Full scale is 32768, so the shift by 15 divides by it and 0x4000 adds half for rounding:
    // 16384 gives 128 and 32768 gives 255. Larger inputs are not clamped.
    return static_cast<unsigned char>((unsigned(v) * 255u + 0x4000u) >> 15);
}

void convertRows(Image<unsigned char> &dst, const Image<unsigned short> &src, const Rect &area)
{
    if (area.isEmpty())
        return;
    // With equal strides the pixels of a row form one run of samples, alpha converted like colour.
    // The layouts are not compared: samples keep the order they have in src.
    if (dst.pixelStride == src.pixelStride) {
        const std::size_t count = std::size_t(area.width()) * std::size_t(src.pixelStride);
        for (int y = area.top; y < area.bottom; ++y) {
            unsigned char *d = dst.pixel(area.left, y);
            const unsigned short *s = src.pixel(area.left, y);
            for (std::size_t i = 0; i < count; ++i)
                d[i] = to8Bit(s[i]);
        }
        return;
    }
    // Pixels of different sizes: convert the samples both have, without
    // running past either row.
    const int n = std::min(dst.pixelStride, src.pixelStride);
    for (int y = area.top; y < area.bottom; ++y) {
        unsigned char *d = dst.pixel(area.left, y);
        const unsigned short *s = src.pixel(area.left, y);
        for (int x = 0; x < area.width(); ++x, d += dst.pixelStride, s += src.pixelStride)
            for (int c = 0; c < n; ++c)
                d[c] = to8Bit(s[c]);
    }
}

// Calls op(colourSample, alpha) for every colour sample of every pixel of an
// image with alpha.
template <typename T, typename Op>
void forEachColourWithAlpha(Image<T> &image, Op op)
{
    const Rect b = image.bounds();
    const int n = image.layout.colourChannels;
    const int colour = image.layout.colourOffset();
    const int alpha = image.layout.alphaIndex();
    for (int y = b.top; y < b.bottom; ++y) {
        T *p = image.row(y);
        for (int x = b.left; x < b.right; ++x, p += image.pixelStride) {
            const std::uint32_t a = p[alpha];
            for (int c = 0; c < n; ++c)
                op(p[colour + c], a);
        }
    }
}

// c * a / full, rounded: (c * a + 127) / 255 at 8 bits, (c * a + 16384) >> 15
// at 16 bits.
template <typename T>
void premultiply(Image<T> &image)
{
    // Without alpha the flag stays as it was, unlike in unpremultiply, which sets it in either
    // case.
    if (!image.layout.hasAlpha)
        return;
    constexpr std::uint32_t full = SampleTraits<T>::maxValue;
    // Adding half of full before dividing rounds to nearest: at 8 bits, colour 200 with alpha 128
    // gives 25727 / 255 = 100. Alpha 0 turns the colour to 0, which the inverse cannot restore.
    forEachColourWithAlpha(image, [](T &c, std::uint32_t a) { c = T((c * a + full / 2) / full); });
    // The flag is recorded but not tested on entry, so a second call would multiply by alpha
    // again.
    image.layout.straightAlpha = 0;
}

// c * full / a, rounded and at most full; pixels of alpha 0 keep their samples.
template <typename T>
void unpremultiply(Image<T> &image)
{
    if (image.layout.hasAlpha) {
        constexpr std::uint32_t full = SampleTraits<T>::maxValue;
        forEachColourWithAlpha(image, [](T &c, std::uint32_t a) {
            if (a != 0) {
                // Colour 100 with alpha 128 gives 25564 / 128 = 199, so a round trip from 200 can
                // lose a step. A colour above its alpha overshoots, as 130 gives 259, and is cut
                // to full.
                const std::uint32_t v = (full * c + a / 2) / a;
                c = T(v < full ? v : full);
            }
        });
    }
    image.layout.straightAlpha = 1;
}

} // namespace

template <>
void Image<unsigned char>::copyFrom16Bit(const Image<unsigned short> &source)
{
    convertRows(*this, source, bounds().intersected(source.bounds()));
}

template <>
void Image<unsigned char>::copyFrom16Bit(const Image<unsigned short> &source, const Rect &rect)
{
    convertRows(*this, source, rect);
}

template <>
void Image<unsigned char>::premultiplyAlpha()
{
    premultiply(*this);
}

template <>
void Image<unsigned short>::premultiplyAlpha()
{
    premultiply(*this);
}

template <>
void Image<unsigned char>::unpremultiplyAlpha()
{
    unpremultiply(*this);
}

template <>
void Image<unsigned short>::unpremultiplyAlpha()
{
    unpremultiply(*this);
}

// Each line instantiates the members defined above it and leaves the specialised ones as written;
// a new template member must be defined before these lines to be included.
template class Image<unsigned char>;
template class Image<unsigned short>;
template class Image<float>;

std::array<double, 3> mixTowardWhite(double c0, double c1, double c2, double k)
{
    std::array<double, 3> out{};
    const double in[3] = {c0, c1, c2};
    for (int i = 0; i < 3; ++i) {
        // For c = 0.2 and k = 0.5, v is 0.6 and the result 0.4; k = 1 gives 0 for any c in range.
        const double v = std::min(1.0, std::max(0.0, in[i] * (1.0 - k) + k));
        out[i] = 1.0 - v;
    }
    return out;
}

namespace {

struct CompositeEntry
{
    unsigned char w;
    unsigned char outA;
};

// w = b * (255 - a) / 255 and outA = a + w, for every foreground alpha a and
// background alpha b.
const CompositeEntry *compositeTable()
{
    static CompositeEntry table[256][256];
    static std::once_flag once;
    // Threads may composite at once; call_once makes the others wait until the table is complete.
    std::call_once(once, [] {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                // Rounded down: a = 128 and b = 128 give w = 63 and outA = 191. As w is at most
                // 255 - a, outA fits a byte.
                const int w = b * (255 - a) / 255;
                table[a][b] = CompositeEntry{static_cast<unsigned char>(w),
                                             static_cast<unsigned char>(a + w)};
            }
    });
    // Handed out flat, so callers index it with a * 256 + b.
    return &table[0][0];
}

} // namespace

// The rectangle is not clipped and must lie within all three images. fg needs an alpha sample,
// since it is read without a hasAlpha test.
void Rect::compositeOver(const Image<unsigned char> &fg, const Image<unsigned char> &bg,
                         Image<unsigned char> &dst) const
{
    if (isEmpty())
        return;
    const CompositeEntry *table = compositeTable();
    // The count comes from dst, so fg and bg must have at least as many colour samples.
    const int n = dst.layout.colourChannels;
    const int fgAlpha = fg.layout.alphaIndex();
    const int bgAlpha = bg.layout.alphaIndex();
    const int dstAlpha = dst.layout.alphaIndex();
    const int fgColour = fg.layout.colourOffset();
    const int bgColour = bg.layout.colourOffset();
    const int dstColour = dst.layout.colourOffset();
    for (int y = top; y < bottom; ++y) {
        const unsigned char *f = fg.pixel(left, y);
        const unsigned char *g = bg.pixel(left, y);
        unsigned char *d = dst.pixel(left, y);
        for (int x = left; x < right;
             ++x, f += fg.pixelStride, g += bg.pixelStride, d += dst.pixelStride) {
            const int a = f[fgAlpha];
            if (bg.layout.hasAlpha) {
                const int b = g[bgAlpha];
                if (a == 255) {
                    for (int c = 0; c < n; ++c)
                        d[dstColour + c] = f[fgColour + c];
                    if (dst.layout.hasAlpha)
                        d[dstAlpha] = 255;
                } else if (a > 0) {
                    // The weights w and a add up to outA, so the quotient stays within a byte:
                    // background 100 and foreground 200, both of alpha 128, give 31900 / 191 =
                    // 167. Since a is above 0 here, outA is never a zero divisor.
                    const CompositeEntry e = table[a * 256 + b];
                    for (int c = 0; c < n; ++c)
                        d[dstColour + c] = static_cast<unsigned char>(
                            (e.w * g[bgColour + c] + a * f[fgColour + c]) / e.outA);
                    if (dst.layout.hasAlpha)
                        d[dstAlpha] = e.outA;
                } else {
                    if (dst.layout.hasAlpha)
                        d[dstAlpha] = static_cast<unsigned char>(b);
                    // When both alphas are 0, dst keeps its old colour samples and only its alpha
                    // is written.
                    if (b != 0)
                        for (int c = 0; c < n; ++c)
                            d[dstColour + c] = g[bgColour + c];
                }
            } else {
                if (a == 255) {
                    for (int c = 0; c < n; ++c)
                        d[dstColour + c] = f[fgColour + c];
                } else if (a > 0) {
                    for (int c = 0; c < n; ++c) {
                        const int bgv = g[bgColour + c];
                        // The difference may be negative, hence int arithmetic. Division truncates
                        // toward zero, so the result stays between the two colours: 100 under 200
                        // at alpha 128 gives 150.
                        d[dstColour + c] =
                            static_cast<unsigned char>(bgv + (f[fgColour + c] - bgv) * a / 255);
                    }
                } else {
                    for (int c = 0; c < n; ++c)
                        d[dstColour + c] = g[bgColour + c];
                }
            }
        }
    }
}
