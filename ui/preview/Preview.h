// The preview scene: the enlarged result of the current image drawn below
// the in-preview tools, with matte, drop shadow, split view, caption and a
// progress bar, at the zoom the view sets.
#pragma once

#include "params/FilterParameters.h"
#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/TileRenderer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

class IHostAdapter;
class QPainter;

// Which half of the unfiltered picture is drawn over the result.
enum SPLITMODE { SplitOff = 0, SplitTop = 1, SplitLeft = 2, SplitBottom = 3, SplitRight = 4 };

// Scene coordinates are output pixels: the scene rectangle is the current
// image's output size. The scene draws the picture itself in drawBackground
// (in viewport pixels), so items placed in it lie over the picture. User-
// interface thread only.
class Preview : public QGraphicsScene
{
    Q_OBJECT

public:
    Preview(QObject *parent, IHostAdapter *host);
    ~Preview() override;

    // Clamps to 0.01..1, then raises the zoom so that the scaled image is at
    // least 3 pixels on each side (only outputs under 3 pixels get a zoom
    // above 1). False when the zoom stays as it was; otherwise the next
    // paint applies a new geometry and CurrentZoomChanged is sent.
    bool setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // A new current image: scene rectangle, caption and sources afresh.
    void resetForNewImage();
    // Stops the passes and waits for them; true.
    bool abortRenderingAndWait();

    // Height of the caption text (0 without a caption).
    int captionHeight() const { return m_captionSize.height(); }
    QString caption() const { return m_caption; }
    // The caption as last drawn: shortened in its middle where the view is
    // narrower than it.
    QString drawnCaption() const { return m_drawnCaption; }
    bool showsOriginal() const { return m_showOriginal; }
    SPLITMODE splitMode() const { return m_splitMode; }
    bool isGeometryKnown() const { return m_geometryKnown; }
    bool isGeometryChanged() const { return m_geometryChanged; }
    // The last paint or pass start failed; painting waits for a change.
    bool hasError() const { return m_error; }
    double progress() const { return m_progress; }
    QPoint imageOrigin() const { return m_imageOrigin; }
    TileRenderer &tileRenderer() { return m_tileRenderer; }

signals:
    // The visible part of the input image, in input pixels.
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();
    void PreviewProcessingDone();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(SPLITMODE newMode);
    // One message box at a time; errors while one is open are dropped.
    void showError(PreviewErrorException e);
    void setShowOriginal(bool Original);
    void allDone();
    void forwardRerunRequest();
    void updateProgress();

protected:
    void drawBackground(QPainter *painter, const QRectF &exposed) override;
    void drawForeground(QPainter *painter, const QRectF &exposed) override;

private:
    bool hasCurrentImage() const;
    QSize outputSize() const;
    void paintBackground(QPainter *painter, const QRectF &exposed);
    void drawCornerShadow(QPainter *painter, int x, int y, int w, int h);
    void updateAll();
    void failed(const PreviewErrorException &e);

    IHostAdapter *m_host;
    double m_zoom = 0.0;
    bool m_geometryChanged = true;
    bool m_showOriginal = false;
    QElapsedTimer m_renderClock;
    TileRenderer m_tileRenderer;
    QPoint m_imageOrigin;
    bool m_geometryKnown = false;
    // The last pass was started while a new geometry of the view waited for
    // its paint: the paint that takes the geometry stops that pass (or
    // makes its picture stale), and asks for another.
    bool m_passBeforeGeometry = false;
    SPLITMODE m_splitMode = SplitOff;
    bool m_messageShowing = false;
    bool m_error = false;
    FilterParameters m_lastPaintedParameters;
    double m_progress = 0.0;
    QFont m_captionFont;
    QSize m_captionSize;
    QString m_caption;
    QString m_drawnCaption;
    int m_drawnCaptionRoom = -1;
    bool m_painting = false;
    QImage m_cornerTopLeft;     // mirrored both ways
    QImage m_cornerTopRight;    // mirrored vertically
    QImage m_cornerBottomLeft;  // mirrored horizontally
    QImage m_cornerBottomRight; // as loaded
    QTimer m_progressTimer;
    QElapsedTimer m_clock;             // runs from construction
    qint64 m_nextProgressRepaint = 0;  // on m_clock, in milliseconds
};
