// Typed images over a pixel buffer, addressed in absolute coordinates:
// Image<T> for T = unsigned char (0..255), unsigned short (0..32768) and
// float (work planes), and SingleChannelImage<T> for masks and planes.
#pragma once

#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <array>
#include <cstddef>
#include <vector>

class ProgressUpdateSink;

// A pixel reference: the current pixel of the image iterators, or a value of
// its own held in store.
template <typename T>
struct Pixel
{
    PixelLayout layout;
    T store[6] = {};
    T *samples = store;

    Pixel() = default;
    explicit Pixel(const PixelLayout &l) : layout(l) {}
    Pixel(const Pixel &o) : layout(o.layout)
    {
        for (int i = 0; i < 6; ++i)
            store[i] = o.store[i];
        samples = o.samples == o.store ? store : o.samples;
    }
    Pixel &operator=(const Pixel &o)
    {
        layout = o.layout;
        for (int i = 0; i < 6; ++i)
            store[i] = o.store[i];
        samples = o.samples == o.store ? store : o.samples;
        return *this;
    }
    T &operator[](int i) const { return samples[i]; }
};

// The image owns its samples or views those of another image or buffer. A
// view frees nothing and must not outlive what it views. Images have no
// lock: threads may read one image together and write disjoint rectangles
// of it, each through its own view.
template <typename T>
class Image
{
public:
    using Sample = T;

    // Owning image; the samples are not initialised. Throws BadAllocation.
    Image(const PixelLayout &layout, const Rect &bounds);
    // A view of other over rect, which lies within other's bounds.
    Image(const Image &other, const Rect &rect);
    // A view of a whole buffer with the given layout.
    Image(const PixelLayout &layout, const BFImageBuffer &buffer);
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    virtual ~Image() = default;

    const Rect &bounds() const { return pixels.bounds; }
    int width() const { return pixels.bounds.width(); }
    int height() const { return pixels.bounds.height(); }

    // First sample of the pixel at absolute (x, y).
    T *pixel(int x, int y) const
    {
        return reinterpret_cast<T *>(pixels.data) + std::ptrdiff_t(x - pixels.bounds.left) * pixelStride +
               std::ptrdiff_t(y - pixels.bounds.top) * rowStride;
    }
    T *row(int y) const { return pixel(pixels.bounds.left, y); }

    // Every sample of every pixel of rect (alpha included) becomes value.
    // rect lies within the bounds; an empty rect writes nothing.
    void fill(T value, const Rect &rect);
    void fill(T value) { fill(value, bounds()); }

    // Copies source's pixels over rect ∩ bounds ∩ source bounds, converting
    // between layouts (alpha position; colour samples only when the layouts
    // differ). Pixels outside the area are untouched.
    void copyFrom(const Image &source, const Rect &rect);

    // 16-to-8-bit conversion, (v * 255 + 0x4000) >> 15, over the overlap of
    // both bounds (first form) or over rect, which lies within both.
    void copyFrom16Bit(const Image<unsigned short> &source);
    void copyFrom16Bit(const Image<unsigned short> &source, const Rect &rect);

    // Colour samples multiplied by alpha in place; straightAlpha becomes 0.
    // Does nothing without alpha.
    void premultiplyAlpha();
    // The inverse: colour samples divided by alpha, rounded and at most full
    // scale; pixels of alpha 0 are left as they are. straightAlpha becomes 1.
    void unpremultiplyAlpha();

    // Resampling of source over sourceRect onto destinationRect, writing the
    // pixels of this image's bounds (see Resampler.cpp). filterType: 0
    // nearest, 1 tent, 2 cubic, 3 widened bell, 4 bell, 5 nearest by table.
    void resample(const Image &source, const Rect &sourceRect, const Rect &destinationRect,
                  int filterType);
    void resample4Tap(const Image &source, const Rect &sourceRect, const Rect &destinationRect,
                      const std::vector<float> &kernel);
    void resample8Tap(const Image &source, const Rect &sourceRect, const Rect &destinationRect,
                      const std::vector<float> &kernel);
    void resampleNearest(const Image &source, const Rect &sourceRect, const Rect &destinationRect);
    void resampleNearestTable(const Image &source, const Rect &sourceRect,
                              const Rect &destinationRect);

    class IteratorInterface;
    class ConstIteratorInterface;
    class LeftToRightTopToBottomIterator;
    class LeftToRightTopToBottomConstIterator;
    class TopToBottomLeftToRightIterator;

    PixelLayout layout;
    BFImageBuffer pixels;
    int pixelStride = 0;
    int rowStride = 0;
    int diagonalStride = 0;

protected:
    void setStrides();
};

// One sample per pixel, layout {666, 1, false, 1, 1, 1}.
template <typename T>
class SingleChannelImage : public Image<T>
{
public:
    explicit SingleChannelImage(const Rect &bounds)
        : Image<T>(PixelLayout::singleChannel(), bounds)
    {
    }
    SingleChannelImage(const Image<T> &other, const Rect &rect) : Image<T>(other, rect)
    {
        this->layout = PixelLayout::singleChannel();
    }
    explicit SingleChannelImage(const BFImageBuffer &buffer)
        : Image<T>(PixelLayout::singleChannel(), buffer)
    {
    }

    T &at(int x, int y) const { return *this->pixel(x, y); }
};

// Widening of the tent (filter 1) and the widened bell (filter 3): 1 for
// enlargements and mild reductions, growing with the reduction ratio (0.9
// times the larger ratio of the sides less one) up to 2.
float resampleWideningFactor(const Rect &sourceRect, const Rect &destinationRect);

// CMYK to RGB: per component v = c * (1 - k) + k clamped to 0..1, result 1 - v.
std::array<double, 3> mixTowardWhite(double c0, double c1, double c2, double k);

template <>
void Image<unsigned char>::copyFrom16Bit(const Image<unsigned short> &source);
template <>
void Image<unsigned char>::copyFrom16Bit(const Image<unsigned short> &source, const Rect &rect);
template <>
void Image<unsigned char>::premultiplyAlpha();
template <>
void Image<unsigned short>::premultiplyAlpha();
template <>
void Image<unsigned char>::unpremultiplyAlpha();
template <>
void Image<unsigned short>::unpremultiplyAlpha();

extern template class Image<unsigned char>;
extern template class Image<unsigned short>;
extern template class Image<float>;
