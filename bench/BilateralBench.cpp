// Bilateral filter of the JPEG repair on a 1000 x 1000 8-bit RGB region,
// with the 3 x 3 and 5 x 5 windows of low and high repair amounts.
#include "engine/kernels/BilateralFilter.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void fillRegion(Image<unsigned char> &image)
{
    const Rect b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        unsigned char *p = image.row(y);
        for (int i = 0; i < b.width() * image.pixelStride; ++i)
            p[i] = (unsigned char)(((std::uint32_t(i) * 2654435761u + std::uint32_t(y) * 40503u) >> 7) % 48 +
                                   (i / 300 % 2) * 120);
    }
}

// Arguments: spatial sigma in hundredths, range sigma.
void BM_Bilateral8(benchmark::State &state)
{
    const Rect bounds(0, 0, 1000, 1000);
    Image<unsigned char> image(PixelLayout::rgb(), bounds);
    BilateralFilter<unsigned char> filter;
    filter.setSigmas(double(state.range(0)) / 100.0, double(state.range(1)));
    filter.buildRangeTable();
    const NeverAbort never;
    for (auto _ : state) {
        state.PauseTiming();
        fillRegion(image);
        state.ResumeTiming();
        filter.apply(image, image, bounds, never, nullptr, 0.0, 1.0);
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(bounds.area()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

// Repair amounts 10 (3 x 3 window) and 50 (5 x 5).
BENCHMARK(BM_Bilateral8)->Args({68, 3})->Args({125, 13})->Unit(benchmark::kMillisecond)->UseRealTime();
