// A task that writes a part of the tile's output image through a view.
#pragma once

#include "engine/pipeline/RenderStageTask.h"
#include "image/Image.h"

#include <boost/shared_ptr.hpp>

template <typename T>
class TileRenderStageTask : public RenderStageTask<T>
{
public:
    // The part of the tile's output this task writes; empty when it writes none.
    boost::shared_ptr<Image<T>> outputView;

protected:
    using RenderStageTask<T>::RenderStageTask;
};
