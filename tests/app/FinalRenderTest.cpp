// The final render: in-memory and host renders through the product filter
// and through a scripted pipeline, its result codes, cancel, refusals, and
// the waiting loop's guard against re-entry and exceptions.
#include "FakeHostAdapter.h"
#include "ThreadRefusal.h"

#include "app/FinalRender.h"
#include "app/RenderJob.h"
#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/ProgressAbortDelegate.h"
#include "engine/pipeline/RenderPipeline.h"
#include "engine/pipeline/RenderProgress.h"
#include "engine/pipeline/RenderStage.h"
#include "engine/pipeline/TileRenderStageTask.h"
#include "filter/Filter.h"
#include "image/Allocation.h"
#include "image/Image.h"
#include "image/WorkThreads.h"
#include "Patience.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // Qt's own dispatcher, all C++: the test throws through event processing.
    qputenv("QT_NO_GLIB", "1");
    static int argc = 1;
    static char name[] = "test_app";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the process ends
}

// What the tasks of the scripted stage do.
enum class Behaviour { Fill, WaitForAbort, Slow, OutOfMemory, Fail };

struct Script
{
    Behaviour behaviour = Behaviour::Fill;
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<const unsigned char *> sourceSamples{nullptr}; // the source samples the latest task saw
};

// The value the scripted render writes at (x, y), channel c.
template <typename T>
T expectedSample(int x, int y, int c)
{
    return T((x * 3 + y * 7 + c * 11) % 251 * (sizeof(T) == 1 ? 1 : 100));
}

template <typename T>
class ScriptedTask : public TileRenderStageTask<T>
{
public:
    ScriptedTask(RenderStage<T> *stage, const RenderStageContext<T> *context, Script &s)
        : TileRenderStageTask<T>(stage, context), script(s)
    {
    }

    void run() override
    {
        ++script.started;
        ++script.running;
        if (this->context->sourceImage)
            script.sourceSamples.store(this->context->sourceImage->pixels.data);
        struct Leaving
        {
            Script &s;
            ~Leaving() { --s.running; }
        } leaving{script};

        const AbortTester &abort = *this->context->abortTester;
        switch (script.behaviour) {
        case Behaviour::WaitForAbort: {
            // Bounded, so that a broken render cannot hang the test.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(20000));
            while (!abort.isAborted() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            abort.testAbort();
            break;
        }
        case Behaviour::Slow:
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            break;
        case Behaviour::OutOfMemory:
            throwBadAllocation();
        case Behaviour::Fail:
            throw RenderException();
        case Behaviour::Fill:
            break;
        }
        Image<T> &view = *this->outputView;
        for (int y = view.bounds().top; y < view.bounds().bottom; ++y) {
            abort.testAbort();
            for (int x = view.bounds().left; x < view.bounds().right; ++x)
                for (int c = 0; c < view.layout.totalChannels; ++c)
                    view.pixel(x, y)[c] = expectedSample<T>(x, y, c);
            this->progress->update(double(y - view.bounds().top + 1) / view.height());
        }
    }

    Script &script;
};

template <typename T>
class ScriptedStage : public RenderStage<T>
{
public:
    ScriptedStage(RenderPipeline<T> *pipeline, Script &s) : RenderStage<T>(pipeline), script(s) {}

    void makeTasks(typename RenderStage<T>::TaskList &tasks, int taskCount,
                   const RenderStageContext<T> &context) override
    {
        std::vector<Rect> bands;
        context.outputImage->bounds().splitIntoRows(unsigned(taskCount), bands);
        for (const Rect &band : bands) {
            auto *task = new ScriptedTask<T>(this, &context, script);
            task->outputView.reset(new Image<T>(*context.outputImage, band));
            tasks.push_back(typename RenderStage<T>::TaskPointer(task));
        }
    }

    // The whole source, so that every tile reads it.
    void sourceRegion(const Rect &, const Rect &, const RenderStageContext<T> &, QSize &readSize,
                      Rect &region) const override
    {
        region = Rect(0, 0, readSize.width(), readSize.height());
    }

    Script &script;
};

template <typename T>
class ScriptedPipeline : public RenderPipeline<T>
{
public:
    explicit ScriptedPipeline(Script &script)
    {
        this->stageList.push_back(typename RenderPipeline<T>::StagePointer(new ScriptedStage<T>(this, script)));
    }
    // Small tiles, so that every render has several.
    std::vector<Rect> tiles(const Rect &region) const override { return Rect::splitIntoSquares(region, 16); }
};

// A filter whose pipelines are the scripted ones; the output has the input's size.
class ScriptedFilter : public Filter
{
public:
    ScriptedFilter() : pipeline8(script), pipeline16(script) {}
    const char *fullName() const override { return "Scripted"; }
    void registerParameters() override {}
    QString name() const override { return QStringLiteral("Scripted"); }
    RenderPipeline<unsigned char> *renderPipeline8() override { return &pipeline8; }
    RenderPipeline<unsigned short> *renderPipeline16() override { return &pipeline16; }
    QString legacySettingsFolder(const QString &) const override { return QString(); }

    Script script;
    ScriptedPipeline<unsigned char> pipeline8;
    ScriptedPipeline<unsigned short> pipeline16;
};

class RecordingDelegate : public ProgressAbortDelegate
{
public:
    bool isAborted() override
    {
        ++questions;
        if (throwOnQuestion)
            throw std::runtime_error("delegate failed");
        return questions > abortAfter;
    }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setOverallProgress(double) override {}

    int abortAfter = 1 << 30;
    int questions = 0;
    bool throwOnQuestion = false;
    std::vector<double> values;
};

template <typename T>
boost::shared_ptr<BFImageBuffer> patternBuffer(const Rect &bounds, int channels)
{
    boost::shared_ptr<BFImageBuffer> b(new BFImageBuffer(bounds, int(sizeof(T)), channels));
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        T *p = reinterpret_cast<T *>(b->rowAddress(y));
        for (int x = 0; x < bounds.width() * channels; ++x)
            p[x] = T(((x / channels) * 5 + y * 9 + ((x / 4 + y / 4) % 2) * 90) % 250 * (sizeof(T) == 1 ? 1 : 128));
    }
    return b;
}

template <typename T>
bool holdsExpectedSamples(const BFImageBuffer &b)
{
    for (int y = b.bounds.top; y < b.bounds.bottom; ++y)
        for (int x = b.bounds.left; x < b.bounds.right; ++x)
            for (int c = 0; c < b.samplesPerPixel; ++c)
                if (reinterpret_cast<const T *>(b.pixelAddress(x, y))[c] != expectedSample<T>(x, y, c))
                    return false;
    return true;
}

// An in-memory job over the scripted filter: a w x h RGB source and a
// destination of the same size.
template <typename T>
RenderJob scriptedJob(const boost::shared_ptr<ScriptedFilter> &filter, RecordingDelegate *delegate, int w = 40,
                      int h = 24)
{
    const Rect bounds(0, 0, w, h);
    FilterParameters parameters;
    parameters.setValue(ParameterKey::GrainAmount, 3);
    return makeRenderJob(nullptr, delegate, filter, 1.0, true, parameters, PixelLayout::rgb(), bounds, bounds,
                         bounds, 5, 0, patternBuffer<T>(bounds, 3),
                         boost::shared_ptr<BFImageBuffer>(new BFImageBuffer(bounds, int(sizeof(T)), 3)), {}, {});
}

class FinalRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
    void SetUp() override
    {
        // The tile side and the crop mode are user settings: keep them out
        // of the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
    }

    QTemporaryDir settingsDir;
};

template <typename T>
class FinalRenderTyped : public FinalRender
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(FinalRenderTyped, SampleTypes);

} // namespace

TYPED_TEST(FinalRenderTyped, TheProductFilterEnlargesAnInMemoryImage)
{
    using T = TypeParam;
    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters parameters;
    filter->fillDefaults(parameters);
    parameters.setValue(ParameterKey::OriginalWidth, 48);
    parameters.setValue(ParameterKey::OriginalHeight, 32);
    parameters.setValue(ParameterKey::Width, 96.0);
    parameters.setValue(ParameterKey::Height, 64.0);
    parameters.setValue(ParameterKey::JpegRepairAmount, 40); // the analysis stage runs too

    const Rect bounds(0, 0, 48, 32);
    const auto source = patternBuffer<T>(bounds, 3);
    boost::shared_ptr<BFImageBuffer> destination(new BFImageBuffer(Rect(0, 0, 96, 64), int(sizeof(T)), 3));
    std::memset(destination->data, 0, destination->byteCount());
    RecordingDelegate delegate;
    RenderJob job = makeRenderJob(nullptr, &delegate, filter, 1.0, true, parameters, PixelLayout::rgb(), bounds,
                                  bounds, bounds, 11, 0, source, destination, {}, {});
    const std::vector<unsigned char> sourceBefore(source->data, source->data + source->byteCount());
    ASSERT_EQ(renderFinal(job), 0);
    // The stages read the photograph's own samples: they must leave them as they were.
    EXPECT_TRUE(std::equal(sourceBefore.begin(), sourceBefore.end(), source->data));

    // The picture came through: the means of source and result agree.
    double sourceSum = 0.0;
    double outputSum = 0.0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48 * 3; ++x)
            sourceSum += reinterpret_cast<const T *>(source->rowAddress(y))[x];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96 * 3; ++x)
            outputSum += reinterpret_cast<const T *>(destination->rowAddress(y))[x];
    const double full = sizeof(T) == 1 ? 255.0 : 32768.0;
    EXPECT_NEAR(outputSum / (96 * 64 * 3) / full, sourceSum / (48 * 32 * 3) / full, 0.03);
    EXPECT_EQ(filter->parameters(), parameters);
    for (std::size_t i = 1; i < delegate.values.size(); ++i)
        EXPECT_GE(delegate.values[i], delegate.values[i - 1]);
}

TYPED_TEST(FinalRenderTyped, EveryTileReachesTheDestination)
{
    using T = TypeParam;
    auto filter = boost::make_shared<ScriptedFilter>();
    RecordingDelegate delegate;
    RenderJob job = scriptedJob<T>(filter, &delegate);
    ASSERT_EQ(renderFinal(job), 0);
    EXPECT_TRUE(holdsExpectedSamples<T>(*job.destination));
    EXPECT_EQ(filter->parameters(), job.parameters);
    // Read at its own size, the job's source is read where it lies, not copied.
    EXPECT_EQ(filter->script.sourceSamples.load(), job.source->data);

    // One task per stage when not all cores are wanted.
    filter->script.started = 0;
    job.useAllCores = false;
    ASSERT_EQ(renderFinal(job), 0);
    EXPECT_EQ(filter->script.started.load(), 6); // 3 x 2 tiles of 16
}

// A writer takes rows as they are reported: each report must only grow,
// name rows that hold their final pixels already, and end at the last row;
// a render that fails never reports its unfinished rows.
TEST_F(FinalRender, RowsAreReportedFinalAsTheirTilesFinish)
{
    for (const bool allCores : {true, false}) {
        auto filter = boost::make_shared<ScriptedFilter>();
        RenderJob job = scriptedJob<unsigned char>(filter, nullptr, 40, 50);
        job.useAllCores = allCores;
        job.taskCount = 3;
        std::mutex lock;
        std::vector<int> reports;
        bool finalWhenReported = true;
        const BFImageBuffer &destination = *job.destination;
        job.rowsFinished = [&](int rows) {
            std::lock_guard<std::mutex> guard(lock);
            BFImageBuffer done(destination, Rect(0, 0, 40, rows));
            finalWhenReported = finalWhenReported && holdsExpectedSamples<unsigned char>(done);
            reports.push_back(rows);
        };
        ASSERT_EQ(renderFinal(job), 0);
        EXPECT_TRUE(finalWhenReported) << allCores;
        ASSERT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(std::adjacent_find(reports.begin(), reports.end()), reports.end());
        EXPECT_EQ(reports.back(), 50);

        reports.clear();
        filter->script.behaviour = Behaviour::Fail;
        EXPECT_EQ(renderFinal(job), -1);
        EXPECT_TRUE(reports.empty() || reports.back() < 50);
    }
}

TEST_F(FinalRender, TaskOutcomesBecomeTheResult)
{
    struct Case
    {
        Behaviour behaviour;
        int abortAfter;
        int expected;
    };
    const Case cases[] = {
        {Behaviour::WaitForAbort, 0, 1}, // the delegate cancels at its first question
        {Behaviour::OutOfMemory, 1 << 30, -108},
        {Behaviour::Fail, 1 << 30, -1},
    };
    for (const Case &c : cases) {
        auto filter = boost::make_shared<ScriptedFilter>();
        filter->script.behaviour = c.behaviour;
        RecordingDelegate delegate;
        delegate.abortAfter = c.abortAfter;
        RenderJob job = scriptedJob<unsigned char>(filter, &delegate);
        const FilterParameters before = filter->parameters();
        EXPECT_EQ(renderFinal(job), c.expected);
        EXPECT_EQ(filter->script.running.load(), 0);
        EXPECT_EQ(filter->parameters(), before); // kept only on success
    }
    // The flag stays as the cancelled render left it until the next render.
    auto filter = boost::make_shared<ScriptedFilter>();
    RecordingDelegate delegate;
    delegate.abortAfter = 0;
    filter->script.behaviour = Behaviour::WaitForAbort;
    RenderJob job = scriptedJob<unsigned char>(filter, &delegate);
    EXPECT_EQ(renderFinal(job), 1);
    EXPECT_TRUE(finalRenderAbortFlag.load());
    delegate.abortAfter = 1 << 30;
    filter->script.behaviour = Behaviour::Fill;
    EXPECT_EQ(renderFinal(job), 0);
    EXPECT_FALSE(finalRenderAbortFlag.load());
}

TEST_F(FinalRender, AFailingDelegateCancelsTheRender)
{
    auto filter = boost::make_shared<ScriptedFilter>();
    filter->script.behaviour = Behaviour::WaitForAbort;
    RecordingDelegate delegate;
    delegate.throwOnQuestion = true;
    RenderJob job = scriptedJob<unsigned char>(filter, &delegate);
    EXPECT_EQ(renderFinal(job), 1);
    EXPECT_EQ(filter->script.running.load(), 0);
}

TEST_F(FinalRender, JobsThatCannotBeRenderedAreRefused)
{
    auto filter = boost::make_shared<ScriptedFilter>();
    const Rect bounds(0, 0, 40, 24);

    RenderJob deep = scriptedJob<unsigned char>(filter, nullptr);
    deep.source.reset(new BFImageBuffer(bounds, 4, 3)); // 32-bit samples
    EXPECT_EQ(renderFinal(deep), -1);

    RenderJob noSource = scriptedJob<unsigned char>(filter, nullptr);
    noSource.source.reset();
    EXPECT_EQ(renderFinal(noSource), -1);

    RenderJob noFilter = scriptedJob<unsigned char>(filter, nullptr);
    noFilter.filter.reset();
    EXPECT_EQ(renderFinal(noFilter), -1);

    // Without a destination nothing could be delivered: refused before any task runs.
    RenderJob noDestination = scriptedJob<unsigned char>(filter, nullptr);
    noDestination.destination.reset();
    EXPECT_EQ(renderFinal(noDestination), -1);
    EXPECT_EQ(filter->script.started.load(), 0);

    // A destination whose pixels are not the tiles' is not written into.
    RenderJob wrongDestination = scriptedJob<unsigned char>(filter, nullptr);
    wrongDestination.destination.reset(new BFImageBuffer(bounds, 1, 4));
    EXPECT_EQ(renderFinal(wrongDestination), -1);

    // A scaled mask without its full-resolution buffer: no mask to read.
    RenderJob maskless = scriptedJob<unsigned char>(filter, nullptr);
    maskless.scaledMask.reset(new BFImageBuffer(bounds, 1, 1));
    filter->script.started = 0;
    EXPECT_EQ(renderFinal(maskless), -1);
    EXPECT_EQ(filter->script.started.load(), 0);

    FakeHostAdapter host;
    host.depth = 4;
    RenderJob hosted = scriptedJob<unsigned char>(filter, nullptr);
    hosted.host = &host;
    EXPECT_EQ(renderFinal(hosted), -1);
}

TEST_F(FinalRender, AnEmptyRegionRendersNothingAndSucceeds)
{
    auto filter = boost::make_shared<ScriptedFilter>();
    RenderJob job = scriptedJob<unsigned char>(filter, nullptr);
    job.maskBounds = Rect(); // the region follows the selection
    job.destination.reset();
    EXPECT_EQ(renderFinal(job), 0);
    EXPECT_EQ(filter->script.started.load(), 0);
    EXPECT_EQ(filter->parameters(), job.parameters);
}

TEST_F(FinalRender, HostRendersReadTheMaskOnceAndWriteEveryTile)
{
    auto filter = boost::make_shared<ScriptedFilter>();
    FakeHostAdapter host;
    const Rect bounds(0, 0, 40, 24);
    host.image = patternBuffer<unsigned char>(bounds, 3);
    host.output.reset(new BFImageBuffer(bounds, 1, 3));
    host.withMask = true;
    RenderJob job = scriptedJob<unsigned char>(filter, nullptr);
    job.host = &host;
    job.source.reset();
    job.destination.reset();
    ASSERT_EQ(renderFinal(job), 0);
    EXPECT_EQ(host.maskReads, 1);
    EXPECT_EQ(host.tilesWritten.size(), 6u);
    EXPECT_EQ(host.sourceReads, 6); // the scripted stage reads the source on every tile
    EXPECT_TRUE(holdsExpectedSamples<unsigned char>(*host.output));

    // The host's codes come back unchanged, and no tile follows a failed one.
    host.tilesWritten.clear();
    host.writeResult = 7;
    EXPECT_EQ(renderFinal(job), 7);
    EXPECT_EQ(host.tilesWritten.size(), 1u);
    host.writeResult = 0;
    host.maskResult = -108;
    filter->script.started = 0;
    EXPECT_EQ(renderFinal(job), -108);
    EXPECT_EQ(filter->script.started.load(), 0);
}

TEST_F(FinalRender, ARenderStartedWhileOneWaitsIsRefused)
{
    auto filter = boost::make_shared<ScriptedFilter>();
    filter->script.behaviour = Behaviour::Slow;
    auto other = boost::make_shared<ScriptedFilter>();
    RenderJob job = scriptedJob<unsigned char>(filter, nullptr, 16, 16);
    RenderJob second = scriptedJob<unsigned char>(other, nullptr, 16, 16);
    int nested = 99;
    QTimer::singleShot(0, [&] { nested = renderFinal(second); });
    EXPECT_EQ(renderFinal(job), 0);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(other->script.started.load(), 0);
    EXPECT_TRUE(holdsExpectedSamples<unsigned char>(*job.destination));
    // Once the first has returned, renders run again.
    EXPECT_EQ(renderFinal(second), 0);
}

namespace {

class Thrower : public QObject
{
public:
    explicit Thrower(bool memory) : outOfMemory(memory) {}
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (outOfMemory)
            throwBadAllocation();
        throw std::runtime_error("event handler failed");
    }
    bool outOfMemory;
};

} // namespace

TEST_F(FinalRender, AnExceptionOutOfEventProcessingStopsTheTasksFirst)
{
    for (const bool memory : {false, true}) {
        auto filter = boost::make_shared<ScriptedFilter>();
        filter->script.behaviour = Behaviour::WaitForAbort;
        RenderJob job = scriptedJob<unsigned char>(filter, nullptr);
        Thrower thrower(memory);
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        EXPECT_EQ(renderFinal(job), memory ? -108 : -1);
        // The tasks were told to stop and had all returned.
        EXPECT_GT(filter->script.started.load(), 0);
        EXPECT_EQ(filter->script.running.load(), 0);
        EXPECT_TRUE(finalRenderAbortFlag.load());
    }
}

// A machine that refuses the render its threads (a user limited to a few
// processes, as in a container). A render given none ends at once with -1
// and the system's reason; one given fewer than it asks for renders every
// tile on those it has, and the product filter's row stripes never wait
// for the pool's helpers that the system refused (Qt's pool takes them
// without noticing that their threads never start). A render refused its
// own threads after the program's work threads had started (the window
// starts them) renders on those.
namespace {

[[noreturn]] void renderLimitedTo(rlim_t processes, bool productFilter, bool programThreadsFirst = false)
{
    threadrefusal::watchdog(60);
    if (programThreadsFirst && WorkThreads::shared().grow() == 0) {
        std::fprintf(stderr, "the program's threads did not start\n");
        ::_exit(3);
    }
    if (!threadrefusal::limitToProcesses(processes)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    int result = 99;
    bool picture = false;
    QString failure;
    if (productFilter) {
        const boost::shared_ptr<Filter> filter = Filter::create(0);
        FilterParameters parameters;
        filter->fillDefaults(parameters);
        parameters.setValue(ParameterKey::OriginalWidth, 48);
        parameters.setValue(ParameterKey::OriginalHeight, 32);
        parameters.setValue(ParameterKey::Width, 192.0);
        parameters.setValue(ParameterKey::Height, 128.0);
        const Rect bounds(0, 0, 48, 32);
        boost::shared_ptr<BFImageBuffer> destination(new BFImageBuffer(Rect(0, 0, 192, 128), 1, 3));
        std::memset(destination->data, 0, destination->byteCount());
        RenderJob job = makeRenderJob(nullptr, nullptr, filter, 1.0, true, parameters, PixelLayout::rgb(), bounds,
                                      bounds, bounds, 11, 0, patternBuffer<unsigned char>(bounds, 3), destination,
                                      {}, {});
        job.taskCount = 4;
        result = renderFinal(job);
        failure = job.failure;
        // The picture came through: not a single row left black.
        picture = true;
        for (int y = 0; y < 128; ++y)
            picture = picture && std::any_of(destination->rowAddress(y), destination->rowAddress(y) + 192 * 3,
                                              [](unsigned char v) { return v != 0; });
    } else {
        auto filter = boost::make_shared<ScriptedFilter>();
        RenderJob job = scriptedJob<unsigned char>(filter, nullptr);
        job.taskCount = 4;
        result = renderFinal(job);
        failure = job.failure;
        picture = holdsExpectedSamples<unsigned char>(*job.destination);
    }
    std::fprintf(stderr, "result %d, picture %d, reason '%s'\n", result, int(picture),
                 failure.toLocal8Bit().constData());
    // Not through exit: Qt's pool would wait at the end for the threads
    // that never started.
    ::_exit(0);
}

} // namespace

TEST_F(FinalRender, ThreadsTheSystemRefusesEndTheRenderWithTheReasonOrAreDoneWithout)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string refused = std::string("result -1, picture 0, reason 'The render's threads could not be "
                                            "started \\(") +
                                std::strerror(EAGAIN) + "\\)\\.'";
    EXPECT_EXIT(renderLimitedTo(1, false), ::testing::ExitedWithCode(0), refused);
    EXPECT_EXIT(renderLimitedTo(1, true), ::testing::ExitedWithCode(0), refused);
    // One thread of its own besides the caller's.
    EXPECT_EXIT(renderLimitedTo(2, false), ::testing::ExitedWithCode(0), "result 0, picture 1, reason ''");
    EXPECT_EXIT(renderLimitedTo(2, true), ::testing::ExitedWithCode(0), "result 0, picture 1, reason ''");
    // None of its own, but the program's, started before the limit.
    EXPECT_EXIT(renderLimitedTo(1, false, true), ::testing::ExitedWithCode(0), "result 0, picture 1, reason ''");
    EXPECT_EXIT(renderLimitedTo(1, true, true), ::testing::ExitedWithCode(0), "result 0, picture 1, reason ''");
}
