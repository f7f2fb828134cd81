// The finishing kernels of an enlarged band on 2000 x 2000 RGB: texture mask
// (on the band's luminance plane), detail enhancement and sharpening, at the
// settings of the default sharpen amount.
#include "engine/kernels/DetailEnhancement.h"
#include "engine/kernels/Luminance.h"
#include "engine/kernels/Sharpen.h"
#include "engine/kernels/TextureMask.h"
#include "engine/kernels/AbortTester.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

const Rect kBand(0, 0, 2000, 2000);

// Default sharpen amount 25 at zoom 1, an enlargement by 2.
constexpr float kDetailStrength = 4.9f * 0.0625f + 0.1f;
constexpr float kEdgeAmount = 1.35f * 0.0625f + 0.15f;
constexpr float kEdgeRadius = 0.4f * 2.0f;

// Smooth shading with bands of fine noise and hard-edged blocks, so that
// every kernel meets flat areas, edges and texture.
template <typename T>
void fillBand(Image<T> &image)
{
    const int maxValue = sizeof(T) == 1 ? 255 : 32768;
    const Rect b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        T *p = image.row(y);
        for (int x = b.left; x < b.right; ++x, p += image.pixelStride) {
            const std::uint32_t h = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u);
            const int noise = (y / 250) % 2 == 0 ? int((h * 2654435761u) >> 27) - 16 : 0;
            const int block = ((x / 170) + (y / 130)) % 3 == 0 ? 60 : 0;
            for (int c = 0; c < image.layout.totalChannels; ++c) {
                int v = 40 + (x + 2 * y) / 40 + c * 15 + block + noise;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                p[c] = T(v * maxValue / 255);
            }
        }
    }
}

void setCounters(benchmark::State &state)
{
    state.counters["Mpix/s"] =
        benchmark::Counter(double(kBand.area()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

template <typename T>
void BM_TextureMask(benchmark::State &state)
{
    Image<T> band(PixelLayout::rgb(), kBand);
    fillBand(band);
    const NeverAbort never;
    SingleChannelImage<T> luminance(kBand);
    extractLuminance(band, luminance, never);
    SingleChannelImage<T> mask(kBand);
    for (auto _ : state) {
        buildTextureMask(luminance, mask, 0.5f, nullptr, never);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// Argument: the enlargement factor.
template <typename T>
void BM_EnhanceDetail(benchmark::State &state)
{
    Image<T> copy(PixelLayout::rgb(), kBand);
    fillBand(copy);
    Image<T> image(PixelLayout::rgb(), kBand);
    const NeverAbort never;
    const double scale = double(state.range(0));
    for (auto _ : state) {
        enhanceDetail(copy, image, kDetailStrength, scale, scale, nullptr, never);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// Runs step on a fresh copy of the test band each iteration; the copy is
// not timed.
template <typename T, typename Step>
void timeOnFreshBand(benchmark::State &state, Step step)
{
    Image<T> original(PixelLayout::rgb(), kBand);
    fillBand(original);
    Image<T> image(PixelLayout::rgb(), kBand);
    for (auto _ : state) {
        state.PauseTiming();
        image.copyFrom(original, kBand);
        state.ResumeTiming();
        step(image);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// Argument: the enlargement factor. The warp of the image from itself, as
// the band's finishing steps run it.
template <typename T>
void BM_EnhanceDetailInPlace(benchmark::State &state)
{
    const NeverAbort never;
    const double scale = double(state.range(0));
    timeOnFreshBand<T>(state, [&](Image<T> &image) {
        enhanceDetailInPlace(image, kDetailStrength, scale, scale, nullptr, never);
    });
}

// Argument: the mode (0 Rec. 601 luminance, 1 channel mean).
template <typename T>
void BM_Sharpen(benchmark::State &state)
{
    const NeverAbort never;
    const int mode = int(state.range(0));
    timeOnFreshBand<T>(state,
                       [&](Image<T> &image) { sharpen(image, mode, nullptr, never, kEdgeAmount, kEdgeRadius); });
}

} // namespace

BENCHMARK_TEMPLATE(BM_TextureMask, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_TextureMask, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_EnhanceDetail, unsigned char)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_EnhanceDetail, unsigned short)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_EnhanceDetailInPlace, unsigned char)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_EnhanceDetailInPlace, unsigned short)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Sharpen, unsigned char)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Sharpen, unsigned short)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
