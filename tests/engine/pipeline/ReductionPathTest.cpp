// The reduction path: the pre-blur that follows the scale, the cubic
// resampling, premultiplied alpha and progress; and the reduction as the
// resize task runs it.
#include "PipelineTestSupport.h"

#include "engine/kernels/ChannelPlanes.h"
#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/Sharpen.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>

using namespace pipelinetest;
namespace K = ParameterKey;

namespace {


// Compares the resize task's downscale with the same reduction rebuilt from its single steps
// (split into planes, blur, cubic resampling, merge), and a band finished by the task with
// downscale followed by a sharpen call of known amount and radius. In each test TilePass::prepare
// comes first, because it reads the source region into the context and makes the task that
// firstTask then hands out. The tests cover the blur's dependence on the scale, premultiplied
// colour, the reported progress and the output sharpening, and each runs for both sample types.
enum class Blur { Isotropic, RowsThenColumns };

// The path worked by hand: planes of the source region, the expected blurs,
// the cubic resampling.
template <typename T>
std::vector<T> referenceReduction(const TilePass<T> &pass, const Rect &workRect, Blur blur, double sigmaX,
                                  double sigmaY)
{
    const NeverAbort never;
    // pass.prepare must have run and found a source region that is not empty, since sourceImage is
    // dereferenced here without a check.
    const Image<T> &source = *pass.context.sourceImage;
    const Rect crop = pass.context.sourceRect;
    const Rect region =
        resizeSourceRegion(workRect, pass.context, pass.pipeline.analysis).intersected(source.bounds());
    const int n = source.layout.totalChannels;
    // The planes cover only the source region that workRect needs, clipped to what prepare read,
    // so the blur meets the same borders here at every call for that workRect.
    ChannelPlanes<T> input(n, region, true);
    input.splitFrom(source, never);
    // The result is always RGB whatever n is, so this reference serves sources without alpha.
    Image<T> work(PixelLayout::rgb(), workRect);
    ChannelPlanes<T> output(n, workRect, true);
    for (int c = 0; c < n; ++c) {
        SingleChannelImage<T> &plane = *input.planes[std::size_t(c)];
        // Equal sigmas take the single two-way blur. Unequal ones take a pass along the rows and
        // then one along the columns, and the order matters because the caller compares the
        // samples exactly.
        if (blur == Blur::Isotropic) {
            gaussianBlur(plane, sigmaX, never, true, nullptr, 0.0, 1.0);
        } else {
            gaussianBlurHorizontal(plane, sigmaX, never, true, nullptr, 0.0, 1.0);
            gaussianBlurVertical(plane, sigmaY, never, true, nullptr, 0.0, 1.0);
        }
        // The full source and output rectangles are passed, not the band's, so the scale and the
        // sample positions are those of the whole image wherever workRect lies.
        output.planes[std::size_t(c)]->resample(plane, crop, pass.context.outputRect, 2);
    }
    // Marks the work image as premultiplied before the merge, the state in which downscale leaves
    // its own work image.
    work.layout.straightAlpha = 0;
    output.mergeInto(work, never);
    return samplesOf(work);
}

// Hands out the first task as the resize stage's own type so that tests can call downscale
// directly. The list must not be empty, and the reference is good only while something, here the
// caller's list, keeps the task alive.
template <typename T>
ResizeRenderStageTask<T> &firstTask(const typename RenderStage<T>::TaskList &tasks)
{
    return *static_cast<ResizeRenderStageTask<T> *>(tasks[0].get());
}

} // namespace

template <typename T>
class ReductionPath : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ReductionPath, SampleTypes);

TYPED_TEST(ReductionPath, BlurFollowsTheScale)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgb(), Rect(0, 0, 64, 64));
    // Each sigma is 0.3 times the reduction in its direction: 64 to 32 gives 0.3 x 2 = 0.6, 64 to
    // 16 gives 0.3 x 4 = 1.2, and an unchanged width still gives 0.3. The slight reduction from 64
    // to 58 gives about 0.331 and is blurred all the same.
    const struct
    {
        const char *what;
        Rect out;
        Blur blur;
        double sigmaX, sigmaY;
    } cases[] = {
        {"half", Rect(0, 0, 32, 32), Blur::Isotropic, 0.6, 0.6},
        {"half by a quarter", Rect(0, 0, 32, 16), Blur::RowsThenColumns, 0.6, 1.2},
        {"one direction only", Rect(0, 0, 64, 32), Blur::RowsThenColumns, 0.3, 0.6},
        {"slight, below sigma 0.5", Rect(0, 0, 58, 58), Blur::Isotropic, 0.3 * 64 / 58, 0.3 * 64 / 58},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TilePass<T> pass(plainParameters(), *source, c.out);
        auto tasks = pass.prepare(c.out, 1, PixelLayout::rgb());
        // Eight rows that start below the tile's top, so an error in the band's offset would show.
        // Row 12 still fits the lowest output, which has 16 rows.
        const Rect workRect(0, 4, c.out.width(), 12);
        Image<T> work(PixelLayout::rgb(), workRect);
        firstTask<T>(tasks).downscale(pass.context, *pass.context.sourceImage, work, pass.context.sourceRect,
                                      c.out, nullptr);
        // The constant is the single-precision 0.3.
        const double k = double(0.3f) / 0.3;
        // Exact equality is asked for, so even the rounding of the sigma counts: k turns the 0.3
        // of the table into the nearest float's value.
        EXPECT_EQ(samplesOf(work), referenceReduction(pass, workRect, c.blur, c.sigmaX * k, c.sigmaY * k));
    }
}

TYPED_TEST(ReductionPath, AlphaComesOutPremultiplied)
{
    using T = TypeParam;
    constexpr int full = SampleTraits<T>::maxValue;
    constexpr int level = full / 255;
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha);
        const PixelLayout layout = alpha ? PixelLayout::rgba() : PixelLayout::rgb();
        // One flat colour, which blurring and resampling leave as it is, so that premultiplication
        // is the only thing that can change the values.
        Image<T> source(layout, Rect(0, 0, 40, 40));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                T *q = source.pixel(x, y);
                q[0] = T(200 * level);
                q[1] = T(40 * level);
                q[2] = T(full);
                if (alpha)
                    q[3] = T(128 * level);
            }
        // The pass keeps a reference to the source, which therefore has to outlive it. The scales
        // differ, 2 across and 4 down, so the blur runs in two separate passes.
        TilePass<T> pass(plainParameters(), source, Rect(0, 0, 20, 10));
        auto tasks = pass.prepare(Rect(0, 0, 20, 10), 1, layout);
        Image<T> work(layout, Rect(0, 0, 20, 10));
        firstTask<T>(tasks).downscale(pass.context, *pass.context.sourceImage, work, pass.context.sourceRect,
                                      pass.context.outputRect, nullptr);
        EXPECT_EQ(work.layout.straightAlpha, 0);
        // The alpha plane is blurred and resampled like the others.
        const double a = alpha ? 128.0 / 255.0 : 1.0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const T *q = work.pixel(x, y);
                // With a full value of 255, level is 1 and a is 128 / 255, so red 200 should come
                // out near 100.4, give or take 2. Without alpha a is 1 and the colour stays 200.
                ASSERT_NEAR(q[0], 200 * level * a, level + 1) << x << "," << y;
                ASSERT_NEAR(q[1], 40 * level * a, level + 1);
                ASSERT_NEAR(q[2], full * a, level + 1);
                if (alpha) {
                    // Alpha itself is not multiplied by anything and keeps its 128 levels, hence
                    // the tighter tolerance.
                    ASSERT_NEAR(q[3], 128 * level, 1);
                }
            }
    }
}

TYPED_TEST(ReductionPath, Progress)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 64, 64));
    TilePass<T> pass(plainParameters(), *source, Rect(0, 0, 32, 16));
    auto tasks = pass.prepare(Rect(0, 0, 32, 16), 1, PixelLayout::rgba());
    Image<T> work(PixelLayout::rgba(), Rect(0, 0, 32, 16));
    RecordingSink sink;
    firstTask<T>(tasks).downscale(pass.context, *pass.context.sourceImage, work, pass.context.sourceRect,
                                  pass.context.outputRect, &sink);
    const std::vector<double> &v = sink.values;
    // Guards the fixed indices below: three preparation reports and at least one from the
    // blurring.
    ASSERT_GE(v.size(), 4u);
    // Preparation [0, 0.2]: both plane sets made, then split; blurring up to
    // 0.9 over four planes; resampling reports nothing.
    EXPECT_NEAR(v[0], 0.08, 1e-12);
    EXPECT_NEAR(v[1], 0.16, 1e-12);
    EXPECT_NEAR(v[2], 0.2, 1e-12);
    EXPECT_GT(v.back(), 0.89);
    EXPECT_LE(*std::max_element(v.begin(), v.end()), 0.9 + 1e-12);
    // Reports may repeat a value but must not fall back. The marks looked for below are 0.375,
    // 0.55 and 0.725, the ends of the first three planes.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    // Each of the four planes has its quarter of the blurring.
    for (int c = 1; c < 4; ++c)
        EXPECT_TRUE(std::any_of(v.begin(), v.end(), [c](double f) { return std::fabs(f - (0.2 + 0.7 * c / 4)) < 1e-9; }))
            << c;
}

TYPED_TEST(ReductionPath, TaskSharpensForTheOutputOnly)
{
    using T = TypeParam;
    const auto source = patternImage<T>(PixelLayout::rgba(), Rect(0, 0, 80, 80));
    const Rect out(0, 0, 40, 40);
    // A band inside the output, with rows above and below it, so the task has to work on more rows
    // than it writes.
    const Rect band(0, 16, 40, 32);
    const struct
    {
        int method;
        // For method 3 the expected values come to an amount of 0.18 x 1.75 = 0.315 and a radius
        // of 1.25 x 2.25 = 2.8125.
        float amount;
        float radius;
    } cases[] = {
        // Method 0: 0.45 whatever the amount; method 3 at 300 ppi: 1.25 x
        // 2.25, and the "low" amount of printers times 1.75.
        {0, 0.45f, 0.85f},
        {3, 0.18f * 1.75f, std::clamp(300.0f / 240.0f, 0.5f, 2.0f) * 2.25f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        FilterParameters p = plainParameters();
        p.setValue(K::OutputSharpeningMethod, c.method);
        p.setValue(K::ResizedResolution, 300.0);
        // Texture and detail never run on reductions.
        p.setValue(K::TextureAmount, 100);
        p.setValue(K::SharpenAmount, 100);
        TilePass<T> pass(p, *source, out);
        auto tasks = pass.prepare(out, 1, PixelLayout::rgba());
        auto &task = firstTask<T>(tasks);
        // Narrows the single task from the whole tile to the band. This must happen after prepare,
        // which makes the task, and before runAll.
        task.outputView.reset(new Image<T>(*pass.context.outputImage, band));
        ASSERT_EQ(pass.runAll(tasks), 0);

        const NeverAbort never;
        // Both scales are 40 / 80 = 0.5.
        const int margin = resizeTileMargin(p, 0.5, 0.5);
        // The margin gives the sharpening real neighbours at the band's edges. It is clipped to
        // the output, so nothing is added left or right of the full-width band.
        Image<T> work(PixelLayout::rgba(), band.expanded(margin).intersected(out));
        task.downscale(pass.context, *pass.context.sourceImage, work, pass.context.sourceRect, out, nullptr);
        sharpen(work, 1, nullptr, never, c.amount, c.radius);
        // Sharpening works on premultiplied colour, so straight alpha is restored only afterwards.
        // Swapping the two steps would change the pixels wherever alpha is not full.
        ResizeRenderStageTask<T>::restoreStraightAlpha(work);
        Image<T> expected(PixelLayout::rgba(), band);
        // Drops the margin rows so that both sides of the comparison cover the band alone.
        expected.copyFrom(work, band);
        const Image<T> got(*pass.context.outputImage, band);
        EXPECT_EQ(samplesOf(got), samplesOf(expected));
    }
}
