// Progress of tasks and of a final render, cancellation and the results of
// a stage's tasks.
#include "PipelineTestSupport.h"

#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/RenderProgress.h"
#include "engine/pipeline/ResizeRenderStageTask.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

using namespace pipelinetest;

namespace {

// A task that ends the way it is told.
class ScriptedTask : public RenderStageTask<unsigned char>
{
public:
    enum Ending { Done, Cancel, OutOfMemory, RenderFailure, OtherFailure, NonStandard };
    explicit ScriptedTask(Ending e) : RenderStageTask<unsigned char>(nullptr, nullptr), ending(e) {}
    void run() override
    {
        switch (ending) {
        case Done:
            return;
        case Cancel:
            throw RenderAbortException();
        case OutOfMemory:
            throw std::bad_alloc();
        case RenderFailure:
            throw RenderException();
        case OtherFailure:
            throw std::runtime_error("disk on fire");
        case NonStandard:
            throw 42;
        }
    }
    Ending ending;
};

int reduced(std::vector<int> results)
{
    int total = 0;
    for (int r : results)
        reduceStageResults(total, r);
    return total;
}

} // namespace

TEST(RenderProgress, AreaWeightedThousandths)
{
    // Two tiles of areas 3 and 1.
    FinalRenderingProgress progress({Rect(0, 0, 3, 1), Rect(3, 0, 4, 1)});
    EXPECT_EQ(progress.tileCount, 2);
    EXPECT_DOUBLE_EQ(progress.weights[0], 0.75);
    EXPECT_DOUBLE_EQ(progress.weights[1], 0.25);
    EXPECT_EQ(progress.value, 0);

    progress.update(0.5);
    EXPECT_EQ(progress.value, 375);
    progress.update(0.2); // never backwards
    EXPECT_EQ(progress.value, 375);
    progress.setCurrentTile(1);
    EXPECT_DOUBLE_EQ(progress.base, 0.75);
    progress.update(0.5);
    EXPECT_EQ(progress.value, 875);
    progress.setCurrentTile(2); // after the last tile
    progress.update(0.0);
    EXPECT_EQ(progress.value, 1000);
}

TEST(RenderProgress, DegenerateTileListsStayDefined)
{
    FinalRenderingProgress none({});
    none.update(0.5);
    EXPECT_EQ(none.value, 0);
    FinalRenderingProgress empty({Rect(), Rect(4, 4, 4, 9)});
    empty.update(1.0);
    EXPECT_EQ(empty.value, 0);
    FinalRenderingProgress one({Rect(0, 0, 10, 10)});
    one.update(1e300); // absurd fractions must not overflow
    EXPECT_GT(one.value, 1000);
    one.update(std::nan(""));
    EXPECT_GT(one.value, 1000);
}

TEST(RenderProgress, StageMovesByItsSlowestTask)
{
    FinalRenderingProgress progress({Rect(0, 0, 10, 10)});
    // The resize stage's share of the tile, after an analysis stage of 0.1.
    ProgressRange stage(&progress, 0.1 / 1.1, 1.0);
    std::vector<RenderStageTaskProgress> sinks(3);
    sinks[0].update(0.2);
    sinks[1].update(0.9);
    sinks[2].update(0.5);
    double m = 1.0;
    for (const auto &s : sinks)
        m = std::min(m, s.value());
    EXPECT_DOUBLE_EQ(m, 0.2);
    stage.update(m);
    EXPECT_EQ(progress.value, int(std::floor(1000.0 * (0.1 / 1.1 + (1.0 - 0.1 / 1.1) * 0.2) + 0.5)));

    // A task may report less than before; its sink keeps what it was told.
    sinks[1].update(0.4);
    EXPECT_EQ(sinks[1].value(), 0.4);
}

TEST(RenderProgress, TaskResultsAndTheirReduction)
{
    const struct
    {
        ScriptedTask::Ending ending;
        int result;
    } cases[] = {{ScriptedTask::Done, 0},         {ScriptedTask::Cancel, 1},        {ScriptedTask::OutOfMemory, -108},
                 {ScriptedTask::RenderFailure, -1}, {ScriptedTask::OtherFailure, -1}, {ScriptedTask::NonStandard, -1}};
    for (const auto &c : cases) {
        boost::shared_ptr<RenderStageTask<unsigned char>> task(new ScriptedTask(c.ending));
        EXPECT_EQ(int(ProcessTask<unsigned char>()(task)), c.result) << int(c.ending);
    }

    EXPECT_EQ(reduced({0, 1, -1}), -1);
    EXPECT_EQ(reduced({1, -108, -1}), -108);
    EXPECT_EQ(reduced({0, 0}), 0);
    EXPECT_EQ(reduced({1, 0}), 1);
    EXPECT_EQ(reduced({}), 0);
    // A cancel stays 1 however many tasks report it.
    EXPECT_EQ(reduced({1, 1, 1, 0}), 1);
    // Unknown codes leave the total alone.
    EXPECT_EQ(reduced({0, 7, -3}), 0);
    // Any order gives the same outcome.
    std::vector<int> mixed = {0, 1, -1, -108, 1, 0};
    std::sort(mixed.begin(), mixed.end());
    do {
        EXPECT_EQ(reduced(mixed), -108);
    } while (std::next_permutation(mixed.begin(), mixed.end()));
    std::vector<int> noMemory = {0, 1, -1, 1};
    std::sort(noMemory.begin(), noMemory.end());
    do {
        EXPECT_EQ(reduced(noMemory), -1);
    } while (std::next_permutation(noMemory.begin(), noMemory.end()));
}

TEST(RenderProgress, NewRenderClearsTheAbortFlag)
{
    finalRenderAbortFlag = true;
    FinalRenderingAbort abort;
    EXPECT_FALSE(abort.isAborted());
    EXPECT_NO_THROW(abort.testAbort());
    finalRenderAbortFlag = true;
    EXPECT_TRUE(abort.isAborted());
    EXPECT_THROW(abort.testAbort(), RenderAbortException);
    finalRenderAbortFlag = false;
}

TEST(RenderProgress, CancelBeforeTheStageStartsCancelsEveryTask)
{
    const auto source = patternImage<unsigned char>(PixelLayout::rgb(), Rect(0, 0, 40, 40));
    TilePass<unsigned char> pass(plainParameters(), *source, Rect(0, 0, 120, 120));
    FinalRenderingAbort abort;
    pass.context.abortTester = &abort;
    finalRenderAbortFlag = true;
    EXPECT_EQ(pass.render(Rect(0, 0, 120, 120), 4, PixelLayout::rgb()), 1);
    // No band was written.
    for (unsigned char v : samplesOf(*pass.context.outputImage))
        ASSERT_EQ(v, 0);
    // The flag stays until the next render starts.
    EXPECT_TRUE(finalRenderAbortFlag.load());
    FinalRenderingAbort next;
    EXPECT_FALSE(finalRenderAbortFlag.load());
}

TEST(RenderProgress, OutOfMemoryInATaskGivesMinus108)
{
    const auto source = patternImage<unsigned short>(PixelLayout::rgb(), Rect(0, 0, 40, 40));
    TilePass<unsigned short> pass(plainParameters(), *source, Rect(0, 0, 80, 80));
    // The tile and the source exist; the tasks' own images cannot be had.
    const auto tasks = pass.prepare(Rect(0, 0, 80, 80), 2, PixelLayout::rgb());
    int result = 0;
    {
        FailingAllocations failing;
        result = pass.runAll(tasks);
    }
    EXPECT_EQ(result, -108);
    for (unsigned short v : samplesOf(*pass.context.outputImage))
        ASSERT_EQ(v, 0);
}
