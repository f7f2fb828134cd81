// The render pipeline: the ordered stages that turn a source image into
// output pixels, tile by tile, and the cut of an output region into tiles.
#pragma once

#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

#include <vector>

class FilterParameters;
template <typename T>
class RenderStage;

// T is unsigned char (8-bit samples) or unsigned short (16-bit samples,
// 0..32768). Created and driven on the user-interface thread; only the
// tasks of its stages run elsewhere. No lock guards it.
template <typename T>
class RenderPipeline
{
public:
    using StagePointer = boost::shared_ptr<RenderStage<T>>;

    RenderPipeline();
    RenderPipeline(const RenderPipeline &) = delete;
    RenderPipeline &operator=(const RenderPipeline &) = delete;
    virtual ~RenderPipeline();

    // Run before a render or preview pass with its parameters, and when the
    // current image changes. Nothing to do here.
    virtual void prepare(const FilterParameters &parameters);
    // Forgets what was learnt about the previous image. Nothing to forget here.
    virtual void resetAnalysis(bool reset, int seed);
    // Squares of 1000 pixels, row by row from the top left, the last column
    // and row narrower; none for an empty region.
    virtual std::vector<Rect> tiles(const Rect &region) const;

    // The stages in running order.
    std::vector<StagePointer> stages() const { return stageList; }

protected:
    std::vector<StagePointer> stageList;
};

extern template class RenderPipeline<unsigned char>;
extern template class RenderPipeline<unsigned short>;
