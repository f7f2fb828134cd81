// The base pipeline: no stages of its own and fixed 1000-pixel tiles.
#include "engine/pipeline/RenderPipeline.h"

#include "engine/pipeline/RenderStage.h"

template <typename T>
RenderPipeline<T>::RenderPipeline() = default;

template <typename T>
RenderPipeline<T>::~RenderPipeline() = default;

template <typename T>
void RenderPipeline<T>::prepare(const FilterParameters &)
{
}

template <typename T>
void RenderPipeline<T>::resetAnalysis(bool, int)
{
}

template <typename T>
std::vector<Rect> RenderPipeline<T>::tiles(const Rect &region) const
{
    return Rect::splitIntoSquares(region, 1000);
}

// The member bodies are visible only in this file, so both sample types get their code from these
// lines; another T would not link without a line of its own.
template class RenderPipeline<unsigned char>;
template class RenderPipeline<unsigned short>;
