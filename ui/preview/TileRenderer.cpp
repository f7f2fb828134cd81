// Scheduling of the preview's quick and full passes.
#include "ui/preview/TileRenderer.h"

#include "platform/UserSettingsKeys.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace {

void stopAndReset(Stopwatch &watch)
{
    if (watch.isRunning())
        watch.stop();
    watch.reset();
}

} // namespace

TileRenderer::TileRenderer(QObject *parent)
    : QObject(parent), m_lowResTile(3.0, 1), m_fullResTile(1.0, 2)
{
    connect(&m_lowResTile, &PreviewTile::processDone, this, &TileRenderer::LowResProcessingDone);
    connect(&m_fullResTile, &PreviewTile::processDone, this, &TileRenderer::FullResProcessingDone);
    connect(&m_lowResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&m_fullResTile, &PreviewTile::renderingError, this, &TileRenderer::processError);
    connect(&m_lowResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&m_fullResTile, &PreviewTile::forcePipelineRerun, this, &TileRenderer::forwardRerunRequest);
    connect(&m_retryTimer, &QTimer::timeout, this, &TileRenderer::ProcessFullRes);
}

void TileRenderer::setViewport(QPoint &origin, const QRectF &visible, const QRectF &scene, const QRectF &viewport,
                               double zoom)
{
    m_progressive = UserSettingsKeys::read(UserSettingsKeys::UseProgressivePreview).toBool() && zoom < 2.0;

    const QRectF shown = visible.intersected(scene);
    const QSize scaled = scaledImageSize(zoom);
    const int viewWidth = int(viewport.width());
    const int viewHeight = int(viewport.height());

    int x = 0, width = 0, y = 0, height = 0;
    if (scaled.width() <= viewWidth) {
        origin.setX((viewWidth - scaled.width()) / 2);
        width = scaled.width();
    } else {
        origin.setX(0);
        x = int(std::floor(shown.x() * zoom + 0.5));
        width = int(shown.width() * zoom);
    }
    if (scaled.height() <= viewHeight) {
        origin.setY((viewHeight - scaled.height()) / 2);
        height = scaled.height();
    } else {
        origin.setY(0);
        y = int(std::floor(shown.y() * zoom + 0.5));
        height = int(shown.height() * zoom);
    }

    m_lowResTile.cancel();
    m_fullResTile.cancel();
    stopAndReset(m_lowResStopwatch);
    stopAndReset(m_fullResStopwatch);

    const QRectF visibleScaled(x, y, width, height);
    m_lowResTile.setGeometry(shown, visibleScaled, scaled.width(), scaled.height(), zoom);
    m_fullResTile.setGeometry(shown, visibleScaled, scaled.width(), scaled.height(), zoom);
}

QPixmap *TileRenderer::displayPixmap(QPoint screenPosition)
{
    if (!m_fullResTile.isResultStale())
        return m_fullResTile.processedPixmap(screenPosition);
    if (m_progressive) {
        if (!m_lowResTile.isResultStale())
            return m_lowResTile.processedPixmap(screenPosition);
        return m_lowResTile.originalPixmap(screenPosition);
    }
    if (m_lowResTile.sourceInsideView())
        return m_fullResTile.originalPixmap(screenPosition);
    return m_lowResTile.originalPixmap(screenPosition);
}

QPixmap *TileRenderer::splitPixmap(QPoint screenPosition)
{
    if (m_fullResTile.isSourceDirty())
        return m_lowResTile.originalPixmap(screenPosition);
    return m_fullResTile.originalPixmap(screenPosition);
}

QPixmap *TileRenderer::originalPixmap(QPoint screenPosition)
{
    return m_fullResTile.originalPixmap(screenPosition);
}

bool TileRenderer::isBusy() const
{
    return m_lowResTile.isBusy() || m_fullResTile.isBusy();
}

double TileRenderer::progress() const
{
    return m_fullResTile.isBusy() ? m_fullResTile.progress() : 0.0;
}

void TileRenderer::abort()
{
    m_lowResTile.cancel();
    m_fullResTile.cancel();
    stopAndReset(m_lowResStopwatch);
    stopAndReset(m_fullResStopwatch);
}

void TileRenderer::abortAndWait()
{
    abort();
    while (isBusy()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (isBusy())
            QThread::msleep(1);
    }
}

void TileRenderer::invalidateTiles()
{
    m_lowResTile.invalidate();
    m_fullResTile.invalidate();
}

void TileRenderer::startLowRes()
{
    m_lowResPending = true;
    m_retryTimer.stop();
    m_fullResTile.cancel();
    if (isBusy()) {
        QTimer::singleShot(0, this, &TileRenderer::ProcessLowRes);
        return;
    }
    m_lowResPending = false;
    m_lowResTile.prepare();
    m_lowResStopwatch.reset();
    m_lowResStopwatch.start();
    m_lowResTile.startPipeline();
    emit newPixmapAvailable();
}

void TileRenderer::startFullRes()
{
    if (isBusy()) {
        m_fullResTile.cancel();
        m_retryTimer.start(5);
        return;
    }
    m_retryTimer.stop();
    m_fullResStopwatch.reset();
    m_fullResTile.prepare();
    m_fullResStopwatch.start();
    m_fullResTile.startPipeline();
}

void TileRenderer::Step1()
{
    if (m_progressive)
        startLowRes();
    else
        startFullRes();
}

void TileRenderer::Step2()
{
}

void TileRenderer::processError(PreviewErrorException e)
{
    emit renderingError(e);
}

void TileRenderer::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void TileRenderer::ProcessLowRes()
{
    if (!m_lowResPending)
        return;
    // Started by a timer: the scene's handling of errors, without a scene
    // to suspend its painting.
    runReportingPreviewErrors([this] { startLowRes(); },
                              [this](const PreviewErrorException &e) { emit renderingError(e); });
}

void TileRenderer::ProcessFullRes()
{
    runReportingPreviewErrors([this] { startFullRes(); },
                              [this](const PreviewErrorException &e) { emit renderingError(e); });
}

void TileRenderer::LowResProcessingDone()
{
    if (m_progressive)
        m_fullResTile.setResultStale();
    if (m_lowResStopwatch.isRunning())
        m_lowResStopwatch.stop();
    emit newPixmapAvailable();
    if (!m_lowResPending)
        QTimer::singleShot(0, this, &TileRenderer::ProcessFullRes);
}

void TileRenderer::FullResProcessingDone()
{
    if (m_fullResStopwatch.isRunning())
        m_fullResStopwatch.stop();
    emit FullResCompleted();
    emit newPixmapAvailable();
}
