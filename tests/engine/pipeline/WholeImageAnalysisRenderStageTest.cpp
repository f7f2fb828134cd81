// The whole-image analysis stage: when it analyses and what it reads, the
// block grid and the interest centre it stores, once per image, and a
// cancelled or failed analysis that leaves the pipeline as it was.
#include "engine/pipeline/WholeImageAnalysisRenderStage.h"

#include "PipelineTestSupport.h"

#include "engine/kernels/KernelTestSupport.h"
#include "image/MinStdRandom.h"
#include "platform/UserSettingsKeys.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using pipelinetest::FailingAllocations;

// Blocks of 8 x 8 with boundaries after columns 8k + 5 and rows 8k + 2, and
// mild noise inside, as a decoded JPEG has them.
template <typename T>
std::unique_ptr<Image<T>> blockyImage(int w, int h)
{
    // The 16-bit image holds the 8-bit values times 128, so both sample types carry the same
    // picture. The largest sample is (180 + 3) * 128 = 23424, which fits an unsigned short.
    const int scale = sizeof(T) == 1 ? 1 : 128;
    // A fixed seed gives the same noise on every run, so the expected phases and blockiness don't
    // vary.
    MinStdRandom random(3);
    auto image = std::make_unique<Image<T>>(PixelLayout::rgb(), Rect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The block index steps at x = 6, 14, ... and y = 3, 11, ..., hence boundaries after
            // columns 5, 13 and rows 2, 10. One block across changes the sum by 3 and one down by
            // 5, neither a multiple of 4, so neighbouring blocks differ by at least 40 levels,
            // well above the noise of 3 either way.
            const int level = 60 + 40 * ((((x + 2) / 8) * 3 + ((y + 5) / 8) * 5) % 4);
            for (int c = 0; c < 3; ++c)
                image->pixel(x, y)[c] = T((level + random.nextBelow(7) - 3) * scale);
        }
    return image;
}

// A black image with a bright square centred on (cx, cy).
template <typename T>
std::unique_ptr<Image<T>> squareImage(int w, int h, int cx, int cy)
{
    auto image = std::make_unique<Image<T>>(PixelLayout::rgb(), Rect(0, 0, w, h));
    image->fill(0);
    // The square is 21 pixels wide so that it has an exact middle pixel. Nothing is clipped here:
    // the centre must lie at least 10 pixels inside every edge.
    for (int y = cy - 10; y <= cy + 10; ++y)
        for (int x = cx - 10; x <= cx + 10; ++x)
            for (int c = 0; c < 3; ++c)
                image->pixel(x, y)[c] = T(sizeof(T) == 1 ? 240 : 30000);
    return image;
}

// Stands in for the driver around one image. The pipeline lives as long as the pass, so results
// stored by one runTile are there for the next, which the once-per-image checks depend on. The
// context points at members of this object, so a pass must not be copied or moved.
template <typename T>
struct AnalysisPass
{
    explicit AnalysisPass(const Image<T> &wholeSource) : source(wholeSource), pipeline(nullptr)
    {
        context.imageRect = source.bounds();
        context.filterRect = source.bounds();
        context.sourceRect = source.bounds();
        context.outputRect = Rect(0, 0, source.width() * 2, source.height() * 2);
        context.parameters = &parameters;
        context.abortTester = &never;
    }

    WholeImageAnalysisRenderStage<T> &stage()
    {
        // The cast is unchecked: it relies on the pipeline placing this stage first in its list.
        return *static_cast<WholeImageAnalysisRenderStage<T> *>(pipeline.stages()[0].get());
    }

    // What the driver does for the stage on one tile: ask for the region,
    // read it, and run the stage's tasks. The region read, or empty.
    Rect runTile(const AbortTester *abortTester, int *result, bool failAllocationsInTask = false)
    {
        context.abortTester = abortTester;
        // Starts at the full source size; the stage may replace it with a smaller size to read at,
        // and the region is then in coordinates of that size.
        QSize readSize(context.sourceRect.width(), context.sourceRect.height());
        Rect region;
        stage().sourceRegion(Rect(0, 0, 16, 16), Rect(), context, readSize, region);
        region.intersect(Rect(0, 0, readSize.width(), readSize.height()));
        // Drops the image of an earlier run, so a tile that asks for nothing runs its task without
        // a source image.
        context.sourceImage.reset();
        if (!region.isEmpty()) {
            context.sourceImage.reset(new Image<T>(source.layout, region));
            // Maps the whole source onto the read size, while the target holds just the region
            // asked for.
            context.sourceImage->resample(source, source.bounds(),
                                          Rect(0, 0, readSize.width(), readSize.height()), 1);
        }
        typename RenderStage<T>::TaskList tasks;
        stage().makeTasks(tasks, 8, context);
        // One task is expected even when there is nothing to analyse; such a task has to return 0.
        EXPECT_EQ(tasks.size(), 1u);
        int total = 0;
        for (auto &task : tasks) {
            task->setProgressSink(boost::shared_ptr<ProgressUpdateSink>(new RenderStageTaskProgress));
            // Made after the progress sink, whose own allocation must succeed, and destroyed at
            // the end of each turn, so that failures are confined to running the task and folding
            // in its result.
            std::unique_ptr<FailingAllocations> failing;
            if (failAllocationsInTask)
                failing.reset(new FailingAllocations);
            reduceStageResults(total, ProcessTask<T>()(task));
        }
        *result = total;
        return region;
    }

    // Held by reference: the image must outlive the pass.
    const Image<T> &source;
    FilterParameters parameters;
    AmpliroRenderPipeline<T> pipeline;
    NeverAbort never;
    RenderStageContext<T> context;
};

class WholeImageAnalysis : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede the first QSettings object, since the path applies to objects created
        // afterwards; clear() then empties the temporary settings and not the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
    }
    void TearDown() override { QSettings().clear(); }

    QTemporaryDir settingsDir;
};

template <typename T>
class WholeImageAnalysisTyped : public WholeImageAnalysis
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(WholeImageAnalysisTyped, SampleTypes);

} // namespace

TEST_F(WholeImageAnalysis, TheCasesDecideTheWeightAndTheSourceRead)
{
    struct Case
    {
        const char *name;
        int mode;
        int repair;
        bool scripted;
        int cropMode;
        Rect filterRect;
        double weight;
        QSize readSize; // empty: nothing read
    };
    const Rect big(0, 0, 4096, 2048);
    const Rect small(0, 0, 1000, 700);
    const Case cases[] = {
        {"repair in a final render", 0, 30, false, 0, big, 0.1, QSize(4096, 2048)},
        {"repair in the full preview", 2, 30, false, 0, small, 0.1, QSize(1000, 700)},
        {"repair in the quick preview", 1, 30, false, 0, small, 0.0, QSize()},
        {"repair in a thumbnail", 4, 30, false, 0, small, 0.0, QSize()},
        {"smart crop, reduced", 0, 0, true, 0, big, 0.1, QSize(1024, 512)},
        {"smart crop at its own size", 0, 0, true, 0, small, 0.1, QSize(1000, 700)},
        {"centre crop", 0, 0, true, 1, big, 0.0, QSize()},
        {"not scripted", 0, 0, false, 0, big, 0.0, QSize()},
        {"smart crop in the preview", 2, 0, true, 0, big, 0.0, QSize()},
        {"both: the block grid wins", 0, 30, true, 0, big, 0.1, QSize(4096, 2048)},
    };
    // The pixels are never read, as no task runs here; each case puts its own rectangles in the
    // context, so a tiny image can play a large one.
    Image<unsigned char> tiny(PixelLayout::rgb(), Rect(0, 0, 4, 4));
    for (const Case &c : cases) {
        // The crop mode comes from the settings, not the parameters, and persists between cases,
        // so every case writes its own.
        UserSettingsKeys::write(UserSettingsKeys::CropMode, c.cropMode);
        AnalysisPass<unsigned char> pass(tiny);
        pass.context.renderMode = c.mode;
        pass.context.filterRect = c.filterRect;
        pass.context.sourceRect = c.filterRect;
        pass.parameters.setValue(ParameterKey::JpegRepairAmount, c.repair);
        pass.parameters.setValue(ParameterKey::Scripted, c.scripted);
        EXPECT_DOUBLE_EQ(pass.stage().weight(pass.context), c.weight) << c.name;
        // A size that no case expects: finding 7 x 7 afterwards proves that the stage left it
        // alone.
        QSize readSize(7, 7);
        Rect region;
        pass.stage().sourceRegion(Rect(0, 0, 10, 10), Rect(), pass.context, readSize, region);
        if (c.readSize.isEmpty()) {
            EXPECT_TRUE(region.isEmpty()) << c.name;
            EXPECT_EQ(readSize, QSize(7, 7)) << c.name;
        } else {
            EXPECT_EQ(readSize, c.readSize) << c.name;
            EXPECT_EQ(region, Rect(0, 0, c.readSize.width(), c.readSize.height())) << c.name;
        }
    }
}

TYPED_TEST(WholeImageAnalysisTyped, MeasuresTheBlockGridOncePerImage)
{
    using T = TypeParam;
    const auto image = blockyImage<T>(120, 96);
    AnalysisPass<T> pass(*image);
    pass.parameters.setValue(ParameterKey::JpegRepairAmount, 50);
    pass.parameters.setValue(ParameterKey::Scripted, true); // smart crop wanted too: the grid wins

    // A value the task is not expected to return, so that a 0 below must have been written by the
    // run.
    int result = -5;
    EXPECT_EQ(pass.runTile(&pass.never, &result), Rect(0, 0, 120, 96));
    EXPECT_EQ(result, 0);
    const PipelineAnalysis &a = pass.pipeline.analysis;
    EXPECT_TRUE(a.analysisDone);
    EXPECT_EQ(a.blockPhaseX, 5);
    EXPECT_EQ(a.blockPhaseY, 2);
    EXPECT_GT(a.blockiness, 1.5f);
    // Still in the middle: the block grid was measured instead of the interest centre, although
    // smart crop was asked for.
    EXPECT_EQ(a.interestX, 0.5);
    EXPECT_EQ(a.interestY, 0.5);

    // Later tiles neither read the source again nor take a share of the
    // progress, and leave the results alone.
    pass.pipeline.analysis.blockPhaseX = 3;
    EXPECT_EQ(pass.stage().weight(pass.context), 0.0);
    EXPECT_TRUE(pass.runTile(&pass.never, &result).isEmpty());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pass.pipeline.analysis.blockPhaseX, 3);

    // A new image starts over.
    pass.pipeline.resetAnalysis(true, 0);
    EXPECT_EQ(pass.stage().weight(pass.context), 0.1);
    EXPECT_FALSE(pass.runTile(&pass.never, &result).isEmpty());
    // The planted 3 is gone, so the image was really measured again.
    EXPECT_EQ(pass.pipeline.analysis.blockPhaseX, 5);
}

TYPED_TEST(WholeImageAnalysisTyped, FindsTheInterestCentreForSmartCrop)
{
    using T = TypeParam;
    const auto image = squareImage<T>(200, 100, 150, 30);
    AnalysisPass<T> pass(*image);
    pass.parameters.setValue(ParameterKey::Scripted, true);
    int result = -5;
    EXPECT_EQ(pass.runTile(&pass.never, &result), Rect(0, 0, 200, 100));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(pass.pipeline.analysis.analysisDone);
    // 150 / 200 = 0.75 and 30 / 100 = 0.30; the tolerance of 0.01 is two pixels across and one
    // down.
    EXPECT_NEAR(pass.pipeline.analysis.interestX, 0.75, 0.01);
    EXPECT_NEAR(pass.pipeline.analysis.interestY, 0.30, 0.01);
}

TEST_F(WholeImageAnalysis, ACancelledOrFailedAnalysisLeavesThePipelineAsItWas)
{
    const auto image = blockyImage<unsigned char>(120, 96);
    AnalysisPass<unsigned char> pass(*image);
    pass.parameters.setValue(ParameterKey::JpegRepairAmount, 50);
    // Values planted to differ from what this image yields (its phase is 5), so that even a partly
    // stored result would show.
    pass.pipeline.analysis.blockPhaseX = 6;
    pass.pipeline.analysis.blockiness = 9.0f;

    // At the start of the task, after the grey plane, and inside the detection.
    for (int allowed : {0, 1, 4}) {
        // The same pass serves every round: a cancelled analysis must leave analysisDone false, or
        // the next round would skip the work and return 0 instead of 1.
        CountingAbort abort(allowed);
        int result = -5;
        pass.runTile(&abort, &result);
        EXPECT_EQ(result, 1) << allowed;
        EXPECT_FALSE(pass.pipeline.analysis.analysisDone);
        EXPECT_EQ(pass.pipeline.analysis.blockPhaseX, 6);
        EXPECT_EQ(pass.pipeline.analysis.blockiness, 9.0f);
    }
    int result = -5;
    pass.runTile(&pass.never, &result, true);
    // Running out of memory is reported by its own negative code, distinct from the 1 of a
    // cancelled task.
    EXPECT_EQ(result, -108);
    EXPECT_FALSE(pass.pipeline.analysis.analysisDone);
    EXPECT_EQ(pass.pipeline.analysis.blockPhaseX, 6);

    // Nothing wanted: the task does nothing, whatever it is given.
    AnalysisPass<unsigned char> idle(*image);
    // Repair is asked for below, but the quick preview alone is enough to rule the analysis out.
    idle.context.renderMode = RenderModePreviewQuick;
    idle.parameters.setValue(ParameterKey::JpegRepairAmount, 50);
    result = -5;
    EXPECT_TRUE(idle.runTile(&idle.never, &result).isEmpty());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(idle.pipeline.analysis.analysisDone);
}
