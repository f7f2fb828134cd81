// The resize stage: bands and source regions of output tiles.
#include "engine/pipeline/ResizeRenderStage.h"

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "engine/pipeline/TileSourcePlanes.h"

#include <algorithm>

namespace {

// Below this a band is too thin for the enlarger and takes the nearest-pixel
// copy, which shows as a stripe; and the margin every band recomputes around
// itself makes thin bands wasteful.
constexpr int kMinimumBandRows = 16;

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
    for (const Rect &band : bands) {
        boost::shared_ptr<ResizeRenderStageTask<T>> task(new ResizeRenderStageTask<T>(this, &context));
        task->outputView.reset(new Image<T>(tile, band));
        task->sourcePlanes = planes;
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
