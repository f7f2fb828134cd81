// The resize stage: the bands of a tile and the source region of a tile.
#include "PipelineTestSupport.h"

#include "engine/pipeline/ResizeGeometry.h"
#include "engine/pipeline/ResizeRenderStageTask.h"

using namespace pipelinetest;

namespace {

template <typename T>
std::vector<Rect> bandsOf(int tileRows, int requested, ResizeRenderStage<T> &stage, RenderStageContext<T> &context)
{
    context.outputImage.reset(new Image<T>(PixelLayout::rgb(), Rect(10, 20, 74, 20 + tileRows)));
    typename RenderStage<T>::TaskList tasks;
    tasks.emplace_back(); // makeTasks starts afresh
    stage.makeTasks(tasks, requested, context);
    std::vector<Rect> bands;
    for (const auto &task : tasks) {
        auto *resize = dynamic_cast<ResizeRenderStageTask<T> *>(task.get());
        EXPECT_NE(resize, nullptr);
        if (!resize)
            continue;
        EXPECT_EQ(resize->stage, &stage);
        EXPECT_EQ(resize->context, &context);
        EXPECT_FALSE(resize->progressSink());
        bands.push_back(resize->outputView->bounds());
    }
    return bands;
}

} // namespace

TEST(ResizeStage, BandsAreNeverThinnerThan16RowsUnlessTheTileIs)
{
    AmpliroRenderPipeline<unsigned char> pipeline(nullptr);
    auto &stage = *static_cast<ResizeRenderStage<unsigned char> *>(pipeline.stages()[1].get());
    RenderStageContext<unsigned char> context;

    // A tile of 3 rows with 8 bands asked for: one band of 3 rows (it takes
    // the nearest-pixel copy; there is nothing better to do with 3 rows).
    EXPECT_EQ(bandsOf(3, 8, stage, context), std::vector<Rect>{Rect(10, 20, 74, 23)});
    // 24 rows with 8 asked for: eight bands of 3 rows would each take the
    // nearest-pixel copy; one band of 24 rows is enlarged.
    EXPECT_EQ(bandsOf(24, 8, stage, context), std::vector<Rect>{Rect(10, 20, 74, 44)});
    // 100 rows: six bands, the last taking the remainder.
    const std::vector<Rect> six = bandsOf(100, 8, stage, context);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[0], Rect(10, 20, 74, 36));
    EXPECT_EQ(six[5], Rect(10, 100, 74, 120));
    // Plenty of rows: as many bands as asked for.
    EXPECT_EQ(bandsOf(1000, 8, stage, context).size(), 8u);
    // One band is the whole tile; a count below 1 counts as 1.
    EXPECT_EQ(bandsOf(50, 1, stage, context), std::vector<Rect>{Rect(10, 20, 74, 70)});
    EXPECT_EQ(bandsOf(50, 0, stage, context), std::vector<Rect>{Rect(10, 20, 74, 70)});

    for (int rows = 1; rows <= 300; ++rows) {
        for (int requested : {1, 2, 3, 8, 16, 64}) {
            const int n = ResizeRenderStage<unsigned char>::bandCount(requested, rows);
            ASSERT_GE(n, 1);
            ASSERT_LE(n, requested);
            // floor(rows / n) rows per band, the last band more.
            ASSERT_GE(rows / n, std::min(16, rows)) << rows << " rows, " << requested << " bands";
        }
    }
}

// How many bands hold a mesh at once, where the meshes of more than 1.5
// megapixels of source would be held at once: one held back from 3x up with
// at least 7 bands; below 3x, 3 in 8 and never fewer than two; no limit for
// one or two bands, or below 7 from 3x up. No limit for smaller sources.
TEST(ResizeStage, MeshesAtOnceFollowTheBandsTheScaleAndTheSource)
{
    struct Case
    {
        int bands;
        double scale;
        double sourcePixels;
        int meshes;
    };
    const double photo = 2560.0 * 1600.0;
    const Case cases[] = {
        {8, 4.0, photo, 7}, {16, 6.0, photo, 15}, {7, 3.0, photo, 6},    {6, 4.0, photo, 0},   {1, 4.0, photo, 0},
        {8, 2.0, photo, 3}, {8, 2.999, photo, 3}, {16, 2.0, photo, 6}, {4, 2.0, photo, 2},   {3, 1.5, photo, 2},
        {2, 2.0, photo, 0}, {1, 2.0, photo, 0},   {8, 1.0, photo, 3},  {12, 0.5, photo, 4},  {8, 2.0, 1.5e6, 0},
        {8, 2.0, 1.6e6, 3}, {8, 2.0, 0.0, 0},    {8, 4.0, 1.5e6, 0},  {16, 6.0, 1e4, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResizeRenderStage<unsigned char>::meshesAtOnce(c.bands, c.scale, c.sourcePixels), c.meshes)
            << c.bands << " bands at " << c.scale << "x over " << c.sourcePixels << " source pixels";
}

TEST(ResizeStage, BandViewsShareTheTilesPixels)
{
    AmpliroRenderPipeline<unsigned short> pipeline(nullptr);
    auto &stage = *static_cast<ResizeRenderStage<unsigned short> *>(pipeline.stages()[1].get());
    RenderStageContext<unsigned short> context;
    context.outputImage.reset(new Image<unsigned short>(PixelLayout::rgba(), Rect(0, 0, 8, 64)));
    context.outputImage->fill(0);
    typename RenderStage<unsigned short>::TaskList tasks;
    stage.makeTasks(tasks, 4, context);
    ASSERT_EQ(tasks.size(), 4u);
    auto *third = static_cast<ResizeRenderStageTask<unsigned short> *>(tasks[2].get());
    EXPECT_EQ(third->outputView->layout, PixelLayout::rgba());
    third->outputView->fill(32768);
    EXPECT_EQ(context.outputImage->pixel(3, 31)[3], 0);
    EXPECT_EQ(context.outputImage->pixel(3, 32)[3], 32768);
    EXPECT_EQ(context.outputImage->pixel(7, 47)[0], 32768);
    EXPECT_EQ(context.outputImage->pixel(7, 48)[0], 0);

    // Without an output tile there is nothing to divide.
    context.outputImage.reset();
    stage.makeTasks(tasks, 4, context);
    EXPECT_TRUE(tasks.empty());
}

TEST(ResizeStage, SourceRegionOfATile)
{
    const FilterParameters parameters = plainParameters();
    const auto source = patternImage<unsigned char>(PixelLayout::rgb(), Rect(0, 0, 100, 100));
    TilePass<unsigned char> pass(parameters, *source, Rect(0, 0, 200, 200));
    QSize readSize(100, 100);
    Rect region;
    pass.stage().sourceRegion(Rect(0, 0, 50, 50), Rect(), pass.context, readSize, region);
    // Margin 8, mapped centre to centre, grown by 2 and by the enlarging
    // source margin of 8; not clipped.
    EXPECT_EQ(region, Rect(-14, -14, 39, 39));
    EXPECT_EQ(readSize, QSize(100, 100));

    // A scripted crop centres on the interest point only once the analysis
    // has run.
    FilterParameters scripted = parameters;
    scripted.setValue(ParameterKey::RetargetMethod, RetargetMethod::CropAndResize);
    scripted.setValue(ParameterKey::Scripted, true);
    scripted.setValue(ParameterKey::OriginalWidth, 100);
    scripted.setValue(ParameterKey::OriginalHeight, 100);
    scripted.setValue(ParameterKey::Width, 200.0);
    scripted.setValue(ParameterKey::Height, 100.0);
    TilePass<unsigned char> scriptedPass(scripted, *source, Rect(0, 0, 200, 100));
    const Rect tile(0, 0, 100, 100);
    Rect centred;
    scriptedPass.stage().sourceRegion(tile, Rect(), scriptedPass.context, readSize, centred);
    scriptedPass.pipeline.analysis.interestX = 0.5;
    scriptedPass.pipeline.analysis.interestY = 0.0;
    Rect ignored;
    scriptedPass.stage().sourceRegion(tile, Rect(), scriptedPass.context, readSize, ignored);
    EXPECT_EQ(ignored, centred);
    scriptedPass.pipeline.analysis.analysisDone = true;
    Rect top;
    scriptedPass.stage().sourceRegion(tile, Rect(), scriptedPass.context, readSize, top);
    EXPECT_EQ(top, resizeSourceRegion(tile, scriptedPass.context, scriptedPass.pipeline.analysis));
    EXPECT_LT(top.top, centred.top);
}
