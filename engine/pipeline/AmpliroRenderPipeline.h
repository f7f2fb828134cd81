// The product's render pipeline: the whole-image analysis stage, then the
// resize stage, with the analysis results kept per image and tiles sized to
// the machine's memory.
#pragma once

#include "engine/pipeline/FilterOutputSize.h"
#include "engine/pipeline/PipelineAnalysis.h"
#include "engine/pipeline/RenderPipeline.h"

#include <QString>

// The top-level user setting whose 0..100 trades memory for speed.
inline QString favorSpeedFactorKey()
{
    return QStringLiteral("Favor Speed Factor");
}

template <typename T>
class AmpliroRenderPipeline : public RenderPipeline<T>
{
public:
    // owner is the filter that owns the pipeline (not owned; may be null
    // outside a filter, which turns the film grain off).
    explicit AmpliroRenderPipeline(const FilterOutputSize *owner);
    ~AmpliroRenderPipeline() override;

    // With reset, the next render analyses its image again.
    void resetAnalysis(bool reset, int seed) override;
    // Squares whose side follows the memory and "Favor Speed Factor", read
    // anew on every call (absent: 50; not a number: 0).
    std::vector<Rect> tiles(const Rect &region) const override;

    const FilterOutputSize *filter;
    // Written by the analysis task of the first tile, read by the resize
    // tasks after it; each pipeline analyses for itself.
    PipelineAnalysis analysis;
};

extern template class AmpliroRenderPipeline<unsigned char>;
extern template class AmpliroRenderPipeline<unsigned short>;
