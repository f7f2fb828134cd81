// The view of the preview scene: zoom steps, wheel zoom, zoom to fit, one to
// one and zoom to a dragged band, the hand tool, the tool cursors and the
// temporary tools behind Control, Alt and the space bar.
#pragma once

#include "platform/MonotonicClock.h"
#include "ui/preview/RedrawReason.h"

#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QTimer>
#include <QUrl>

class Preview;
class QMenu;

// The zoom lives in the scene (Preview::setZoom clamps it); the view only
// scales its transform to it and announces every change of zoom or visible
// area with geometryChanged(RedrawGeometryChanged). Keys reach the view only
// through the filter window (its focus policy is none).
class PreviewView : public QGraphicsView
{
    Q_OBJECT

public:
    // The tools: 1 hand, 2 zoom in, 3 zoom out, 4 the in-preview tool.
    enum Tool { NoTool = 0, HandTool = 1, ZoomInTool = 2, ZoomOutTool = 3, InPreviewTool = 4 };

    // scene is a Preview. With a filter that opens zoomed to fit, the fit
    // follows 1 ms later.
    PreviewView(QGraphicsScene *scene, QWidget *parent = nullptr);

    // Three quarters of the screen's room, as a view asks for a scene
    // larger than the screen, whatever the scene shows and at any zoom: the
    // window's first layout gives the preview the most of its room, with a
    // photo or without one (an empty scene has no size).
    QSize sizeHint() const override;

    // Another image became current: the scene starts afresh, fitted again
    // when the filter opens images so.
    void resetForNewImage();
    // Shown on a context-menu event; not owned.
    void setContextMenu(QMenu *menu) { m_contextMenu = menu; }
    // The clock of the wheel's anchor and the band's dashes (tests set
    // their own); not owned.
    void setClock(const MonotonicClock *clock) { m_clock = clock; }

    int chosenTool() const { return m_chosenTool; }
    int toolMode() const { return m_toolMode; }
    bool fitMode() const { return m_fitMode; }
    bool bandActive() const { return m_bandActive; }
    QPointF wheelAnchor() const { return m_wheelAnchor; }
    Preview *preview() const;
    // The zoom band of bandStart and bandEnd, clamped to the image on screen.
    QRect rubberBandRect() const;

signals:
    void geometryChanged(RedrawReason reason);
    void droppedData(QList<QUrl> urls);
    void previewEntered(QEvent *event);
    void previewLeft(QEvent *event);

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint P0, QPoint P1);
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void applyToolCursor();
    // The scene's zoom as the view's scale, keeping the translation or not.
    void scaleKeepingTranslation();
    void pureScale();
    void fit();
    // One ladder step in or out; false when the zoom stayed.
    bool stepIn();
    bool stepOut();
    bool stepTo(double zoom);
    // Zoom and view scale together, then a repaint and the announcement.
    void applyZoom(double zoom, bool keepTranslation, bool fitting);
    void announce();
    void updateScene();
    bool spaceKeyHeld() const;

    const MonotonicClock *m_clock = &MonotonicClock::steady();
    bool m_wheelClockValid = false;
    qint64 m_wheelClock = 0;
    QPointF m_wheelAnchor;
    QPoint m_bandStart;
    QPoint m_bandEnd;
    bool m_bandActive = false;
    int m_chosenTool = NoTool;
    int m_toolMode = NoTool;
    QMenu *m_contextMenu = nullptr;
    QTimer m_repaintTimer;
    int m_dashPhase = 0;
    qint64 m_nextDashStep = 0;
    bool m_fitMode = false;
    // A zoom the view applies itself: the scroll it causes is not the
    // user's, and leaves the fit as it is.
    bool m_applyingZoom = false;
};
