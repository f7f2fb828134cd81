// Helpers shared by the pipeline tests: a filter that answers the requested
// size, a tile context over an in-memory source, and a driver that runs one
// stage's tasks on threads of their own.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/RenderProgress.h"
#include "engine/pipeline/RenderStage.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "params/FilterParameters.h"
#include "image/Allocation.h"
#include "image/Image.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pipelinetest {

// The output size of a final render: the requested width and height, or the
// input's where none is requested.
class RequestedSize : public FilterOutputSize
{
public:
    void outputSize(int, const FilterParameters &p, const QSize &input, QSize &output) const override
    {
        const double w = p.doubleValue(ParameterKey::Width);
        const double h = p.doubleValue(ParameterKey::Height);
        output = QSize(w > 0 ? int(w + 0.5) : input.width(), h > 0 ? int(h + 0.5) : input.height());
    }
};

// The product's defaults as far as the resize stage reads them, for a source
// of w x h enlarged to ow x oh.
inline FilterParameters defaultParameters(int w, int h, int ow, int oh)
{
    namespace K = ParameterKey;
    FilterParameters p;
    p.setValue(K::RetargetMethod, RetargetMethod::CropAndResize);
    p.setValue(K::CropLeft, 0.0);
    p.setValue(K::CropTop, 0.0);
    p.setValue(K::CropRight, 1.0);
    p.setValue(K::CropBottom, 1.0);
    p.setValue(K::SharpenAmount, 25);
    p.setValue(K::GrainAmount, 15);
    p.setValue(K::TextureAmount, 50);
    p.setValue(K::JpegRepairAmount, 0);
    p.setValue(K::OutputSharpeningRadius, 0.85);
    p.setValue(K::OutputSharpeningMethod, 1);
    p.setValue(K::OutputSharpeningAmount, 0);
    p.setValue(K::ResizedResolution, 300.0);
    p.setValue(K::OriginalWidth, w);
    p.setValue(K::OriginalHeight, h);
    p.setValue(K::Width, double(ow));
    p.setValue(K::Height, double(oh));
    return p;
}

// Every optional step off: a plain enlargement or reduction.
inline FilterParameters plainParameters()
{
    namespace K = ParameterKey;
    FilterParameters p;
    p.setValue(K::RetargetMethod, RetargetMethod::Proportional);
    p.setValue(K::SharpenAmount, 0);
    p.setValue(K::GrainAmount, 0);
    p.setValue(K::TextureAmount, 0);
    p.setValue(K::OutputSharpeningMethod, 0);
    return p;
}

// A pattern with edges and texture in every channel, alpha (when there is
// one) from alphaAt.
template <typename T>
std::unique_ptr<Image<T>> patternImage(const PixelLayout &layout, const Rect &rect,
                                       const std::function<int(int, int)> &alphaAt = nullptr)
{
    constexpr int full = sizeof(T) == 1 ? 255 : 32768;
    auto img = std::make_unique<Image<T>>(layout, rect);
    for (int y = rect.top; y < rect.bottom; ++y) {
        T *p = img->row(y);
        for (int x = rect.left; x < rect.right; ++x, p += img->pixelStride) {
            for (int c = 0; c < layout.colourChannels; ++c) {
                const int v = ((x * (3 + c) + y * (5 - c)) % 17) * 8 + ((x / 6 + y / 5) % 2) * 100;
                p[layout.colourOffset() + c] = T(v * full / 255);
            }
            if (layout.hasAlpha)
                p[layout.alphaIndex()] = T(alphaAt ? alphaAt(x, y) : full);
        }
    }
    return img;
}

// One tile pass of the resize stage of a pipeline over an in-memory source
// covering the context's sourceRect.
template <typename T>
struct TilePass
{
    TilePass(const FilterParameters &p, const Image<T> &wholeSource, const Rect &outputRect,
             const FilterOutputSize *filter = nullptr)
        : parameters(p), source(wholeSource), pipeline(filter)
    {
        context.imageRect = wholeSource.bounds();
        context.filterRect = wholeSource.bounds();
        context.sourceRect = wholeSource.bounds();
        context.outputRect = outputRect;
        context.parameters = &parameters;
        context.abortTester = &abortTester;
        context.seed = 7;
        context.tileCount = 1;
    }

    ResizeRenderStage<T> &stage() { return *static_cast<ResizeRenderStage<T> *>(pipeline.stages()[1].get()); }

    // Reads the tile's source region into the context and makes bandCount
    // tasks over a new output tile, cleared to 0.
    typename RenderStage<T>::TaskList prepare(const Rect &tile, int bandCount, const PixelLayout &outputLayout)
    {
        QSize readSize(context.sourceRect.width(), context.sourceRect.height());
        Rect region;
        stage().sourceRegion(tile, context.scaledMaskRect, context, readSize, region);
        region.intersect(Rect(0, 0, readSize.width(), readSize.height()));
        context.sourceImage.reset();
        if (!region.isEmpty()) {
            context.sourceImage.reset(new Image<T>(source.layout, region));
            context.sourceImage->copyFrom(source, region);
        }
        context.outputImage.reset(new Image<T>(outputLayout, tile));
        context.outputImage->fill(T(0));
        typename RenderStage<T>::TaskList tasks;
        stage().makeTasks(tasks, bandCount, context);
        return tasks;
    }

    // Runs each task on its own thread with a fresh progress sink; the
    // stage's reduced result.
    int runAll(const typename RenderStage<T>::TaskList &tasks)
    {
        sinks.clear();
        for (auto &task : tasks) {
            sinks.push_back(boost::shared_ptr<RenderStageTaskProgress>(new RenderStageTaskProgress));
            task->setProgressSink(sinks.back());
        }
        std::vector<int> results(tasks.size(), 0);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < tasks.size(); ++i)
            threads.emplace_back([&, i] { results[i] = ProcessTask<T>()(tasks[i]); });
        for (auto &t : threads)
            t.join();
        int total = 0;
        for (int r : results)
            reduceStageResults(total, r);
        return total;
    }

    int render(const Rect &tile, int bandCount, const PixelLayout &outputLayout)
    {
        return runAll(prepare(tile, bandCount, outputLayout));
    }

    FilterParameters parameters;
    const Image<T> &source;
    AmpliroRenderPipeline<T> pipeline;
    NeverAbort abortTester;
    RenderStageContext<T> context;
    std::vector<boost::shared_ptr<RenderStageTaskProgress>> sinks;
};


// Makes every allocation fail while it lives.
class FailingAllocations
{
public:
    FailingAllocations() { setAllocationFailureHook([](std::size_t) { return true; }); }
    ~FailingAllocations() { setAllocationFailureHook(nullptr); }
};

} // namespace pipelinetest
