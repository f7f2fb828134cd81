// The final render of a whole image on all cores, without file reading and
// writing: a 640 x 400 part of a photograph enlarged 4x with the product's
// defaults, in 8 and 16 bits. A busy pattern when the photograph is missing.
#include "BenchSupport.h"
#include "tests/PhotoSupport.h"

#include "app/FinalRender.h"
#include "app/RenderJob.h"
#include "filter/Filter.h"

#include <benchmark/benchmark.h>


namespace {

template <typename T>
boost::shared_ptr<BFImageBuffer> photographPart()
{
    const Rect bounds(0, 0, 640, 400);
    boost::shared_ptr<BFImageBuffer> buffer(new BFImageBuffer(bounds, int(sizeof(T)), 3));
    Image<T> image(PixelLayout::rgb(), *buffer);
    const std::unique_ptr<Image<T>> photo = photoRegion<T>(960, 600, 640, 400);
    if (photo)
        image.copyFrom(*photo, bounds);
    else
        fillPattern(image);
    return buffer;
}

template <typename T>
void renderFinal4x(benchmark::State &state)
{
    static const boost::shared_ptr<BFImageBuffer> source = photographPart<T>();
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters parameters;
    filter->fillDefaults(parameters);
    parameters.setValue(ParameterKey::OriginalWidth, 640);
    parameters.setValue(ParameterKey::OriginalHeight, 400);
    parameters.setValue(ParameterKey::Width, 2560.0);
    parameters.setValue(ParameterKey::Height, 1600.0);
    const boost::shared_ptr<BFImageBuffer> destination(
        new BFImageBuffer(Rect(0, 0, 2560, 1600), int(sizeof(T)), 3));
    RenderJob job = makeRenderJob(nullptr, nullptr, filter, 1.0, true, parameters, PixelLayout::rgb(),
                                  source->bounds, source->bounds, source->bounds, 1, 0, source, destination, {}, {});
    for (auto _ : state) {
        if (renderFinal(job) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2560 * 1600);
}

} // namespace

BENCHMARK_TEMPLATE(renderFinal4x, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(renderFinal4x, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();
