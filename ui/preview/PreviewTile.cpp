// One resolution of the live preview: geometry, source, the stage sequence
// of a pass and the pixmaps.
#include "ui/preview/PreviewTile.h"

#include "engine/pipeline/RenderPipeline.h"
#include "engine/pipeline/RenderProgress.h"
#include "engine/pipeline/RenderStage.h"
#include "engine/pipeline/RenderStageTask.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "image/Allocation.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

// Renders one resolution of the preview as a pass of stages and turns the outcome into a pixmap.
// setGeometry fixes the rectangles, prepare reads the source from the host, and startPipeline
// takes the parameters and begins the first stage. Each stage runs as a batch of tasks on
// m_threads; its future comes back through the watcher to advanceStage, which starts the next one
// or publishes. m_generation ties it together: a change of geometry, image or source raises it,
// and a pass begun under an older value is not published. previewHostReadDepth is non-zero during
// a host read, and no second source read starts then.
int previewHostReadDepth = 0;

namespace {

// Looked up afresh on each call, since the filter instance or its host may be absent; callers must
// handle null.
IHostAdapter *liveHost()
{
    GeneralFilter *filter = GeneralFilter::instance();
    return filter ? filter->host() : nullptr;
}

// Gives a cancelled read, exhausted memory and other failures separate exceptions, so that
// advanceStage can end the pass in the fitting way. Success simply returns.
void throwForHostResult(int result)
{
    if (result == BFResult::Success)
        return;
    if (result == BFResult::Cancelled)
        throw RenderAbortException();
    if (result == BFResult::OutOfMemory)
        throwBadAllocation();
    throw RenderException();
}

// Halves go up on both sides of zero: 2.5 gives 3 and -1.5 gives -1. Edges thus round alike
// wherever they lie, where rounding away from zero would shift the negative ones.
int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

// No side is shorter than 4 pixels: 2 by 10 becomes 4 by 10. Rectangles made here are therefore
// never empty, and startPipeline can divide by the size of m_tileImageRect.
Rect sizeRect(int width, int height)
{
    return Rect(0, 0, std::max(4, width), std::max(4, height));
}

// A grey image as RGB (alpha kept), each grey sample in the three colour
// samples, for the display conversion, which expects colour.
boost::shared_ptr<Image<unsigned char>> greyAsRgb(const Image<unsigned char> &grey)
{
    const PixelLayout layout(ColourModeRGB, 3, grey.layout.hasAlpha, grey.layout.straightAlpha, 1);
    boost::shared_ptr<Image<unsigned char>> rgb(new Image<unsigned char>(layout, grey.bounds()));
    // The grey sample need not come first in a source pixel, so its offset is asked for; the new
    // layout is written with colour at 0 to 2 and alpha at 3.
    const int colour = grey.layout.colourOffset();
    const int alpha = grey.layout.hasAlpha ? grey.layout.alphaIndex() : -1;
    for (int y = grey.bounds().top; y < grey.bounds().bottom; ++y) {
        const unsigned char *s = grey.row(y);
        unsigned char *d = rgb->row(y);
        for (int x = 0; x < grey.width(); ++x, s += grey.pixelStride, d += rgb->pixelStride) {
            d[0] = d[1] = d[2] = s[colour];
            if (alpha >= 0)
                d[3] = s[alpha];
        }
    }
    return rgb;
}

// The display conversion answers opaque pixels; the picture's own alpha
// goes into them, so that the matte shows through transparent parts.
void keepAlpha(const Image<unsigned char> &image, unsigned char *argb)
{
    if (!image.layout.hasAlpha)
        return;
    const int alpha = image.layout.alphaIndex();
    const Rect &b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        const unsigned char *s = image.row(y) + alpha;
        // The output rows are packed and start at the top of the image's bounds, whatever its
        // coordinates. With a width of 100, the third row's first alpha byte is at 4 * 2 * 100 + 3
        // = 803.
        unsigned char *d = argb + 4 * std::size_t(y - b.top) * std::size_t(b.width()) + 3;
        for (int x = 0; x < b.width(); ++x, s += image.pixelStride, d += 4)
            *d = *s;
    }
}

} // namespace

// Makes image cover rect in the given layout, and leaves it null for an empty rect, which callers
// must test. The pixels are not cleared: a reused image still holds its former ones, so the caller
// has to fill it.
void fitImage(boost::shared_ptr<Image<unsigned char>> &image, const PixelLayout &layout, const Rect &rect)
{
    if (rect.isEmpty()) {
        image.reset();
        return;
    }
    // The layout must match too: a same-size image of another layout would
    // be written with the new layout's pixel size past its rows.
    if (image && image->width() == rect.width() && image->height() == rect.height() &&
        image->layout.colourMode == layout.colourMode && image->layout.colourChannels == layout.colourChannels &&
        image->layout.hasAlpha == layout.hasAlpha && image->layout.alphaLast == layout.alphaLast &&
        image->layout.straightAlpha == layout.straightAlpha) {
        // Only the coordinates move; the memory and the pixels in it stay.
        image->pixels.bounds = rect;
        return;
    }
    image.reset(); // the old pixels go before the new ones are taken
    image.reset(new Image<unsigned char>(layout, rect));
}

QSize scaledImageSize(double zoom)
{
    GeneralFilter *filter = GeneralFilter::instance();
    const QSize output = filter ? filter->outputSizeForCurrentImage() : QSize();
    // At zoom 0.25 an output of 1000 by 602 gives 250 by 151, as 150.5 rounds up. Without a filter
    // the default QSize is -1 by -1, and the lower limit makes it 4 by 4.
    return QSize(std::max(4, roundHalfUp(output.width() * zoom)), std::max(4, roundHalfUp(output.height() * zoom)));
}

PreviewTile::PreviewTile(double factor, int id, QObject *parent, WorkThreads *threads)
    : QObject(parent), m_factor(factor), m_id(id), m_threads(threads ? threads : &WorkThreads::shared())
{
    // Registered at run time so that renderingError can also be delivered over a queued
    // connection.
    qRegisterMetaType<PreviewErrorException>();
    connect(&m_watcher, &QFutureWatcher<int>::finished, this, &PreviewTile::advanceStage);
    connect(&m_watcher, &QFutureWatcher<int>::canceled, this, &PreviewTile::OnFutureCanceled);
}

PreviewTile::~PreviewTile()
{
    // Disconnected first, so that the end of a stage cannot start another one during destruction.
    // The stage context points to m_parameters, m_abortTester and the mask images, so these
    // members must outlive the running tasks.
    disconnect(&m_watcher, nullptr, this, nullptr);
    m_abortTester.abortFlag.store(1);
    stopStage();
    // Only tasks a running thread has begun are waited for. A task whose
    // check failed waits for a box on this thread (a blocking queued call to
    // the application object): serve those calls, and only those, or the
    // two threads would wait for each other.
    QCoreApplication *app = QCoreApplication::instance();
    const bool appThread = app && QThread::currentThread() == app->thread();
    while (m_stage && !m_stage->waitFor(std::chrono::milliseconds(1))) {
        if (appThread)
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    }
}

// Only asks for the stop and does not wait. The future still counts as running until the end
// callback of the batch reports it finished, which is why callers test isRunning afterwards.
void PreviewTile::stopStage()
{
    m_future.cancel();
    if (m_stage)
        m_stage->cancel();
}

// How many scaled pixels make one tile pixel in each direction. A factor of 3 gives 3 at zoom 1.5,
// but 1 from zoom 2 on, where setGeometry lets the tile work in output pixels.
int PreviewTile::divisor() const
{
    return m_zoom >= 2.0 ? 1 : std::max(1, int(m_factor));
}

int PreviewTile::renderMode() const
{
    return m_factor == 1.0 ? RenderModePreviewFull : RenderModePreviewQuick;
}

void PreviewTile::setGeometry(const QRectF &visibleOutput, const QRectF &visibleScaled, int scaledWidth,
                              int scaledHeight, double zoom)
{
    m_visibleOutput = visibleOutput;
    m_visibleScaled = visibleScaled;
    m_scaledSize = QSize(scaledWidth, scaledHeight);
    m_zoom = zoom;
    // A pass under way was laid out for the old rectangles; the new number keeps its picture from
    // being published.
    ++m_generation;

    GeneralFilter *filter = GeneralFilter::instance();
    IHostAdapter *host = filter ? filter->host() : nullptr;
    const Rect input = host ? host->imageBounds() : Rect();
    m_scaledRect = sizeRect(scaledWidth, scaledHeight);
    // At zoom 1.5 a tile of factor 3 works on the scaled picture divided by 3, so 900 by 600
    // becomes 300 by 200, while a tile of factor 1 takes the other branch.
    if ((zoom < 2.0 && m_factor != 1.0) || zoom <= 1.0) {
        const int d = std::max(1, int(m_factor));
        m_tileImageRect = sizeRect(scaledWidth / d, scaledHeight / d);
        // A filter that changes the image size has an input that differs from its output, so the
        // source is then measured from the input and not from the scaled output.
        const bool fromInput = filter && filter->filter() && filter->filter()->changesImageSize();
        const int w = fromInput ? input.width() : scaledWidth;
        const int h = fromInput ? input.height() : scaledHeight;
        m_sourceRect = sizeRect(w / d, h / d);
    } else {
        // The tile works in output pixels and the screen scaling enlarges them.
        const QSize output = filter ? filter->outputSizeForCurrentImage() : QSize();
        m_tileImageRect = sizeRect(output.width(), output.height());
        m_sourceRect = Rect(0, 0, input.width(), input.height());
    }

    m_sourceDirty = true;
    m_resultStale = true;
    if (m_future.isRunning()) {
        m_abortTester.abortFlag.store(1);
        stopStage();
    }
}

void PreviewTile::invalidate()
{
    // prepare looks at this flag only while m_sourceDirty is set, which setGeometry does.
    m_rebuild = true;
    // A pass of the previous image must not publish, and the next one must
    // not use that image's analysis.
    ++m_generation;
    m_analysisResetPending = true;
}

void PreviewTile::readFromHost(Image<unsigned char> &image, const QSize &size, bool usePyramid)
{
    IHostAdapter *host = liveHost();
    if (!host)
        throw RenderException();
    int result = 0;
    {
        // While the scope lives, a nested prepare leaves the source dirty and a nested stage that
        // needs a read gives up its pass, instead of starting a second read.
        PreviewHostReadScope scope;
        result = host->readScaledPreviewPixels(image, size, usePyramid);
    }
    throwForHostResult(result);
}

// False when there is nothing to do or no host. True when the source was renewed, and also when a
// host read under way forbids it; m_sourceDirty then stays set and a later call does the work.
// Throws when the read fails.
bool PreviewTile::prepare()
{
    if (!m_sourceDirty)
        return false;
    if (previewHostReadDepth != 0)
        return true;
    IHostAdapter *host = liveHost();
    GeneralFilter *filter = GeneralFilter::instance();
    if (!host || !filter)
        return false;

    const int d = divisor();
    m_pixmapRect = m_visibleScaled;
    const QSize output = filter->outputSizeForCurrentImage();
    // From here on m_visibleScaled is in the pixels the tile works in. With d = 1, an output 1000
    // wide and a scaled width of 2000, these are output pixels.
    if (m_scaledRect.width() >= d * output.width() || m_scaledRect.height() >= d * output.height())
        m_visibleScaled = m_visibleOutput;

    const QRectF &v = m_visibleScaled;
    // Brings the visible part into tile pixels: with d = 3, the span 10 to 100 becomes 3 to 33. It
    // is then widened, so that rounding loses no border pixel, and cut to the tile.
    Rect visible(roundHalfUp(v.x() / d), roundHalfUp(v.y() / d), roundHalfUp((v.x() + v.width()) / d),
                 roundHalfUp((v.y() + v.height()) / d));
    visible.expand(1);
    m_visibleTileRect = visible.intersected(m_tileImageRect);

    // The source covers the whole picture, so scrolling at the same zoom changes only the visible
    // rectangles and needs no new read.
    const bool reread = !m_sourceImage || m_sourceImage->bounds() != m_sourceRect || m_rebuild;
    if (reread) {
        fitImage(m_sourceImage, host->pixelLayout(boost::shared_ptr<BFImageBuffer>()), m_sourceRect);
        ++m_generation;
        // Cleared before the read: a failed read leaves a source of unknown
        // pixels, which must be read again.
        m_rebuild = false;
        if (!m_sourceImage) {
            // No image (the host's went away): nothing to read or show.
            m_originalPixmap = QPixmap();
            m_sourceDirty = false;
            return true;
        }
        try {
            readFromHost(*m_sourceImage, QSize(m_sourceRect.width(), m_sourceRect.height()), true);
        } catch (...) {
            m_rebuild = true;
            throw;
        }
    }

    m_originalPixmap = QPixmap();
    // Cleared only after a successful read: if the read throws, the source stays dirty and the
    // next call tries again.
    m_sourceDirty = false;
    return true;
}

// Needs the rectangles of setGeometry and the source of prepare. False means that no pass began;
// if an older one was still running it has been told to stop, and the caller must ask again later.
// True means only that a pass was begun: errors of its stages come through renderingError.
bool PreviewTile::startPipeline()
{
    GeneralFilter *filter = GeneralFilter::instance();
    IHostAdapter *host = filter ? filter->host() : nullptr;
    // Without an image there is nothing to render.
    if (!host || !filter->filter() || m_sourceRect.isEmpty())
        return false;
    const Rect input = host->imageBounds();
    // Input pixels per tile pixel, never below 1: an input 3000 wide on a tile 500 wide gives 6.
    const double sx = std::max(1.0, double(input.width()) / m_tileImageRect.width());
    const double sy = std::max(1.0, double(input.height()) / m_tileImageRect.height());

    if (m_future.isRunning()) {
        m_abortTester.abortFlag.store(1);
        stopStage();
        return false;
    }

    // Must come after the check above. Tasks of a running stage reach m_parameters and the abort
    // flag through the context: copying earlier would change values under them, and clearing the
    // flag would let a stopped stage go on.
    m_parameters = filter->parameters();
    m_abortTester.abortFlag.store(0);
    RenderPipeline<unsigned char> *pipeline = filter->filter()->renderPipeline8();
    if (!pipeline)
        return false;
    const int seed = host->renderSeed(host->currentImageID());
    if (m_analysisResetPending) {
        // Only now: the previous pass has stopped, so nothing reads the
        // analysis while it is reset.
        pipeline->resetAnalysis(true, seed);
        m_analysisResetPending = false;
    }

    Rect work = host->maskBounds();
    if (m_factor != 1.0) {
        const QSize output = filter->outputSizeForCurrentImage();
        const double zx = output.width() > 0 ? double(m_scaledRect.width()) / output.width() : 1.0;
        const double zy = output.height() > 0 ? double(m_scaledRect.height()) / output.height() : 1.0;
        const int d = (zx >= 2.0 || zy >= 2.0) ? 1 : 3;
        work = Rect(roundHalfUp(work.left * zx) / d, roundHalfUp(work.top * zy) / d,
                    roundHalfUp(work.right * zx) / d, roundHalfUp(work.bottom * zy) / d);
    }
    work.intersect(m_sourceRect);

    if (host->hasMask()) {
        const Rect maskBounds = host->maskBounds();
        if (!m_maskImage) {
            m_maskImage.reset(new SingleChannelImage<unsigned char>(maskBounds));
            int result = host->readMaskPixels(maskBounds, m_maskImage->pixels);
            // A mask that was not fully read is dropped, or the next pass would take it for a
            // valid one.
            if (result != 0)
                m_maskImage.reset();
            throwForHostResult(result);
        }
        if (!m_scaledMaskImage || m_scaledMaskImage->bounds() != work) {
            // A mask thinner than a tile pixel can round to nothing, yet the scaled mask needs an
            // area. It gets the one pixel at the mask's corner: left 301 with sx = 6 gives 50 to
            // 51. If that lies outside the source, the whole source is used.
            if (work.isEmpty()) {
                const int mx = maskBounds.left / std::max(1, int(sx));
                const int my = maskBounds.top / std::max(1, int(sy));
                work = Rect(mx, my, mx + 1, my + 1).intersected(m_sourceRect);
                if (work.isEmpty())
                    work = m_sourceRect;
            }
            m_scaledMaskImage.reset(new SingleChannelImage<unsigned char>(work));
            const int result = host->readScaledMaskPixels(
                *m_scaledMaskImage, QSize(m_sourceRect.width(), m_sourceRect.height()));
            if (result != 0)
                m_scaledMaskImage.reset();
            throwForHostResult(result);
        }
    }

    RenderStageContext<unsigned char> context;
    context.imageRect = input;
    context.maskRect = host->maskBounds();
    context.filterRect = host->filterBounds();
    context.sourceRect = m_sourceRect;
    context.outputRect = m_tileImageRect;
    context.scaledMaskRect = work;
    context.scaledMaskImage = host->hasMask() ? m_scaledMaskImage.get() : nullptr;
    context.maskImage = host->hasMask() ? m_maskImage.get() : nullptr;
    context.parameters = &m_parameters;
    context.abortTester = &m_abortTester;
    context.inverseZoom = std::max(sx, sy);
    context.renderMode = renderMode();
    context.seed = seed;
    context.tileIndex = 0;
    context.tileCount = 1;
    // The context holds plain pointers to the parameters, the abort tester and the masks, so none
    // of them may be replaced while a stage runs.
    m_context = context;

    pipeline->prepare(m_parameters);
    m_stages = pipeline->stages();
    m_totalWeight = 0.0;
    for (const auto &stage : m_stages)
        m_totalWeight += stage->weight(m_context);
    m_finishedWeight = 0.0;
    m_currentWeight = 0.0;
    m_tasks.clear();
    m_sinks.clear();

    m_stageCursor = 0;
    m_running = true;
    m_errorReported = false;
    // m_future may still belong to an earlier pass. With this flag false, advanceStage ignores
    // that future and goes straight to the first stage.
    m_stageStarted = false;
    m_passGeneration = m_generation;
    // The first step is called directly; the later ones come from the watcher's finished signal.
    advanceStage();
    return true;
}

// True when nothing is running any more, false when tasks were told to stop but have yet to end.
bool PreviewTile::cancel()
{
    if (!m_future.isRunning()) {
        // Between two stages nothing runs: the pass simply ends here.
        if (m_running) {
            m_running = false;
            m_stageCursor = m_stages.size();
        }
        return true;
    }
    m_abortTester.abortFlag.store(1);
    stopStage();
    return false;
}

bool PreviewTile::isBusy() const
{
    // Both are needed: between two stages only m_running is set, and after a cancel tasks may go
    // on for a while with m_running already cleared.
    return m_running || m_future.isRunning();
}

double PreviewTile::progress() const
{
    if (m_totalWeight <= 0.0)
        return 0.0;
    // A stage is as far as its slowest task. With 2 of 10 weight units finished, a current stage
    // of weight 3 and a slowest task at 0.5, the result is (0.5 * 3 + 2) / 10 = 0.35.
    double slowest = 1.0;
    for (const auto &sink : m_sinks)
        slowest = std::min(slowest, sink->value());
    return (slowest * m_currentWeight + m_finishedWeight) / m_totalWeight;
}

void PreviewTile::OnFutureCanceled()
{
    // The watcher may still deliver the signals of a future it watched
    // before: only the current stage's cancel counts.
    if (!m_future.isCanceled())
        return;
    // The finished signal of the same future then finds no pass and does nothing.
    m_running = false;
    m_stageCursor = m_stages.size();
}

// The step between stages, on the thread of this object: it starts the stage at m_stageCursor or,
// after the last one, reports its error or publishes. Exceptions from starting a stage end here
// and become signals, so none reaches the event loop.
void PreviewTile::advanceStage()
{
    // Not in a pass (cancelled, finished, abandoned), or a late signal of an
    // earlier future while the current stage still runs.
    if (!m_running || (m_stageStarted && !m_future.isFinished()))
        return;
    try {
        if (m_stageCursor >= m_stages.size()) {
            m_running = false;
            if (m_stageStarted && m_future.isCanceled())
                return;
            // A stage may have ended without a stored result, and a pass may have no stages at
            // all; both count as 0, since result() needs a result to return.
            const int result = m_stageStarted && m_future.resultCount() > 0 ? m_future.result() : 0;
            if (result == BFResult::Failure || result == BFResult::OutOfMemory) {
                if (!m_errorReported) {
                    m_errorReported = true;
                    emit renderingError(PreviewErrorException(result));
                }
                return;
            }
            if (m_generation == m_passGeneration)
                publish();
            return;
        }
        // The geometry or the source changed between two stages. The remaining stages would mix
        // old and new rectangles, so the pass is given up and a new one requested.
        if (!m_sourceImage || m_generation != m_passGeneration) {
            stopStage();
            m_running = false;
            emit forcePipelineRerun();
            return;
        }
        runNextStage();
    } catch (const PreviewErrorException &e) {
        endPassWithError(e);
    } catch (const std::bad_alloc &) {
        endPassWithError(PreviewErrorException(BFResult::OutOfMemory));
    } catch (const RenderException &) {
        endPassWithError(PreviewErrorException(BFResult::Failure));
    } catch (...) {
        // Anything not caught above ends the pass without an error signal. If tasks still run,
        // m_running is cleared later, when the cancel arrives in OnFutureCanceled.
        stopStage();
        if (!m_future.isRunning())
            m_running = false;
    }
}

void PreviewTile::endPassWithError(const PreviewErrorException &e)
{
    stopStage();
    if (!m_future.isRunning())
        m_running = false;
    // At most one error goes out for each pass; startPipeline clears the flag again.
    if (!m_errorReported) {
        m_errorReported = true;
        emit renderingError(e);
    }
}

void PreviewTile::runNextStage()
{
    GeneralFilter *filter = GeneralFilter::instance();
    IHostAdapter *host = filter ? filter->host() : nullptr;
    if (!host || !filter->filter())
        throw RenderException();
    const boost::shared_ptr<RenderStage<unsigned char>> stage = m_stages[m_stageCursor];
    const PixelLayout layout = m_sourceImage->layout;

    // What the stage has to produce: the area the filter names for the mask, cut to the tile and
    // then to its visible part, so hidden pixels are not rendered.
    Rect region;
    filter->filter()->inputRegionForOutput(m_context.scaledMaskRect, m_parameters, region);
    region.intersect(m_tileImageRect);
    region.intersect(m_visibleTileRect);

    const QSize sourceSize(m_sourceRect.width(), m_sourceRect.height());
    // The stage may replace this size with another scale in sourceRegion; the comparison with
    // sourceSize below then decides between copying and reading.
    QSize readSize = sourceSize;
    Rect stageSource;
    stage->sourceRegion(region, m_context.scaledMaskRect, m_context, readSize, stageSource);
    stageSource.intersect(Rect(0, 0, readSize.width(), readSize.height()));

    // The context shares ownership of the stage source. Its reference goes first, so that fitImage
    // can really free the old pixels before it takes new ones.
    m_context.sourceImage.reset();
    if (!stageSource.isEmpty()) {
        fitImage(m_stageSourceImage, layout, stageSource);
        // The source holds the pixels only at its own scale; a stage that
        // reads at another one asks the host.
        if (readSize == sourceSize && stageSource.isInside(m_sourceImage->bounds())) {
            m_stageSourceImage->copyFrom(*m_sourceImage, stageSource);
        } else if (previewHostReadDepth == 0) {
            const bool pyramid = readSize == QSize(m_tileImageRect.width(), m_tileImageRect.height());
            readFromHost(*m_stageSourceImage, readSize, pyramid);
        } else {
            // A read under way elsewhere: rendering now would use pixels
            // nobody read. The pass is abandoned and asked again.
            m_running = false;
            emit forcePipelineRerun();
            return;
        }
        m_context.sourceImage = m_stageSourceImage;
    }

    // Some stages also want an unfiltered picture of their own; it is filled here, at the size of
    // its bounds, before the tasks are made.
    if (BFImageBuffer *intermediate = stage->intermediateImage(layout, m_context)) {
        int result = 0;
        {
            PreviewHostReadScope scope;
            result = host->readScaledInputPixels(
                *intermediate, QSize(intermediate->bounds.width(), intermediate->bounds.height()));
        }
        throwForHostResult(result);
    }

    // While region and layout stay the same, this is the image of the preceding stage with its
    // pixels still in it.
    fitImage(m_outputImage, layout, region);
    m_context.outputImage = m_outputImage;

    m_tasks.clear();
    m_sinks.clear();
    // Without an output region there is nothing for the tasks to write.
    if (m_outputImage)
        stage->makeTasks(m_tasks, std::max(1, QThread::idealThreadCount()), m_context);
    for (const auto &task : m_tasks) {
        boost::shared_ptr<RenderStageTaskProgress> sink(new RenderStageTaskProgress);
        task->setProgressSink(sink);
        m_sinks.push_back(sink);
    }
    // The preceding stage now counts as finished. With weights 2, 3 and 5, the third stage starts
    // with 5 finished and 5 current; the first adds 0.
    m_finishedWeight += m_currentWeight;
    m_currentWeight = stage->weight(m_context);

    // The stage's end is told through a future, whose watcher brings it to
    // this thread. The tasks' results fold into one, out of memory first.
    QFutureInterface<int> run;
    run.reportStarted();
    // The callbacks own copies of the task list and of the result, because m_tasks can be cleared
    // while the batch still holds them.
    const auto tasks = m_tasks;
    const auto total = std::make_shared<std::pair<std::mutex, int>>();
    total->second = BFResult::Success;
    const std::shared_ptr<WorkThreads::Batch> stageRun = m_threads->start(
        int(tasks.size()),
        [tasks, total](int i) {
            const int result = ProcessTask<unsigned char>()(tasks[std::size_t(i)]);
            // Tasks end on several threads. The lock covers only the folding of the results, so
            // the tasks themselves run side by side.
            const std::lock_guard<std::mutex> lock(total->first);
            reduceStageResults(total->second, result);
        },
        [run, total]() mutable {
            // A result that cannot be kept (no memory left for it) ends the
            // stage as cancelled: nothing of it is published.
            try {
                run.reportResult(total->second);
            } catch (...) {
                run.reportCanceled();
            }
            // Comes last and on both paths: the finished signal leads to advanceStage, which reads
            // the result, and without it the future would count as running for good.
            run.reportFinished();
        });
    // m_future is still an earlier one that is no longer running, so endPassWithError can end the
    // pass at once.
    if (!stageRun) {
        run.reportFinished();
        throw PreviewErrorException::threadsRefused(m_threads->wanted(), m_threads->failure());
    }
    m_stage = stageRun;
    // Set before the watcher gets it, because the handlers test m_future to tell the current
    // stage's signals from late ones.
    m_future = run.future();
    m_watcher.setFuture(m_future);
    m_stageStarted = true;
    // Already points to the next stage while this one runs; when it equals the number of stages,
    // the next step ends the pass.
    ++m_stageCursor;
}

void PreviewTile::publish()
{
    fitImage(m_resultImage, m_sourceImage->layout, m_visibleTileRect);
    if (m_resultImage) {
        if (m_outputImage && m_outputImage->bounds() == m_resultImage->bounds()) {
            m_resultImage->resample(*m_sourceImage, m_sourceRect, m_tileImageRect, 3);
            m_resultImage->copyFrom(*m_outputImage, m_outputImage->bounds());
        } else if (m_outputImage) {
            m_resultImage->copyFrom(*m_sourceImage, m_sourceImage->bounds());
            m_resultImage->copyFrom(*m_outputImage, m_outputImage->bounds());
        } else {
            m_resultImage->copyFrom(*m_sourceImage, m_sourceImage->bounds());
        }
    }
    // The cached pixmap and the stale flag are reset before the signal, so that a slot that asks
    // for the picture at once gets the new one.
    m_processedPixmap = QPixmap();
    m_resultStale = false;
    emit processDone();
}

// Null from a change of geometry until the next publish. The pixmap belongs to the tile and is
// built on first use; screenPosition matters only for that build.
QPixmap *PreviewTile::processedPixmap(QPoint screenPosition)
{
    if (m_resultStale || !m_resultImage)
        return nullptr;
    if (m_processedPixmap.isNull())
        return buildPixmap(*m_resultImage, m_tileImageRect, screenPosition, m_processedPixmap);
    return &m_processedPixmap;
}

// Renews a dirty source first, so a failed host read can throw out of this call.
QPixmap *PreviewTile::originalPixmap(QPoint screenPosition)
{
    if (m_sourceDirty)
        prepare();
    if (!m_sourceImage)
        return nullptr;
    if (m_originalPixmap.isNull())
        return buildPixmap(*m_sourceImage, m_sourceRect, screenPosition, m_originalPixmap);
    return &m_originalPixmap;
}

bool PreviewTile::sourceInsideView() const
{
    const QRectF &v = m_visibleScaled;
    const Rect view(roundHalfUp(v.left()), roundHalfUp(v.top()), roundHalfUp(v.left() + v.width()),
                    roundHalfUp(v.top() + v.height()));
    return m_sourceRect.isEmpty() || m_sourceRect.isInside(view);
}

// Scales the visible part to screen size, converts it for the display and stores it in pixmap.
// sourceRect is the whole picture in the source's own pixel scale, not the bounds of source, which
// may hold only a part. Returns null without a host, a visible area or a usable pixmap.
QPixmap *PreviewTile::buildPixmap(const Image<unsigned char> &source, const Rect &sourceRect, QPoint screenPosition,
                                  QPixmap &pixmap)
{
    IHostAdapter *host = liveHost();
    if (!host)
        return nullptr;
    boost::shared_ptr<Image<unsigned char>> expanded;
    const bool colour = source.layout.colourMode == ColourModeRGB || source.layout.colourMode == ColourModeCMYK;
    if (!colour && source.layout.colourChannels < 3)
        expanded = greyAsRgb(source);
    const Image<unsigned char> &displaySource = expanded ? *expanded : source;

    const QRectF &p = m_pixmapRect;
    const Rect displayRect = Rect(int(p.x()), int(p.y()), int(p.x() + p.width()), int(p.y() + p.height()))
                                 .intersected(m_scaledRect);
    fitImage(m_displayImage, displaySource.layout, displayRect);
    // Nothing of the picture lies in the view.
    if (!m_displayImage)
        return nullptr;
    m_displayImage->resample(displaySource, sourceRect, m_scaledRect, m_id);

    const int w = m_displayImage->width();
    const int h = m_displayImage->height();
    // Three bytes per pixel suffice only without alpha on either side; CMYK has four samples and
    // needs a separate buffer for the converted colours.
    const bool fourBytes = host->pixelLayout(boost::shared_ptr<BFImageBuffer>()).hasAlpha ||
                           m_displayImage->layout.hasAlpha ||
                           m_displayImage->layout.colourMode == ColourModeCMYK;
    QImage image;
    if (fourBytes) {
        m_displayPixels.assign(std::size_t(4) * std::size_t(w) * std::size_t(h), 0);
        host->colorCorrectForDisplay(*m_displayImage, screenPosition, m_displayPixels.data());
        keepAlpha(*m_displayImage, m_displayPixels.data());
        // This QImage only wraps the buffer, which must stay alive and unchanged until the pixmap
        // is made from it; hence a member holds it.
        image = QImage(m_displayPixels.data(), w, h, 4 * w, QImage::Format_ARGB32);
    } else {
        host->colorCorrectForDisplay(*m_displayImage, screenPosition, nullptr);
        // No separate buffer was passed, so the picture is taken from m_displayImage itself, where
        // the conversion has to leave its result. Its rows may be padded, so rowBytes is given.
        image = QImage(m_displayImage->pixels.data, w, h, m_displayImage->pixels.rowBytes, QImage::Format_RGB888);
    }
    pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull())
        return nullptr;
    return &pixmap;
}
