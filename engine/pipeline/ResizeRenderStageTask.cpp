// The resize task's run: the order of the steps, their conditions, progress
// shares and working rectangles; the nearest-pixel path, the alpha restore
// and the grain decision.
#include "engine/pipeline/ResizeRenderStageTask.h"

#include "engine/kernels/DetailEnhancement.h"
#include "engine/kernels/FilmGrain.h"
#include "engine/kernels/RowStripes.h"
#include "engine/kernels/Sharpen.h"
#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "engine/pipeline/TileSourcePlanes.h"
#include "params/FilterParameters.h"
#include "image/SampleMath.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Far beyond any margin a real zoom asks for.
constexpr int kMaxWorkMargin = 1 << 20;

// Rows of the stripes in which the row-wise steps at the end of a band are
// offered to cores whose bands are done (see runRowStripes).
constexpr int kStripeRows = 64;

// floor(v), kept within the int range (NaN gives 0).
int floorToInt(double v)
{
    const double f = std::floor(v);
    if (!(f == f))
        return 0;
    if (f >= double(INT_MAX))
        return INT_MAX;
    if (f <= double(INT_MIN))
        return INT_MIN;
    return int(f);
}

// trunc(v), kept within the int range (NaN gives 0).
int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

// A pixel's colour samples, and its alpha sample only when the source pixel
// has one (and the destination has room for it).
template <typename T>
inline void copyPixelSamples(T *destination, const PixelLayout &destinationLayout, const T *source,
                             const PixelLayout &sourceLayout)
{
    const int n = std::min(destinationLayout.colourChannels, sourceLayout.colourChannels);
    T *d = destination + destinationLayout.colourOffset();
    const T *s = source + sourceLayout.colourOffset();
    for (int c = 0; c < n; ++c)
        d[c] = s[c];
    if (sourceLayout.hasAlpha && destinationLayout.hasAlpha)
        destination[destinationLayout.alphaIndex()] = source[sourceLayout.alphaIndex()];
}

const FilterParameters &noParameters()
{
    static const FilterParameters empty;
    return empty;
}

} // namespace

template <typename T>
ResizeRenderStageTask<T>::ResizeRenderStageTask(ResizeRenderStage<T> *owner, const RenderStageContext<T> *tileContext)
    : TileRenderStageTask<T>(owner, tileContext)
{
}

template <typename T>
ResizeRenderStageTask<T>::~ResizeRenderStageTask() = default;

template <typename T>
ResizeRenderStage<T> *ResizeRenderStageTask<T>::resizeStage() const
{
    // Only a ResizeRenderStage makes these tasks.
    return static_cast<ResizeRenderStage<T> *>(this->stage);
}

template <typename T>
void ResizeRenderStageTask<T>::run()
{
    static const NeverAbort neverAbort;
    const RenderStageContext<T> &context = *this->context;
    const AbortTester &A = context.abortTester ? *context.abortTester : neverAbort;
    const FilterParameters &parameters = context.parameters ? *context.parameters : noParameters();
    ProgressUpdateSink *const sink = this->progress.get();

    A.testAbort();
    const Rect band = this->outputView ? this->outputView->bounds() : Rect();
    if (band.isEmpty()) {
        if (sink)
            sink->update(1.0);
        return;
    }
    // The driver reads the source before the tasks run; without it there is
    // nothing to compute the band from.
    if (!context.sourceImage || context.sourceImage->bounds().isEmpty())
        throw RenderException();
    const Image<T> &sourceImage = *context.sourceImage;
    Image<T> &outputView = *this->outputView;

    const PipelineAnalysis &analysis = resizeStage()->ampliroPipeline()->analysis;
    const Rect out = context.outputRect;
    const Rect crop =
        cropRectFromParameters(parameters, context.sourceRect, context.renderMode, analysis.centreX(), analysis.centreY());
    const ResizeScale scale = resizeScaleFactors(crop, out);

    if (band.width() < 4 || band.height() < 4 || crop.width() < 4 || crop.height() < 4) {
        copyNearestPixels(outputView, sourceImage, crop, out);
        return;
    }

    const bool reduction = isReduction(scale.sx, scale.sy);
    const bool enlarging = std::max(scale.sx, scale.sy) > 1.0;
    const bool largeSource = sourceImage.width() > 1 && sourceImage.height() > 1;
    const bool grain = parameters.intValue(ParameterKey::GrainAmount) >= 1 && grainWanted(parameters);
    const bool detail = enlarging && largeSource;
    const int sharpeningMethod = parameters.intValue(ParameterKey::OutputSharpeningMethod);
    const bool outputSharpening = largeSource && (sharpeningMethod != 0 || !enlarging);
    const int textureAmount = parameters.intValue(ParameterKey::TextureAmount);
    const bool texture = enlarging && textureAmount >= 1;

    // Each optional step takes a tenth of the task's progress.
    const double E = detail ? 0.1 : 0.0;
    const double F = grain ? 0.1 : 0.0;
    const double G = outputSharpening ? 0.1 : 0.0;
    const double H = texture ? 0.1 : 0.0;
    const double J = 1.0 - E - F - G;
    ProgressRange textureRange(sink, 0.0, H);
    ProgressRange mainRange(sink, H, J);
    ProgressRange detailRange(sink, J, J + E);
    ProgressRange sharpeningRange(sink, J + E, J + E + G);
    ProgressRange grainRange(sink, J + E + G, J + E + G + F);

    // The margin lets every neighbourhood step near the band's edge read
    // real pixels, so that neighbouring bands and tiles agree.
    // Absurd zooms must not overflow the rectangle arithmetic.
    const int margin = resizeTileMargin(parameters, scale.sx, scale.sy);
    const int workMargin = std::clamp(floorToInt(margin / context.inverseZoom), 0, kMaxWorkMargin);
    const Rect workRect = band.expanded(workMargin).intersected(out);
    Image<T> work(outputView.layout, workRect);
    if (!reduction && !enlarging)
        work.copyFrom(sourceImage, work.bounds());

    // The luminance, the texture mask and the layer's source are the same
    // for every band of the tile: made by the first band that needs them.
    // The mask is made when the blend needs it, so that the first band done
    // with its enlargement makes it while slower bands are still enlarging;
    // its share of the progress counts as done from the start.
    const boost::shared_ptr<TileSourcePlanes<T>> planes =
        sourcePlanes ? sourcePlanes : boost::shared_ptr<TileSourcePlanes<T>>(new TileSourcePlanes<T>);
    const Image<T> sourceView(sourceImage, sourceImage.bounds());
    const boost::shared_ptr<const SingleChannelImage<T>> luminance = planes->luminance(context.sourceImage, A);
    const SingleChannelImage<T> luminanceView(*luminance, luminance->bounds());
    if (texture)
        textureRange.update(1.0);

    if (reduction) {
        downscale(context, sourceView, work, crop, out, &mainRange);
    } else {
        // The texture blend reports nothing, so with texture the main range
        // stops at 0.8 of its span.
        ProgressRange enlargeRange(&mainRange, 0.0, texture ? 0.8 : 1.0);
        enlarge(context, work, sourceView, luminanceView, crop, out, &enlargeRange, A);
        if (texture) {
            const boost::shared_ptr<const SingleChannelImage<T>> mask =
                planes->textureMask(context.sourceImage, float(textureAmount * 0.01), A);
            const boost::shared_ptr<const Image<T>> layerSource = planes->textureLayerSource(context.sourceImage, A);
            runRowStripes(work.bounds(), kStripeRows, [&](const Rect &stripe) {
                Image<T> part(work, stripe);
                blendTextureLayer(part, *layerSource, sourceView.layout, *mask, crop, out, A);
            });
        }
    }

    const float inverseZoom = float(context.inverseZoom);
    if (detail) {
        ProgressRange enhanceRange(&detailRange, 0.0, 0.5);
        ProgressRange edgeRange(&detailRange, 0.5, 1.0);
        A.testAbort();
        if (work.layout.hasAlpha && work.layout.straightAlpha)
            work.premultiplyAlpha();
        const float a = float(parameters.intValue(ParameterKey::SharpenAmount)) * 0.01f;
        const float s = std::pow(a, 2.0f);
        // In place: the warp holds a few rows of the band as it was, not a
        // band-sized copy beside the work image.
        enhanceDetailInPlace(work, (4.9f * s + 0.1f) / inverseZoom, scale.sx, scale.sy, &enhanceRange, A);
        sharpen(work, 0, &edgeRange, A, (1.35f * s + 0.15f) / inverseZoom,
                0.4f * float(std::max(scale.sx, scale.sy)) / inverseZoom);
    }

    if (outputSharpening) {
        if (work.layout.hasAlpha && work.layout.straightAlpha)
            work.premultiplyAlpha();
        const float radius = outputSharpeningRadius(parameters, inverseZoom);
        float amount = outputSharpeningAmount(parameters.intValue(ParameterKey::OutputSharpeningAmount),
                                              sharpeningMethod, context.inverseZoom);
        int mode = 0;
        if (reduction) {
            amount = sharpeningMethod != 0 ? amount * 1.75f : 0.45f;
            mode = 1;
        }
        sharpen(work, mode, &sharpeningRange, A, amount, radius);
    }

    if (work.layout.hasAlpha && !work.layout.straightAlpha)
        restoreStraightAlpha(work);

    // Grain is a function of the absolute position alone and the last step:
    // the margin, which is not delivered, goes without.
    if (grain) {
        const float resolution = parameters.floatValue(ParameterKey::ResizedResolution);
        const float amount = float(parameters.intValue(ParameterKey::GrainAmount) * 0.01);
        runRowStripes(
            band.intersected(work.bounds()), kStripeRows,
            [&](const Rect &stripe) {
                Image<T> part(work, stripe);
                addGrain(part, resolution, amount, context.inverseZoom, context.seed, nullptr, A);
            },
            &grainRange);
    }

    runRowStripes(band, kStripeRows, [&](const Rect &stripe) { outputView.copyFrom(work, stripe); });
}

template <typename T>
bool ResizeRenderStageTask<T>::grainWanted(const FilterParameters &parameters) const
{
    const int w = truncToInt(parameters.doubleValue(ParameterKey::OriginalWidth));
    const int h = truncToInt(parameters.doubleValue(ParameterKey::OriginalHeight));
    if (w <= 0 || h <= 0)
        return false;
    const FilterOutputSize *filter = resizeStage()->ampliroPipeline()->filter;
    if (!filter)
        return false;
    const Rect crop = cropRectFromParameters(parameters, Rect(0, 0, w, h), RenderModeFinal, 0.5, 0.5);
    QSize output;
    filter->outputSize(RenderModeFinal, parameters, QSize(w, h), output);
    const ResizeScale scale = resizeScaleFactors(crop, Rect(0, 0, output.width(), output.height()));
    return std::max(scale.sx, scale.sy) > 1.0;
}

template <typename T>
void ResizeRenderStageTask<T>::copyNearestPixels(Image<T> &band, const Image<T> &source, const Rect &crop,
                                                 const Rect &out)
{
    const Rect b = band.bounds();
    const Rect s = source.bounds();
    if (b.isEmpty() || s.isEmpty())
        return;
    const double rx = out.width() > 1 ? double(crop.width() - 1) / double(out.width() - 1) : 0.5;
    const double ry = out.height() > 1 ? double(crop.height() - 1) / double(out.height() - 1) : 0.5;
    for (int y = b.top; y < b.bottom; ++y) {
        const int sy = floorToInt((y - out.top) * ry + crop.top + 0.5);
        T *d = band.row(y);
        for (int x = b.left; x < b.right; ++x, d += band.pixelStride) {
            const Point p = s.clampPoint(Point(floorToInt((x - out.left) * rx + crop.left + 0.5), sy));
            copyPixelSamples(d, band.layout, source.pixel(p.x, p.y), source.layout);
        }
    }
}

template <typename T>
void ResizeRenderStageTask<T>::restoreStraightAlpha(Image<T> &image)
{
    image.unpremultiplyAlpha();
}

template class ResizeRenderStageTask<unsigned char>;
template class ResizeRenderStageTask<unsigned short>;
