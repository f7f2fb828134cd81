// A tile of a real photograph enlarged threefold through the resize stage
// with every step on, cut into 1, 2 and 8 bands: the bands must join without
// a visible seam.
#include "PhotoSupport.h"
#include "PipelineTestSupport.h"

#include "image/SampleMath.h"

#include <QImage>

#include <algorithm>
#include <cstdio>

using namespace pipelinetest;

namespace {


struct Difference
{
    int largest = 0; // in 8-bit levels
    int row = -1;    // where it is
    int column = -1;
};

template <typename T>
Difference compare(const Image<T> &a, const Image<T> &b)
{
    Difference d;
    const Rect r = a.bounds();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int c = 0; c < 3; ++c) {
                int v = std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]));
                if (sizeof(T) == 2)
                    v = (v * 255 + 16384) / 32768;
                if (v > d.largest) {
                    d.largest = v;
                    d.row = y;
                    d.column = x;
                }
            }
    return d;
}

} // namespace

template <typename T>
class RealPhotoBand : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(RealPhotoBand, SampleTypes);

TYPED_TEST(RealPhotoBand, BandsJoinWithoutSeams)
{
    using T = TypeParam;
    const auto photo = photoRegion<T>();
    if (!photo)
        GTEST_SKIP() << photoPath << " is not installed";
    const int w = photo->width();
    const int h = photo->height();
    RequestedSize filter;
    // Every step on: texture, detail, sharpening, output sharpening, grain.
    const FilterParameters parameters = defaultParameters(w, h, 3 * w, 3 * h);
    const Rect output(0, 0, 3 * w, 3 * h);
    // A tile across the horizon, where the photograph has edges and texture.
    const Rect tile(3000, 2650, 3256, 2906);

    std::vector<std::unique_ptr<TilePass<T>>> passes;
    for (int bands : {1, 2, 8}) {
        passes.push_back(std::make_unique<TilePass<T>>(parameters, *photo, output, &filter));
        TilePass<T> &pass = *passes.back();
        const auto tasks = pass.prepare(tile, bands, PixelLayout::rgb());
        ASSERT_EQ(int(tasks.size()), bands);
        ASSERT_EQ(pass.runAll(tasks), 0) << bands << " bands";
        for (const auto &sink : pass.sinks)
            EXPECT_NEAR(sink->value(), 1.0, 1e-9);
    }
    const Image<T> &one = *passes[0]->context.outputImage;
    // The output is an enlargement, not a blank.
    std::vector<T> samples = samplesOf(one);
    const auto range = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(int(*range.second) - int(*range.first), 40 * SampleTraits<T>::maxValue / 255);

    const Difference two = compare(one, *passes[1]->context.outputImage);
    const Difference eight = compare(one, *passes[2]->context.outputImage);
    std::printf("%d-bit: largest difference to one band: 2 bands %d levels at row %d, 8 bands %d levels at row %d\n",
                int(8 * sizeof(T)), two.largest, two.row, eight.largest, eight.row);
    this->RecordProperty("twoBands", two.largest);
    this->RecordProperty("eightBands", eight.largest);
    // A seam shows from about 8 levels.
    EXPECT_LE(two.largest, 8);
    EXPECT_LE(eight.largest, 8);
}
