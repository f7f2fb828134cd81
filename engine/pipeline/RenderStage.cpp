// The stage base: no source, no intermediate buffer, weight 1.
#include "engine/pipeline/RenderStage.h"

#include "engine/pipeline/RenderStageTask.h"

template <typename T>
RenderStage<T>::RenderStage(RenderPipeline<T> *owner) : pipeline(owner)
{
}

template <typename T>
RenderStage<T>::~RenderStage() = default;

// Touches neither output argument, so region stays as empty as it came in.
template <typename T>
void RenderStage<T>::sourceRegion(const Rect &, const Rect &, const RenderStageContext<T> &, QSize &, Rect &) const
{
}

template <typename T>
BFImageBuffer *RenderStage<T>::intermediateImage(const PixelLayout &, const RenderStageContext<T> &)
{
    return nullptr;
}

// Weights count relative to one another: a stage that answers 2.0 takes twice the share of one
// that keeps this.
template <typename T>
double RenderStage<T>::weight(const RenderStageContext<T> &) const
{
    return 1.0;
}

template class RenderStage<unsigned char>;
template class RenderStage<unsigned short>;
