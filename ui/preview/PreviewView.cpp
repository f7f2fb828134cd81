// The preview view: zoom, tools, the zoom band, drops.
#include "ui/preview/PreviewView.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "ui/preview/Preview.h"
#include "ui/preview/ResourceCursor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool offersUrls(const QDropEvent *event)
{
    return event->mimeData() && event->mimeData()->hasUrls();
}

// Files dropped are opened where they are, never moved: a drag of them is
// taken as a copy where the dragging program offers one, which is then told
// that the drop was taken. One that offers only a move is followed as it
// asks, but never told that its files were taken, and so moved.
bool takeAsCopy(QDropEvent *event)
{
    if (!(event->possibleActions() & Qt::CopyAction))
        return false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

// The zoom steps, largest first; the values as they stand (0.6667, not two
// thirds).
constexpr double zoomLadder[] = {1.0,   0.6667, 0.5,    0.3333, 0.25, 0.167, 0.125, 0.0833,
                                 0.0625, 0.05,  0.04,   0.03,   0.02, 0.015, 0.01};
constexpr int ladderSize = int(sizeof(zoomLadder) / sizeof(zoomLadder[0]));

// Zoom mode of a filter that opens its images zoomed to fit.
constexpr int ZoomModeFit = 3;

bool opensFitted()
{
    GeneralFilter *filter = GeneralFilter::instance();
    return filter && filter->filter() && filter->filter()->initialPreviewZoom() == ZoomModeFit;
}

QPoint rounded(const QPointF &p)
{
    return QPoint(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
}

} // namespace

PreviewView::PreviewView(QGraphicsScene *scene, QWidget *parent) : QGraphicsView(scene, parent)
{
    qRegisterMetaType<RedrawReason>("RedrawReason");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setAcceptDrops(true);
    m_nextDashStep = m_clock->milliseconds() - 100;
    resetForNewImage();
    setFocusPolicy(Qt::NoFocus);
    connect(&m_repaintTimer, &QTimer::timeout, this, &PreviewView::updateScene);
}

QSize PreviewView::sizeHint() const
{
    const QScreen *shown = screen();
    if (!shown)
        return QGraphicsView::sizeHint();
    return shown->availableSize() * 3 / 4;
}

Preview *PreviewView::preview() const
{
    return qobject_cast<Preview *>(scene());
}

void PreviewView::resetForNewImage()
{
    if (Preview *p = preview())
        p->resetForNewImage();
    if (opensFitted()) {
        m_fitMode = true;
        QTimer::singleShot(1, this, &PreviewView::ZoomFit);
    }
}

void PreviewView::updateScene()
{
    if (scene())
        scene()->update();
}

void PreviewView::announce()
{
    emit geometryChanged(RedrawGeometryChanged);
}

bool PreviewView::spaceKeyHeld() const
{
    return qApp && qApp->property("spaceKeyHeld").toBool();
}

void PreviewView::scaleKeepingTranslation()
{
    const QTransform old = transform();
    const double z = preview() ? preview()->zoom() : 1.0;
    m_applyingZoom = true;
    resetTransform();
    translate(old.dx(), old.dy());
    scale(z, z);
    m_applyingZoom = false;
}

void PreviewView::pureScale()
{
    const double z = preview() ? preview()->zoom() : 1.0;
    m_applyingZoom = true;
    resetTransform();
    scale(z, z);
    m_applyingZoom = false;
}

bool PreviewView::stepTo(double zoom)
{
    Preview *p = preview();
    if (!p || !p->setZoom(zoom))
        return false;
    scaleKeepingTranslation();
    m_fitMode = false;
    announce();
    return true;
}

bool PreviewView::stepIn()
{
    const double current = preview() ? preview()->zoom() : 1.0;
    for (int i = ladderSize - 1; i >= 1; --i)
        if (zoomLadder[i] > current)
            return stepTo(zoomLadder[i]);
    return stepTo(1.0);
}

bool PreviewView::stepOut()
{
    const double current = preview() ? preview()->zoom() : 0.01;
    for (int i = 0; i < ladderSize - 1; ++i)
        if (zoomLadder[i] < current)
            return stepTo(zoomLadder[i]);
    return stepTo(0.01);
}

void PreviewView::ZoomIn()
{
    stepIn();
}

void PreviewView::ZoomOut()
{
    stepOut();
}

void PreviewView::applyZoom(double zoom, bool keepTranslation, bool fitting)
{
    Preview *p = preview();
    if (!p)
        return;
    p->setZoom(zoom);
    if (keepTranslation)
        scaleKeepingTranslation();
    else
        pureScale();
    updateScene();
    m_fitMode = fitting;
    announce();
}

void PreviewView::fit()
{
    Preview *p = preview();
    if (!p)
        return;
    // An empty scene side is left out of the fit rather than divided by; the
    // scene clamps whatever comes out.
    const QRectF r = p->sceneRect();
    double z = 1.0;
    if (r.width() > 0.0)
        z = std::min(z, (width() - 20.0) / r.width());
    if (r.height() > 0.0)
        z = std::min(z, (height() - p->captionHeight() - 25.0) / r.height());
    applyZoom(z, false, true);
}

void PreviewView::ZoomFit()
{
    fit();
}

void PreviewView::ZoomOneToOne()
{
    applyZoom(1.0, true, false);
}

void PreviewView::setZoomLevel(double zoom)
{
    applyZoom(zoom, false, false);
}

void PreviewView::recenterView(double RelativeX, double RelativeY)
{
    Preview *p = preview();
    if (!p)
        return;
    const QRectF r = p->sceneRect();
    centerOn(RelativeX * r.width(), RelativeY * r.height());
    p->GeometryHasChanged();
    m_fitMode = false;
    announce();
}

void PreviewView::ZoomInArea(QPoint P0, QPoint P1)
{
    Preview *p = preview();
    if (!p)
        return;
    const QPointF s0 = mapToScene(P0);
    const QPointF s1 = mapToScene(P1);
    // A band without width or height says nothing on that axis; without
    // either it asks for the closest zoom, which the scene clamps.
    double z = std::numeric_limits<double>::max();
    if (s1.x() - s0.x() > 0.0)
        z = std::min(z, width() / (s1.x() - s0.x()));
    if (s1.y() - s0.y() > 0.0)
        z = std::min(z, height() / (s1.y() - s0.y()));
    p->setZoom(z);
    pureScale();
    centerOn((s0 + s1) / 2.0);
    m_fitMode = false;
    announce();
}

void PreviewView::applyToolCursor()
{
    switch (m_toolMode) {
    case HandTool:
        setDragMode(QGraphicsView::ScrollHandDrag);
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case ZoomInTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(resourceCursor(QStringLiteral(":/cursors/magnifying_glass_zoom_in_16_cursor.png"), 6, 5));
        break;
    case ZoomOutTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(resourceCursor(QStringLiteral(":/cursors/magnifying_glass_zoom_out_16_cursor.png"), 6, 5));
        break;
    case InPreviewTool:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(resourceCursor(QStringLiteral(":/cursors/arrow_16_cursor.png")));
        break;
    default:
        break;
    }
}

void PreviewView::useHandDrag()
{
    m_chosenTool = m_toolMode = HandTool;
    applyToolCursor();
}

void PreviewView::useZoomTool()
{
    m_chosenTool = m_toolMode = ZoomInTool;
    applyToolCursor();
}

void PreviewView::useInPreviewTool()
{
    m_chosenTool = m_toolMode = InPreviewTool;
    applyToolCursor();
}

void PreviewView::spacePressed()
{
    m_toolMode = HandTool;
    applyToolCursor();
}

void PreviewView::spaceReleased()
{
    m_toolMode = m_chosenTool;
    applyToolCursor();
}

QRect PreviewView::rubberBandRect() const
{
    int left = std::min(m_bandStart.x(), m_bandEnd.x());
    int top = std::min(m_bandStart.y(), m_bandEnd.y());
    int right = std::max(m_bandStart.x(), m_bandEnd.x());
    int bottom = std::max(m_bandStart.y(), m_bandEnd.y());
    if (scene()) {
        const QRect image = mapFromScene(scene()->sceneRect()).boundingRect();
        auto clampX = [&](int v) { return std::max(image.left(), std::min(image.right(), v)); };
        auto clampY = [&](int v) { return std::max(image.top(), std::min(image.bottom(), v)); };
        left = clampX(left);
        right = clampX(right);
        top = clampY(top);
        bottom = clampY(bottom);
    }
    QRect band;
    band.setCoords(left, top, right, bottom);
    return band;
}

void PreviewView::mousePressEvent(QMouseEvent *event)
{
    Preview *p = preview();
    if (m_toolMode == ZoomInTool) {
        event->accept();
        if (event->button() == Qt::LeftButton) {
            m_bandActive = true;
            m_bandStart = rounded(event->localPos());
            m_bandEnd = m_bandStart;
            m_repaintTimer.start(100);
        }
        return;
    }
    if (m_toolMode == ZoomOutTool)
        return;
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    if (m_chosenTool == InPreviewTool) {
        // An item such as the crop rectangle may take the press.
        event->ignore();
        QGraphicsView::mousePressEvent(event);
        if (!event->isAccepted() && p) {
            p->setShowOriginal(true);
            updateScene();
        }
        return;
    }
    if (p) {
        p->setShowOriginal(true);
        updateScene();
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_toolMode == ZoomInTool) {
        event->accept();
        if (m_bandActive) {
            const QPoint at = rounded(event->localPos());
            if (std::abs(at.x() - m_bandStart.x()) > 5 || std::abs(at.y() - m_bandStart.y()) > 5)
                updateScene();
        }
        return;
    }
    if (m_toolMode == ZoomOutTool)
        return;
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent *event)
{
    Preview *p = preview();
    const bool leftUp = !(event->buttons() & Qt::LeftButton);
    if (leftUp && p) {
        if (!spaceKeyHeld())
            p->setShowOriginal(false);
        updateScene();
    }
    if (m_toolMode == ZoomInTool && m_bandActive && leftUp) {
        event->accept();
        m_bandActive = false;
        m_repaintTimer.stop();
        m_bandEnd = rounded(event->localPos());
        const QRect band = rubberBandRect();
        if (band.right() - band.left() > 5 || band.bottom() - band.top() > 5) {
            ZoomInArea(band.topLeft(), band.bottomRight());
        } else {
            const QPointF at = mapToScene(band.topLeft());
            stepIn();
            centerOn(at);
        }
        announce();
        updateScene();
        applyToolCursor();
        return;
    }
    if (m_toolMode == ZoomOutTool && leftUp) {
        const QPointF at = mapToScene(event->pos());
        stepOut();
        centerOn(at);
        announce();
        applyToolCursor();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_toolMode == ZoomInTool || m_toolMode == ZoomOutTool)
        return;
    QGraphicsView::mouseDoubleClickEvent(event);
}

void PreviewView::wheelEvent(QWheelEvent *event)
{
    Preview *p = preview();
    if (!p)
        return;
    const qint64 now = m_clock->milliseconds();
    const QPoint at = event->position().toPoint();
    if (!m_wheelClockValid || now - m_wheelClock > 200)
        m_wheelAnchor = mapToScene(at);
    m_wheelClockValid = true;
    m_wheelClock = now;

    const QPointF centre = mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const double z = delta < 0 ? p->zoom() * 0.9 : p->zoom() * (1.0 / 0.9);
    event->ignore();
    if (!p->setZoom(z))
        return;
    scaleKeepingTranslation();
    const QPointF under = mapToScene(at);
    centerOn(centre - (under - m_wheelAnchor));
    m_fitMode = false;
    announce();
}

void PreviewView::keyPressEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Control)
            m_toolMode = ZoomInTool;
        else if (event->key() == Qt::Key_Alt)
            m_toolMode = ZoomOutTool;
    }
    applyToolCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt)) {
        if (m_chosenTool == HandTool || m_chosenTool == InPreviewTool || m_chosenTool == ZoomInTool)
            m_toolMode = m_chosenTool;
    }
    applyToolCursor();
}

void PreviewView::enterEvent(QEvent *event)
{
    emit previewEntered(event);
}

void PreviewView::leaveEvent(QEvent *event)
{
    emit previewLeft(event);
}

void PreviewView::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
    if (!m_bandActive)
        return;
    const qint64 now = m_clock->milliseconds();
    if (now >= m_nextDashStep) {
        m_dashPhase = (m_dashPhase + 1) % 8;
        m_nextDashStep = now + 100;
    }
    m_bandEnd = viewport()->mapFromGlobal(QCursor::pos());
    const QRect band = rubberBandRect();
    const QLine edges[] = {QLine(band.left(), band.top(), band.right(), band.top()),
                           QLine(band.left(), band.bottom(), band.right(), band.bottom()),
                           QLine(band.left(), band.top(), band.left(), band.bottom()),
                           QLine(band.right(), band.top(), band.right(), band.bottom())};
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0);
    pen.setCosmetic(true);
    pen.setDashPattern({4.0, 4.0});
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    pen.setDashOffset(7 - m_dashPhase);
    painter.setPen(pen);
    painter.drawLines(edges, 4);
    pen.setColor(Qt::white);
    pen.setDashOffset(11 - m_dashPhase);
    painter.setPen(pen);
    painter.drawLines(edges, 4);
}

void PreviewView::resizeEvent(QResizeEvent *event)
{
    if (m_fitMode)
        fit();
    announce();
    if (Preview *p = preview())
        p->GeometryHasChanged();
    m_applyingZoom = true;
    QGraphicsView::resizeEvent(event);
    m_applyingZoom = false;
}

void PreviewView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_contextMenu)
        m_contextMenu->exec(event->globalPos());
}

void PreviewView::dragEnterEvent(QDragEnterEvent *event)
{
    if (offersUrls(event) && !takeAsCopy(event))
        event->acceptProposedAction();
}

void PreviewView::dragMoveEvent(QDragMoveEvent *event)
{
    if (offersUrls(event) && !takeAsCopy(event))
        event->acceptProposedAction();
}

void PreviewView::dropEvent(QDropEvent *event)
{
    if (!offersUrls(event))
        return;
    takeAsCopy(event);
    emit droppedData(event->mimeData()->urls());
}

void PreviewView::scrollContentsBy(int dx, int dy)
{
    if (Preview *p = preview())
        p->GeometryHasChanged();
    QGraphicsView::scrollContentsBy(dx, dy);
    if (!m_applyingZoom)
        m_fitMode = false;
    announce();
}
