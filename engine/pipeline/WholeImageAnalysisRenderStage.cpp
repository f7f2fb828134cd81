// The whole-image analysis stage.
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/RenderStageTask.h"

template <typename T>
WholeImageAnalysisRenderStage<T>::WholeImageAnalysisRenderStage(AmpliroRenderPipeline<T> *owner)
    : RenderStage<T>(owner)
{
}

template <typename T>
void WholeImageAnalysisRenderStage<T>::makeTasks(typename RenderStage<T>::TaskList &tasks, int,
                                                 const RenderStageContext<T> &)
{
    tasks.clear();
}

template <typename T>
double WholeImageAnalysisRenderStage<T>::weight(const RenderStageContext<T> &) const
{
    return 0.0;
}

template class WholeImageAnalysisRenderStage<unsigned char>;
template class WholeImageAnalysisRenderStage<unsigned short>;
