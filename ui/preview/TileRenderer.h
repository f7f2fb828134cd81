// The two passes of the live preview: a quick pass at a third of the
// resolution, then the full pass, and which picture the scene shows meanwhile.
#pragma once

#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/PreviewTile.h"
#include "ui/preview/Stopwatch.h"

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QTimer>

// User-interface thread only. With progressive preview off (or from zoom 2
// on) there is no quick pass. A tile still busy with an older pass is waited
// for by retries: 0 ms single shots for the quick pass, a 5 ms timer for the
// full pass.
class TileRenderer : public QObject
{
    Q_OBJECT

public:
    explicit TileRenderer(QObject *parent = nullptr);

    // Reads "Use Progressive Preview", places the image in the viewport
    // (origin receives its top-left corner there: centred on an axis where
    // the scaled image is smaller than the viewport), cancels both tiles and
    // gives them the new geometry.
    void setViewport(QPoint &origin, const QRectF &visible, const QRectF &scene, const QRectF &viewport,
                     double zoom);
    // The picture to show now: the full result, else (progressive) the quick
    // result or the quick tile's source, else a source picture.
    QPixmap *displayPixmap(QPoint screenPosition);
    // The unfiltered picture for the split view.
    QPixmap *splitPixmap(QPoint screenPosition);
    QPixmap *originalPixmap(QPoint screenPosition);

    bool isBusy() const;
    // The full pass's progress while it runs, else 0.
    double progress() const;
    // Tells both tiles to stop; does not wait.
    void abort();
    // The same, then serves events (user input excluded) until both tiles
    // are idle.
    void abortAndWait();
    // A new image: both tiles read their sources again.
    void invalidateTiles();

    bool isProgressive() const { return m_progressive; }
    PreviewTile &lowResTile() { return m_lowResTile; }
    PreviewTile &fullResTile() { return m_fullResTile; }
    const Stopwatch &lowResStopwatch() const { return m_lowResStopwatch; }
    const Stopwatch &fullResStopwatch() const { return m_fullResStopwatch; }

signals:
    void newPixmapAvailable();
    void renderingError(PreviewErrorException e);
    void FullResCompleted();
    void forcePipelineRerun();

public slots:
    // Starts rendering for the current parameters. Exceptions of the tiles'
    // preparation and start reach the caller.
    void Step1();
    void Step2();
    void processError(PreviewErrorException e);
    void forwardRerunRequest();
    void ProcessLowRes();
    void ProcessFullRes();
    void LowResProcessingDone();
    void FullResProcessingDone();

private:
    void startLowRes();
    void startFullRes();

    bool m_progressive = false;
    bool m_lowResPending = false;
    PreviewTile m_lowResTile;
    PreviewTile m_fullResTile;
    Stopwatch m_lowResStopwatch;
    Stopwatch m_fullResStopwatch;
    QTimer m_retryTimer;
};
