// The enlargement path of the resize task: prepares the band's source region
// (JPEG repair, premultiplied alpha) and hands it to the mesh enlarger.
#include "engine/pipeline/ResizeRenderStageTask.h"

#include "engine/kernels/BilateralFilter.h"
#include "engine/kernels/JpegBlockRepair.h"
#include "engine/kernels/Luminance.h"
#include "engine/kernels/MeshEnlarger.h"
#include "engine/kernels/PoolLimit.h"
#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "params/FilterParameters.h"
#include "image/SampleMath.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace {

// How long a band's mesh will take, roughly: its swaps examine more of the
// mesh where the luminance steps are many and large. Every other row is
// enough to tell a band of sky from one of foliage.
template <typename T>
double meshWorkEstimate(const SingleChannelImage<T> &luminance)
{
    const Rect b = luminance.bounds();
    double sum = 0.0;
    for (int y = b.top; y + 1 < b.bottom; y += 2) {
        const T *row = luminance.row(y);
        const T *below = luminance.row(y + 1);
        const std::ptrdiff_t step = luminance.pixelStride;
        long long rowSum = 0;
        for (int i = 0; i + 1 < b.width(); ++i) {
            const int here = int(row[i * step]);
            rowSum += std::abs(int(row[(i + 1) * step]) - here) + std::abs(int(below[i * step]) - here);
        }
        sum += double(rowSum);
    }
    return sum;
}

} // namespace

template <typename T>
double ResizeRenderStageTask<T>::repairSpatialSigma(int J)
{
    return J < 25 ? J * 0.04 * 0.95 + 0.3 : 1.25;
}

template <typename T>
double ResizeRenderStageTask<T>::repairRangeSigma(int J)
{
    // 24 for 8 bits, 3211.549... for 16 bits: the full scale over 255, times
    // 25, less 1.
    const double factor = double(SampleTraits<T>::maxValue) * 25.0 / 255.0 - 1.0;
    return double(int(std::floor(factor * (J * 0.01) + 1.0 + 0.5)));
}

template <typename T>
void ResizeRenderStageTask<T>::enlarge(const RenderStageContext<T> &context, Image<T> &work, const Image<T> &source,
                                       const SingleChannelImage<T> &luminance, const Rect &crop, const Rect &out,
                                       ProgressUpdateSink *progress, const AbortTester &A) const
{
    static const FilterParameters noParameters;
    const FilterParameters &parameters = context.parameters ? *context.parameters : noParameters;
    const PipelineAnalysis &analysis = resizeStage()->ampliroPipeline()->analysis;
    ProgressRange preparation(progress, 0.0, 0.1);
    ProgressRange meshRange(progress, 0.1, 1.0);

    const Rect region = resizeSourceRegion(work.bounds(), context, analysis).intersected(source.bounds());
    if (region.isEmpty())
        throw RenderException();
    const Point corner(region.left, region.top);
    const Point toLocal(-corner.x, -corner.y);

    // Views over the region whose top-left pixel is (0, 0).
    Image<T> sourceView(source, region);
    sourceView.pixels.bounds.translate(toLocal);
    SingleChannelImage<T> luminanceView(luminance, region);
    luminanceView.pixels.bounds.translate(toLocal);
    const Rect local = sourceView.bounds();

    const int J = parameters.intValue(ParameterKey::JpegRepairAmount);
    const bool repair = (context.renderMode & ~RenderModePreviewFull) == RenderModeFinal && J > 0;
    const bool alpha = source.layout.hasAlpha;

    std::unique_ptr<Image<T>> copy;
    if (repair) {
        ProgressRange gridRange(&preparation, 0.0, 0.1);
        ProgressRange bilateralRange(&preparation, 0.1, 1.0);
        copy.reset(new Image<T>(source.layout, local));
        copy->copyFrom(sourceView, local);
        // The analysis counts the grid from the source's top-left pixel;
        // local (0, 0) is source pixel (rx, ry).
        repairJpegBlocks(float(J) * 0.01f, analysis.blockiness, toLocal, *copy, analysis.blockPhaseX,
                         analysis.blockPhaseY, 8, A, &gridRange);
        if (alpha) {
            if (copy->layout.straightAlpha)
                copy->premultiplyAlpha();
            work.layout.straightAlpha = 0;
        }
        BilateralFilter<T> bilateral;
        bilateral.setSigmas(repairSpatialSigma(J), repairRangeSigma(J));
        bilateral.buildRangeTable();
        bilateral.apply(*copy, *copy, copy->bounds(), A, &bilateralRange, 0.0, 1.0);
    } else if (alpha) {
        A.testAbort();
        copy.reset(new Image<T>(source.layout, local));
        copy->copyFrom(sourceView, local);
        if (copy->layout.straightAlpha)
            copy->premultiplyAlpha();
        work.layout.straightAlpha = 0;
    }

    const int textureAmount = parameters.intValue(ParameterKey::TextureAmount);
    // The bands with the most work take their turns first, so that the
    // last mesh to end is a short one.
    PoolLimit::Hold meshTurn(meshLimit.get(), meshLimit ? meshWorkEstimate(luminanceView) : 0.0);
    A.testAbort();
    if (!copy) {
        runMeshEnlarger(textureAmount, work, sourceView, luminanceView, luminanceView, crop, out, corner, &meshRange,
                        A, &meshTurn);
        return;
    }
    // The mesh steers its edge costs by the luminance of what it enlarges.
    SingleChannelImage<T> copyLuminance(local);
    extractLuminance(*copy, copyLuminance, A);
    runMeshEnlarger(textureAmount, work, *copy, luminanceView, copyLuminance, crop, out, corner, &meshRange, A,
                    &meshTurn);
}

template double ResizeRenderStageTask<unsigned char>::repairSpatialSigma(int);
template double ResizeRenderStageTask<unsigned short>::repairSpatialSigma(int);
template double ResizeRenderStageTask<unsigned char>::repairRangeSigma(int);
template double ResizeRenderStageTask<unsigned short>::repairRangeSigma(int);
template void ResizeRenderStageTask<unsigned char>::enlarge(const RenderStageContext<unsigned char> &,
                                                            Image<unsigned char> &, const Image<unsigned char> &,
                                                            const SingleChannelImage<unsigned char> &, const Rect &,
                                                            const Rect &, ProgressUpdateSink *,
                                                            const AbortTester &) const;
template void ResizeRenderStageTask<unsigned short>::enlarge(const RenderStageContext<unsigned short> &,
                                                             Image<unsigned short> &, const Image<unsigned short> &,
                                                             const SingleChannelImage<unsigned short> &, const Rect &,
                                                             const Rect &, ProgressUpdateSink *,
                                                             const AbortTester &) const;
