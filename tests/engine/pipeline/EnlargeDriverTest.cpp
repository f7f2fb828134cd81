// The enlargement driver: the bilateral settings of the JPEG repair, when the
// repair runs, the grid it repairs, its progress shares and alpha.
#include "PipelineTestSupport.h"

#include "engine/kernels/BilateralFilter.h"
#include "engine/kernels/Luminance.h"
#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>

using namespace pipelinetest;
namespace K = ParameterKey;

namespace {


// One band enlarged threefold from a source of 8 x 8 blocks of constant
// colour, whose grid lines follow columns and rows 7 mod 8.
template <typename T>
struct DriverPass
{
    // The output rectangle is the 64 x 64 source times three, hence 192. The repair amount and
    // render mode are set before prepare creates the tasks, so each test states its variant
    // through the arguments and then calls enlarge.
    explicit DriverPass(const PixelLayout &layout, int repairAmount = 0, int mode = RenderModeFinal)
        : source(blockImage(layout)), pass(plainParameters(), *source, Rect(0, 0, 192, 192))
    {
        pass.parameters.setValue(K::JpegRepairAmount, repairAmount);
        pass.context.renderMode = mode;
        tasks = pass.prepare(Rect(0, 0, 192, 192), 1, layout);
        luminance.reset(new SingleChannelImage<T>(pass.context.sourceImage->bounds()));
        extractLuminance(*pass.context.sourceImage, *luminance, never);
    }

    static std::unique_ptr<Image<T>> blockImage(const PixelLayout &layout)
    {
        // The whole-number quotient carries 8-bit levels to the sample depth, and 255 * level
        // cannot exceed maxValue. The largest colour is 159 + 20 = 179 levels, so nothing
        // overflows T.
        constexpr int level = SampleTraits<T>::maxValue / 255;
        auto img = std::make_unique<Image<T>>(layout, Rect(0, 0, 64, 64));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                T *q = img->pixel(x, y);
                // The remainder keeps levels within 100 to 159 while giving neighbours different
                // values: block (0, 0) has 100, (1, 0) has 137 and (0, 1) has 153. Every block
                // boundary is therefore a step the repair can soften.
                const int v = ((x / 8) * 37 + (y / 8) * 53) % 60 + 100;
                for (int c = 0; c < layout.colourChannels; ++c)
                    q[c] = T((v + 10 * c) * level);
                // Colour stays at 100 or more even where alpha is 0, so the source is really
                // straight and a missing premultiplication would show.
                if (layout.hasAlpha)
                    q[layout.alphaIndex()] = T((x < 36 ? 255 : (x < 40 ? 100 : 0)) * level);
            }
        return img;
    }

    // The work image of the band (100, 100)-(140, 140), whose source region
    // starts at column and row 21.
    std::unique_ptr<Image<T>> enlarge(ProgressUpdateSink *sink = nullptr)
    {
        auto work = std::make_unique<Image<T>>(source->layout, Rect(100, 100, 140, 140));
        // The cast is unchecked: the first prepared task must be a ResizeRenderStageTask of the
        // same sample type.
        auto &task = *static_cast<ResizeRenderStageTask<T> *>(tasks[0].get());
        task.enlarge(pass.context, *work, *pass.context.sourceImage, *luminance, Rect(0, 0, 64, 64),
                     pass.context.outputRect, sink, never);
        return work;
    }

    NeverAbort never;
    // Members are initialised in declaration order, and pass is built from *source, so source has
    // to stay above it.
    std::unique_ptr<Image<T>> source;
    TilePass<T> pass;
    typename RenderStage<T>::TaskList tasks;
    std::unique_ptr<SingleChannelImage<T>> luminance;
};

} // namespace

template <typename T>
class EnlargeDriver : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short>;
// Typed suites register as EnlargeDriver/0 and EnlargeDriver/1, so the plain TEST below can share
// the name.
TYPED_TEST_SUITE(EnlargeDriver, SampleTypes);

TEST(EnlargeDriver, BilateralSettingsOfTheRepair)
{
    // The spatial values follow 0.3 + 0.038 * J up to J = 25 and then stay at 1.25: J = 18 gives
    // 0.3 + 0.684 = 0.984. Rows 18 and 19 straddle the change from a window of 3 to one of 5, rows
    // 24 and 25 the approach to the cap.
    const struct
    {
        int J;
        double spatial;
        int window;
        double range8;
        double range16;
    } table[] = {
        {1, 0.338, 3, 1, 33},       {18, 0.984, 3, 5, 579},     {19, 1.022, 5, 6, 611},
        {24, 1.212, 5, 7, 772},     {25, 1.25, 5, 7, 804},      {100, 1.25, 5, 25, 3213},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.J);
        const double spatial = ResizeRenderStageTask<unsigned char>::repairSpatialSigma(row.J);
        EXPECT_NEAR(spatial, row.spatial, 1e-12);
        EXPECT_EQ(ResizeRenderStageTask<unsigned short>::repairSpatialSigma(row.J), spatial);
        EXPECT_EQ(ResizeRenderStageTask<unsigned char>::repairRangeSigma(row.J), row.range8);
        EXPECT_EQ(ResizeRenderStageTask<unsigned short>::repairRangeSigma(row.J), row.range16);
        BilateralFilter<unsigned char> filter;
        filter.setSigmas(spatial, row.range8);
        EXPECT_EQ(filter.windowSize, row.window);
    }
}

TYPED_TEST(EnlargeDriver, RepairOnlyInTheFinalRenderAndThePreviewsFullPass)
{
    using T = TypeParam;
    // One unrepaired final render serves as the reference for all four modes, so the modes without
    // repair must match it sample for sample.
    const std::vector<T> plain = samplesOf(*DriverPass<T>(PixelLayout::rgb(), 0).enlarge());
    for (int mode : {RenderModeFinal, RenderModePreviewQuick, RenderModePreviewFull, RenderModeThumbnail}) {
        SCOPED_TRACE(mode);
        DriverPass<T> repaired(PixelLayout::rgb(), 40, mode);
        const bool repairs = mode == RenderModeFinal || mode == RenderModePreviewFull;
        EXPECT_EQ(samplesOf(*repaired.enlarge()) != plain, repairs);
    }
}

TYPED_TEST(EnlargeDriver, RepairFollowsTheAnalysedGrid)
{
    using T = TypeParam;
    // Each call builds a fresh pass, so no analysis carries over. The analysis is filled in after
    // the constructor has prepared the tasks and is in place when enlarge runs.
    auto repaired = [](float blockiness, int phase) {
        DriverPass<T> d(PixelLayout::rgb(), 100);
        d.pass.pipeline.analysis.analysisDone = true;
        d.pass.pipeline.analysis.blockiness = blockiness;
        d.pass.pipeline.analysis.blockPhaseX = phase;
        d.pass.pipeline.analysis.blockPhaseY = phase;
        return samplesOf(*d.enlarge());
    };
    // The band's source region does not start on the grid.
    DriverPass<T> probe(PixelLayout::rgb());
    // With a region starting at column 21, the grid line at source column 23 is the region's
    // column 2. Had the region started on a multiple of 8, a repair that ignored this offset would
    // give the same result and go unnoticed.
    const Rect region = resizeSourceRegion(Rect(100, 100, 140, 140), probe.pass.context, probe.pass.pipeline.analysis);
    ASSERT_NE(positiveModulo(region.left, 8), 0);

    // Without measurable blocks only the bilateral filter runs. At the
    // grid's phase the block steps are softened; half a block away the
    // repair meets flat colour only and changes nothing.
    const std::vector<T> bilateralOnly = repaired(0.0f, 7);
    EXPECT_NE(repaired(6.0f, 7), bilateralOnly);
    EXPECT_EQ(repaired(6.0f, 3), bilateralOnly);
}

TYPED_TEST(EnlargeDriver, ProgressShares)
{
    using T = TypeParam;
    for (int J : {0, 40}) {
        SCOPED_TRACE(J);
        DriverPass<T> d(PixelLayout::rgb(), J);
        // Blockiness above 0 brings in the block-grid step, whose share of the progress is checked
        // below.
        d.pass.pipeline.analysis.blockiness = 3.0f;
        RecordingSink sink;
        d.enlarge(&sink);
        const std::vector<double> &v = sink.values;
        // This must stop the test on failure, since max_element below would otherwise return end()
        // and be dereferenced.
        ASSERT_FALSE(v.empty());
        // Both ends count, so the checks shift a bound by 1e-12 to keep a value of exactly 0.01 or
        // 0.1 out of the neighbouring share.
        const auto inside = [&v](double lo, double hi) {
            return std::count_if(v.begin(), v.end(), [lo, hi](double f) { return f >= lo && f <= hi; });
        };
        if (J == 0) {
            // Nothing below 0.1 without repair.
            EXPECT_EQ(inside(0.0, 0.1 - 1e-12), 0);
        } else {
            // The block grid in [0, 0.01], the bilateral filter in [0.01, 0.1].
            EXPECT_GT(inside(0.0, 0.01), 0);
            EXPECT_GT(inside(0.01 + 1e-12, 0.1), 0);
            // Equal neighbours pass: progress may pause between steps but not fall back.
            EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        }
        EXPECT_GT(inside(0.1 + 1e-12, 1.0), 0);
        EXPECT_LE(*std::max_element(v.begin(), v.end()), 1.0);
    }
}

TYPED_TEST(EnlargeDriver, AlphaLeavesTheWorkImagePremultiplied)
{
    using T = TypeParam;
    for (int J : {0, 40}) {
        SCOPED_TRACE(J);
        DriverPass<T> withAlpha(PixelLayout::rgba(), J);
        const auto work = withAlpha.enlarge();
        // The work image began with a copy of the source's layout, whose flag is 1, so the 0 can
        // only come from enlarge.
        EXPECT_EQ(work->layout.straightAlpha, 0);
        int transparent = 0;
        for (int y = 100; y < 140; ++y)
            for (int x = 100; x < 140; ++x) {
                const T *q = work->pixel(x, y);
                // Premultiplied colour cannot exceed its alpha. Straight samples would fail here,
                // with levels of at least 100 over an alpha of 0.
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(q[c], q[3]) << x << "," << y;
                if (q[3] == 0) {
                    ++transparent;
                    ASSERT_EQ(q[0] + q[1] + q[2], 0);
                }
            }
        // Guards against the check above never running. Source columns from 40 on are transparent,
        // which is output columns 120 to 139: about 20 * 40 = 800 pixels, less what the filter
        // blends at the edge.
        EXPECT_GT(transparent, 100);
        // The source itself is left straight.
        EXPECT_EQ(withAlpha.pass.context.sourceImage->layout.straightAlpha, 1);

        DriverPass<T> withoutAlpha(PixelLayout::rgb(), J);
        EXPECT_EQ(withoutAlpha.enlarge()->layout.straightAlpha, 1);
    }
}
