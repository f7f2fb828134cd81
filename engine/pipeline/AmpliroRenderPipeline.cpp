// The product pipeline: its two stages, analysis reset and memory-sized tiles.
#include "engine/pipeline/AmpliroRenderPipeline.h"

#include "engine/pipeline/ResizeRenderStage.h"
#include "engine/pipeline/TileSize.h"
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"

#include <QSettings>

// Puts the analysis stage ahead of the resize stage, which reads its results, and gives both a
// pointer to this pipeline, where the shared results and their done flag live.
template <typename T>
AmpliroRenderPipeline<T>::AmpliroRenderPipeline(const FilterOutputSize *owner) : filter(owner)
{
    this->stageList.push_back(
        typename RenderPipeline<T>::StagePointer(new WholeImageAnalysisRenderStage<T>(this)));
    this->stageList.push_back(typename RenderPipeline<T>::StagePointer(new ResizeRenderStage<T>(this)));
    analysis.analysisDone = false;
}

template <typename T>
AmpliroRenderPipeline<T>::~AmpliroRenderPipeline() = default;

template <typename T>
void AmpliroRenderPipeline<T>::resetAnalysis(bool reset, int)
{
    // A false reset keeps finished results usable; the seed plays no part.
    if (reset)
        analysis.analysisDone = false;
}

template <typename T>
std::vector<Rect> AmpliroRenderPipeline<T>::tiles(const Rect &region) const
{
    // Default-constructed QSettings finds its store through the application's organisation and
    // application names, so set these first.
    const int factor = QSettings().value(favorSpeedFactorKey(), 50).toInt();
    return Rect::splitIntoSquares(region, finalRenderTileSide(factor));
}

// Template bodies live here, so another sample type needs its own instantiation.
template class AmpliroRenderPipeline<unsigned char>;
template class AmpliroRenderPipeline<unsigned short>;
