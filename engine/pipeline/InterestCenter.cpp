// Smart-crop interest centre: a grey plane of the image, then the
// gradient-weighted centroid of its strongly contrasted pixels.
#include "engine/pipeline/InterestCenter.h"

#include "engine/kernels/Luminance.h"
#include "image/ImageResize.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

double clampUnit(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

template <typename T>
InterestCenter computeInterestCenter(const Image<T> &image)
{
    const Rect b = image.bounds();
    if (b.isEmpty())
        return InterestCenter();

    // The grey plane, and its brightest value: the threshold is a fifth of
    // the brightest grey, so that dim images are judged by their own scale.
    SingleChannelImage<T> plane(b);
    const int colourMode = image.layout.colourMode;
    const int colourOffset = image.layout.colourOffset();
    int brightest = 0;
    for (int y = b.top; y < b.bottom; ++y) {
        const T *s = image.row(y) + colourOffset;
        T *g = plane.row(y);
        for (int x = 0; x < b.width(); ++x, s += image.pixelStride) {
            const int v = LuminanceDetail::luminance(colourMode, s);
            g[x] = T(v);
            brightest = std::max(brightest, v);
        }
    }
    const double threshold = 0.2 * double(brightest);

    // Seeded with the centre at weight 1: a flat image, whose gradients are
    // all 0, keeps it.
    double sx = double((b.left + b.right) / 2);
    double sy = double((b.top + b.bottom) / 2);
    double w = 1.0;
    auto add = [&](int x, int y, int gx, int gy) {
        const double d = double(float(std::abs(gx)) + float(std::abs(gy)));
        if (d >= threshold) {
            sx += double(x) * d;
            sy += double(y) * d;
            w += d;
        }
    };
    // On the outermost ring the neighbours are moved into the image, so the
    // differences there are one-sided.
    auto addClamped = [&](int x, int y) {
        const Point r = b.clampPoint(Point(x + 1, y));
        const Point l = b.clampPoint(Point(x - 1, y));
        const Point d = b.clampPoint(Point(x, y + 1));
        const Point u = b.clampPoint(Point(x, y - 1));
        add(x, y, int(plane.at(r.x, r.y)) - int(plane.at(l.x, l.y)),
            int(plane.at(d.x, d.y)) - int(plane.at(u.x, u.y)));
    };

    for (int y = b.top; y < b.bottom; ++y) {
        if (y == b.top || y == b.bottom - 1 || b.width() < 3) {
            for (int x = b.left; x < b.right; ++x)
                addClamped(x, y);
            continue;
        }
        const T *above = plane.row(y - 1);
        const T *g = plane.row(y);
        const T *below = plane.row(y + 1);
        addClamped(b.left, y);
        for (int i = 1; i < b.width() - 1; ++i)
            add(b.left + i, y, int(g[i + 1]) - int(g[i - 1]), int(below[i]) - int(above[i]));
        addClamped(b.right - 1, y);
    }

    InterestCenter centre;
    centre.x = clampUnit(sx / w / double(b.width()));
    centre.y = clampUnit(sy / w / double(b.height()));
    return centre;
}

template InterestCenter computeInterestCenter(const Image<unsigned char> &);
template InterestCenter computeInterestCenter(const Image<unsigned short> &);

namespace {

// Enough to place a cut, and cheap to analyse.
constexpr double analysisSide = 1024.0;

template <typename T>
InterestCenter centreOfCopy(const BFImageBuffer &photo, const PixelLayout &layout)
{
    const Image<T> whole(layout, photo);
    const Rect target = interestAnalysisBounds(photo.bounds);
    Image<T> copy(layout, target);
    if (target.width() == photo.bounds.width() && target.height() == photo.bounds.height()) {
        // Its own pixels, moved to (0, 0), where the fractions count from.
        const std::size_t rowBytes = std::size_t(target.width()) * std::size_t(photo.bytesPerPixel);
        for (int y = 0; y < target.height(); ++y)
            std::memcpy(copy.row(y), whole.row(photo.bounds.top + y), rowBytes);
    } else {
        // On every core: tent-filtered tiles join to what one resample of
        // the whole would give, so the copy is the same however many there
        // are.
        const BFResult scaled = ImageResize::scaleInTiles(copy.pixels, photo, int(sizeof(T)), layout, photo.bounds,
                                                          target, 1, QThread::idealThreadCount());
        if (scaled == BFResult::OutOfMemory)
            throw std::bad_alloc();
        if (scaled != BFResult::Success)
            return InterestCenter();
    }
    return computeInterestCenter(copy);
}

} // namespace

Rect interestAnalysisBounds(const Rect &bounds)
{
    const double g = std::max(bounds.width() / analysisSide, bounds.height() / analysisSide);
    const Rect r = g > 1.0 ? bounds.scaled(1.0 / g) : bounds;
    return Rect(0, 0, std::max(0, r.width()), std::max(0, r.height()));
}

InterestCenter photoInterestCenter(const BFImageBuffer &photo, const PixelLayout &layout)
{
    if (photo.bounds.isEmpty() || photo.samplesPerPixel != layout.totalChannels)
        return InterestCenter();
    if (photo.bytesPerSample == 1)
        return centreOfCopy<unsigned char>(photo, layout);
    if (photo.bytesPerSample == 2)
        return centreOfCopy<unsigned short>(photo, layout);
    return InterestCenter();
}
