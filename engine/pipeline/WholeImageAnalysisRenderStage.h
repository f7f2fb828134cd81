// The first stage of the product pipeline: looks at the whole source once
// per image (JPEG block grid or smart-crop centre) for the resize stage.
#pragma once

#include "engine/pipeline/RenderStage.h"

template <typename T>
class AmpliroRenderPipeline;

// So far it analyses nothing: it makes no tasks, reads no source and takes
// no share of the progress.
template <typename T>
class WholeImageAnalysisRenderStage : public RenderStage<T>
{
public:
    explicit WholeImageAnalysisRenderStage(AmpliroRenderPipeline<T> *owner);

    void makeTasks(typename RenderStage<T>::TaskList &tasks, int taskCount,
                   const RenderStageContext<T> &context) override;
    double weight(const RenderStageContext<T> &context) const override;
};

extern template class WholeImageAnalysisRenderStage<unsigned char>;
extern template class WholeImageAnalysisRenderStage<unsigned short>;
