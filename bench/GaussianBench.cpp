// Recursive Gaussian on a 4000 x 3000 float plane and an 8-bit plane: the
// time per sample must stay flat as sigma grows.
#include "engine/kernels/GaussianBlur.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

template <typename T>
void fillPlane(SingleChannelImage<T> &plane, int maxValue)
{
    const Rect b = plane.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        T *p = plane.row(y);
        for (int x = 0; x < b.width(); ++x)
            p[x] = T((std::uint32_t(x) * 2654435761u + std::uint32_t(y) * 40503u) % std::uint32_t(maxValue + 1));
    }
}

template <typename T>
void BM_GaussianBlur(benchmark::State &state)
{
    const double sigma = double(state.range(0));
    const Rect bounds(0, 0, 4000, 3000);
    SingleChannelImage<T> plane(bounds);
    const NeverAbort never;
    for (auto _ : state) {
        state.PauseTiming();
        fillPlane(plane, sizeof(T) == 1 ? 255 : 1000);
        state.ResumeTiming();
        gaussianBlur(plane, sigma, never, true, nullptr, 0.0, 1.0);
        benchmark::ClobberMemory();
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(double(bounds.area()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_GaussianBlurHorizontal16(benchmark::State &state)
{
    const double sigma = double(state.range(0));
    const Rect bounds(0, 0, 4000, 3000);
    SingleChannelImage<unsigned short> plane(bounds);
    fillPlane(plane, 32768);
    const NeverAbort never;
    for (auto _ : state) {
        gaussianBlurHorizontal(plane, sigma, never, true, nullptr, 0.0, 1.0);
        benchmark::ClobberMemory();
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(double(bounds.area()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_TEMPLATE(BM_GaussianBlur, float)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_GaussianBlur, unsigned char)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GaussianBlurHorizontal16)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
