// The first stage of the product pipeline: looks at the whole source once
// per image, for the JPEG block grid or the smart-crop centre that the
// resize stage needs.
#pragma once

#include "engine/pipeline/RenderStage.h"

template <typename T>
class AmpliroRenderPipeline;

// Produces no pixels. Analyses in two cases: the block grid when JPEG repair
// ('Ssar' > 0) is asked for in a final render or the preview's full pass,
// else the interest centre in a scripted final render with smart crop (the
// user setting "Crop Mode" 0, read anew each time it is asked). The
// results go into the pipeline and stay until its analysis is reset, so
// only the first tile of an image reads the source and analyses it.
template <typename T>
class WholeImageAnalysisRenderStage : public RenderStage<T>
{
public:
    explicit WholeImageAnalysisRenderStage(AmpliroRenderPipeline<T> *owner);
    ~WholeImageAnalysisRenderStage() override;

    // One task, whatever the count asked for.
    void makeTasks(typename RenderStage<T>::TaskList &tasks, int taskCount,
                   const RenderStageContext<T> &context) override;
    // The whole source: at the filter rectangle's size for the block grid,
    // reduced to at most 1024 pixels on the longer side for smart crop.
    // Nothing when neither case holds or the analysis has been done.
    void sourceRegion(const Rect &tile, const Rect &scaledMaskRect, const RenderStageContext<T> &context,
                      QSize &readSize, Rect &region) const override;
    // 0.1 while there is an analysis to do, else 0.
    double weight(const RenderStageContext<T> &context) const override;
    // It reads the context's source image only.
    bool readsPreparedTile() const override { return false; }

    static bool blockGridWanted(const RenderStageContext<T> &context);
    static bool smartCropWanted(const RenderStageContext<T> &context);

    AmpliroRenderPipeline<T> *ampliroPipeline() const;

private:
    // A case holds and the pipeline has not analysed this image yet.
    bool analysisPending(const RenderStageContext<T> &context) const;
};

extern template class WholeImageAnalysisRenderStage<unsigned char>;
extern template class WholeImageAnalysisRenderStage<unsigned short>;
