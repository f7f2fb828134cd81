// The final render: tiles, stages, tasks on the render's own threads, and the
// waiting loop of the calling thread.
#include "app/FinalRender.h"

#include "filter/IHostAdapter.h"
#include "app/RenderJob.h"
#include "engine/kernels/AbortTester.h"
#include "engine/pipeline/ProgressAbortDelegate.h"
#include "engine/pipeline/RenderPipeline.h"
#include "engine/pipeline/RenderProgress.h"
#include "engine/pipeline/RenderStage.h"
#include "engine/pipeline/RenderStageContext.h"
#include "engine/pipeline/RenderStageTask.h"
#include "engine/pipeline/RenderThreads.h"
#include "engine/pipeline/TileRenderStageTask.h"
#include "filter/Filter.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/WorkThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// One final render at a time: the abort flag is process-wide, and a render
// started from an event handler while another one waits would clear it and
// reuse the pipeline under the first render's tasks.
std::atomic<bool> finalRenderRunning{false};

class RunningRender
{
public:
    RunningRender() : m_owner(!finalRenderRunning.exchange(true)) {}
    ~RunningRender()
    {
        if (m_owner)
            finalRenderRunning.store(false);
    }
    bool owner() const { return m_owner; }

private:
    bool m_owner;
};

constexpr std::chrono::milliseconds pollInterval(33);

// Which rows of the rendered region are final, from the parts of it that
// are finished, in any order and from any thread: reports the number of
// leading output rows that are, whenever it grows.
class FinishedRows
{
public:
    FinishedRows(const Rect &region, std::function<void(int)> report)
        : m_region(region), m_done(std::size_t(std::max(0, region.height())), 0), m_next(region.top),
          m_report(std::move(report))
    {
        // Rows above the region are never rendered: as final as they get.
        if (m_report && m_next > 0)
            m_report(m_next);
    }

    void add(const Rect &part)
    {
        if (!m_report)
            return;
        const Rect r = part.intersected(m_region);
        if (r.isEmpty())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int y = r.top; y < r.bottom; ++y)
            m_done[std::size_t(y - m_region.top)] += r.width();
        const int before = m_next;
        while (m_next < m_region.bottom && m_done[std::size_t(m_next - m_region.top)] >= m_region.width())
            ++m_next;
        if (m_next > before)
            m_report(m_next);
    }

private:
    const Rect m_region;
    std::vector<int> m_done; // finished pixels per row of the region
    int m_next;              // the first row not yet final
    std::function<void(int)> m_report;
    std::mutex m_mutex;
};

// ProcessTask that also says which part of the output a task has finished,
// when it succeeded.
template <typename T>
class ProcessAndReport : public ProcessTask<T>
{
public:
    explicit ProcessAndReport(FinishedRows *rows) : m_rows(rows) {}

    BFResult operator()(boost::shared_ptr<RenderStageTask<T>> task) const override
    {
        Rect part;
        if (m_rows)
            if (const auto *tileTask = dynamic_cast<const TileRenderStageTask<T> *>(task.get()))
                if (tileTask->outputView)
                    part = tileTask->outputView->bounds();
        const BFResult result = ProcessTask<T>::operator()(std::move(task));
        if (result == BFResult::Success && !part.isEmpty())
            m_rows->add(part);
        return result;
    }

private:
    FinishedRows *m_rows;
};

// An in-memory destination that holds the job's pixels over the whole tile
// is rendered into directly: no tile of its own, no copy afterwards.
template <typename T>
boost::shared_ptr<Image<T>> directTile(const RenderJob &job, const PixelLayout &layout, const Rect &tile)
{
    if (job.host || !job.destination)
        return {};
    const BFImageBuffer &destination = *job.destination;
    if (destination.bytesPerSample != int(sizeof(T)) || destination.samplesPerPixel != layout.totalChannels ||
        destination.bytesPerPixel != int(sizeof(T)) * layout.totalChannels || !tile.isInside(destination.bounds))
        return {};
    const Image<T> whole(layout, destination);
    return boost::shared_ptr<Image<T>>(new Image<T>(whole, tile));
}

// The job's own source pixels over region, where the stage would read an
// exact copy of them (RenderJob::readsSourceAsIs). The stages only read
// their source, so a copy would buy nothing but a fresh photograph-sized
// block on the render's serial start (and hold it through the render). The
// view keeps the job's buffer alive.
template <typename T>
boost::shared_ptr<Image<T>> sharedSource(const RenderJob &job, const PixelLayout &layout, const Rect &region,
                                         QSize readSize)
{
    if (!job.readsSourceAsIs(int(sizeof(T)), layout.totalChannels, readSize))
        return {};
    const BFImageBuffer &source = *job.source;
    if (source.bytesPerPixel != int(sizeof(T)) * layout.totalChannels || !region.isInside(source.bounds))
        return {};
    const Image<T> whole(layout, source);
    const boost::shared_ptr<BFImageBuffer> keep = job.source;
    return boost::shared_ptr<Image<T>>(new Image<T>(whole, region), [keep](Image<T> *view) { delete view; });
}

void setAbortFlag()
{
    finalRenderAbortFlag.store(true, std::memory_order_relaxed);
}

// Waits for the stage while serving events, relaying progress and passing a
// cancel on; wakes when the stage finishes, else once per polling interval.
// Progress is relayed after every wake, the last one too, so that a stage
// that ends before the first look is still seen to make progress.
// An exception out of event processing ends the render: the tasks are told
// to stop and waited for, since they use the render's context and images,
// and the exception's code is returned.
int waitForStage(RenderThreads &threads, const int &stageResult,
                 const std::vector<boost::shared_ptr<RenderStageTaskProgress>> &sinks, ProgressRange &range,
                 FinalRenderingProgress &progress, const FinalRenderingAbort &abort, const RenderJob &job)
{
    do {
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } catch (const std::bad_alloc &) {
            setAbortFlag();
            threads.wait();
            return BFResult::OutOfMemory;
        } catch (...) {
            setAbortFlag();
            threads.wait();
            return BFResult::Failure;
        }
        threads.waitFor(pollInterval);
        if (abort.isAborted())
            continue;
        try {
            if (job.isAborted())
                setAbortFlag();
            double slowest = 1.0;
            for (const auto &sink : sinks)
                slowest = std::min(slowest, sink->value());
            range.update(slowest);
            if (job.progress)
                job.progress->setProgress(progress.value / 1000.0);
        } catch (...) {
            // A delegate that fails cancels the render rather than ending it abruptly.
            setAbortFlag();
        }
    } while (!threads.finished());
    // Every task has returned: the stage's result is complete.
    return stageResult;
}

// How many threads the render runs its stages on: one per task of a stage,
// at most as many as the global pool would have run at once.
int renderThreadCount(const RenderJob &job)
{
    const int tasks = job.useAllCores ? (job.taskCount > 0 ? job.taskCount : QThread::idealThreadCount()) : 1;
    const QThreadPool *pool = QThreadPool::globalInstance();
    const int poolSize = pool ? pool->maxThreadCount() : QThread::idealThreadCount();
    return std::max(1, std::min(tasks, poolSize));
}

} // namespace

template <typename T>
int renderFinalTyped(RenderJob &job, RenderPipeline<T> &pipeline)
{
    const PixelLayout layout = job.layout;
    const Rect sourceRect = job.imageBounds.scaled(job.zoom);
    const Rect scaledMaskRect = job.maskBounds.scaled(job.zoom);

    QSize outputSize;
    if (job.destination)
        outputSize = QSize(job.destination->bounds.width(), job.destination->bounds.height());
    else
        job.filter->outputSize(job.renderMode, job.parameters, QSize(sourceRect.width(), sourceRect.height()),
                               outputSize);
    const Rect outputRect(0, 0, outputSize.width(), outputSize.height());

    Rect region;
    job.filter->inputRegionForOutput(scaledMaskRect, job.parameters, region);
    region.intersect(outputRect);
    const std::vector<Rect> tiles = pipeline.tiles(region);
    // Without a host or a destination no tile could be delivered: say so
    // before rendering the first one for nothing.
    if (!tiles.empty() && !job.host && !job.destination)
        return BFResult::Failure;

    // The threads first: a render the system refuses them to ends here,
    // saying why, before anything is read or allocated for it.
    std::unique_ptr<RenderThreads> threads;
    if (!tiles.empty()) {
        threads.reset(new RenderThreads(renderThreadCount(job)));
        // None of its own: the program's work threads, which the window
        // started and keeps, where there are any.
        if (threads->count() == 0 && WorkThreads::shared().count() > 0)
            threads.reset(new RenderThreads(WorkThreads::shared()));
        if (threads->count() == 0) {
            job.failure = QCoreApplication::translate("FinalRender",
                                                      "The render's threads could not be started (%1).")
                              .arg(threads->failure());
            return BFResult::Failure;
        }
    }

    FinalRenderingProgress progress(tiles);
    FinalRenderingAbort abort;

    std::unique_ptr<SingleChannelImage<T>> maskImage;
    std::unique_ptr<SingleChannelImage<T>> scaledMaskImage;
    if (job.hasMask()) {
        maskImage.reset(new SingleChannelImage<T>(job.maskBounds));
        const int r = job.readMask(maskImage->bounds(), maskImage->pixels);
        if (r != 0)
            return r;
        if (job.scaledMask) {
            if (job.scaledMask->bytesPerSample != int(sizeof(T)) || job.scaledMask->samplesPerPixel != 1)
                return BFResult::Failure;
            scaledMaskImage.reset(new SingleChannelImage<T>(scaledMaskRect));
            scaledMaskImage->pixels.copyFrom(scaledMaskImage->bounds(), *job.scaledMask);
        } else {
            scaledMaskImage.reset(new SingleChannelImage<T>(*maskImage, maskImage->bounds()));
        }
    }

    RenderStageContext<T> context;
    context.imageRect = job.imageBounds;
    context.maskRect = job.maskBounds;
    context.filterRect = job.filterBounds;
    context.sourceRect = sourceRect;
    context.outputRect = outputRect;
    context.scaledMaskRect = scaledMaskRect;
    context.scaledMaskImage = scaledMaskImage.get();
    context.maskImage = maskImage.get();
    context.parameters = &job.parameters;
    context.abortTester = &abort;
    context.inverseZoom = 1.0 / job.zoom;
    context.renderMode = job.renderMode;
    context.seed = job.seed;
    context.tileCount = int(tiles.size());

    pipeline.resetAnalysis(true, job.seed);
    pipeline.prepare(job.parameters);

    FinishedRows finishedRows(region, job.host ? std::function<void(int)>() : job.rowsFinished);
    try {
        for (int i = 0; i < int(tiles.size()); ++i) {
            // A cancel that came while the last tile was delivered ends the
            // render before the next one is begun.
            if (i > 0 && (abort.isAborted() || job.isAborted()))
                return BFResult::Cancelled;
            context.tileIndex = i;
            boost::shared_ptr<Image<T>> tileImage = directTile<T>(job, layout, tiles[std::size_t(i)]);
            const bool direct = bool(tileImage);
            if (!direct)
                tileImage.reset(new Image<T>(layout, tiles[std::size_t(i)]));

            const auto stages = pipeline.stages();
            boost::shared_ptr<Image<T>> lastSource;
            QSize lastReadSize;
            double total = 0.0;
            for (const auto &stage : stages)
                total += stage->weight(context);
            double start = 0.0;

            for (const auto &stage : stages) {
                ProgressRange range;
                const double end = start + (total > 0.0 ? stage->weight(context) / total : 0.0);
                range.parent = &progress;
                range.from = start;
                range.to = end;
                start = end;

                QSize readSize(sourceRect.width(), sourceRect.height());
                Rect sourceRegion;
                stage->sourceRegion(tiles[std::size_t(i)], scaledMaskRect, context, readSize, sourceRegion);
                sourceRegion.intersect(Rect(0, 0, readSize.width(), readSize.height()));
                if (!sourceRegion.isEmpty()) {
                    // A stage that asks for the very pixels the one before
                    // it read (the analysis and the enlargement of a whole
                    // image) shares them.
                    boost::shared_ptr<Image<T>> source;
                    if (lastSource && lastSource->bounds() == sourceRegion && lastReadSize == readSize) {
                        source = lastSource;
                    } else {
                        lastSource.reset();
                        source = sharedSource<T>(job, layout, sourceRegion, readSize);
                        if (!source) {
                            source.reset(new Image<T>(layout, sourceRegion));
                            const int r = job.readScaledSource(source->pixels, readSize);
                            if (r != 0)
                                return r;
                        }
                        lastSource = source;
                        lastReadSize = readSize;
                    }
                    context.sourceImage = source;
                    if (stage->readsPreparedTile())
                        tileImage->copyFrom(*source, source->bounds());
                }

                if (BFImageBuffer *buffer = stage->intermediateImage(layout, context)) {
                    const int r = job.readScaledSource(
                        *buffer, QSize(buffer->bounds.width(), buffer->bounds.height()));
                    if (r != 0)
                        return r;
                }

                context.outputImage = tileImage;
                const int taskCount =
                    job.useAllCores ? (job.taskCount > 0 ? job.taskCount : QThread::idealThreadCount()) : 1;
                typename RenderStage<T>::TaskList tasks;
                stage->makeTasks(tasks, std::max(1, taskCount), context);
                std::vector<boost::shared_ptr<RenderStageTaskProgress>> sinks;
                sinks.reserve(tasks.size());
                for (const auto &task : tasks) {
                    sinks.emplace_back(new RenderStageTaskProgress);
                    task->setProgressSink(sinks.back());
                }

                // Rendered straight into the destination, a band of the last
                // stage is final as soon as its task is done.
                const bool lastStage = stage == stages.back();
                const ProcessAndReport<T> process(direct && lastStage ? &finishedRows : nullptr);
                int stageResult = BFResult::Success;
                std::mutex resultMutex;
                threads->run(int(tasks.size()), [&](int index) {
                    const BFResult result = process(tasks[std::size_t(index)]);
                    const std::lock_guard<std::mutex> lock(resultMutex);
                    reduceStageResults(stageResult, result);
                });
                const int r = waitForStage(*threads, stageResult, sinks, range, progress, abort, job);
                if (r != 0)
                    return r;
                context.sourceImage.reset();
            }

            if (!direct) {
                // Cancelled while its last stage finished: the tile is not
                // delivered.
                if (abort.isAborted())
                    return BFResult::Cancelled;
                const int r = job.writeResult(tileImage->pixels);
                if (r != 0)
                    return r;
                finishedRows.add(tiles[std::size_t(i)]);
            }
            progress.setCurrentTile(i + 1);
        }
    } catch (const std::bad_alloc &) {
        return BFResult::OutOfMemory;
    } catch (...) {
        return BFResult::Failure;
    }

    job.filter->parameters() = job.parameters;
    return BFResult::Success;
}

int renderFinal(RenderJob &job)
{
    RunningRender running;
    if (!running.owner() || !job.filter)
        return BFResult::Failure;

    int depth = 0;
    if (job.host)
        depth = job.host->bytesPerChannel();
    else if (job.source)
        depth = job.source->bytesPerSample;

    if (depth == 1) {
        RenderPipeline<unsigned char> *pipeline = job.filter->renderPipeline8();
        return pipeline ? renderFinalTyped(job, *pipeline) : int(BFResult::Failure);
    }
    if (depth == 2) {
        RenderPipeline<unsigned short> *pipeline = job.filter->renderPipeline16();
        return pipeline ? renderFinalTyped(job, *pipeline) : int(BFResult::Failure);
    }
    return BFResult::Failure;
}

template int renderFinalTyped(RenderJob &, RenderPipeline<unsigned char> &);
template int renderFinalTyped(RenderJob &, RenderPipeline<unsigned short> &);
