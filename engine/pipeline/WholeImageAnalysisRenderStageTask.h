// The one task of the whole-image analysis stage: measures the JPEG block
// grid or the smart-crop centre of the source and stores it in the pipeline.
#pragma once

#include "engine/pipeline/TileRenderStageTask.h"

template <typename T>
class WholeImageAnalysisRenderStage;

template <typename T>
class WholeImageAnalysisRenderStageTask : public TileRenderStageTask<T>
{
public:
    WholeImageAnalysisRenderStageTask(WholeImageAnalysisRenderStage<T> *owner,
                                      const RenderStageContext<T> *tileContext);
    ~WholeImageAnalysisRenderStageTask() override;

    // Does nothing once the pipeline's analysis is done. The block grid
    // comes first: when both cases hold the interest centre stays at the
    // middle. The pipeline's fields are written only when the measurement
    // is complete, so a cancel (RenderAbortException) or a shortage
    // (std::bad_alloc) leaves them, and the next render tries again.
    void run() override;

    WholeImageAnalysisRenderStage<T> *analysisStage() const;
};

extern template class WholeImageAnalysisRenderStageTask<unsigned char>;
extern template class WholeImageAnalysisRenderStageTask<unsigned short>;
