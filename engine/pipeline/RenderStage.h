// A stage of a render pipeline: names the source pixels a tile needs and
// divides the tile's work into tasks that run in parallel.
#pragma once

#include "engine/pipeline/RenderStageContext.h"
#include "image/Rect.h"

#include <QSize>

#include <boost/shared_ptr.hpp>

#include <vector>

class BFImageBuffer;
struct PixelLayout;
template <typename T>
class RenderPipeline;
template <typename T>
class RenderStageTask;

template <typename T>
class RenderStage
{
public:
    using TaskPointer = boost::shared_ptr<RenderStageTask<T>>;
    using TaskList = std::vector<TaskPointer>;

    // The pipeline owns the stage; the stage only points back.
    explicit RenderStage(RenderPipeline<T> *owner);
    RenderStage(const RenderStage &) = delete;
    RenderStage &operator=(const RenderStage &) = delete;
    virtual ~RenderStage();

    // Fills tasks with the work of the context's tile. taskCount is how many
    // the driver would like (its thread count, or 1); a stage may make fewer
    // or more. The tasks keep a pointer to the context, which the driver
    // keeps alive until they have all returned.
    virtual void makeTasks(TaskList &tasks, int taskCount, const RenderStageContext<T> &context) = 0;

    // The source pixels the tile (output coordinates) needs, in the frame
    // (0, 0, readSize). readSize comes in as the size of the context's
    // sourceRect and may be changed to read the source at another scale;
    // region comes in empty. Left empty, the stage reads no source: the
    // base's answer.
    virtual void sourceRegion(const Rect &tile, const Rect &scaledMaskRect, const RenderStageContext<T> &context,
                              QSize &readSize, Rect &region) const;

    // A buffer kept by the stage that the driver fills with the whole source
    // scaled to the buffer's size before the tasks run; null for none.
    virtual BFImageBuffer *intermediateImage(const PixelLayout &layout, const RenderStageContext<T> &context);

    // The stage's share of a tile's progress relative to the other stages.
    virtual double weight(const RenderStageContext<T> &context) const;

    // Whether the tasks start from the tile image as the driver prepares it,
    // holding the source pixels that fall inside the tile. A stage that
    // computes every pixel of its tile from the context's source image, or
    // leaves the tile alone, answers false and spares the driver that copy.
    virtual bool readsPreparedTile() const { return true; }

    RenderPipeline<T> *pipeline;
};

extern template class RenderStage<unsigned char>;
extern template class RenderStage<unsigned short>;
