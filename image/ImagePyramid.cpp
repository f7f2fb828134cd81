// Image pyramid: level allocation and one asynchronous scaling run per level.
#include "image/ImagePyramid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureInterface>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace {

// ln 2 as the nearest float; level choices depend on these exact roundings.
constexpr float Ln2 = 0.6931472f;

// log2 of a length of at least 1 pixel, in single precision.
float log2Length(int length)
{
    return std::log(float(length)) / Ln2;
}

} // namespace

int ImagePyramid::levelCountFor(int shorterSide)
{
    if (shorterSide < 1)
        return 0;
    const int f = int(std::floor(double(log2Length(shorterSide))));
    return std::max(0, f - 5) + 1;
}

ImagePyramid::ImagePyramid(QObject *parent, WorkThreads *threads)
    : QObject(parent), m_threads(threads ? threads : &WorkThreads::shared())
{
    connect(&m_watcher, &QFutureWatcher<BFResult>::finished, this, &ImagePyramid::advancePyramid);
}

ImagePyramid::~ImagePyramid()
{
    try {
        cancelAndWait();
    } catch (...) {
        // Nothing a run could report matters once the pyramid goes.
    }
}

void ImagePyramid::cancelAndWait()
{
    // The tiles write into the level buffers until the last one under way
    // has returned; only then may the levels be released. Tiles no thread
    // has begun are withdrawn, never waited for.
    m_future.cancel();
    if (m_run) {
        m_run->cancel();
        m_run->wait();
        m_run.reset();
    }
    // The run's finished() may be queued by now. It belongs to the levels
    // being dropped and must not advance whatever the pyramid holds next.
    QCoreApplication::removePostedEvents(&m_watcher, QEvent::FutureCallOut);
}

void ImagePyramid::empty()
{
    m_currentLevel = 0;
    m_levels.clear();
    m_maskLevels.clear();
    m_levelTiles.clear();
    m_maskTiles.clear();
    m_hasMask = false;
}

void ImagePyramid::clear()
{
    cancelAndWait();
    empty();
}

BFResult ImagePyramid::build(const LevelPointer &image, const LevelPointer &mask)
{
    clear();
    // A new pyramid starts from a fresh future, so that the result of an
    // earlier failed run cannot empty it.
    m_future = QFuture<BFResult>();

    if (!image)
        return BFResult(BFResult::Failure);
    const Rect bounds = image->bounds();
    if (bounds.width() < 1 || bounds.height() < 1)
        return BFResult(BFResult::Failure);

    try {
        m_hasMask = bool(mask);
        const int n = levelCountFor(std::min(bounds.width(), bounds.height()));
        m_levels.resize(std::size_t(n));
        if (m_hasMask)
            m_maskLevels.resize(std::size_t(n));
        m_levels[0] = image;

        if (m_hasMask) {
            // Where the mask does not cover the image, nothing is selected.
            LevelPointer maskLevel(new SingleChannelImage<unsigned char>(bounds));
            maskLevel->fill(0);
            maskLevel->copyFrom(*mask, mask->bounds());
            m_maskLevels[0] = maskLevel;
        }

        // Every buffer is allocated before any level is computed.
        Rect r = bounds;
        for (int i = 1; i < n; ++i) {
            r.divideRoundingUp(2);
            m_levels[std::size_t(i)].reset(new LevelImage(image->layout, r));
            if (m_hasMask)
                m_maskLevels[std::size_t(i)].reset(new SingleChannelImage<unsigned char>(r));
        }

        m_currentLevel = 0;
        advancePyramid();
        return BFResult(0);
    } catch (const std::bad_alloc &) {
        clear();
        return BFResult(BFResult::OutOfMemory);
    } catch (...) {
        clear();
        return BFResult(BFResult::Failure);
    }
}

void ImagePyramid::advancePyramid()
{
    // Only the end of the run in m_future moves the pyramid on; called while
    // that run still goes, or on an empty or complete pyramid, there is
    // nothing to do (a complete pyramid never announces itself twice).
    if (m_future.isRunning())
        return;
    const int n = int(m_levels.size());
    if (n == 0 || m_currentLevel >= n)
        return;

    ++m_currentLevel;

    if ((m_future.isResultReadyAt(0) && m_future.resultAt(0) != 0) || (m_run && m_future.isCanceled())) {
        // A tile ran out of memory or failed, or the run's result could not
        // be kept: the owners read the preview without the pyramid.
        empty();
        return;
    }

    if (m_currentLevel == n) {
        m_levelTiles.clear();
        m_maskTiles.clear();
        emit PyramidCompleted();
        return;
    }

    // At most half the cores: the preview keeps the rest.
    const int tileCount = std::max(1, QThread::idealThreadCount() / 2);
    const std::size_t c = std::size_t(m_currentLevel);
    try {
        // Each level is scaled from the one just above it, not from level 0.
        m_levelTiles = ImageResize::makeScaleTiles<unsigned char>(
            m_levels[c], m_levels[c - 1], m_levels[c - 1]->bounds(), m_levels[c]->bounds(), 1,
            tileCount);
        if (m_hasMask) {
            m_maskTiles = ImageResize::makeScaleTiles<unsigned char>(
                m_maskLevels[c], m_maskLevels[c - 1], m_maskLevels[c - 1]->bounds(),
                m_maskLevels[c]->bounds(), 1, tileCount);
            m_levelTiles.insert(m_levelTiles.end(), m_maskTiles.begin(), m_maskTiles.end());
        }
        // The run's result is told through a future, so that its end
        // reaches this thread through the watcher.
        QFutureInterface<BFResult> run;
        run.reportStarted();
        const auto tiles = m_levelTiles;
        const auto total = std::make_shared<std::pair<std::mutex, BFResult>>();
        total->second = BFResult(0);
        const std::shared_ptr<WorkThreads::Batch> batch = m_threads->start(
            int(tiles.size()),
            [tiles, total](int i) {
                const BFResult unit = ImageResize::ScaleTile<unsigned char>()(tiles[std::size_t(i)]);
                const std::lock_guard<std::mutex> lock(total->first);
                reduceBFResult(total->second, unit);
            },
            [run, total]() mutable {
                // A result that cannot be kept (no memory left for it)
                // fails the level.
                try {
                    run.reportResult(total->second);
                } catch (...) {
                    run.reportCanceled();
                }
                run.reportFinished();
            });
        if (!batch) {
            // No thread to be had: the owners read the preview without the
            // pyramid, as after a failed level.
            run.reportFinished();
            empty();
            return;
        }
        m_run = batch;
        m_future = run.future();
    } catch (...) {
        // No run was started: a level whose tiles cannot be made has failed.
        empty();
        return;
    }

    if (m_future.isFinished())
        advancePyramid();
    else
        m_watcher.setFuture(m_future);
}


ImagePyramid::LevelPointer ImagePyramid::levelFor(const Rect &request) const
{
    if (m_currentLevel < 1 || m_levels.empty())
        return LevelPointer();
    const LevelPointer &base = m_levels[0];
    // An empty request has no side to take a logarithm of; one reaching
    // outside the image is served by the image itself.
    if (request.isEmpty() || !request.isInside(base->bounds()))
        return base;

    const Rect &b = base->bounds();
    const float a = log2Length(std::min(b.width(), b.height()));
    const float r = log2Length(std::min(request.width(), request.height()));
    int level = int(std::floor(double(a) - double(r)));
    // Only complete levels are handed out.
    level = level < 0 ? 0 : std::min(level, m_currentLevel - 1);
    return m_levels[std::size_t(level)];
}
