// Resampler and tile-parallel scaling: 1000x800 -> 4000x3200 RGB, and RGBA
// (the texture layer's layout).
#include "image/ImageResize.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QThread>

#include <cstdint>

namespace {

// The images are built and filled before the loop, so only the resampling is timed. The argument
// given at registration arrives as range(0) and picks the filter.
template <typename T>
void resampleRuns(benchmark::State &state, const PixelLayout &layout)
{
    const int filter = int(state.range(0));
    const Rect srcRect(0, 0, 1000, 800);
    const Rect dstRect(0, 0, 4000, 3200);
    Image<T> src(layout, srcRect);
    fillPattern(src);
    Image<T> dst(layout, dstRect);
    for (auto _ : state) {
        dst.resample(src, srcRect, dstRect, filter);
        // Makes the compiler treat the written pixels as seen, so that repeating the same work
        // cannot be optimised away.
        benchmark::ClobberMemory();
    }
    // Counts output pixels, not source pixels: 4000 x 3200 is 12.8 million per iteration, so 10
    // iterations in 0.5 s give 256 Mpix/s.
    state.counters["Mpix/s"] = benchmark::Counter(double(dstRect.area()) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

template <typename T>
void BM_Resample(benchmark::State &state)
{
    resampleRuns<T>(state, PixelLayout::rgb());
}

template <typename T>
void BM_ResampleRgba(benchmark::State &state)
{
    resampleRuns<T>(state, PixelLayout::rgba());
}

template <typename T>
void BM_ScaleInTiles(benchmark::State &state)
{
    const Rect srcRect(0, 0, 1000, 800);
    const Rect dstRect(0, 0, 4000, 3200);
    Image<T> src(PixelLayout::rgb(), srcRect);
    fillPattern(src);
    Image<T> dst(PixelLayout::rgb(), dstRect);
    // One tile per thread the machine can ideally run, so results from machines with different
    // core counts do not compare directly.
    const int tiles = QThread::idealThreadCount();
    for (auto _ : state) {
        // Works on bare pixel pointers, so the sample size (1 or 2 bytes) has to be passed along
        // with the layout and both rectangles.
        ImageResize::scaleInTiles(dst.pixels, src.pixels, int(sizeof(T)), PixelLayout::rgb(), srcRect,
                                  dstRect, 1, tiles);
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(dstRect.area()) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

} // namespace

// Filter 1 is the tent, 2 the cubic.
BENCHMARK_TEMPLATE(BM_Resample, unsigned char)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Resample, unsigned short)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ResampleRgba, unsigned char)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ResampleRgba, unsigned short)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time matters here, as the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK_TEMPLATE(BM_ScaleInTiles, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ScaleInTiles, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();
