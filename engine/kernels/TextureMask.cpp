// Texture mask from the local covariance of the luminance gradient.
#include "engine/kernels/TextureMask.h"

#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/KernelFrame.h"
#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace {

// Progress shares: the response rows, the blur, the conversion to samples.
constexpr double kResponseEnd = 0.4;
constexpr double kBlurEnd = 0.9;

void report(ProgressUpdateSink *progress, double fraction)
{
    if (progress)
        progress->update(fraction);
}

// The luminance gradient, a few rows at a time: full central differences in
// the unit range over the interior's columns, the border columns mirrored
// from the interior, and a border row standing for the interior row beside
// it. Three rows each of x and y are all the corner response reads at once.
template <typename T>
class GradientRows
{
public:
    GradientRows(const SingleChannelImage<T> &luminance, const Rect &interior, float scale)
        : luminance(luminance), interior(interior), scale(scale), width(std::size_t(luminance.bounds().width())),
          rows(allocateArray<float>(6 * width)), made(interior.top)
    {
    }

    // Rows y - 1, y and y + 1 of the x and y gradients for an interior row y.
    void around(int y, const float *x[3], const float *yy[3])
    {
        for (int k = 0; k < 3; ++k) {
            const int r = std::min(std::max(y - 1 + k, interior.top), interior.bottom - 1);
            while (made <= r)
                make(made++);
            x[k] = slot(r);
            yy[k] = slot(r) + 3 * width;
        }
    }

private:
    float *slot(int r) { return rows.get() + std::size_t((r - interior.top) % 3) * width; }

    void make(int r)
    {
        const std::ptrdiff_t step = luminance.pixelStride;
        const std::ptrdiff_t down = luminance.rowStride;
        const std::size_t left = std::size_t(interior.left - luminance.bounds().left);
        float *dx = slot(r) + left;
        float *dy = slot(r) + 3 * width + left;
        const T *l = luminance.pixel(interior.left, r);
        const int n = interior.width();
        for (int i = 0; i < n; ++i, l += step) {
            dx[i] = float(int(l[step]) - int(l[-step])) * scale;
            dy[i] = float(int(l[down]) - int(l[-down])) * scale;
        }
        // One border column on either side, as the interior's edge columns.
        dx[-1] = dx[0];
        dy[-1] = dy[0];
        dx[n] = dx[n - 1];
        dy[n] = dy[n - 1];
    }

    const SingleChannelImage<T> &luminance;
    const Rect interior;
    const float scale;
    const std::size_t width;
    BlockArray<float> rows;
    int made; // the first row not made yet
};

// The corner response of every interior pixel over its 3 x 3 neighbourhood;
// returns the largest response, at least 0.05. Sums run down each column
// first, then across three columns.
template <typename T>
float responses(GradientRows<T> &gradient, const Rect &interior, float k, SingleChannelImage<float> &response,
                ProgressUpdateSink *progress)
{
    const Rect b = response.bounds();
    const std::size_t w = std::size_t(b.width());
    const BlockArray<float> columns = allocateArray<float>(5 * w);
    float *cx = columns.get();
    float *cy = cx + w;
    float *cxx = cy + w;
    float *cyy = cxx + w;
    float *cxy = cyy + w;
    const float ninth = 0.11111111f;
    float largest = 0.05f;
    for (int y = interior.top; y < interior.bottom; ++y) {
        const float *gx[3];
        const float *gy[3];
        gradient.around(y, gx, gy);
        const float *x0 = gx[0], *x1 = gx[1], *x2 = gx[2];
        const float *y0 = gy[0], *y1 = gy[1], *y2 = gy[2];
        for (std::size_t i = 0; i < w; ++i) {
            cx[i] = x0[i] + x1[i] + x2[i];
            cy[i] = y0[i] + y1[i] + y2[i];
            cxx[i] = x0[i] * x0[i] + x1[i] * x1[i] + x2[i] * x2[i];
            cyy[i] = y0[i] * y0[i] + y1[i] * y1[i] + y2[i] * y2[i];
            cxy[i] = x0[i] * y0[i] + x1[i] * y1[i] + x2[i] * y2[i];
        }
        float *r = response.row(y);
        for (int x = interior.left; x < interior.right; ++x) {
            const std::size_t i = std::size_t(x - b.left);
            const float mx = (cx[i - 1] + cx[i] + cx[i + 1]) * ninth;
            const float my = (cy[i - 1] + cy[i] + cy[i + 1]) * ninth;
            const float mxx = (cxx[i - 1] + cxx[i] + cxx[i + 1]) * ninth;
            const float myy = (cyy[i - 1] + cyy[i] + cyy[i + 1]) * ninth;
            const float mxy = (cxy[i - 1] + cxy[i] + cxy[i + 1]) * ninth;
            // Covariance, not the raw second moments: a uniform ramp has none.
            const float jxx = mxx - mx * mx;
            const float jyy = myy - my * my;
            const float jxy = mxy - mx * my;
            const float trace = jxx + jyy;
            const float v = (jxx * jyy - jxy * jxy) - k * (trace * trace);
            r[x - b.left] = v;
            if (v > largest)
                largest = v;
        }
        report(progress, kResponseEnd * double(y - interior.top + 1) / double(interior.height()));
    }
    return largest;
}

// Responses become weights in [0, 1]: none for a dominant edge direction
// (negative), full from a thousandth of the strongest response, fading out
// again towards the strongest responses of the region.
void weights(SingleChannelImage<float> &plane, float largest)
{
    const float lowFull = 0.001f * largest;
    const float highStart = 0.4f * largest;
    const float highEnd = 0.5f * largest;
    const Rect b = plane.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        float *p = plane.row(y);
        for (int i = 0; i < b.width(); ++i) {
            const float r = p[i];
            float lo;
            if (r < 0.0f)
                lo = 0.0f;
            else if (r >= lowFull)
                lo = 1.0f;
            else
                lo = r / lowFull;
            float hi;
            if (r < highStart)
                hi = 0.0f;
            else if (r >= highEnd)
                hi = 1.0f;
            else
                hi = (r - highStart) / (highEnd - highStart);
            p[i] = lo - hi;
        }
    }
}

} // namespace

template <typename T>
void buildTextureMask(const SingleChannelImage<T> &luminance, SingleChannelImage<T> &mask, float amount,
                      ProgressUpdateSink *progress, const AbortTester &abortTester)
{
    const Rect b = luminance.bounds();
    if (mask.bounds() != b)
        throw std::invalid_argument("buildTextureMask: the mask does not have the bounds of the luminance");
    if (!std::isfinite(amount))
        throw std::invalid_argument("buildTextureMask: the texture amount is not a number");

    const Rect interior = b.expanded(-1);
    if (interior.isEmpty()) {
        mask.fill(T(0));
        report(progress, 1.0);
        return;
    }

    const float scale = sizeof(T) == 1 ? 1.0f / 255.0f : 1.0f / 32768.0f;
    const float k = -0.24f * amount + 0.25f;

    SingleChannelImage<float> response(b);
    float largest;
    {
        GradientRows<T> gradient(luminance, interior, scale);
        largest = responses(gradient, interior, k, response, progress);
    }
    mirrorBorders(response, interior);
    weights(response, largest);

    // Below sigma 0.5 the blur would answer an abort with a result instead of
    // an exception; sigma 2 never does, but the answer is honoured anyway.
    if (gaussianBlur(response, 2.0, abortTester, true, progress, kResponseEnd, kBlurEnd) != BFResult::Success)
        throw RenderAbortException();

    const float fullScale = float(SampleTraits<T>::maxValue);
    const std::ptrdiff_t step = mask.pixelStride;
    for (int y = b.top; y < b.bottom; ++y) {
        const float *v = response.row(y);
        T *m = mask.row(y);
        for (int i = 0; i < b.width(); ++i, m += step) {
            // Clamped before the conversion, NaN included.
            const float u = v[i] > 0.0f ? (v[i] < 1.0f ? v[i] : 1.0f) : 0.0f;
            *m = T(u * fullScale);
        }
        report(progress, kBlurEnd + (1.0 - kBlurEnd) * double(y - b.top + 1) / double(b.height()));
    }
}

template void buildTextureMask<unsigned char>(const SingleChannelImage<unsigned char> &,
                                              SingleChannelImage<unsigned char> &, float, ProgressUpdateSink *,
                                              const AbortTester &);
template void buildTextureMask<unsigned short>(const SingleChannelImage<unsigned short> &,
                                               SingleChannelImage<unsigned short> &, float, ProgressUpdateSink *,
                                               const AbortTester &);
