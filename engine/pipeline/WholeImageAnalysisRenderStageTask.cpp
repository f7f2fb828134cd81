// The analysis task: a grey plane and the block-grid detector, or the
// interest centre, on the source the driver read for the stage.
#include "engine/pipeline/WholeImageAnalysisRenderStageTask.h"

#include "engine/kernels/Luminance.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/InterestCenter.h"
#include "engine/pipeline/JpegBlockGridDetection.h"
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"

// Performs the one-off analysis of an image and leaves the result in the pipeline's analysis
// record. A run ends early when an earlier one has set analysisDone or there is no source;
// otherwise the stage's predicates choose between the block-grid detector, fed with a grey plane
// made here, and the interest centre. The flag is written after the other fields because it stops
// both later runs and the stage's further reads of the source.
template <typename T>
WholeImageAnalysisRenderStageTask<T>::WholeImageAnalysisRenderStageTask(WholeImageAnalysisRenderStage<T> *owner,
                                                                        const RenderStageContext<T> *tileContext)
    : TileRenderStageTask<T>(owner, tileContext)
{
}

template <typename T>
WholeImageAnalysisRenderStageTask<T>::~WholeImageAnalysisRenderStageTask() = default;

template <typename T>
WholeImageAnalysisRenderStage<T> *WholeImageAnalysisRenderStageTask<T>::analysisStage() const
{
    // The cast holds because the constructor accepts no other kind of stage.
    return static_cast<WholeImageAnalysisRenderStage<T> *>(this->stage);
}

template <typename T>
void WholeImageAnalysisRenderStageTask<T>::run()
{
    const RenderStageContext<T> &context = *this->context;
    if (context.abortTester)
        context.abortTester->testAbort();
    PipelineAnalysis &analysis = analysisStage()->ampliroPipeline()->analysis;
    if (analysis.analysisDone || !context.sourceImage)
        return;
    const Image<T> &source = *context.sourceImage;

    if (WholeImageAnalysisRenderStage<T>::blockGridWanted(context)) {
        // The grey of the samples as they are: the detector looks for steps
        // in what the decoder produced.
        SingleChannelImage<T> plane(source.bounds());
        const int colourMode = source.layout.colourMode;
        const int colourOffset = source.layout.colourOffset();
        // Rows are addressed in image coordinates, so y runs from top to bottom of the bounds; the
        // plane was made with the same bounds and takes the same y. Columns count from 0 at the
        // row's first pixel.
        for (int y = source.bounds().top; y < source.bounds().bottom; ++y) {
            const T *s = source.row(y) + colourOffset;
            T *g = plane.row(y);
            for (int x = 0; x < source.width(); ++x, s += source.pixelStride)
                g[x] = T(LuminanceDetail::luminance(colourMode, s));
        }
        // The grey loop does not poll for a cancel, so one that came in during it is noticed here,
        // before the detector starts.
        if (context.abortTester)
            context.abortTester->testAbort();

        // The last member is a result: it starts at 0 and is read back as job.blockiness after the
        // call.
        JpegBlockGridJob<T> job{source, plane, 8, context.abortTester, 0.0f};
        ProgressRange range(this->progress.get(), 0.0, 1.0);
        const BlockPhase phases = detectJpegBlockGrid(job, &range);
        analysis.blockPhaseX = phases.x;
        analysis.blockPhaseY = phases.y;
        analysis.blockiness = job.blockiness;
        // Written although nothing was measured, so that a centre left from an earlier analysis is
        // not taken for this image's.
        analysis.interestX = 0.5;
        analysis.interestY = 0.5;
        analysis.analysisDone = true;
    } else if (WholeImageAnalysisRenderStage<T>::smartCropWanted(context)) {
        const InterestCenter centre = computeInterestCenter(source);
        analysis.interestX = centre.x;
        analysis.interestY = centre.y;
        // Set only inside the two branches. When neither case holds the flag stays false, and a
        // later render that does want an analysis still gets one.
        analysis.analysisDone = true;
    }
}

template class WholeImageAnalysisRenderStageTask<unsigned char>;
template class WholeImageAnalysisRenderStageTask<unsigned short>;
