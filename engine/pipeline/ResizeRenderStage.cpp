// The resize stage: bands and source regions of output tiles.
#include "engine/pipeline/ResizeRenderStage.h"

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "engine/pipeline/TileSourcePlanes.h"
#include "engine/kernels/PoolLimit.h"

#include <algorithm>

namespace {

// Below this a band is too thin for the enlarger and takes the nearest-pixel
// copy, which shows as a stripe; and the margin every band recomputes around
// itself makes thin bands wasteful.
constexpr int kMinimumBandRows = 16;

// A band's mesh holds about 100 bytes per source pixel while it is
// optimised, far more than anything else the band keeps, so with every band
// building one at once the meshes set the render's peak memory: about 400 MB
// for a 4-megapixel photograph, whatever the scale. Tiles whose meshes would
// hold at most about 150 MB at once (the preview's visible part, small
// photographs) keep every band going at any scale: holding bands back would
// only cost them time.
//
// From 3x up, the last band starts its mesh only once another band's swaps
// are done, which takes one mesh off that peak: the bands' finishing steps,
// which grow with the output, give the waiting core enough row stripes to
// take. Holding back more there costs time and saves nothing, since the late
// meshes meet the others' finishing steps.
//
// Below 3x the output is small beside the meshes, so they are what the
// memory follows: at most 3 bands in 8 hold one (never fewer than two),
// which brings a 2x render of such a photograph from about 480 MB to under
// 300 MB. It costs time, as a mesh's swaps run on one core, but the waiting
// cores help the holders' building, costing and drawing, and the finished
// bands' finishing steps.
constexpr int kMinimumBandsForMeshLimit = 7;
constexpr double kMinimumScaleForMeshLimit = 3.0;
constexpr int kSmallScaleMeshesPerEightBands = 3;
constexpr double kMeshBytesPerSourcePixel = 100.0;
constexpr double kSmallMeshBytes = 150e6;

} // namespace

template <typename T>
ResizeRenderStage<T>::ResizeRenderStage(AmpliroRenderPipeline<T> *owner) : RenderStage<T>(owner)
{
}

template <typename T>
AmpliroRenderPipeline<T> *ResizeRenderStage<T>::ampliroPipeline() const
{
    // Only an AmpliroRenderPipeline makes this stage.
    return static_cast<AmpliroRenderPipeline<T> *>(this->pipeline);
}

template <typename T>
int ResizeRenderStage<T>::bandCount(int requested, int tileRows)
{
    const int limit = std::max(1, tileRows / kMinimumBandRows);
    return std::max(1, std::min(requested, limit));
}

template <typename T>
int ResizeRenderStage<T>::meshesAtOnce(int bands, double scale, double sourcePixels)
{
    if (sourcePixels * kMeshBytesPerSourcePixel <= kSmallMeshBytes)
        return 0;
    if (scale >= kMinimumScaleForMeshLimit)
        return bands >= kMinimumBandsForMeshLimit ? bands - 1 : 0;
    if (bands <= 2)
        return 0;
    return std::max(2, bands * kSmallScaleMeshesPerEightBands / 8);
}

template <typename T>
double ResizeRenderStage<T>::enlargementScale(const RenderStageContext<T> &context) const
{
    if (!context.parameters)
        return 1.0;
    const PipelineAnalysis &analysis = ampliroPipeline()->analysis;
    const Rect crop = cropRectFromParameters(*context.parameters, context.sourceRect, context.renderMode,
                                             analysis.centreX(), analysis.centreY());
    const ResizeScale scale = resizeScaleFactors(crop, context.outputRect);
    return std::min(scale.sx, scale.sy);
}

template <typename T>
void ResizeRenderStage<T>::makeTasks(typename RenderStage<T>::TaskList &tasks, int taskCount,
                                     const RenderStageContext<T> &context)
{
    tasks.clear();
    if (!context.outputImage)
        return;
    const Image<T> &tile = *context.outputImage;
    std::vector<Rect> bands;
    tile.bounds().splitIntoRows(unsigned(bandCount(taskCount, tile.height())), bands);
    tasks.reserve(bands.size());
    const boost::shared_ptr<TileSourcePlanes<T>> planes(new TileSourcePlanes<T>);
    boost::shared_ptr<PoolLimit> meshLimit;
    const double sourcePixels = context.sourceImage ? double(context.sourceImage->bounds().area()) : 0.0;
    if (const int meshes = meshesAtOnce(int(bands.size()), enlargementScale(context), sourcePixels))
        meshLimit.reset(new PoolLimit(meshes, int(bands.size())));
    for (const Rect &band : bands) {
        boost::shared_ptr<ResizeRenderStageTask<T>> task(new ResizeRenderStageTask<T>(this, &context));
        task->outputView.reset(new Image<T>(tile, band));
        task->sourcePlanes = planes;
        task->meshLimit = meshLimit;
        tasks.push_back(task);
    }
}

template <typename T>
void ResizeRenderStage<T>::sourceRegion(const Rect &tile, const Rect &, const RenderStageContext<T> &context,
                                        QSize &, Rect &region) const
{
    region = resizeSourceRegion(tile, context, ampliroPipeline()->analysis);
}

template class ResizeRenderStage<unsigned char>;
template class ResizeRenderStage<unsigned short>;
