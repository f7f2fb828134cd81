// The reduction path of the resize task: each channel blurred as its own
// plane with a Gaussian as wide as the reduction asks, then resampled with
// the cubic filter.
#include "engine/pipeline/ResizeRenderStageTask.h"

#include "engine/kernels/ChannelPlanes.h"
#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "image/Allocation.h"

#include <cmath>

namespace {

// The blurs answer with a result code on some paths; a cancel must still
// leave the task as a cancel.
void leaveOnFailure(BFResult result)
{
    switch (result.code) {
    case BFResult::Success:
        return;
    case BFResult::Cancelled:
        throw RenderAbortException();
    case BFResult::OutOfMemory:
        throwBadAllocation();
    default:
        throw RenderException();
    }
}

} // namespace

template <typename T>
void ResizeRenderStageTask<T>::downscale(const RenderStageContext<T> &context, const Image<T> &source, Image<T> &work,
                                         const Rect &crop, const Rect &out, ProgressUpdateSink *progress) const
{
    static const NeverAbort neverAbort;
    const AbortTester &A = context.abortTester ? *context.abortTester : neverAbort;
    ProgressRange preparation(progress, 0.0, 0.2);
    ProgressRange blurring(progress, 0.2, 0.9);

    // The source the work image needs: its margin mapped back through the
    // scale, as the stage maps a tile.
    const Rect region =
        resizeSourceRegion(work.bounds(), context, resizeStage()->ampliroPipeline()->analysis).intersected(source.bounds());
    if (region.isEmpty())
        throw RenderException();

    const int N = source.layout.totalChannels;
    ChannelPlanes<T> input(N, region, true);
    preparation.update(0.4);
    ChannelPlanes<T> output(N, work.bounds(), true);
    preparation.update(0.8);
    input.splitFrom(source, A);
    preparation.update(1.0);

    const ResizeScale scale = resizeScaleFactors(crop, out);
    const double sigmaX = double(0.3f) / scale.sx;
    const double sigmaY = double(0.3f) / scale.sy;
    for (int c = 0; c < N; ++c) {
        ProgressRange planeRange(&blurring, double(c) / N, double(c + 1) / N);
        SingleChannelImage<T> &plane = *input.planes[std::size_t(c)];
        if (std::fabs(sigmaX - sigmaY) < 0.1) {
            leaveOnFailure(gaussianBlur(plane, sigmaX, A, true, &planeRange, 0.0, 1.0));
        } else {
            leaveOnFailure(gaussianBlurHorizontal(plane, sigmaX, A, true, &planeRange, 0.0, 0.4));
            leaveOnFailure(gaussianBlurVertical(plane, sigmaY, A, true, &planeRange, 0.4, 1.0));
        }
    }
    for (int c = 0; c < N; ++c)
        output.planes[std::size_t(c)]->resample(*input.planes[std::size_t(c)], crop, out, 2);

    // With the flag clear the merge copies without dividing by alpha: the
    // work image stays premultiplied until the task restores it.
    work.layout.straightAlpha = 0;
    output.mergeInto(work, A);
}

template void ResizeRenderStageTask<unsigned char>::downscale(const RenderStageContext<unsigned char> &,
                                                              const Image<unsigned char> &, Image<unsigned char> &,
                                                              const Rect &, const Rect &, ProgressUpdateSink *) const;
template void ResizeRenderStageTask<unsigned short>::downscale(const RenderStageContext<unsigned short> &,
                                                               const Image<unsigned short> &, Image<unsigned short> &,
                                                               const Rect &, const Rect &,
                                                               ProgressUpdateSink *) const;
