// A unit of parallel work of a render stage: run once on a pool thread,
// reporting progress to the sink the driver installed.
#pragma once

#include "engine/pipeline/RenderStageContext.h"
#include "image/ProgressUpdateSink.h"

#include <boost/shared_ptr.hpp>

template <typename T>
class RenderStage;

template <typename T>
class RenderStageTask
{
public:
    RenderStageTask(RenderStage<T> *owner, const RenderStageContext<T> *tileContext);
    RenderStageTask(const RenderStageTask &) = delete;
    RenderStageTask &operator=(const RenderStageTask &) = delete;

    // The task's work: reports fractions 0..1 to its sink and tests the
    // context's abort tester at least once a row. Leaves by
    // RenderAbortException on cancel, std::bad_alloc when memory runs out,
    // any other exception on failure. Nothing to do here.
    virtual void run();
    virtual boost::shared_ptr<ProgressUpdateSink> progressSink() const;
    // The driver installs a fresh sink before the stage starts.
    virtual void setProgressSink(const boost::shared_ptr<ProgressUpdateSink> &sink);
    virtual ~RenderStageTask();

    RenderStage<T> *stage;                    // not owned
    const RenderStageContext<T> *context;     // not owned
    boost::shared_ptr<ProgressUpdateSink> progress; // empty until the driver installs one
};

extern template class RenderStageTask<unsigned char>;
extern template class RenderStageTask<unsigned short>;
