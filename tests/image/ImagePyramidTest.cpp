// The image pyramid: level counts and halved bounds, the level chosen for a
// request, one completion signal, failed levels, levels on the threads
// there are, and clearing or destroying a pyramid while its workers still
// write.
#include "ThreadRefusal.h"
#include "image/Allocation.h"
#include "image/ImagePyramid.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

using LevelPointer = ImagePyramid::LevelPointer;

// The pyramid delivers its level runs through the event loop, so the tests
// need an application object; this executable has no main of its own.
void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_image";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the process ends
}

template <typename Pred>
bool processEventsUntil(Pred done, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void processEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

LevelPointer makeImage(const Rect &bounds, const PixelLayout &layout = PixelLayout::rgb())
{
    LevelPointer img(new Image<unsigned char>(layout, bounds));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        unsigned char *p = img->row(y);
        const int n = bounds.width() * img->pixelStride;
        for (int i = 0; i < n; ++i)
            p[i] = (unsigned char)((std::uint32_t(i) * 2654435761u + std::uint32_t(y) * 40503u) >> 24);
    }
    return img;
}

const PixelLayout grey(ColourModeGrey, 1, false);

struct SignalCounter
{
    explicit SignalCounter(ImagePyramid &p)
    {
        QObject::connect(&p, &ImagePyramid::PyramidCompleted, [this] { ++count; });
    }
    int count = 0;
};

std::atomic<QThread *> mainThread{nullptr};
std::atomic<bool> failNextWorkerAllocation{false};
std::atomic<std::size_t> failMainAllocationsFrom{0};

bool failingHook(std::size_t bytes)
{
    if (QThread::currentThread() != mainThread.load()) {
        return failNextWorkerAllocation.exchange(false);
    }
    const std::size_t limit = failMainAllocationsFrom.load();
    return limit != 0 && bytes >= limit;
}

// Installs the hook for one test and removes it whatever happens.
struct HookGuard
{
    HookGuard() { setAllocationFailureHook(failingHook); }
    ~HookGuard()
    {
        setAllocationFailureHook(nullptr);
        failNextWorkerAllocation.store(false);
        failMainAllocationsFrom.store(0);
    }
};

// Occupies every thread of a set of work threads until released, so that a
// level run started meanwhile waits in the set's queue.
struct ThreadsBlocker
{
    explicit ThreadsBlocker(WorkThreads &threads) : count(threads.count())
    {
        batch = threads.start(count, [this](int) { gate.acquire(); });
    }
    ~ThreadsBlocker()
    {
        gate.release(count);
        if (batch)
            batch->wait();
    }
    const int count;
    QSemaphore gate;
    std::shared_ptr<WorkThreads::Batch> batch;
};

class ImagePyramidTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ensureCoreApplication();
        mainThread.store(QThread::currentThread());
    }
    void TearDown() override { processEventsFor(20); }
};

} // namespace

TEST(ImagePyramidLevels, CountGrowsWithEveryDoublingFrom64)
{
    const struct {
        int side;
        int levels;
    } cases[] = {{0, 0},   {-5, 0},  {1, 1},   {63, 1},   {64, 2},    {127, 2},  {128, 3},
                 {255, 3}, {256, 4}, {1000, 5}, {1024, 6}, {3000, 7}, {4096, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(ImagePyramid::levelCountFor(c.side), c.levels) << c.side;
}

// 4000 x 3000: seven levels, shorter sides 3000 down to 47, each computed
// from the one above; the requests of the worked example.
TEST_F(ImagePyramidTest, BuildsAllLevelsAndAnnouncesThemOnce)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    const LevelPointer image = makeImage(Rect(0, 0, 4000, 3000), grey);
    ASSERT_EQ(int(pyramid.build(image, LevelPointer())), 0);
    ASSERT_TRUE(processEventsUntil([&] { return completed.count > 0; }));
    processEventsFor(100);
    EXPECT_EQ(completed.count, 1);
    ASSERT_EQ(pyramid.levelCount(), 7);
    EXPECT_EQ(pyramid.currentLevel(), 7);

    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 900, 700))->bounds(), Rect(0, 0, 1000, 750));
    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 1500, 1100))->bounds(), Rect(0, 0, 2000, 1500));
    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 60, 40))->bounds(), Rect(0, 0, 63, 47));
    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 5000, 4000)), image);
    EXPECT_EQ(pyramid.levelFor(Rect(3500, 2500, 4500, 3200)), image);
    EXPECT_EQ(pyramid.levelFor(Rect()), image);
    EXPECT_EQ(pyramid.levelFor(Rect(10, 10, 10, 500)), image);

    // Level 2 is the tent resampling of level 1 over the whole level.
    const LevelPointer one = pyramid.levelFor(Rect(0, 0, 1500, 1100));
    const LevelPointer two = pyramid.levelFor(Rect(0, 0, 900, 700));
    Image<unsigned char> expected(grey, two->bounds());
    expected.resample(*one, one->bounds(), two->bounds(), 1);
    for (int y = 0; y < 750; ++y)
        ASSERT_EQ(std::memcmp(expected.row(y), two->row(y), 1000), 0) << "row " << y;
}

TEST_F(ImagePyramidTest, SingleLevelCompletesWithinBuild)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    const LevelPointer image = makeImage(Rect(0, 0, 100, 63));
    ASSERT_EQ(int(pyramid.build(image, LevelPointer())), 0);
    EXPECT_EQ(completed.count, 1);
    EXPECT_EQ(pyramid.currentLevel(), 1);
    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 10, 10)), image);
    processEventsFor(50);
    EXPECT_EQ(completed.count, 1);
}

TEST_F(ImagePyramidTest, LevelsOfAnOffsetImageHalveEachCoordinate)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    const LevelPointer image = makeImage(Rect(3, 5, 1003, 805));
    const LevelPointer mask = makeImage(Rect(100, 100, 600, 500), PixelLayout::singleChannel());
    ASSERT_EQ(int(pyramid.build(image, mask)), 0);
    ASSERT_TRUE(processEventsUntil([&] { return completed.count > 0; }));
    EXPECT_EQ(pyramid.levelCount(), 5);
    EXPECT_EQ(pyramid.levelFor(Rect(3, 5, 303, 305))->bounds(), Rect(2, 3, 502, 403));
}

// While a level is computed, a request that would take the smallest level
// gets the last complete one: only complete levels are handed out.
TEST_F(ImagePyramidTest, HandsOutOnlyCompleteLevels)
{
    const Rect levels[] = {Rect(0, 0, 4000, 3000), Rect(0, 0, 2000, 1500), Rect(0, 0, 1000, 750),
                           Rect(0, 0, 500, 375), Rect(0, 0, 250, 188)};
    const LevelPointer image = makeImage(levels[0], grey);
    WorkThreads threads(2);
    ImagePyramid pyramid(nullptr, &threads);
    SignalCounter completed(pyramid);
    ASSERT_EQ(int(pyramid.build(image, LevelPointer())), 0);
    // The run of the level under way is queued already; the blocker's
    // indices come after it, so the next level's run waits until they end,
    // however fast or slow the machine is.
    const int running = pyramid.currentLevel();
    ASSERT_GE(running, 1);
    ASSERT_LE(running, 3);
    {
        ThreadsBlocker blocker(threads);
        ASSERT_TRUE(processEventsUntil([&] { return pyramid.currentLevel() == running + 1; }, 20000));
        processEventsFor(20);
        EXPECT_EQ(pyramid.currentLevel(), running + 1);
        EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 150, 150))->bounds(), levels[running]);
        EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 1500, 1100))->bounds(), levels[1]);
        EXPECT_EQ(completed.count, 0);
    }
    ASSERT_TRUE(processEventsUntil([&] { return completed.count > 0; }));
    EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 150, 150))->bounds(), levels[4]);
}

TEST_F(ImagePyramidTest, FailedLevelEmptiesThePyramidSilently)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    {
        HookGuard hook;
        failNextWorkerAllocation.store(true);
        ASSERT_EQ(int(pyramid.build(makeImage(Rect(0, 0, 1200, 900)), LevelPointer())), 0);
        ASSERT_TRUE(processEventsUntil([&] { return pyramid.currentLevel() == 0; }));
        processEventsFor(100);
    }
    EXPECT_EQ(completed.count, 0);
    EXPECT_EQ(pyramid.levelCount(), 0);
    EXPECT_FALSE(pyramid.levelFor(Rect(0, 0, 100, 100)));

    // The failed run's result does not empty the next pyramid.
    ASSERT_EQ(int(pyramid.build(makeImage(Rect(0, 0, 1200, 900)), LevelPointer())), 0);
    ASSERT_TRUE(processEventsUntil([&] { return completed.count > 0; }));
    processEventsFor(50);
    EXPECT_EQ(completed.count, 1);
    EXPECT_EQ(pyramid.currentLevel(), 5);
}

TEST_F(ImagePyramidTest, BuildRefusesImagesWithoutPixels)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    EXPECT_EQ(int(pyramid.build(LevelPointer(), LevelPointer())), -1);
    for (const Rect &r : {Rect(0, 0, 0, 100), Rect(0, 0, 100, 0), Rect(50, 10, 20, 100)}) {
        EXPECT_EQ(int(pyramid.build(makeImage(r), LevelPointer())), -1);
        EXPECT_EQ(pyramid.currentLevel(), 0);
        EXPECT_EQ(pyramid.levelCount(), 0);
    }
    processEventsFor(20);
    EXPECT_EQ(completed.count, 0);
}

TEST_F(ImagePyramidTest, OutOfMemoryInBuildLeavesItEmpty)
{
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    const LevelPointer image = makeImage(Rect(0, 0, 2000, 1500));
    {
        HookGuard hook;
        failMainAllocationsFrom.store(100000);
        EXPECT_EQ(int(pyramid.build(image, LevelPointer())), -108);
    }
    EXPECT_EQ(pyramid.currentLevel(), 0);
    EXPECT_EQ(pyramid.levelCount(), 0);
    processEventsFor(20);
    EXPECT_EQ(completed.count, 0);
}

// clear() and the destructor wait for the workers before the level buffers
// go; a run they cancelled never advances or announces anything later.
TEST_F(ImagePyramidTest, ClearOrDestroyDuringABuild)
{
    const LevelPointer image = makeImage(Rect(0, 0, 4000, 3000));
    {
        ImagePyramid pyramid;
        SignalCounter completed(pyramid);
        ASSERT_EQ(int(pyramid.build(image, LevelPointer())), 0);
        pyramid.clear();
        EXPECT_EQ(pyramid.currentLevel(), 0);
        EXPECT_FALSE(pyramid.levelFor(Rect(0, 0, 100, 100)));
        processEventsFor(50);
        EXPECT_EQ(completed.count, 0);
        EXPECT_EQ(pyramid.currentLevel(), 0);
    }
    {
        ImagePyramid pyramid;
        SignalCounter completed(pyramid);
        ASSERT_EQ(int(pyramid.build(image, LevelPointer())), 0);
        ASSERT_TRUE(processEventsUntil([&] { return pyramid.currentLevel() >= 2; }));
        // On a loaded machine the events that finish the first build may
        // all be delivered in the wait above: its one announcement is then
        // already made, and only the new build may add another.
        const int announcedBefore = completed.count;
        ASSERT_LE(announcedBefore, 1);
        // A new build while levels are computed starts over cleanly.
        ASSERT_EQ(int(pyramid.build(makeImage(Rect(0, 0, 2000, 1500)), LevelPointer())), 0);
        ASSERT_TRUE(processEventsUntil([&] { return completed.count > announcedBefore; }));
        processEventsFor(50);
        EXPECT_EQ(completed.count, announcedBefore + 1);
        EXPECT_EQ(pyramid.currentLevel(), 6);
    }
    {
        auto pyramid = std::make_unique<ImagePyramid>();
        ASSERT_EQ(int(pyramid->build(image, makeImage(Rect(0, 0, 4000, 3000), PixelLayout::singleChannel()))), 0);
        pyramid.reset();
        processEventsFor(50);
    }
}

// The levels are computed on the threads there are; with none to be had
// the pyramid stays empty, silently (the preview then reads without it),
// and nothing waits for a level that no thread computes.
TEST_F(ImagePyramidTest, LevelsAreComputedOnTheThreadsThereAreOrNotAtAll)
{
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << allowed << " threads allowed");
        auto started = std::make_shared<std::atomic<int>>(0);
        WorkThreads threads(4, [started, allowed](std::function<void()> body) {
            if (started->fetch_add(1) >= allowed)
                throw std::system_error(EAGAIN, std::generic_category());
            return std::thread(std::move(body));
        });
        ImagePyramid pyramid(nullptr, &threads);
        SignalCounter completed(pyramid);
        ASSERT_EQ(int(pyramid.build(makeImage(Rect(0, 0, 1200, 900)), LevelPointer())), 0);
        if (allowed == 0) {
            EXPECT_EQ(pyramid.levelCount(), 0);
            EXPECT_FALSE(pyramid.levelFor(Rect(0, 0, 100, 100)));
        } else {
            ASSERT_TRUE(processEventsUntil([&] { return completed.count > 0; }));
            EXPECT_EQ(pyramid.currentLevel(), 5);
            EXPECT_EQ(pyramid.levelFor(Rect(0, 0, 75, 56))->bounds(), Rect(0, 0, 75, 57));
        }
        pyramid.clear();
    }
}

// A machine that refuses every thread (a user limited to one process):
// the build starts, the pyramid stays empty and clearing it returns. Qt's
// pool took the level run for a thread the system refused, and clearing
// waited for ever for the run to end.
namespace {

[[noreturn]] void buildAsAUserRefusedEveryThread()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    ensureCoreApplication();
    ImagePyramid pyramid;
    SignalCounter completed(pyramid);
    const int built = pyramid.build(makeImage(Rect(0, 0, 1200, 900)), LevelPointer());
    processEventsUntil([&] { return completed.count > 0 || pyramid.levelCount() == 0; }, 10000);
    pyramid.clear();
    std::fprintf(stderr, "built %d, levels %d, completed %d, cleared\n", built, pyramid.levelCount(),
                 completed.count);
    ::_exit(0);
}

} // namespace

TEST(ImagePyramidRefused, WithEveryThreadRefusedThePyramidStaysEmptyAndClears)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(buildAsAUserRefusedEveryThread(), ::testing::ExitedWithCode(0),
                "built 0, levels 0, completed 0, cleared");
}
