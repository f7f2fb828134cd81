// Helpers of the preview tests: a host adapter over one image in memory,
// stages whose tasks wait at a gate or fail on request, and access to the
// stage list of the live filter's pipeline.
#pragma once

#include "RecordingHostAdapter.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/RenderPipeline.h"
#include "engine/pipeline/RenderStage.h"
#include "engine/pipeline/RenderStageTask.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "image/Image.h"
#include "params/ParameterKeys.h"
#include "ManualClock.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <boost/shared_ptr.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

// One current image (id 0) held in memory, scaled with the tent filter on
// request; display colours are the image's own.
class MemoryHostAdapter : public RecordingHostAdapter
{
public:
    boost::shared_ptr<Image<unsigned char>> image;
    QString name = QStringLiteral("memory.jpg");
    int seed = 1234;
    int readResult = 0;
    int reads = 0;
    std::vector<QSize> readSizes;
    std::vector<Rect> readBounds;
    std::function<void()> duringRead;
    int corrections = 0;
    int fourByteCorrections = 0;

    Rect filterBounds() override { return image ? image->bounds() : Rect(); }
    Rect imageBounds() override { return filterBounds(); }
    Rect maskBounds() override { return filterBounds(); }
    QString currentImageName() override { return image ? name : QString(); }
    int imageCount() override { return image ? 1 : 0; }
    int currentImageID() override { return image ? 0 : -1; }
    QList<int> imageIDs() override { return image ? QList<int>{0} : QList<int>(); }
    int renderSeed(int) override { return seed; }
    void convertColor(int, const qint16 in[4], int, qint16 out[4]) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = in[i];
    }
    PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer> buffer) override
    {
        if (buffer || !image)
            return PixelLayout::rgb();
        return image->layout;
    }
    BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size, bool) override
    {
        ++reads;
        readSizes.push_back(size);
        readBounds.push_back(destination.bounds());
        // A copy: the callback may replace itself.
        if (const std::function<void()> callback = duringRead)
            callback();
        if (readResult != 0)
            return readResult;
        if (!image)
            return -1;
        destination.resample(*image, image->bounds(), Rect(0, 0, size.width(), size.height()), 1);
        return 0;
    }
    void colorCorrectForDisplay(Image<unsigned char> &shown, QPoint, unsigned char *destination) override
    {
        ++corrections;
        if (!destination)
            return;
        ++fourByteCorrections;
        const int offset = shown.layout.colourOffset();
        const int colours = shown.layout.colourChannels;
        for (int y = shown.bounds().top; y < shown.bounds().bottom; ++y) {
            const unsigned char *s = shown.row(y) + offset;
            for (int x = 0; x < shown.width(); ++x, s += shown.pixelStride, destination += 4) {
                destination[0] = s[colours >= 3 ? 2 : 0];
                destination[1] = s[colours >= 3 ? 1 : 0];
                destination[2] = s[0];
                destination[3] = 255;
            }
        }
    }
};

// An image of the layout over (0, 0, width, height), every pixel the samples.
inline boost::shared_ptr<Image<unsigned char>> flatImage(const PixelLayout &layout, int width, int height,
                                                         std::vector<unsigned char> samples)
{
    boost::shared_ptr<Image<unsigned char>> image(new Image<unsigned char>(layout, Rect(0, 0, width, height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < layout.totalChannels; ++c)
                image->pixel(x, y)[c] = samples[std::size_t(c)];
    return image;
}

// Where the tasks of a test stage wait until the test opens it (or the pass
// is told to stop).
struct StageGate
{
    std::atomic<bool> open{true};
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
    // Only passes of this render mode wait; -1: every pass.
    int holdMode = -1;
    // Run by the first task before it waits, on its pool thread.
    std::function<void()> onEnter;
};

// A stage whose tasks end as told: 0 fills the output (first task only)
// with fill, -1 throws a failure, -108 runs out of memory.
class TestStage : public RenderStage<unsigned char>
{
public:
    TestStage(RenderPipeline<unsigned char> *owner, StageGate *g, std::vector<int> outcomes, unsigned char v = 77,
              double w = 1.0)
        : RenderStage<unsigned char>(owner), gate(g), results(std::move(outcomes)), fill(v), stageWeight(w)
    {
    }

    class Task : public RenderStageTask<unsigned char>
    {
    public:
        Task(TestStage *owner, const RenderStageContext<unsigned char> *c, int i)
            : RenderStageTask<unsigned char>(owner, c), index(i)
        {
        }
        void run() override
        {
            TestStage *s = static_cast<TestStage *>(stage);
            if (progress)
                progress->update(0.5);
            if (s->gate && (s->gate->holdMode < 0 || s->gate->holdMode == context->renderMode)) {
                ++s->gate->entered;
                if (index == 0 && s->gate->onEnter)
                    s->gate->onEnter();
                while (!s->gate->open.load()) {
                    if (context->abortTester->isAborted()) {
                        ++s->gate->left;
                        context->abortTester->testAbort();
                    }
                    QThread::msleep(1);
                }
                ++s->gate->left;
            }
            int outcome = s->results[std::size_t(index)];
            if (s->failMode >= 0 && context->renderMode != s->failMode)
                outcome = 0;
            if (outcome == -1)
                throw std::runtime_error("test failure");
            if (outcome == -108)
                throw std::bad_alloc();
            if (index == 0 && context->outputImage)
                context->outputImage->fill(s->fill);
            if (progress)
                progress->update(1.0);
        }
        int index;
    };

    void makeTasks(TaskList &tasks, int, const RenderStageContext<unsigned char> &context) override
    {
        tasks.clear();
        passModes.push_back(context.renderMode);
        for (std::size_t i = 0; i < results.size(); ++i)
            tasks.push_back(TaskPointer(new Task(this, &context, int(i))));
    }
    double weight(const RenderStageContext<unsigned char> &) const override { return stageWeight; }

    StageGate *gate;
    std::vector<int> results;
    // The outcomes apply only to passes of this render mode; -1: every pass.
    int failMode = -1;
    // Render mode of every pass that ran the stage (user-interface thread).
    std::vector<int> passModes;
    unsigned char fill;
    double stageWeight;
};

// The stage list of a pipeline, which only pipelines fill.
struct StageListAccess : RenderPipeline<unsigned char>
{
    using List = std::vector<StagePointer>;
    static List RenderPipeline<unsigned char>::*member() { return &StageListAccess::stageList; }
};

// Puts stages in place of the live filter's 8-bit pipeline stages for the
// lifetime of the object.
class ScopedStages
{
public:
    explicit ScopedStages(StageListAccess::List stages)
        : m_pipeline(GeneralFilter::instance()->filter()->renderPipeline8())
    {
        m_saved = m_pipeline->*StageListAccess::member();
        m_pipeline->*StageListAccess::member() = std::move(stages);
    }
    ~ScopedStages() { m_pipeline->*StageListAccess::member() = m_saved; }
    RenderPipeline<unsigned char> *pipeline() const { return m_pipeline; }

private:
    RenderPipeline<unsigned char> *m_pipeline;
    StageListAccess::List m_saved;
};

inline RenderPipeline<unsigned char> *livePipeline()
{
    return GeneralFilter::instance()->filter()->renderPipeline8();
}

// Output size in pixels of the live filter (crop-and-resize keeps the
// proportions of the input).
inline void setOutputSize(int width, int height)
{
    FilterParameters &p = GeneralFilter::instance()->parameters();
    p.setValue(ParameterKey::Width, double(width));
    p.setValue(ParameterKey::Height, double(height));
}

// Each case with its own settings and a live product filter over the
// in-memory host (no image until the case gives one), film grain off.
class LiveFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
        GeneralFilter::instance()->parameters().setValue(ParameterKey::GrainAmount, 0);
    }
    void TearDown() override { GeneralFilter::destroy(filter); }

    ScopedUserSettings settings;
    MemoryHostAdapter host;
    IGeneralFilter *filter = nullptr;
};
