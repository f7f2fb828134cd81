// Film grain on a 2000 x 2000 RGB band, 8 and 16 bits, and the cost of
// building the field (done once per band).
#include "engine/kernels/FBMFieldFast.h"
#include "engine/kernels/FilmGrain.h"
#include "engine/kernels/AbortTester.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

template <typename T>
void BM_AddGrain(benchmark::State &state)
{
    const Rect band(0, 0, 2000, 2000);
    Image<T> img(PixelLayout::rgb(), band);
    fillPattern(img);
    const NeverAbort never;
    int seed = 1;
    for (auto _ : state) {
        addGrain(img, 300.0f, 0.15f, 1.0, seed++, nullptr, never);
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(band.area()) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_BuildGrainField(benchmark::State &state)
{
    int seed = 1;
    for (auto _ : state) {
        FBMFieldFast field(seed++, 3.825f, 3.0f);
        benchmark::DoNotOptimize(field.values.get());
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_AddGrain, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_AddGrain, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGrainField)->Unit(benchmark::kMicrosecond);
