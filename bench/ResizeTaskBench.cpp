// The resize task: one band of 768 x 96 output pixels with every step on
// (texture, detail, sharpening, output sharpening, grain), enlarged 3x, and
// the same band of a reduction to 0.4x; on one thread, as one core of a
// render runs it. A photograph when it is installed, else a busy pattern.
#include "BenchSupport.h"
#include "tests/PhotoSupport.h"

#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "filter/Filter.h"

#include <benchmark/benchmark.h>


#include <memory>

namespace {

// Gives an image in either case, but timings taken on the pattern and on a photograph are not
// comparable.
template <typename T>
std::unique_ptr<Image<T>> benchSource()
{
    std::unique_ptr<Image<T>> img = photoRegion<T>();
    if (!img) {
        img = std::make_unique<Image<T>>(PixelLayout::rgb(), Rect(0, 0, 2560, 1600));
        fillPattern(*img);
    }
    return img;
}

template <typename T>
void resizeBand(benchmark::State &state, double scale)
{
    // One source per sample type, made on first use and kept: both 8-bit benchmarks share it, and
    // loading stays outside the timed loop.
    static const std::unique_ptr<Image<T>> source = benchSource<T>();
    const auto filter = Filter::create(0);
    FilterParameters parameters;
    filter->fillDefaults(parameters);
    const int w = source->width();
    const int h = source->height();
    const int ow = int(w * scale);
    const int oh = int(h * scale);
    parameters.setValue(ParameterKey::OriginalWidth, w);
    parameters.setValue(ParameterKey::OriginalHeight, h);
    parameters.setValue(ParameterKey::Width, double(ow));
    parameters.setValue(ParameterKey::Height, double(oh));

    RenderPipeline<T> *pipeline;
    // The two pipelines differ in type, so the branch for the other sample size must not be
    // compiled.
    if constexpr (sizeof(T) == 1)
        pipeline = filter->renderPipeline8();
    else
        pipeline = filter->renderPipeline16();
    // The cast is unchecked: it relies on the resize stage being second in the pipeline, so a
    // change to the stage order must be followed here.
    auto &stage = *static_cast<ResizeRenderStage<T> *>(pipeline->stages()[1].get());
    const NeverAbort never;
    RenderStageContext<T> context;
    context.sourceRect = source->bounds();
    context.outputRect = Rect(0, 0, ow, oh);
    context.parameters = &parameters;
    context.abortTester = &never;
    // On the 2560 x 1600 pattern at 3x the band spans x 1920 to 2688 and y 2400 to 2496. At 0.4x
    // the output is 1024 wide and the band, starting at 256, just reaches its right edge; a
    // smaller source gets a clipped band.
    const Rect band = Rect(ow / 4, oh / 2, ow / 4 + 768, oh / 2 + 96).intersected(context.outputRect);
    QSize readSize(w, h);
    Rect region;
    stage.sourceRegion(band, Rect(), context, readSize, region);
    // Clipped before the copy, which must not reach beyond the source.
    region.intersect(source->bounds());
    context.sourceImage.reset(new Image<T>(source->layout, region));
    context.sourceImage->copyFrom(*source, region);
    context.outputImage.reset(new Image<T>(PixelLayout::rgb(), band));

    // The task is made anew each time, so its setup is part of the measure.
    for (auto _ : state) {
        typename RenderStage<T>::TaskList tasks;
        stage.makeTasks(tasks, 1, context);
        tasks[0]->run();
        benchmark::ClobberMemory();
    }
    // Output pixels again: 768 x 96 = 73728 per iteration for an unclipped band.
    state.SetItemsProcessed(state.iterations() * std::int64_t(band.area()));
}

void BM_ResizeBand8Enlarge3x(benchmark::State &state)
{
    resizeBand<unsigned char>(state, 3.0);
}
void BM_ResizeBand16Enlarge3x(benchmark::State &state)
{
    resizeBand<unsigned short>(state, 3.0);
}
void BM_ResizeBand8Reduce(benchmark::State &state)
{
    resizeBand<unsigned char>(state, 0.4);
}

} // namespace

BENCHMARK(BM_ResizeBand8Enlarge3x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeBand16Enlarge3x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeBand8Reduce)->Unit(benchmark::kMillisecond);
