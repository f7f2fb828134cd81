// The task base: holds its stage, context and progress sink.
#include "engine/pipeline/RenderStageTask.h"

// Stores what a parallel task works with: the stage and context as plain pointers it never
// deletes, the progress sink as a shared one. run() does nothing until a derived task overrides
// it.
template <typename T>
RenderStageTask<T>::RenderStageTask(RenderStage<T> *owner, const RenderStageContext<T> *tileContext)
    : stage(owner), context(tileContext)
{
}

template <typename T>
void RenderStageTask<T>::run()
{
}

template <typename T>
boost::shared_ptr<ProgressUpdateSink> RenderStageTask<T>::progressSink() const
{
    return progress;
}

template <typename T>
void RenderStageTask<T>::setProgressSink(const boost::shared_ptr<ProgressUpdateSink> &sink)
{
    progress = sink;
}

template <typename T>
RenderStageTask<T>::~RenderStageTask() = default;

template class RenderStageTask<unsigned char>;
template class RenderStageTask<unsigned short>;
