// Parameter-driven geometry of the resize stage.
#include "engine/pipeline/ResizeGeometry.h"

#include "engine/pipeline/CenteredCropRectangle.h"
#include "params/FilterParameters.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// v limited to [lo, hi] and converted; NaN gives lo. Keeps parameter values
// far out of range from overflowing the conversion.
int clampToInt(double v, int lo, int hi)
{
    // Written as a negation because comparisons with NaN are false: a plain v < lo would let NaN
    // reach the conversion, which is undefined for it.
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return int(v);
}

// Margins beyond this could never be allocated; the cap keeps the integer
// rectangle arithmetic in range for absurd parameter values.
constexpr int kMaxMargin = 1 << 20;

// Rounds up. A quarter of the int range leaves headroom for the margins added later and for
// subtracting one edge from another.
int roundedRegionEdge(double v)
{
    return clampToInt(std::ceil(v), INT_MIN / 4, INT_MAX / 4);
}

} // namespace

Rect cropRectFromParameters(const FilterParameters &parameters, const Rect &sourceRect, int renderMode,
                            double interestX, double interestY)
{
    Rect r = sourceRect;
    if (renderMode != RenderModePreviewQuick && renderMode != RenderModePreviewFull &&
        parameters.intValue(ParameterKey::RetargetMethod) == RetargetMethod::CropAndResize) {
        double l;
        double t;
        double w;
        double h;
        if (parameters.boolValue(ParameterKey::Scripted)) {
            // Adding 0.5 before floor rounds halves up, so 1999.5 becomes 2000.
            const int targetWidth =
                clampToInt(std::floor(parameters.doubleValue(ParameterKey::Width) + 0.5), INT_MIN, INT_MAX);
            const int targetHeight =
                clampToInt(std::floor(parameters.doubleValue(ParameterKey::Height) + 0.5), INT_MIN, INT_MAX);
            const QRectF box = CenteredCropRectangle(parameters.intValue(ParameterKey::OriginalWidth),
                                                     parameters.intValue(ParameterKey::OriginalHeight), targetWidth,
                                                     targetHeight, QPointF(interestX, interestY));
            l = box.left();
            t = box.top();
            w = box.width();
            h = box.height();
        } else {
            l = parameters.doubleValue(ParameterKey::CropLeft);
            t = parameters.doubleValue(ParameterKey::CropTop);
            // Kept as a size, like the scripted box, so that both cases share the rounding below.
            // A right edge left of CropLeft makes it negative.
            w = parameters.doubleValue(ParameterKey::CropRight) - l;
            h = parameters.doubleValue(ParameterKey::CropBottom) - t;
        }
        // The fractions scale the width and height only; render sources start at 0.
        const double W = sourceRect.width();
        const double H = sourceRect.height();
        // Each edge is rounded by itself, not the size. With l = 0.1, w = 0.5 and W = 1001 from 0,
        // left is floor(100.6) = 100 and right is floor(601.1) = 601, so 501 pixels wide.
        r.left = clampToInt(std::floor(l * W + 0.5), sourceRect.left, sourceRect.right);
        r.right = clampToInt(std::floor((l + w) * W + 0.5), sourceRect.left, sourceRect.right);
        r.top = clampToInt(std::floor(t * H + 0.5), sourceRect.top, sourceRect.bottom);
        r.bottom = clampToInt(std::floor((t + h) * H + 0.5), sourceRect.top, sourceRect.bottom);
    }
    // Edges that meet or cross, from a crop under a pixel wide, inverted fractions or an empty
    // source, are opened to one pixel, which keeps later scale factors finite.
    if (r.width() < 1)
        r.right = r.left + 1;
    if (r.height() < 1)
        r.bottom = r.top + 1;
    return r;
}

float deviceSharpeningRadius(int device)
{
    switch (device) {
    case 0:
    case 1:
        return 0.85f;
    case 2:
        return 3.25f;
    case 3:
        return 2.25f;
    case 4:
        return 1.75f;
    default:
        return 1.0f;
    }
}

float outputSharpeningRadius(const FilterParameters &parameters, float scale)
{
    const float resolution = parameters.floatValue(ParameterKey::ResizedResolution);
    // Print radii are given for 240 pixels per inch and grow with the resolution: 300 gives 1.25,
    // while 72 is held at 0.5 and 600 at 2.
    const float k = std::clamp(resolution / 240.0f, 0.5f, 2.0f);
    const int method = parameters.intValue(ParameterKey::OutputSharpeningMethod);
    switch (method) {
    case 0:
    case 1:
        return deviceSharpeningRadius(method) / scale;
    case 2:
    case 3:
    case 4:
        // Only the print methods follow the resolution. Glossy at 300 pixels per inch and scale 2
        // gives 1.25 * 1.75 / 2, about 1.09 pixels.
        return k * deviceSharpeningRadius(method) / scale;
    case 5:
        // The radius set by the user is taken as it is, without the resolution factor.
        return parameters.floatValue(ParameterKey::OutputSharpeningRadius) / scale;
    default:
        return 1.0f;
    }
}

float outputSharpeningAmount(int amount, int method, double inverseZoom)
{
    const bool screen = method == 1;
    double base;
    switch (amount) {
    case 0:
        base = screen ? 0.3 : 0.18;
        break;
    case 1:
        base = screen ? 0.6 : 0.35;
        break;
    case 2:
        base = screen ? 0.9 : 0.5;
        break;
    default:
        return 0.0f;
    }
    // Medium strength on a print method at inverse zoom 2 gives 0.35 / 2 = 0.175. The division
    // needs a nonzero inverse zoom.
    return float(base / inverseZoom);
}

int resizeSourceMargin(const FilterParameters &parameters, double sx, double sy)
{
    int a = 0;
    const int J = parameters.intValue(ParameterKey::JpegRepairAmount);
    if (J >= 1) {
        // The reach of the JPEG repair's bilateral window.
        const double sigma = J < 25 ? J * 0.04 * 0.95 + 0.3 : 1.25;
        // At amount 10 sigma is 0.68 and three sigma round up to 3, raised to 4 here. From 25 on,
        // 3.75 rounds up to 4, so 4 is the result for every amount that repairs.
        a = std::max(4, int(std::ceil(3.0 * sigma)));
    }
    const int e = parameters.intValue(ParameterKey::TextureAmount) >= 1 ? 2 : 0;
    const int f = std::max(sx, sy) > 1.0 ? 8 : 0;
    // The largest, not the sum: when enlarging, 8 already covers the other two.
    return std::max({a, e, f});
}

bool isReduction(double sx, double sy)
{
    // 0.5 by 1 is a reduction; 1 by 1 is not, and neither is 0.5 by 2, which enlarges one axis.
    return std::max(sx, sy) <= 1.0 && std::min(sx, sy) < 1.0;
}

int resizeTileMargin(const FilterParameters &parameters, double sx, double sy)
{
    // Scale 1 asks for the radius in full-size pixels; the resize task divides the finished margin
    // by the inverse zoom itself.
    const float r = outputSharpeningRadius(parameters, 1.0f);
    // The square root passes the floor of 8 only beyond 4x: 9x gives 12.
    double m = std::max(8.0, 4.0 * std::sqrt(std::max(sx, sy)));
    m = std::max(m, double(r));
    return clampToInt(std::ceil(m), 0, kMaxMargin);
}

ResizeScale resizeScaleFactors(const Rect &crop, const Rect &outputRect)
{
    ResizeScale s;
    s.sx = double(outputRect.width()) / double(std::max(crop.width(), 1));
    s.sy = double(outputRect.height()) / double(std::max(crop.height(), 1));
    return s;
}

Rect resizeSourceRegion(const Rect &out, const Rect &sourceRect, const Rect &outputRect,
                        const FilterParameters &parameters, int renderMode, const PipelineAnalysis &analysis)
{
    const Rect crop =
        cropRectFromParameters(parameters, sourceRect, renderMode, analysis.centreX(), analysis.centreY());
    const ResizeScale s = resizeScaleFactors(crop, outputRect);
    // The margin is in output pixels, so it is added before mapping and shrinks with the
    // enlargement on the way to the source.
    const Rect g = out.expanded(resizeTileMargin(parameters, s.sx, s.sy));

    // Centre to centre, with the true widths.
    const double srcCx = crop.left + (crop.width() - 1) * 0.5;
    // The -1 gives the centre of the pixel grid: 100 pixels from 0 have their middle at 49.5.
    // Output and source centres must use the same convention, or the region shifts.
    const double srcCy = crop.top + (crop.height() - 1) * 0.5;
    const double dstCx = outputRect.left + (outputRect.width() - 1) * 0.5;
    const double dstCy = outputRect.top + (outputRect.height() - 1) * 0.5;
    Rect r;
    // For a crop 0..100 shown on 0..200, sx is 2 and the centres are 49.5 and 99.5. An out of
    // 0..50 with margin 8 becomes -8..58, which maps to -4.25..28.75 and rounds up to -4..29.
    r.left = roundedRegionEdge((g.left - dstCx) / s.sx + srcCx);
    r.right = roundedRegionEdge((g.right - dstCx) / s.sx + srcCx);
    r.top = roundedRegionEdge((g.top - dstCy) / s.sy + srcCy);
    r.bottom = roundedRegionEdge((g.bottom - dstCy) / s.sy + srcCy);
    // Rounding up moves the left and top edges inward by less than a pixel; the 2 extra pixels
    // make up for it. In the example, 2 and the enlarging margin of 8 give -14..39.
    return r.expanded(2).expanded(resizeSourceMargin(parameters, s.sx, s.sy));
}

template <typename T>
Rect resizeSourceRegion(const Rect &out, const RenderStageContext<T> &context, const PipelineAnalysis &analysis)
{
    // Static, so the reference below stays valid and the default set is built only once, on the
    // first call.
    static const FilterParameters noParameters;
    const FilterParameters &parameters = context.parameters ? *context.parameters : noParameters;
    return resizeSourceRegion(out, context.sourceRect, context.outputRect, parameters, context.renderMode,
                              analysis);
}

// The template's body is visible only in this source file, so a further sample type needs its own
// instantiation here.
template Rect resizeSourceRegion(const Rect &, const RenderStageContext<unsigned char> &,
                                 const PipelineAnalysis &);
template Rect resizeSourceRegion(const Rect &, const RenderStageContext<unsigned short> &,
                                 const PipelineAnalysis &);
