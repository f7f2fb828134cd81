// Writing a large JPEG file: one stream on one thread against bands of rows
// coded on the pool's threads (the argument: rows per band, 0 for one
// stream). The picture is the photograph stretched four times across, 10240
// x 1600 pixels, a busy pattern when the photograph is missing. Real time:
// the bands run on other threads.
#include "BenchSupport.h"
#include "tests/PhotoSupport.h"

#include "app/ImageCodecRecords.h"
#include "app/JpegCodec.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<BFImageBuffer> stretchedPhoto()
{
    std::unique_ptr<Image<unsigned char>> photo = photoRegion<unsigned char>();
    if (!photo) {
        photo = std::make_unique<Image<unsigned char>>(PixelLayout::rgb(), Rect(0, 0, 2560, 1600));
        fillPattern(*photo);
    }
    const int width = photo->width() * 4;
    const int height = photo->height();
    auto out = std::make_unique<BFImageBuffer>(Rect(0, 0, width, height), 1, 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char *s = photo->row(y);
        unsigned char *d = out->rowAddress(y);
        for (int x = 0; x < width; ++x)
            std::memcpy(d + 3 * x, s + 3 * (x / 4), 3);
    }
    return out;
}

void jpegEncode(benchmark::State &state)
{
    static const std::unique_ptr<BFImageBuffer> image = stretchedPhoto();
    EncodeSettings settings;
    settings.pixels = image.get();
    settings.quality = 0.9f;
    QByteArray bytes;
    bytes.reserve(32 << 20);
    for (auto _ : state) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        JpegCodec::encode(buffer, settings, int(state.range(0)));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(image->bounds.width()) * image->bounds.height());
}

} // namespace

BENCHMARK(jpegEncode)->Arg(0)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();
