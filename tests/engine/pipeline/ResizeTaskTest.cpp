// The resize task: its paths (nearest pixels, enlargement, unit scale), the
// texture blend, alpha on the way in and out, progress shares, the grain
// decision and its failures.
#include "PipelineTestSupport.h"

#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

using namespace pipelinetest;
namespace K = ParameterKey;

namespace {

// Records every fraction; one task reports from one thread.

template <typename T>
constexpr int fullScale()
{
    // The maximum is 255 for 8-bit samples and 32768, not 65535, for 16-bit ones. The tests
    // therefore scale 8-bit values either by full / 255, which is 128 in integers, or by
    // multiplying first and dividing last.
    return SampleTraits<T>::maxValue;
}

// Fills an image with one colour in all colour channels. Colour and alpha are given in units of
// the sample type, so callers scale them first; the alpha argument is ignored for a layout without
// alpha.
template <typename T>
std::unique_ptr<Image<T>> constantImage(const PixelLayout &layout, const Rect &rect, int colour, int alpha)
{
    auto img = std::make_unique<Image<T>>(layout, rect);
    for (int y = rect.top; y < rect.bottom; ++y) {
        T *p = img->row(y);
        for (int x = rect.left; x < rect.right; ++x, p += img->pixelStride) {
            for (int c = 0; c < layout.colourChannels; ++c)
                p[c] = T(colour);
            if (layout.hasAlpha)
                p[layout.alphaIndex()] = T(alpha);
        }
    }
    return img;
}

// The cast is unchecked, so the task must come from the resize stage. The reference stays valid
// only as long as the task pointer's owner keeps the task.
template <typename T>
ResizeRenderStageTask<T> &resizeTask(const typename RenderStage<T>::TaskPointer &task)
{
    return *static_cast<ResizeRenderStageTask<T> *>(task.get());
}

} // namespace

// Holds no state; it exists so that every typed test below runs once with 8-bit and once with
// 16-bit samples.
template <typename T>
class ResizeTask : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ResizeTask, SampleTypes);

TYPED_TEST(ResizeTask, TinyCropTakesTheNearestPixels)
{
    using T = TypeParam;
    // A 2 x 2 crop enlarged to 10 x 10: x maps to x / 9 rounded half up.
    for (const PixelLayout &layout : {PixelLayout::rgb(), PixelLayout::rgba()}) {
        // Every channel of the four pixels gets a different value, from 10 to 43 in 8-bit units
        // for four channels, so a wrong pixel or swapped channels cannot pass by chance.
        Image<T> source(layout, Rect(0, 0, 2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < layout.totalChannels; ++c)
                    source.pixel(x, y)[c] = T((10 * (1 + x + 2 * y) + c) * fullScale<T>() / 255);
        TilePass<T> pass(defaultParameters(2, 2, 10, 10), source, Rect(0, 0, 10, 10));
        ASSERT_EQ(pass.render(Rect(0, 0, 10, 10), 1, layout), 0);
        const Image<T> &out = *pass.context.outputImage;
        // The scale is (2 - 1) / (10 - 1): x = 4 gives 0.44 and rounds to 0, x = 5 gives 0.56 and
        // rounds to 1, hence the split at 5. The exact comparison also shows that no later step
        // alters the copied samples.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                for (int c = 0; c < layout.totalChannels; ++c)
                    ASSERT_EQ(out.pixel(x, y)[c], source.pixel(x < 5 ? 0 : 1, y < 5 ? 0 : 1)[c])
                        << x << "," << y << " channel " << c;
    }
}

TYPED_TEST(ResizeTask, ThinTileTakesTheNearestPixelsEvenWithALargeCrop)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 60, 60));
    // The crop is 60 x 60, far from tiny, so here only the height of the tile can lead to the
    // nearest-pixel copy.
    TilePass<T> pass(plainParameters(), *source, Rect(0, 0, 180, 180));
    // The thin last tile of an image: 3 rows.
    ASSERT_EQ(pass.render(Rect(0, 177, 180, 180), 8, PixelLayout::rgb()), 0);
    const Image<T> &out = *pass.context.outputImage;
    for (int y = 177; y < 180; ++y)
        for (int x = 0; x < 180; ++x) {
            // First and last pixels map onto each other, 179 to 59, so the scale is 59 / 179 and
            // not 1 / 3. Row 177 gives 58.34 and takes source row 58; row 178 gives 58.67 and
            // takes row 59.
            const int sx = int(std::floor(x * (59.0 / 179.0) + 0.5));
            const int sy = int(std::floor(y * (59.0 / 179.0) + 0.5));
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.pixel(x, y)[c], source->pixel(sx, sy)[c]) << x << "," << y;
        }
}

TYPED_TEST(ResizeTask, ManyCoresLeaveNoNearestPixelStripe)
{
    using T = TypeParam;
    // A tile of 24 rows on a machine of 8 cores was cut into bands of 3 rows,
    // each taking the nearest-pixel copy. A smooth ramp shows the difference:
    // the enlarger interpolates, the copy repeats source values.
    Image<T> ramp(PixelLayout(ColourModeGrey, 1, false), Rect(0, 0, 40, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            *ramp.pixel(x, y) = T((x * 6 + y) * fullScale<T>() / 255);
    TilePass<T> pass(plainParameters(), ramp, Rect(0, 0, 160, 160));
    const Rect tile(0, 136, 160, 160);
    auto tasks = pass.prepare(tile, 8, ramp.layout);
    // Bands have at least 16 rows where the tile allows it: 24 / 16 = 1, so the request for 8 is
    // cut to one band.
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(pass.runAll(tasks), 0);
    // The reference asks for one band from the start; equal samples show that the requested number
    // of bands has no influence on the picture.
    TilePass<T> whole(plainParameters(), ramp, Rect(0, 0, 160, 160));
    ASSERT_EQ(whole.render(tile, 1, ramp.layout), 0);
    EXPECT_EQ(samplesOf(*pass.context.outputImage), samplesOf(*whole.context.outputImage));
    // Values between the source's: interpolated, not copied.
    int between = 0;
    for (int x = 20; x < 140; ++x)
        between += *pass.context.outputImage->pixel(x, 150) % (6 * fullScale<T>() / 255) != 0;
    EXPECT_GT(between, 60);
}

// The bands of a tile share its luminance, texture mask and texture layer,
// made by whichever band comes first: the same pixels as bands that make
// their own. A source read afresh for the tasks is never answered with the
// planes of the one before.
TYPED_TEST(ResizeTask, BandsShareTheTilesSourcePlanes)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 40, 40));
    const FilterParameters parameters = defaultParameters(40, 40, 100, 100);
    const Rect tile(0, 0, 100, 100);

    // The tasks are prepared and run separately, rather than through render, so that their planes
    // can be inspected first and the same tasks run again later on other sources.
    TilePass<T> shared(parameters, *source, tile);
    auto tasks = shared.prepare(tile, 4, PixelLayout::rgba());
    ASSERT_EQ(tasks.size(), 4u);
    for (const auto &task : tasks) {
        ASSERT_TRUE(resizeTask<T>(task).sourcePlanes);
        // All bands must hold the same object, not merely equal ones; otherwise each would compute
        // the planes again.
        EXPECT_EQ(resizeTask<T>(task).sourcePlanes, resizeTask<T>(tasks[0]).sourcePlanes);
    }
    ASSERT_EQ(shared.runAll(tasks), 0);

    TilePass<T> own(parameters, *source, tile);
    auto ownTasks = own.prepare(tile, 4, PixelLayout::rgba());
    // Without the shared object a task makes the planes for itself. The reset has to come after
    // prepare, which attaches them, and before the run.
    for (const auto &task : ownTasks)
        resizeTask<T>(task).sourcePlanes.reset();
    ASSERT_EQ(own.runAll(ownTasks), 0);
    EXPECT_EQ(samplesOf(*shared.context.outputImage), samplesOf(*own.context.outputImage));

    // The same tasks over other sources: a smooth ramp without texture (its
    // own mask), then the pattern inverted (the same mask, other colours).
    auto ramp = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 40, 40));
    auto inverted = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 40, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) {
                // The largest value is 39 * 5 + 2 * 20 = 235, so the ramp stays within the sample
                // range. Alpha is left as in the pattern for both images.
                ramp->pixel(x, y)[c] = T((x * 5 + c * 20) * fullScale<T>() / 255);
                inverted->pixel(x, y)[c] = T(fullScale<T>() - inverted->pixel(x, y)[c]);
            }
    for (const Image<T> *other : {ramp.get(), inverted.get()}) {
        const Rect region = shared.context.sourceImage->bounds();
        // The new image has the same bounds and layout as the one it replaces, so neither can tell
        // the tasks that the source has changed. Planes kept from the previous run would show up
        // as wrong pixels in the comparison below.
        shared.context.sourceImage.reset(new Image<T>(other->layout, region));
        shared.context.sourceImage->copyFrom(*other, region);
        ASSERT_EQ(shared.runAll(tasks), 0);
        // A separate pass that has seen only this source serves as the reference. It also uses 4
        // bands, so the source planes are all that can differ.
        TilePass<T> fresh(parameters, *other, tile);
        ASSERT_EQ(fresh.render(tile, 4, PixelLayout::rgba()), 0);
        EXPECT_EQ(samplesOf(*shared.context.outputImage), samplesOf(*fresh.context.outputImage));
    }
}

TYPED_TEST(ResizeTask, OutputSharpeningWithoutAMethodOnlyWhenNotEnlarging)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 48, 48));
    // Method 0 with the amount "low", and with an amount that sharpens by 0.
    FilterParameters low = plainParameters();
    FilterParameters none = low;
    // 7 is outside the amounts 0 to 2, so the sharpening strength is 0. The two parameter sets are
    // otherwise equal, and a difference between their renders comes from output sharpening alone.
    none.setValue(K::OutputSharpeningAmount, 7);
    // The tile is always 48 x 48 while the output rectangle sets the scale: 48 gives unit scale,
    // 96 doubles the source and the tile covers its top left quarter.
    auto render = [&source](const FilterParameters &p, const Rect &out) {
        TilePass<T> pass(p, *source, out);
        EXPECT_EQ(pass.render(Rect(0, 0, 48, 48), 2, PixelLayout::rgb()), 0);
        return samplesOf(*pass.context.outputImage);
    };
    // At unit scale the step runs...
    EXPECT_NE(render(low, Rect(0, 0, 48, 48)), render(none, Rect(0, 0, 48, 48)));
    // ...on enlargements it is left out. (Reductions sharpen by 0.45
    // whatever the amount says.)
    EXPECT_EQ(render(low, Rect(0, 0, 96, 96)), render(none, Rect(0, 0, 96, 96)));
}

TEST(TextureBlendTable, Entries)
{
    // Whichever of several tasks comes first fills it.
    std::vector<const TextureBlendEntry *> seen(8);
    // Each thread writes a slot of its own and the vector keeps its size, so the results need no
    // lock. They are read only after all threads have been joined.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[std::size_t(i)] = textureBlendTable(); });
    for (auto &t : threads)
        t.join();
    for (const TextureBlendEntry *t : seen)
        ASSERT_EQ(t, seen[0]);
    const TextureBlendEntry *table = seen[0];
    // The row is the opacity V laid on top, the column the alpha k beneath it: 255 * (255 - 128) /
    // 255 = 127 remains, and 128 + 127 = 255.
    EXPECT_EQ(table[128 * 256 + 255].remainingWeight, 127);
    EXPECT_EQ(table[128 * 256 + 255].alpha, 255);
    // The two ends of the scale must be exact: opacity 0 leaves what is beneath unchanged, and 255
    // replaces it completely.
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(table[0 * 256 + k].remainingWeight, k);
        EXPECT_EQ(table[0 * 256 + k].alpha, k);
        EXPECT_EQ(table[255 * 256 + k].remainingWeight, 0);
        EXPECT_EQ(table[255 * 256 + k].alpha, 255);
    }
    for (int V = 0; V < 256; ++V)
        for (int k = 0; k < 256; ++k) {
            const TextureBlendEntry e = table[V * 256 + k];
            // The integer division rounds down: V = 128 and k = 100 give 100 * 127 / 255 = 49 and
            // an alpha of 177. The remainder is at most 255 - V, so the sum cannot exceed 255.
            ASSERT_EQ(e.remainingWeight, k * (255 - V) / 255);
            ASSERT_EQ(e.alpha, V + e.remainingWeight);
        }
}

TYPED_TEST(ResizeTask, TextureBlendFollowsTheMask)
{
    using T = TypeParam;
    constexpr int full = fullScale<T>();
    const NeverAbort never;
    const Rect crop(0, 0, 20, 20);
    const Rect out(0, 0, 50, 50);
    // The work image covers only the rows 10 to 30 of the output. The blend has to place the layer
    // by output coordinates; starting at the work image's own corner would shift the texture by 10
    // rows.
    const Rect workRect(0, 10, 50, 30);
    const auto source = patternImage<T>(PixelLayout::rgb(), crop);
    SingleChannelImage<T> zero(crop);
    zero.fill(0);
    SingleChannelImage<T> opaque(crop);
    opaque.fill(T(full));

    // The three states of the work image: straight without alpha, straight
    // with alpha, premultiplied.
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state);
        // State 0 has no alpha, 1 has straight alpha and 2 has alpha with the straight flag at 0,
        // which means premultiplied colour.
        const PixelLayout layout(ColourModeRGB, 3, state > 0, state == 2 ? 0 : 1);
        // The last argument supplies the alpha: a ramp up to 49 * 5 = 245 in 8-bit units, below
        // full scale in both sample types. The blend is thus tried over transparent as well as
        // nearly opaque pixels.
        const auto work = patternImage<T>(layout, workRect, [](int x, int) { return x * 5 * (sizeof(T) == 1 ? 1 : 128); });
        const std::vector<T> before = samplesOf(*work);
        ResizeRenderStageTask<T>::blendTexture(*work, *source, zero, crop, out, never);
        // With an empty mask every sample must be bit for bit the same. A conversion to
        // premultiplied colour and back would already lose something at low alpha.
        EXPECT_EQ(samplesOf(*work), before);
        EXPECT_EQ(work->layout.straightAlpha, layout.straightAlpha);

        // A full mask over an opaque source: the cubic resampling itself.
        ResizeRenderStageTask<T>::blendTexture(*work, *source, opaque, crop, out, never);
        // The reference is resampled into the same band rectangle, so its pixels line up with the
        // work image by coordinate.
        Image<T> cubic(PixelLayout::rgb(), workRect);
        cubic.resample(*source, crop, out, 2);
        for (int y = workRect.top; y < workRect.bottom; ++y) {
            for (int x = workRect.left; x < workRect.right; ++x) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(work->pixel(x, y)[c], cubic.pixel(x, y)[c]) << x << "," << y;
                if (layout.hasAlpha) {
                    // An opaque layer covers whatever was below, so alpha becomes full even where
                    // the ramp was 0.
                    ASSERT_EQ(work->pixel(x, y)[3], full);
                }
            }
        }
    }
}

TYPED_TEST(ResizeTask, TextureBlendAtHalfOpacity)
{
    using T = TypeParam;
    constexpr int full = fullScale<T>();
    // The factor from 8-bit units to samples. It is 128 and not 32768 / 255 = 128.5, so the 16-bit
    // results come out as round numbers: 150 * 128 = 19200.
    constexpr int unit = full == 255 ? 1 : 128;
    const NeverAbort never;
    const Rect crop(0, 0, 12, 12);
    const Rect out(0, 0, 30, 30);
    const Rect workRect(0, 0, 30, 30);
    // In 16 bits 16384 is exactly half of 32768. In 8 bits 128 / 255 is slightly more than half,
    // and the exact result of 150.2 is rounded down to 150.
    const int half = full == 255 ? 128 : 16384;
    SingleChannelImage<T> mask(crop);
    mask.fill(T(half));

    // Work colour 100 over layer colour 200, each in 8-bit units.
    const struct
    {
        const char *what;
        PixelLayout workLayout;
        PixelLayout sourceLayout;
        int sourceAlpha;
        int mask;
        int colour;
        // -1 means that the work image has no fourth channel to compare.
        int alpha;
    } cases[] = {
        // (127 * 100 + 200 * 128) / 255; 16 bits: 16384 * (12800 + 25600) / 32768.
        {"straight with alpha", PixelLayout::rgba(), PixelLayout::rgb(), full, half, full == 255 ? 150 : 19200, full},
        // 100 + 100 * 128 / 255; 16 bits: 12800 + 12800 * 16384 / 32768.
        {"straight without alpha", PixelLayout::rgb(), PixelLayout::rgb(), full, half, full == 255 ? 150 : 19200, -1},
        // The layer's opacity is the mask times the source's alpha: a full
        // mask over a half-transparent source blends like a half mask.
        {"source alpha", PixelLayout::rgb(), PixelLayout::rgba(), half, full, full == 255 ? 150 : 19200, -1},
        // Premultiplied: 100 + 100 - 100 * 128 / 255 (the layer 200 * 128 / 255).
        {"premultiplied", PixelLayout(ColourModeRGB, 3, true, 0), PixelLayout::rgb(), full, half,
         full == 255 ? 150 : 19200, full},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both images are of one colour, so resampling cannot change the values, not even at the
        // edges, and one expected colour holds for every pixel.
        const auto source = constantImage<T>(c.sourceLayout, crop, 200 * unit, c.sourceAlpha);
        SingleChannelImage<T> m(crop);
        m.fill(T(c.mask));
        const auto work = constantImage<T>(c.workLayout, workRect, 100 * unit, full);
        ResizeRenderStageTask<T>::blendTexture(*work, *source, m, crop, out, never);
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) {
                ASSERT_EQ(work->pixel(x, y)[0], c.colour) << x << "," << y;
                if (c.alpha >= 0) {
                    ASSERT_EQ(work->pixel(x, y)[3], c.alpha);
                }
            }
        }
    }
}

TYPED_TEST(ResizeTask, StraightAlphaInAndOut)
{
    using T = TypeParam;
    constexpr int full = fullScale<T>();
    // One step of an 8-bit sample: 1 in 8 bits, 128 in 16 bits. The tolerances below are multiples
    // of it, so they are equally strict for both types.
    constexpr int level = full / 255;
    const auto rgb = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 40, 40));
    const auto opaque = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 40, 40));
    // The left half transparent with colour that must not show.
    const auto halfClear = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 40, 40),
                                           [](int x, int) { return x < 16 ? 0 : full; });
    // Half transparent all over: premultiplied colour would come out at half.
    Image<T> halfAlpha(PixelLayout::rgba(), Rect(0, 0, 40, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            T *q = halfAlpha.pixel(x, y);
            q[0] = T(200 * level);
            q[1] = T(100 * level);
            q[2] = T(50 * level);
            q[3] = T(128 * level);
        }
    FilterParameters p = defaultParameters(40, 40, 100, 100);
    p.remove(K::OriginalWidth); // no grain: it colours transparent pixels too
    const Rect tile(0, 0, 100, 100);
    // With a texture amount the blend works on the premultiplied picture before alpha is restored;
    // with 0 it is left out. Alpha has to survive both paths.
    for (int texture : {50, 0}) {
        SCOPED_TRACE(texture);
        p.setValue(K::TextureAmount, texture);
        TilePass<T> withoutAlpha(p, *rgb, tile);
        ASSERT_EQ(withoutAlpha.render(tile, 3, PixelLayout::rgb()), 0);
        TilePass<T> withAlpha(p, *opaque, tile);
        ASSERT_EQ(withAlpha.render(tile, 3, PixelLayout::rgba()), 0);
        TilePass<T> clear(p, *halfClear, tile);
        ASSERT_EQ(clear.render(tile, 3, PixelLayout::rgba()), 0);
        TilePass<T> half(p, halfAlpha, tile);
        ASSERT_EQ(half.render(tile, 3, PixelLayout::rgba()), 0);

        int maxDifference = 0;
        int transparent = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const T *a = withAlpha.context.outputImage->pixel(x, y);
                const T *b = withoutAlpha.context.outputImage->pixel(x, y);
                // Rounding in the resampling may take one level from an opaque alpha, but no more.
                ASSERT_GE(a[3], full - level);
                for (int c = 0; c < 3; ++c)
                    maxDifference = std::max(maxDifference, std::abs(int(a[c]) - int(b[c])));
                const T *q = clear.context.outputImage->pixel(x, y);
                // Premultiplying turns the colour of clear pixels into 0, and the restoring step
                // leaves samples at alpha 0 alone. Any other value here is hidden source colour
                // that has leaked through.
                if (q[3] == 0) {
                    ++transparent;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(q[c], 0) << x << "," << y;
                }
                const T *h = half.context.outputImage->pixel(x, y);
                // Colour left premultiplied would be 200 * 128 / 255 = 100, far outside the
                // tolerance of two levels.
                ASSERT_NEAR(h[0], 200 * level, 2 * level) << x << "," << y;
                ASSERT_NEAR(h[1], 100 * level, 2 * level) << x << "," << y;
                ASSERT_NEAR(h[2], 50 * level, 2 * level) << x << "," << y;
                ASSERT_NEAR(h[3], 128 * level, level) << x << "," << y;
            }
        // 16 of the 40 source columns are clear, about 40 of the 100 output columns, or some 4000
        // pixels. The limit of 2000 leaves room for the soft edge but still fails if the clear
        // area is lost.
        EXPECT_GT(transparent, 2000);
        // An opaque source with alpha comes out as without alpha, but for
        // rounding: the texture blend rounds premultiplied colour its own way.
        EXPECT_LE(maxDifference, (texture ? 8 : 3) * level);
    }
}

TYPED_TEST(ResizeTask, AlphaRestore)
{
    using T = TypeParam;
    constexpr int full = fullScale<T>();
    Image<T> image(PixelLayout(ColourModeRGB, 3, true, 0), Rect(0, 0, 4, 1));
    // In turn: an ordinary half-transparent pixel, colour greater than alpha, which must be
    // limited, alpha 0, and an opaque pixel that must stay as it is.
    const int pixels[4][4] = {{100, 0, 7, 128}, {200, 10, 0, 100}, {9, 9, 9, 0}, {255, 0, 128, 255}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c)
            image.pixel(x, 0)[c] = T(pixels[x][c] * full / 255);
    ResizeRenderStageTask<T>::restoreStraightAlpha(image);
    EXPECT_EQ(image.layout.straightAlpha, 1);
    // (a / 2 + full c) / a, at most full; alpha 0 keeps its samples.
    for (int x = 0; x < 4; ++x) {
        const unsigned a = unsigned(pixels[x][3] * full / 255);
        for (int c = 0; c < 3; ++c) {
            const unsigned v = unsigned(pixels[x][c] * full / 255);
            // Adding a / 2 rounds to nearest. In 16 bits the product is at most 32768 * 32768 =
            // 2^30, so the sum still fits into unsigned. Alpha 0 has to be singled out because it
            // is the divisor.
            const unsigned expected = a == 0 ? v : std::min(unsigned(full), (a / 2 + unsigned(full) * v) / a);
            EXPECT_EQ(image.pixel(x, 0)[c], expected) << x << " " << c;
        }
        EXPECT_EQ(image.pixel(x, 0)[3], a);
    }
    // In 8 bits (64 + 255 * 100) / 128 = 199.7, cut to 199. In 16 bits alpha is 16448 and colour
    // 12850, which gives 25600.
    EXPECT_EQ(image.pixel(0, 0)[0], full == 255 ? 199 : 25600);
    // Colour 200 over alpha 100 would come to 510 in 8 bits. Without the limit the value would
    // wrap when stored in the sample.
    EXPECT_EQ(image.pixel(1, 0)[0], full);

    // Premultiplying and restoring gives back straight colour within a level.
    Image<T> straight(PixelLayout::rgba(), Rect(0, 0, 256, 1));
    for (int x = 0; x < 256; ++x) {
        T *q = straight.pixel(x, 0);
        // 37 and 256 have no common factor, so the 256 pixels go through every 8-bit level once,
        // mixed against the rising alpha. The next two channels hold the extremes, full and 0.
        q[0] = T((x * 37 % 256) * full / 255);
        q[1] = T(full);
        q[2] = 0;
        q[3] = T(std::max(x, 1) * full / 255);
    }
    Image<T> roundTrip(PixelLayout::rgba(), straight.bounds());
    roundTrip.copyFrom(straight, straight.bounds());
    roundTrip.premultiplyAlpha();
    ResizeRenderStageTask<T>::restoreStraightAlpha(roundTrip);
    // Restoring magnifies a rounding error by 255 / a. Half a level becomes about 2 levels at
    // alpha 64, which is the 8-bit tolerance here; smaller alphas lose more and are left out.
    for (int x = 64; x < 256; ++x)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(roundTrip.pixel(x, 0)[c], straight.pixel(x, 0)[c], full / 255 + 1) << x;
}

TYPED_TEST(ResizeTask, ProgressSharesWithEveryStepOn)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 40, 40));
    // Grain is wanted only if the pipeline has a filter, so without this one the fifth step would
    // be missing from the shares.
    RequestedSize filter;
    TilePass<T> pass(defaultParameters(40, 40, 100, 100), *source, Rect(0, 0, 100, 100), &filter);
    auto tasks = pass.prepare(Rect(0, 0, 100, 100), 1, PixelLayout::rgb());
    ASSERT_EQ(tasks.size(), 1u);
    // Checked before the run, so that a wrong grain decision is reported as such and not as a
    // shifted progress value.
    ASSERT_TRUE(resizeTask<T>(tasks[0]).grainWanted(pass.parameters));
    boost::shared_ptr<RecordingSink> sink(new RecordingSink);
    tasks[0]->setProgressSink(sink);
    tasks[0]->run();
    const std::vector<double> &v = sink->values;
    ASSERT_FALSE(v.empty());
    // Texture [0, 0.1], main [0.1, 0.7] of which the enlarger has 0.8 (up
    // to 0.58) and the blend nothing, detail [0.7, 0.8], output sharpening
    // [0.8, 0.9], grain [0.9, 1]; each step in its turn.
    const double starts[] = {0.0, 0.1, 0.7, 0.8, 0.9};
    std::vector<int> seen(5, 0);
    int step = 0;
    for (double f : v) {
        ASSERT_GE(f, 0.0);
        ASSERT_LE(f, 1.0 + 1e-9);
        ASSERT_FALSE(f > 0.58 + 1e-9 && f < 0.7 - 1e-9) << f;
        int s = 0;
        // A step ends on the very value at which the next one starts. The small addition counts
        // such a value with the step that is ending, so 0.7 belongs to the main step and not to
        // detail.
        while (s < 4 && f >= starts[s + 1] + 1e-9)
            ++s;
        // Once a later step has reported, an earlier one must not report again; otherwise the
        // progress shown would jump back.
        ASSERT_GE(s, step) << f;
        step = s;
        ++seen[std::size_t(s)];
    }
    // Each share must have been used: a step that runs without reporting would leave a gap in the
    // progress.
    for (int s = 0; s < 5; ++s)
        EXPECT_GT(seen[std::size_t(s)], 0) << "step " << s;
    EXPECT_NEAR(v.back(), 1.0, 1e-9);
}

TYPED_TEST(ResizeTask, ProgressOfAPlainEnlargement)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 40, 40));
    TilePass<T> pass(plainParameters(), *source, Rect(0, 0, 100, 100));
    auto tasks = pass.prepare(Rect(0, 0, 100, 40), 1, PixelLayout::rgb());
    boost::shared_ptr<RecordingSink> sink(new RecordingSink);
    tasks[0]->setProgressSink(sink);
    tasks[0]->run();
    const std::vector<double> &v = sink->values;
    // Only detail (on whenever enlarging) besides the enlarger: main [0,
    // 0.9], detail [0.9, 1].
    const auto detailStart = std::find_if(v.begin(), v.end(), [](double f) { return f >= 0.9; });
    // This also catches an empty record, for which the search returns the end, before back() is
    // called further down.
    ASSERT_NE(detailStart, v.end());
    EXPECT_GT(detailStart - v.begin(), 0);
    EXPECT_TRUE(std::all_of(detailStart, v.end(), [](double f) { return f >= 0.9 && f <= 1.0; }));
    EXPECT_NEAR(v.back(), 1.0, 1e-9);
}

TYPED_TEST(ResizeTask, GrainOnlyForJobsThatEnlargeTheOriginal)
{
    using T = TypeParam;
    // The two pipelines differ only in the filter. The tasks are built directly on their resize
    // stages with an empty context, so the decision depends on the parameters and the filter
    // alone, not on any image.
    RequestedSize filter;
    AmpliroRenderPipeline<T> pipeline(&filter);
    AmpliroRenderPipeline<T> noFilter(nullptr);
    auto *stage = static_cast<ResizeRenderStage<T> *>(pipeline.stages()[1].get());
    auto *orphanStage = static_cast<ResizeRenderStage<T> *>(noFilter.stages()[1].get());
    RenderStageContext<T> context;
    ResizeRenderStageTask<T> task(stage, &context);
    ResizeRenderStageTask<T> orphan(orphanStage, &context);

    struct Case
    {
        const char *what;
        double ow, oh, w, h;
        // The right edge of the crop as a fraction of the original. With 0.5 only 50 of 100
        // columns are used, so an output of the original size still enlarges them twofold.
        double cropRight;
        bool wanted;
    };
    // A size of -1 stands for one that is not given. A missing or zero original size gives no
    // grain; a missing output size falls back to the original and so enlarges nothing. One
    // enlarged side is enough: 101 from 100 counts although the height is halved.
    const Case cases[] = {
        {"no original size", -1, -1, 300, 300, 1, false},
        {"zero original width", 0, 100, 300, 300, 1, false},
        {"three times", 100, 100, 300, 300, 1, true},
        {"same size", 100, 100, 100, 100, 1, false},
        {"reduction", 100, 100, 50, 50, 1, false},
        {"one side enlarged", 100, 100, 101, 50, 1, true},
        {"size of the original taken", 100, 80, -1, -1, 1, false},
        {"crop of half the width to the original size", 100, 100, 100, 100, 0.5, true},
        {"fractional original size is truncated", 100.9, 100.9, 100, 100, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters p;
        p.setValue(K::RetargetMethod, RetargetMethod::CropAndResize);
        p.setValue(K::CropRight, c.cropRight);
        p.setValue(K::CropBottom, 1.0);
        p.setValue(K::OriginalWidth, c.ow);
        p.setValue(K::OriginalHeight, c.oh);
        p.setValue(K::Width, c.w);
        p.setValue(K::Height, c.h);
        EXPECT_EQ(task.grainWanted(p), c.wanted);
        // Without a filter the answer is no, even for the cases that enlarge.
        EXPECT_FALSE(orphan.grainWanted(p));
    }
}

TYPED_TEST(ResizeTask, ReducedTileOfAnEnlargingJobGetsGrain)
{
    using T = TypeParam;
    RequestedSize filter;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 64, 64));
    // A preview of a job that doubles a 64-pixel original, shown at half size.
    FilterParameters p = defaultParameters(64, 64, 128, 128);
    p.setValue(K::GrainAmount, 50);
    // The output of 32 x 32 is half the source, so the tile itself is reduced while the job goes
    // from 64 to 128. Grain must follow the job, or the preview would show none where the final
    // picture has it.
    TilePass<T> grained(p, *source, Rect(0, 0, 32, 32), &filter);
    // The mode is set before the render, since the tasks read it from the context. The second pass
    // gets the same mode, which leaves the grain amount as the one difference.
    grained.context.renderMode = RenderModePreviewFull;
    ASSERT_EQ(grained.render(Rect(0, 0, 32, 32), 1, PixelLayout::rgb()), 0);
    p.setValue(K::GrainAmount, 0);
    TilePass<T> plain(p, *source, Rect(0, 0, 32, 32), &filter);
    plain.context.renderMode = RenderModePreviewFull;
    ASSERT_EQ(plain.render(Rect(0, 0, 32, 32), 1, PixelLayout::rgb()), 0);
    EXPECT_NE(samplesOf(*grained.context.outputImage), samplesOf(*plain.context.outputImage));
}

TYPED_TEST(ResizeTask, DegenerateCasesLeaveTheBandUntouched)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 30, 30));
    TilePass<T> pass(plainParameters(), *source, Rect(0, 0, 60, 60));
    auto tasks = pass.prepare(Rect(0, 0, 60, 60), 1, PixelLayout::rgb());
    auto &task = resizeTask<T>(tasks[0]);
    boost::shared_ptr<RecordingSink> sink(new RecordingSink);
    task.setProgressSink(sink);

    // An empty band only reports that it is done.
    const boost::shared_ptr<Image<T>> band = task.outputView;
    // A view onto the same pixels with top and bottom both at 10, so it has no rows. The real band
    // is kept above and put back afterwards for the cases that follow.
    task.outputView.reset(new Image<T>(*band, Rect(0, 10, 60, 10)));
    EXPECT_NO_THROW(task.run());
    EXPECT_EQ(sink->values, std::vector<double>{1.0});
    task.outputView = band;

    // Nothing read for the tile: a failure, not a crash; the band untouched.
    auto read = pass.context.sourceImage;
    pass.context.sourceImage.reset();
    // The task is run through ProcessTask, which turns its outcome into a number: -1 for a failure
    // and 1 for a cancel.
    EXPECT_EQ(int(ProcessTask<T>()(tasks[0])), -1);
    pass.context.sourceImage = read;

    // A zoom of 0 divides margins and radii by 0: refused, not overflowed.
    pass.context.inverseZoom = 0.0;
    EXPECT_EQ(int(ProcessTask<T>()(tasks[0])), -1);
    // Put back before the cancel is tried, otherwise the run would be refused with -1 before the
    // cancel could be seen.
    pass.context.inverseZoom = 1.0;

    // A cancel at the start leaves the band as it was.
    FinalRenderingAbort abort;
    pass.context.abortTester = &abort;
    // The flag is shared by the whole program. It is cleared right after the run, or later renders
    // that use this abort test would be cancelled too.
    finalRenderAbortFlag = true;
    EXPECT_EQ(int(ProcessTask<T>()(tasks[0])), 1);
    finalRenderAbortFlag = false;
    // Nothing has been rendered successfully into this tile, so its samples must still be the 0
    // they started with. The check comes last and thereby covers the failed runs above as well as
    // the cancelled one.
    for (T v : samplesOf(*pass.context.outputImage))
        ASSERT_EQ(v, 0);
}
