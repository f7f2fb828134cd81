// Pixel walks over a rectangle of an image: row-major and column-major, with
// progress reported at the end of every line (never within one) into a
// sub-range of a sink, and isAtLineStart telling callers when to test for
// cancellation. Hot kernels may inline the same stepping with row pointers;
// the visit order and the line-end progress are what callers rely on.
#pragma once

#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

#include <cstdint>
#include <type_traits>

// Steps a sample pointer and an x, y position together across a rectangle. Walk holds the state
// and does the arithmetic, WalkingIterator puts it behind one of the two virtual image interfaces,
// and the named iterators fix constness and order. A caller runs begin(), then loops on isValid()
// and next(), and may call begin() again to reuse the object. The bare rectangle walk keeps its
// own counters, as it has no samples to point at.
template <typename T>
class Image<T>::IteratorInterface
{
public:
    virtual ~IteratorInterface() = default;
    virtual void begin(ProgressUpdateSink *sink, double from, double to) = 0;
    virtual void begin(const Rect &rect, ProgressUpdateSink *sink, double from, double to) = 0;
    virtual void next() = 0;
    virtual bool isValid() const = 0;
    virtual bool isAtLineStart() const = 0;
};

template <typename T>
class Image<T>::ConstIteratorInterface
{
public:
    virtual ~ConstIteratorInterface() = default;
    virtual void begin(ProgressUpdateSink *sink, double from, double to) = 0;
    virtual void begin(const Rect &rect, ProgressUpdateSink *sink, double from, double to) = 0;
    virtual void next() = 0;
    virtual bool isValid() const = 0;
    virtual bool isAtLineStart() const = 0;
};

namespace ImageIteration {

// The shared stepping state of every image walk. Major is the axis walked
// within a line (x for row-major walks).
template <typename T, bool RowMajor>
struct Walk
{
    // Keeps a bare pointer, so the image must outlive the walk, which stays invalid until begin()
    // is called.
    explicit Walk(const Image<T> *img) : image(img), current(img->layout) {}

    void begin(const Rect &r, ProgressUpdateSink *s, double f, double t)
    {
        rect = r;
        // With no first pixel to address, the position is put where a finished walk would stop
        // (row-major: left, bottom), while the sample pointer, sink and counters keep their
        // earlier values.
        if (r.isEmpty()) {
            if (RowMajor) {
                x = r.left;
                y = r.bottom;
            } else {
                x = r.right;
                y = r.top;
            }
            valid = false;
            return;
        }
        x = r.left;
        y = r.top;
        current.samples = image->pixel(x, y);
        if (RowMajor) {
            step = image->pixelStride;
            // By the end of a line next() has moved width steps, so this is what remains to the
            // next row. With a row stride of 100, a pixel stride of 3 and a width of 10, it is 100
            // - 30 = 70.
            lineSkip = std::int64_t(image->rowStride) - std::int64_t(r.width()) * image->pixelStride;
        } else {
            step = image->rowStride;
            // With the same strides and a height of 5 this is 3 - 500 = -497: back up to the top
            // row and one pixel to the right.
            lineSkip = std::int64_t(image->pixelStride) - std::int64_t(r.height()) * image->rowStride;
        }
        count = 0;
        total = std::uint64_t(r.area());
        sink = s;
        from = f;
        to = t;
        valid = true;
    }

    // Call only while valid is true; nothing here checks it.
    void next()
    {
        ++count;
        current.samples += step;
        bool lineEnd;
        if (RowMajor) {
            lineEnd = ++x >= rect.right;
            if (lineEnd) {
                x = rect.left;
                ++y;
                valid = y < rect.bottom;
            }
        } else {
            lineEnd = ++y >= rect.bottom;
            if (lineEnd) {
                y = rect.top;
                ++x;
                valid = x < rect.right;
            }
        }
        if (lineEnd) {
            // Added after the last line too, so once valid is false the pointer lies outside the
            // rectangle and must not be read.
            current.samples += lineSkip;
            // count is a whole number of lines here. For a 4 by 3 rectangle reported from 0.5 to
            // 1.0, the first line gives 0.5 + 0.5 * 4 / 12, about 0.67, and the last gives 1.0.
            if (sink)
                sink->update(from + (to - from) * (double(count) / double(total)));
        }
    }

    // Also true right after begin() and after the final next(), since the coordinate wraps back;
    // it is no test for the end of the walk.
    bool atLineStart() const { return RowMajor ? x == rect.left : y == rect.top; }

    const Image<T> *image;
    Rect rect;
    int x = 0;
    int y = 0;
    Pixel<T> current;
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    ProgressUpdateSink *sink = nullptr;
    double from = 0.0;
    double to = 1.0;
    std::int64_t step = 0;
    std::int64_t lineSkip = 0;
    bool valid = false;
};

// One implementation of the interface Base for every member of the family:
// Img is the image type walked (const for the const iterators).
template <typename Base, typename Img, typename T, bool RowMajor>
class WalkingIterator : public Base
{
public:
    // A const image binds here only when Img is const, so a writable iterator cannot be made from
    // one.
    explicit WalkingIterator(Img &image) : m_walk(&image) {}
    void begin(ProgressUpdateSink *sink, double from, double to) override
    {
        m_walk.begin(m_walk.image->bounds(), sink, from, to);
    }
    void begin(const Rect &rect, ProgressUpdateSink *sink, double from, double to) override
    {
        m_walk.begin(rect, sink, from, to);
    }
    void next() override { m_walk.next(); }
    bool isValid() const override { return m_walk.valid; }
    bool isAtLineStart() const override { return m_walk.atLineStart(); }

    // Position and samples are not part of Base, so a loop that needs them must hold the concrete
    // iterator type.
    int x() const { return m_walk.x; }
    int y() const { return m_walk.y; }
    const Pixel<T> &current() const { return m_walk.current; }
    // Samples of the current pixel; read-only for the const iterators.
    std::conditional_t<std::is_const<Img>::value, const T, T> *samples() const
    {
        return m_walk.current.samples;
    }

private:
    Walk<T, RowMajor> m_walk;
};

} // namespace ImageIteration

template <typename T>
class Image<T>::LeftToRightTopToBottomIterator
    : public ImageIteration::WalkingIterator<typename Image<T>::IteratorInterface, Image<T>, T, true>
{
public:
    using ImageIteration::WalkingIterator<typename Image<T>::IteratorInterface, Image<T>, T,
                                          true>::WalkingIterator;
};

template <typename T>
class Image<T>::LeftToRightTopToBottomConstIterator
    : public ImageIteration::WalkingIterator<typename Image<T>::ConstIteratorInterface,
                                             const Image<T>, T, true>
{
public:
    using ImageIteration::WalkingIterator<typename Image<T>::ConstIteratorInterface,
                                          const Image<T>, T, true>::WalkingIterator;
};

template <typename T>
class Image<T>::TopToBottomLeftToRightIterator
    : public ImageIteration::WalkingIterator<typename Image<T>::IteratorInterface, Image<T>, T, false>
{
public:
    using ImageIteration::WalkingIterator<typename Image<T>::IteratorInterface, Image<T>, T,
                                          false>::WalkingIterator;
};

class RectIteratorInterface
{
public:
    virtual ~RectIteratorInterface() = default;
    virtual void begin(const Rect &rect, ProgressUpdateSink *sink, double from, double to) = 0;
    virtual void next() = 0;
    virtual bool isValid() const = 0;
    virtual bool isAtLineStart() const = 0;
};

// A row-major walk over a bare rectangle (positions only).
class RectIteratorLeftToRightTopToBottom : public RectIteratorInterface
{
public:
    void begin(const Rect &rect, ProgressUpdateSink *sink, double from, double to) override
    {
        // Unlike Walk::begin(), an empty rectangle leaves the position as it was, so x() and y()
        // have meaning only while isValid() is true.
        m_valid = !rect.isEmpty();
        if (!m_valid)
            return;
        m_rect = rect;
        m_x = rect.left;
        m_y = rect.top;
        m_count = 0;
        m_total = std::uint64_t(rect.area());
        m_sink = sink;
        m_from = from;
        m_to = to;
    }
    void next() override
    {
        ++m_count;
        // Inside a line only x moves. A rectangle one pixel wide never gets in here, so it reports
        // at each step.
        if (m_x + 1 < m_rect.right) {
            ++m_x;
            return;
        }
        m_x = m_rect.left;
        ++m_y;
        if (m_y >= m_rect.bottom)
            m_valid = false;
        if (m_sink)
            m_sink->update(m_from + (m_to - m_from) * double(m_count) / double(m_total));
    }
    bool isValid() const override { return m_valid; }
    bool isAtLineStart() const override { return m_x == m_rect.left; }

    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    Rect m_rect;
    int m_x = 0;
    int m_y = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_total = 0;
    ProgressUpdateSink *m_sink = nullptr;
    double m_from = 0.0;
    double m_to = 1.0;
    bool m_valid = false;
};
