// Images for the mesh enlarger tests: grey planes from functions, random and
// photographic regions, and the luminance the enlarger is handed.
#pragma once

#include "PhotoSupport.h"

#include "engine/kernels/TriangleMesh.h"
#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/SampleMath.h"


#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace meshtest {


inline PixelLayout greyLayout()
{
    return PixelLayout(ColourModeGrey, 1, false);
}

// A one-channel grey image over rect, sample (x, y) = f(x, y).
template <typename T>
std::unique_ptr<Image<T>> greyImage(const Rect &rect, const std::function<int(int, int)> &f)
{
    auto img = std::make_unique<Image<T>>(greyLayout(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            *img->pixel(x, y) = T(f(x, y));
    return img;
}

// Rec. 601 grey in fixed point, as the pipeline computes it for RGB; the
// first sample itself for one-channel images.
template <typename T>
std::unique_ptr<SingleChannelImage<T>> luminanceOf(const Image<T> &img)
{
    auto lum = std::make_unique<SingleChannelImage<T>>(img.bounds());
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const T *p = img.pixel(x, y);
            int v = p[0];
            if (img.layout.colourChannels >= 3)
                v = (9798 * int(p[0]) + 19234 * int(p[1]) + 3736 * int(p[2]) + 0x4000) >> 15;
            lum->at(x, y) = T(v);
        }
    return lum;
}

// Uniform noise in every sample.
template <typename T>
std::unique_ptr<Image<T>> randomImage(const PixelLayout &layout, const Rect &rect, unsigned seed)
{
    auto img = std::make_unique<Image<T>>(layout, rect);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, SampleTraits<T>::maxValue);
    for (int y = rect.top; y < rect.bottom; ++y) {
        T *p = img->row(y);
        for (int i = 0; i < rect.width() * layout.totalChannels; ++i)
            p[i] = T(dist(gen));
    }
    return img;
}

// A built mesh over a source with its own luminance.
template <typename T>
struct MeshOver
{
    explicit MeshOver(std::unique_ptr<Image<T>> image)
        : source(std::move(image)), luminance(luminanceOf(*source)),
          mesh(std::make_unique<TriangleMesh<T>>(*source, *luminance, *luminance))
    {
        mesh->build(NeverAbort());
    }
    MeshOver(const Rect &rect, const std::function<int(int, int)> &f) : MeshOver(greyImage<T>(rect, f)) {}

    // True when square (x, y) runs its diagonal from top-left to bottom-right.
    bool switched(int x, int y) const
    {
        const EdgeVertices ev = mesh->edgeEnds(mesh->firstDiagonalEdge + y * mesh->widthLess1 + x);
        return ev.low == y * mesh->width + x;
    }

    std::unique_ptr<Image<T>> source;
    std::unique_ptr<SingleChannelImage<T>> luminance;
    std::unique_ptr<TriangleMesh<T>> mesh;
};

// Fails the abort test on its n-th call and every call after it.
class AbortAfter : public AbortTester
{
public:
    explicit AbortAfter(int n) : remaining(n) {}
    bool isAborted() const override { return --remaining < 0; }
    mutable int remaining;
};

} // namespace meshtest
