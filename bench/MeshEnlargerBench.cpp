// Triangle-mesh enlarger on one thread: a 512 x 512 RGB source region
// enlarged 2x and 4x, and a band-shaped region (the photograph's full width,
// 216 rows: what one of eight bands of a 4x render meshes) enlarged 4x; a
// photograph when it is installed, else a synthetic scene of gradients,
// edges and noise.
#include "engine/kernels/MeshEnlarger.h"
#include "engine/kernels/AbortTester.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr int regionSize = 512;
constexpr int photoWidth = 2560;
constexpr int bandRows = 216;

template <typename T>
T toSample(int v8)
{
    return sizeof(T) == 1 ? T(v8) : T((v8 * 32768 + 127) / 255);
}

// The boats of the evening photograph, or a stand-in with the same kinds of
// structure.
template <typename T>
std::unique_ptr<Image<T>> benchRegion(bool &photographic, int width, int height, int left)
{
    auto img = std::make_unique<Image<T>>(PixelLayout::rgb(), Rect(0, 0, width, height));
    QImage photo(QStringLiteral("/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg"));
    photographic = !photo.isNull() && photo.width() >= left + width && photo.height() >= 700 + height;
    if (photographic)
        photo = photo.convertToFormat(QImage::Format_RGB888);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        T *d = img->row(y);
        const uchar *s = photographic ? photo.constScanLine(700 + y) + 3 * left : nullptr;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int v;
                if (s) {
                    v = s[3 * x + c];
                } else {
                    noise = noise * 1664525u + 1013904223u;
                    const bool shape = std::fabs(x - 200.0) + std::fabs(y - 260.0) < 120 || (x + 2 * y) % 157 < 40;
                    v = int(60 + 0.2 * x + 0.1 * y * (c + 1)) + (shape ? 70 : 0) + int(noise >> 28) - 8;
                    v = v < 0 ? 0 : (v > 255 ? 255 : v);
                }
                d[3 * x + c] = toSample<T>(v);
            }
        }
    }
    return img;
}

template <typename T>
void runMeshBench(benchmark::State &state, int width, int height, int left, int scale)
{
    bool photographic = false;
    const std::unique_ptr<Image<T>> source = benchRegion<T>(photographic, width, height, left);
    SingleChannelImage<T> luminance(source->bounds());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const T *p = source->pixel(x, y);
            luminance.at(x, y) = T((9798 * int(p[0]) + 19234 * int(p[1]) + 3736 * int(p[2]) + 0x4000) >> 15);
        }
    const Rect crop = source->bounds();
    const Rect output(0, 0, width * scale, height * scale);
    Image<T> out(PixelLayout::rgb(), output);
    const NeverAbort never;
    for (auto _ : state) {
        runMeshEnlarger(50, out, *source, luminance, luminance, crop, output, Point(0, 0), nullptr, never);
        benchmark::ClobberMemory();
    }
    state.SetLabel(photographic ? "photograph" : "synthetic");
    state.counters["out Mpix/s"] =
        benchmark::Counter(double(output.area()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

template <typename T>
void BM_MeshEnlarger(benchmark::State &state)
{
    runMeshBench<T>(state, regionSize, regionSize, 1000, int(state.range(0)));
}

template <typename T>
void BM_MeshEnlargerBand(benchmark::State &state)
{
    runMeshBench<T>(state, photoWidth, bandRows, 0, 4);
}

} // namespace

BENCHMARK_TEMPLATE(BM_MeshEnlarger, unsigned char)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MeshEnlarger, unsigned short)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MeshEnlargerBand, unsigned char)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MeshEnlargerBand, unsigned short)->Unit(benchmark::kMillisecond);
