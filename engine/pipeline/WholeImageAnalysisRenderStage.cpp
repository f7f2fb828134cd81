// The whole-image analysis stage: when it analyses, and what it reads.
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"

#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/InterestCenter.h"
#include "engine/pipeline/WholeImageAnalysisRenderStageTask.h"
#include "params/FilterParameters.h"
#include "platform/UserSettingsKeys.h"

// Decides whether an image still needs its whole source examined, and says what to read for that.
// Two static predicates state the cases from the render context and the user setting; the stage
// and its task both consult them. The pipeline's analysisDone flag is the shared state: the task
// sets it, after which the stage asks for no source and weighs nothing. The block grid must be
// tested before smart crop here as in the task, or the task would work on a source read at the
// other case's size.
template <typename T>
WholeImageAnalysisRenderStage<T>::WholeImageAnalysisRenderStage(AmpliroRenderPipeline<T> *owner)
    : RenderStage<T>(owner)
{
}

template <typename T>
WholeImageAnalysisRenderStage<T>::~WholeImageAnalysisRenderStage() = default;

template <typename T>
AmpliroRenderPipeline<T> *WholeImageAnalysisRenderStage<T>::ampliroPipeline() const
{
    // Only an AmpliroRenderPipeline makes this stage.
    return static_cast<AmpliroRenderPipeline<T> *>(this->pipeline);
}

template <typename T>
bool WholeImageAnalysisRenderStage<T>::blockGridWanted(const RenderStageContext<T> &context)
{
    // The pointer is tested before it is used: a context without parameters wants no analysis. An
    // amount of 1 is already enough, 0 switches the case off.
    return (context.renderMode == RenderModeFinal || context.renderMode == RenderModePreviewFull) &&
           context.parameters && context.parameters->intValue(ParameterKey::JpegRepairAmount) > 0;
}

template <typename T>
bool WholeImageAnalysisRenderStage<T>::smartCropWanted(const RenderStageContext<T> &context)
{
    if (context.renderMode != RenderModeFinal || !context.parameters ||
        !context.parameters->boolValue(ParameterKey::Scripted))
        return false;
    // Text that is not a number also converts to 0 and so counts as smart crop.
    return UserSettingsKeys::read(UserSettingsKeys::CropMode).toInt() == 0;
}

template <typename T>
bool WholeImageAnalysisRenderStage<T>::analysisPending(const RenderStageContext<T> &context) const
{
    // Tested first, which also spares reading the user setting once the work is done.
    if (ampliroPipeline()->analysis.analysisDone)
        return false;
    return blockGridWanted(context) || smartCropWanted(context);
}

template <typename T>
void WholeImageAnalysisRenderStage<T>::makeTasks(typename RenderStage<T>::TaskList &tasks, int,
                                                 const RenderStageContext<T> &context)
{
    // The task is handed the address of the context, so the context must outlive the task list.
    tasks.clear();
    tasks.push_back(typename RenderStage<T>::TaskPointer(new WholeImageAnalysisRenderStageTask<T>(this, &context)));
}

// Leaves readSize and region untouched when there is nothing to read, so the caller has to
// initialise both.
template <typename T>
void WholeImageAnalysisRenderStage<T>::sourceRegion(const Rect &, const Rect &, const RenderStageContext<T> &context,
                                                    QSize &readSize, Rect &region) const
{
    // Once the image is analysed no later tile needs the whole source again.
    if (ampliroPipeline()->analysis.analysisDone)
        return;
    const Rect &filterRect = context.filterRect;
    if (blockGridWanted(context)) {
        // Only the size of the filter rectangle counts, not its position: one from (100, 50) to
        // (900, 650) gives a read size of 800 x 600 and a region starting at (0, 0).
        readSize = QSize(filterRect.width(), filterRect.height());
        region = Rect(0, 0, filterRect.width(), filterRect.height());
    } else if (smartCropWanted(context)) {
        // The copy a cut's point of interest is always found on.
        region = interestAnalysisBounds(filterRect);
        readSize = QSize(region.width(), region.height());
    }
}

template <typename T>
double WholeImageAnalysisRenderStage<T>::weight(const RenderStageContext<T> &context) const
{
    return analysisPending(context) ? 0.1 : 0.0;
}

template class WholeImageAnalysisRenderStage<unsigned char>;
template class WholeImageAnalysisRenderStage<unsigned short>;
