// Pipelines, their stage lists and analysis state, and the tiles of a
// render sized from the machine's memory and "Favor Speed Factor".
#include "engine/pipeline/AmpliroRenderPipeline.h"
#include "engine/pipeline/RenderPipeline.h"
#include "engine/pipeline/ResizeRenderStage.h"
#include "engine/pipeline/TileSize.h"
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"
#include "platform/PhysicalMemory.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Checks how pipelines cut a region into tiles, which stages the product's pipeline holds, and
// when its analysis state is cleared. Tile sides depend on physical memory and on a user setting,
// so InjectedMemory replaces the memory query and ScratchSettings redirects the settings, each for
// the length of a scope. This variable carries the size from InjectedMemory to the query, which
// takes no arguments, so the object made last decides what is reported.
std::uint64_t gibibytes = 1;
std::uint64_t injectedMemory()
{
    // Shifting by 30 turns GiB into bytes: 8 becomes 8,589,934,592.
    return gibibytes << 30;
}

// A machine of the given size while it lives.
class InjectedMemory
{
public:
    explicit InjectedMemory(std::uint64_t gib)
    {
        gibibytes = gib;
        // The size is set before the query is installed, so the query never answers with an old
        // one. The replaced query is kept, and nested objects, destroyed in reverse order, lead
        // back to the machine's own.
        previous = setPhysicalMemoryQuery(injectedMemory);
    }
    ~InjectedMemory() { setPhysicalMemoryQuery(previous); }

private:
    PhysicalMemoryQuery previous;
};

// User settings in a folder of their own while it lives.
class ScratchSettings
{
public:
    ScratchSettings()
    {
        // A default QSettings object finds its store through these two names, so they must be set
        // before the first one is made. They also keep the tests apart from a user's real settings
        // where the platform ignores setPath for the native format.
        QCoreApplication::setOrganizationName(QStringLiteral("AmpliroPipelineTests"));
        QCoreApplication::setApplicationName(QStringLiteral("tiles"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        // Removes what an earlier run may have left, so that a key counts as absent until a test
        // sets it.
        QSettings().clear();
    }
    // The body runs before dir is destroyed, so the folder still exists while the settings are
    // cleared.
    ~ScratchSettings() { QSettings().clear(); }

private:
    QTemporaryDir dir;
};

} // namespace

TEST(RenderPipeline, BaseTilesAreThousandPixelSquares)
{
    RenderPipeline<unsigned char> pipeline;
    EXPECT_TRUE(pipeline.stages().empty());
    EXPECT_TRUE(pipeline.tiles(Rect()).empty());
    // A region with height but no width is empty too and gives no tiles.
    EXPECT_TRUE(pipeline.tiles(Rect(5, 5, 5, 900)).empty());

    const std::vector<Rect> tiles = pipeline.tiles(Rect(0, 0, 2500, 1200));
    // Tiles go row by row from the left, and the last column and row are cut to what remains, here
    // 500 wide and 200 high.
    const std::vector<Rect> expected = {Rect(0, 0, 1000, 1000),    Rect(1000, 0, 2000, 1000),
                                        Rect(2000, 0, 2500, 1000), Rect(0, 1000, 1000, 1200),
                                        Rect(1000, 1000, 2000, 1200), Rect(2000, 1000, 2500, 1200)};
    EXPECT_EQ(tiles, expected);

    // Offset regions keep their origin.
    RenderPipeline<unsigned short> pipeline16;
    // The region is 1001 rows high, so the second tile is a single row.
    EXPECT_EQ(pipeline16.tiles(Rect(-10, 20, 990, 1021)),
              (std::vector<Rect>{Rect(-10, 20, 990, 1020), Rect(-10, 1020, 990, 1021)}));
}

TEST(RenderPipeline, TileSideFollowsMemoryAndSpeedFactor)
{
    struct Row
    {
        std::uint64_t gib;
        int sides[5];
    };
    // Eight times the memory gives about 2.83 times the side, the square root of 8: at factor 25
    // the sides are 1600, 4528 and 12800. Each 25 points of the factor add about the same area, at
    // 8 GiB some 16 million pixels.
    const Row table[] = {
        {1, {768, 1600, 2144, 2560, 2928}},
        {8, {2144, 4528, 6048, 7248, 8272}},
        {64, {6048, 12800, 17072, 20464, 23376}},
    };
    const int factors[5] = {0, 25, 50, 75, 100};
    for (const Row &row : table) {
        InjectedMemory memory(row.gib);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(testing::Message() << row.gib << " GiB, factor " << factors[i]);
            EXPECT_EQ(finalRenderTileSide(factors[i]), row.sides[i]);
        }
    }
}

TEST(RenderPipeline, TileSideIsAMultipleOf16AndAtLeast512)
{
    for (std::uint64_t gib : {0u, 1u, 3u, 7u, 16u, 1000u}) {
        InjectedMemory memory(gib);
        // Runs far outside 0 to 100, because the lower limit and the multiple of 16 must hold for
        // a factor of any size.
        for (int factor = -300; factor <= 1000; factor += 7) {
            const int side = finalRenderTileSide(factor);
            EXPECT_GE(side, 512) << gib << " GiB, factor " << factor;
            EXPECT_EQ(side % 16, 0) << gib << " GiB, factor " << factor;
        }
    }
    InjectedMemory memory(8);
    // A factor that makes f negative, and one that makes it absurdly large.
    EXPECT_EQ(renderTileSide(-1.0f, 2000.0f, 360.0f, 0.05f, 0.75f), 512);
    // The side is capped at 1 << 20, or 1,048,576, which is itself a multiple of 16.
    EXPECT_EQ(renderTileSide(1e30f, 2000.0f, 360.0f, 0.05f, 0.75f), 1 << 20);
    // Nothing known about the machine: the smallest tile.
    InjectedMemory none(0);
    EXPECT_EQ(finalRenderTileSide(50), 512);
}

TEST(RenderPipeline, SystemMemoryIsReported)
{
    // Asks the real machine, with no InjectedMemory alive. The low bound of 64 MiB still catches a
    // wrong unit: 8 GiB counted in MiB would be 8192 and fail.
    EXPECT_GT(totalPhysicalMemory(), std::uint64_t(64) << 20);
}

TEST(AmpliroRenderPipeline, AnalysisThenResizeStage)
{
    AmpliroRenderPipeline<unsigned char> pipeline(nullptr);
    // The order matters as well as the kinds, since TilePass takes stage 1 and casts it to the
    // resize stage unchecked.
    const auto stages = pipeline.stages();
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_NE(dynamic_cast<WholeImageAnalysisRenderStage<unsigned char> *>(stages[0].get()), nullptr);
    auto *resize = dynamic_cast<ResizeRenderStage<unsigned char> *>(stages[1].get());
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->ampliroPipeline(), &pipeline);
    EXPECT_EQ(stages[0]->pipeline, &pipeline);

    // The stage list is shared, not rebuilt.
    EXPECT_EQ(pipeline.stages()[1].get(), stages[1].get());

    RenderStageContext<unsigned char> context;
    EXPECT_EQ(resize->weight(context), 1.0);
    EXPECT_EQ(resize->intermediateImage(PixelLayout::rgb(), context), nullptr);
}

TEST(AmpliroRenderPipeline, ResetAnalysis)
{
    AmpliroRenderPipeline<unsigned short> pipeline(nullptr);
    EXPECT_FALSE(pipeline.analysis.analysisDone);
    pipeline.analysis.analysisDone = true;
    pipeline.analysis.interestX = 0.25;
    // With false the finished analysis is kept; only true, below, clears it.
    pipeline.resetAnalysis(false, 3);
    EXPECT_TRUE(pipeline.analysis.analysisDone);
    pipeline.resetAnalysis(true, 3);
    EXPECT_FALSE(pipeline.analysis.analysisDone);
    // Without the flag the interest centre no longer counts.
    EXPECT_EQ(pipeline.analysis.centreX(), 0.5);
}

TEST(AmpliroRenderPipeline, TilesReadTheSpeedFactorEachTime)
{
    ScratchSettings settings;
    InjectedMemory memory(8);
    AmpliroRenderPipeline<unsigned char> pipeline(nullptr);
    // Wider than the largest side expected here, 8272, so the first tile's width is the full side.
    // At factor 100 its height would be cut to 7000, which is why only widths are compared further
    // down.
    const Rect region(0, 0, 20000, 7000);

    // Absent: 50.
    std::vector<Rect> tiles = pipeline.tiles(region);
    ASSERT_FALSE(tiles.empty());
    EXPECT_EQ(tiles[0], Rect(0, 0, 6048, 6048));
    // 20000 / 6048 needs four columns and 7000 / 6048 two rows.
    EXPECT_EQ(tiles.size(), 4u * 2u);

    QSettings().setValue(favorSpeedFactorKey(), 100);
    // The same pipeline object answers with the new side, so the setting cannot have been stored
    // at construction or at the first call.
    EXPECT_EQ(pipeline.tiles(region)[0].width(), 8272);

    // Text that is not a number reads as 0.
    QSettings().setValue(favorSpeedFactorKey(), QStringLiteral("fast"));
    // 2144 is the side for factor 0 at 8 GiB; falling back to the default of 50 would give 6048.
    EXPECT_EQ(pipeline.tiles(region)[0].width(), 2144);

    EXPECT_TRUE(pipeline.tiles(Rect()).empty());
}
