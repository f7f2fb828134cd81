// The in-preview crop rectangle: hit testing, dragging with proportions
// kept, painting, and the crop parameters.
#include "ui/preview/InPreviewCropRectangle.h"

#include "engine/pipeline/CenteredCropRectangle.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "params/ParameterKeys.h"
#include "platform/ProductInfo.h"
#include "platform/UserSettingsKeys.h"
#include "ui/preview/Line2D.h"
#include "ui/preview/Preview.h"
#include "ui/preview/ResourceCursor.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// The grid mode lies in the filter's own group of the window's settings.
QString gridFilterName()
{
    // The name is empty when there is no general filter yet or it holds no filter; reading and
    // writing then use the same empty group name.
    GeneralFilter *filter = GeneralFilter::instance();
    return filter && filter->filter() ? filter->filter()->name() : QString();
}

// Runs in the constructor's initialiser list, so the filter's name is looked up at that moment;
// writeGridMode looks it up anew at each write.
int readGridMode()
{
    return UserSettingsKeys::read(UserSettingsKeys::ShowGridMode, gridFilterName()).toInt();
}

void writeGridMode(int mode)
{
    UserSettingsKeys::write(UserSettingsKeys::ShowGridMode, mode, gridFilterName());
}

// A cosmetic pen keeps its width in screen pixels under any painter scale, so frame, grid and
// handles stay equally thick at every zoom.
QPen cosmeticPen(const QColor &colour, int width)
{
    QPen pen(colour, width);
    pen.setCosmetic(true);
    return pen;
}

// lo when v < lo, else hi when v > hi, else v.
double clampTo(double v, double lo, double hi)
{
    // The lower bound is tested first, so the result is defined even when lo exceeds hi, where
    // std::clamp's is not: v 0.3 with lo 0.5 and hi 0.2 gives 0.5.
    if (v < lo)
        return lo;
    return v > hi ? hi : v;
}

// A range test: the enumerators of the inside, corners and edges must stay contiguous, with Inside
// first and BottomEdge last. Inside counts as a handle too, so the frame is also drawn active
// while the pointer is within the crop.
bool isHandle(int code)
{
    return code >= InPreviewCropRectangle::Inside && code <= InPreviewCropRectangle::BottomEdge;
}

// The six cursors, made once at the first hover.
const QCursor &cursorFor(int code)
{
    struct Cursors
    {
        QCursor arrow, move, leftDiagonal, rightDiagonal, horizontal, vertical;
    };
    // A local static, because cursors made from pixmaps need the running application, which does
    // not exist while namespace-scope objects are initialised. The initialisers follow the member
    // order of Cursors.
    static const Cursors cursors{resourceCursor(QStringLiteral(":/cursors/arrow_16_cursor.png"), 0, 0),
                                 resourceCursor(QStringLiteral(":/cursors/MoveToolCursor")),
                                 resourceCursor(QStringLiteral(":/cursors/L-DiagToolCursor")),
                                 resourceCursor(QStringLiteral(":/cursors/R-DiagToolCursor")),
                                 resourceCursor(QStringLiteral(":/cursors/HorizToolCursor")),
                                 resourceCursor(QStringLiteral(":/cursors/VertToolCursor"))};
    switch (code) {
    case InPreviewCropRectangle::Inside:
        return cursors.move;
    case InPreviewCropRectangle::TopLeft:
    case InPreviewCropRectangle::BottomRight:
        return cursors.leftDiagonal;
    case InPreviewCropRectangle::TopRight:
    case InPreviewCropRectangle::BottomLeft:
        return cursors.rightDiagonal;
    case InPreviewCropRectangle::LeftEdge:
    case InPreviewCropRectangle::RightEdge:
        return cursors.horizontal;
    case InPreviewCropRectangle::TopEdge:
    case InPreviewCropRectangle::BottomEdge:
        return cursors.vertical;
    default:
        return cursors.arrow;
    }
}

// The corner placed by a drag slides along the press rectangle's diagonal
// from the opposite corner, inside the unit square.
QPointF alongDiagonal(const QPointF &pressed, const QPointF &opposite, const QPointF &placed)
{
    // With the opposite corner held still, every corner on this line gives a rectangle with the
    // proportions of the press rectangle: for one 0.4 wide and 0.2 high, a corner moving 0.1 in x
    // moves 0.05 in y.
    const Line2D diagonal(pressed, opposite);
    double tMax = 0.0, tMin = 0.0;
    // The upper end of the range is filled in first, then the lower one; swapping the arguments
    // would turn the clamp below around.
    diagonal.unitSquareRange(tMax, tMin);
    double t = diagonal.projectionParameter(placed);
    t = tMin > t ? tMin : std::min(tMax, t);
    return diagonal.pointAt(t);
}

} // namespace

// Places the two ends of a dragged edge so that the proportions hold. Each end lies where the
// moved edge crosses the line from the anchor, the middle of the opposite edge, through that end's
// place at the press. Example: anchor (0.2, 0.4), pressed ends (0.6, 0.2) and (0.6, 0.6); an edge
// moved to x = 0.4 is half as far away, so its ends become (0.4, 0.3) and (0.4, 0.5).
void fitEdgeToAspect(const QPointF &anchor, const QPointF &pressed0, const QPointF &pressed1, QPointF &corner0,
                     QPointF &corner1)
{
    // The bounds start far apart and are narrowed to the range both lines share, so the two ends
    // stop together as soon as one of them reaches a side of the unit square.
    double lo = -1000000.0;
    double hi = 1000000.0;
    const Line2D lines[2] = {Line2D(pressed0, anchor), Line2D(pressed1, anchor)};
    for (const Line2D &line : lines) {
        double tMax = 0.0, tMin = 0.0;
        line.unitSquareRange(tMax, tMin);
        lo = std::max(lo, tMin);
        hi = std::min(hi, tMax);
    }
    const Line2D edge(corner0, corner1);
    QPointF *corners[2] = {&corner0, &corner1};
    for (int i = 0; i < 2; ++i) {
        double t = 0.0, s = 0.0;
        // Only a result of 0 moves the corner; otherwise it keeps the position the caller gave.
        // The parameter t runs along the aspect line, and s, the one along the edge, is not
        // needed.
        if (lines[i].intersect(edge, t, s) == 0)
            *corners[i] = lines[i].pointAt(t < lo ? lo : std::min(hi, t));
    }
}

InPreviewCropRectangle::InPreviewCropRectangle(AmpliroDialog *owner)
    : m_owner(owner),
      m_keys{ParameterKey::CropLeft, ParameterKey::CropTop, ParameterKey::CropRight, ParameterKey::CropBottom},
      m_frameBasePen(cosmeticPen(QColor(0, 0, 0, 255), 2)), m_framePen(cosmeticPen(QColor(150, 150, 150, 255), 1)),
      m_frameActivePen(cosmeticPen(QColor(255, 255, 255, 255), 1)),
      m_gridLightPen(cosmeticPen(QColor(255, 255, 255, 48), 1)),
      m_gridShadowPen(cosmeticPen(QColor(0, 0, 0, 48), 3)), m_handlePen(cosmeticPen(QColor(150, 150, 150, 255), 3)),
      m_handleActivePen(cosmeticPen(QColor(255, 255, 255, 255), 3)), m_gridMode(readGridMode())
{
    // Graphics items get no hover events by default; without this hoverMoveEvent would not run and
    // the cursor would not follow the handles.
    setAcceptHoverEvents(true);
    // No scene holds the item yet, so zoom() answers its floor of 0.0001 and the margin is about
    // 500000 units; itemChange sets the real bounds once the item is in a preview.
    updateBounds();
}

QVariant InPreviewCropRectangle::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Comes before the scene changes, so the old preview's signals are cut off while the stored
    // connections still belong to it.
    if (change == ItemSceneChange) {
        QObject::disconnect(m_zoomConnection);
        QObject::disconnect(m_sceneRectConnection);
    } else if (change == ItemSceneHasChanged) {
        // The handles reach further out the further the preview zooms out,
        // and the frame follows the output: the scene's index must learn of
        // both, or presses on the outer handles find no item.
        if (Preview *p = preview()) {
            m_zoomConnection = connect(p, &Preview::CurrentZoomChanged, this, [this] { updateBounds(); });
            m_sceneRectConnection = connect(p, &QGraphicsScene::sceneRectChanged, this, [this] { updateBounds(); });
        }
        // Also reached when the item was taken out of a scene; the bounds then come from the zoom
        // floor.
        updateBounds();
    }
    // For ItemSceneChange the returned value is the scene Qt will use, so the base's answer has to
    // be passed on.
    return QGraphicsItem::itemChange(change, value);
}

void InPreviewCropRectangle::updateBounds()
{
    const QSizeF output = outputSize();
    // A margin of 50 screen pixels, in scene units: at zoom 0.5 it is 100, and an output of 4000
    // by 3000 gives bounds from (-100, -100) with a size of 4200 by 3200.
    const int n = int(50.0f / zoom());
    const QRectF bounds(-n, -n, output.width() + 2 * n, output.height() + 2 * n);
    if (bounds == m_bounds)
        return;
    // Must come before m_bounds changes: the scene still needs the old rectangle from boundingRect
    // to update its index and repaint the area left behind.
    prepareGeometryChange();
    m_bounds = bounds;
}

Preview *InPreviewCropRectangle::preview() const
{
    // Null without a scene and also in a scene of another class; callers have to check.
    return qobject_cast<Preview *>(QGraphicsItem::scene());
}

float InPreviewCropRectangle::zoom() const
{
    const Preview *p = preview();
    // The floor keeps the divisions by the zoom finite when there is no preview or its zoom is 0.
    return std::max(0.0001f, float(p ? p->zoom() : 0.0));
}

QSizeF InPreviewCropRectangle::outputSize() const
{
    GeneralFilter *filter = GeneralFilter::instance();
    // QSizeF() is -1 by -1, not 0 by 0, so callers test for a side greater than 0.
    return filter ? QSizeF(filter->outputSizeForCurrentImage()) : QSizeF();
}

bool InPreviewCropRectangle::spaceKeyHeld() const
{
    // A property never set reads as false. While the key is held, hovering changes nothing and a
    // press is passed on.
    return qApp && qApp->property("spaceKeyHeld").toBool();
}

// Takes edges but stores a corner and a size: 0.25, 0.1, 0.75, 1.2 becomes left 0.25, top 0.1,
// width 0.5, height 0.9. It neither repaints nor sends anything; that is left to the callers.
void InPreviewCropRectangle::setCrop(double left, double top, double right, double bottom)
{
    left = clampTo(left, 0.0, 1.0);
    top = clampTo(top, 0.0, 1.0);
    m_left = left;
    m_top = top;
    m_width = clampTo(right, 0.0, 1.0) - left;
    m_height = clampTo(bottom, 0.0, 1.0) - top;
}

double InPreviewCropRectangle::rightEdge() const
{
    // Left plus width can land a last bit above 1.0 through rounding; the clamp keeps the value
    // sent as a parameter in range.
    return clampTo(m_left + m_width, 0.0, 1.0);
}

double InPreviewCropRectangle::bottomEdge() const
{
    return clampTo(m_top + m_height, 0.0, 1.0);
}

void InPreviewCropRectangle::SetValueWithKey(int in_key, QVariant val)
{
    const double v = clampTo(val.toDouble(), 0.0, 1.0);
    // The far edges are worked out before anything changes, so that moving one edge leaves the
    // opposite one in place: left 0.2 and width 0.6 with a new left of 0.4 keep the right at 0.8
    // and give a width of 0.4.
    const double right = m_left + m_width;
    const double bottom = m_top + m_height;
    switch (in_key) {
    case ParameterKey::CropLeft:
        setCrop(v, m_top, right, bottom);
        break;
    case ParameterKey::CropTop:
        setCrop(m_left, v, right, bottom);
        break;
    case ParameterKey::CropRight:
        setCrop(m_left, m_top, v, bottom);
        break;
    case ParameterKey::CropBottom:
        setCrop(m_left, m_top, right, v);
        break;
    default:
        // A key of another parameter changes nothing and needs no repaint.
        return;
    }
    // Named with its class because QWidget, the other base, has an update() as well. No
    // ValueChanged is sent: the value came from outside and is not echoed.
    QGraphicsItem::update();
}

void InPreviewCropRectangle::setCropForTargetSize(int targetWidth, int targetHeight, QPointF centre)
{
    if (targetWidth < 1 || targetHeight < 1)
        return;
    GeneralFilter *filter = GeneralFilter::instance();
    const Rect source = filter && filter->host() ? filter->host()->filterBounds() : Rect();
    const QRectF r = CenteredCropRectangle(source.width(), source.height(), targetWidth, targetHeight, centre);
    // The helper returns a corner and a size, while setCrop expects edges.
    setCrop(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    QGraphicsItem::update();
    // The values are sent after all four are in place, so a receiver that reads the crop back sees
    // the finished rectangle. Unlike the end of a drag, this sends no undo step.
    emit ValueChanged(ParameterKey::CropLeft, m_left);
    emit ValueChanged(ParameterKey::CropTop, m_top);
    emit ValueChanged(ParameterKey::CropRight, rightEdge());
    emit ValueChanged(ParameterKey::CropBottom, bottomEdge());
}

QRectF InPreviewCropRectangle::boundingRect() const
{
    // The stored rectangle rather than one computed here: it may change only together with
    // prepareGeometryChange, not silently with the zoom.
    return m_bounds;
}

// Answers which part of the crop lies under p, given in item coordinates. Corners are tested
// first, then edges, then the inside, so where the zones overlap the corner wins over the edge and
// the edge over the inside.
int InPreviewCropRectangle::handleAt(const QPointF &p) const
{
    const Preview *scene = preview();
    const QRectF sceneRect = scene ? scene->sceneRect() : QRectF();
    const double W = sceneRect.width();
    const double H = sceneRect.height();
    const double x0 = m_left * W;
    const double y0 = m_top * H;
    const double x1 = (m_left + m_width) * W;
    const double y1 = (m_top + m_height) * H;
    // The reach is 20 screen pixels at any zoom: at 0.25 it is 80 scene units.
    const double r = 20.0 / zoom();
    const QPointF probe(p.x() - 8.0, p.y() - 8.0);

    // The order must match the enumerators from TopLeft on, since the index of the nearest corner
    // is added to TopLeft below.
    const QPointF corners[4] = {QPointF(x0, y0), QPointF(x1, y0), QPointF(x0, y1), QPointF(x1, y1)};
    int nearest = 0;
    float nearestDistance = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float dx = float(probe.x() - corners[i].x());
        const float dy = float(probe.y() - corners[i].y());
        const float d = dx * dx + dy * dy;
        if (i == 0 || d < nearestDistance) {
            nearest = i;
            nearestDistance = d;
        }
    }
    // Both sides are squares, which saves the root.
    if (nearestDistance < float(r * r))
        return TopLeft + nearest;

    const bool withinHeight = y0 <= probe.y() && probe.y() <= y1;
    const bool withinWidth = x0 <= probe.x() && probe.x() <= x1;
    // An edge is caught from both sides of its line: with x0 = 200 and a reach of 20, a probe at
    // 185 or 215 hits it. In a crop narrower than the reach the left edge wins over the right, and
    // likewise the top over the bottom.
    if (std::fabs(probe.x() - x0) < r && withinHeight)
        return LeftEdge;
    if (std::fabs(probe.x() - x1) < r && withinHeight)
        return RightEdge;
    if (std::fabs(probe.y() - y0) < r && withinWidth)
        return TopEdge;
    if (std::fabs(probe.y() - y1) < r && withinWidth)
        return BottomEdge;
    if (withinWidth && withinHeight)
        return Inside;
    return Outside;
}

void InPreviewCropRectangle::updateCursor(int code)
{
    QGraphicsItem::setCursor(cursorFor(code));
    // Tested before isHandle, which is true for Inside as well and would give it the resizing tip.
    if (code == Inside)
        QGraphicsItem::setToolTip(tr("Click to move the crop area. Double-click to toggle grid display."));
    else if (isHandle(code))
        QGraphicsItem::setToolTip(tr("Click to adjust the size of the crop area"));
    else
        QGraphicsItem::setToolTip(QString());
}

void InPreviewCropRectangle::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    const int code = handleAt(event->pos());
    // Acts only when the part under the pointer changes, which spares a repaint on each move. With
    // the space key held m_hoverHandle stays as it was, so the first move after its release
    // catches up.
    if (code != m_hoverHandle && !spaceKeyHeld()) {
        m_hoverHandle = code;
        updateCursor(code);
        QGraphicsItem::update();
    }
}

void InPreviewCropRectangle::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    const int code = handleAt(event->pos());
    m_pressedHandle = code;
    const QSizeF output = outputSize();
    // Without an output there is nothing to crop: the pointer's offset and
    // the minimum size would be divided by nothing.
    if (code == Outside || event->button() != Qt::LeftButton || spaceKeyHeld() || !(output.width() > 0) ||
        !(output.height() > 0)) {
        QWidget::clearFocus();
        // An ignored press goes on to what lies beneath, and Qt then sends this item no moves or
        // release for it.
        event->ignore();
        m_dragging = false;
        m_pressedHandle = Outside;
        return;
    }
    m_dragging = true;
    m_pressPosition = event->pos();
    // Moves are reckoned from this rectangle and the press position, not from the previous move,
    // so rounding does not add up over a drag.
    m_pressRect = crop();
    QWidget::setFocus(Qt::MouseFocusReason);
}

void InPreviewCropRectangle::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QSizeF output = outputSize();
    const double W = output.width();
    const double H = output.height();
    const double l = m_left, t = m_top, w = m_width, h = m_height;
    const double r = l + w, b = t + h;
    const double pl = m_pressRect.left(), pt = m_pressRect.top(), pw = m_pressRect.width(),
                 ph = m_pressRect.height();
    const double pr = pl + pw, pb = pt + ph;
    // The pointer's way as a fraction of the output: 400 units on a width of 4000 are 0.1.
    const double dx = (event->pos().x() - m_pressPosition.x()) / W;
    const double dy = (event->pos().y() - m_pressPosition.y()) / H;

    const double pixel = 10.0 / zoom();
    // The least side is a tenth of the output or 10 screen pixels, whichever is more: at zoom 0.05
    // and a width of 1000, 10 pixels are 200 units, so minW is 0.2.
    const double minW = std::max(0.1, pixel / W);
    const double minH = std::max(0.1, pixel / H);
    // A crop already below the minimum is not forced to grow: with left 0.2, width 0.05 and minW
    // 0.1 the bound is the present right edge, 0.25, not 0.3. The three bounds after it work the
    // same way.
    const double minR = std::min(l + minW, r);
    const double minB = std::min(t + minH, b);
    const double maxL = std::max(r - minW, l);
    const double maxT = std::max(b - minH, t);

    switch (m_pressedHandle) {
    case Inside: {
        // Past a side, the overshoot is taken back, so the crop stops there at full size: left
        // 0.2, width 0.5 and dx 0.5 give 0.7 - 0.2 = 0.5, with the right edge at 1.0; dx -0.3
        // gives -0.1 + 0.1 = 0.
        const double left = pl + dx + std::max(0.0, -(pl + dx)) - std::max(0.0, pl + dx + pw - 1.0);
        const double top = pt + dy + std::max(0.0, -(pt + dy)) - std::max(0.0, pt + dy + ph - 1.0);
        // Moved against a side, the near edge lies on it, whatever the
        // last bits of the sum say.
        m_left = clampTo(left, 0.0, 1.0);
        m_top = clampTo(top, 0.0, 1.0);
        m_width = pw;
        m_height = ph;
        break;
    }
    case TopLeft: {
        // All four corner cases go alike: the pointer's place is limited in x and y separately,
        // then moved onto the diagonal of the press rectangle, and the two edges meeting at the
        // opposite corner are passed on unchanged.
        const QPointF placed(clampTo(pl + dx, 0.0, maxL), clampTo(pt + dy, 0.0, maxT));
        const QPointF corner = alongDiagonal(QPointF(pl, pt), QPointF(pr, pb), placed);
        setCrop(corner.x(), corner.y(), r, b);
        break;
    }
    case TopRight: {
        const QPointF placed(clampTo(pr + dx, minR, 1.0), clampTo(pt + dy, 0.0, maxT));
        const QPointF corner = alongDiagonal(QPointF(pr, pt), QPointF(pl, pb), placed);
        setCrop(l, corner.y(), corner.x(), b);
        break;
    }
    case BottomLeft: {
        const QPointF placed(clampTo(pl + dx, 0.0, maxL), clampTo(pb + dy, minB, 1.0));
        const QPointF corner = alongDiagonal(QPointF(pl, pb), QPointF(pr, pt), placed);
        setCrop(corner.x(), t, r, corner.y());
        break;
    }
    case BottomRight: {
        const QPointF placed(clampTo(pr + dx, minR, 1.0), clampTo(pb + dy, minB, 1.0));
        const QPointF corner = alongDiagonal(QPointF(pr, pb), QPointF(pl, pt), placed);
        setCrop(l, t, corner.x(), corner.y());
        break;
    }
    case LeftEdge: {
        const double left = clampTo(pl + dx, 0.0, maxL);
        QPointF c0(left, t), c1(left, t + h);
        // The anchor is the middle of the right edge, so the height grows or shrinks equally above
        // and below it. The new left is read from c0, not from left, because the fit may stop the
        // edge earlier at a side of the image.
        fitEdgeToAspect(QPointF(pr, pt + ph / 2), QPointF(pl, pt), QPointF(pl, pb), c0, c1);
        setCrop(c0.x(), c0.y(), r, c1.y());
        break;
    }
    case TopEdge: {
        const double top = clampTo(pt + dy, 0.0, maxT);
        QPointF c0(l, top), c1(l + w, top);
        // As for the left edge with the axes exchanged: the anchor is the middle of the bottom
        // edge, and the width changes equally to both sides.
        fitEdgeToAspect(QPointF(pl + pw / 2, pb), QPointF(pl, pt), QPointF(pr, pt), c0, c1);
        setCrop(c0.x(), c0.y(), c1.x(), b);
        break;
    }
    case RightEdge: {
        const double right = clampTo(pr + dx, minR, 1.0);
        QPointF c0(right, t), c1(right, t + h);
        fitEdgeToAspect(QPointF(pl, pt + ph / 2), QPointF(pr, pt), QPointF(pr, pb), c0, c1);
        setCrop(l, c0.y(), c0.x(), c1.y());
        break;
    }
    case BottomEdge: {
        const double bottom = clampTo(pb + dy, minB, 1.0);
        QPointF c0(l, bottom), c1(l + w, bottom);
        fitEdgeToAspect(QPointF(pl + pw / 2, pt), QPointF(pl, pb), QPointF(pr, pb), c0, c1);
        setCrop(c0.x(), t, c1.x(), c0.y());
        break;
    }
    default:
        return;
    }
    // During the drag the crop is only redrawn; the parameters are sent once, on release.
    QGraphicsItem::update();
}

void InPreviewCropRectangle::mouseReleaseEvent(QGraphicsSceneMouseEvent *)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    auto squared = [](double ax, double ay, double bx, double by) {
        const float dx = float(ax - bx);
        const float dy = float(ay - by);
        return dx * dx + dy * dy;
    };
    const QRectF &p = m_pressRect;
    // Compared with the press, one of two opposite corners must have moved by more than 0.001,
    // whose square is 1e-6: on an output 4000 wide that is 4 units. A plain click therefore sends
    // no values and makes no undo step.
    const bool changed = squared(m_left, m_top, p.left(), p.top()) > 1e-6f ||
                         squared(m_left + m_width, m_top + m_height, p.right(), p.bottom()) > 1e-6f;
    // Kept in a local because the member is reset before the values are sent.
    const int handle = m_pressedHandle;
    m_pressedHandle = Outside;
    if (!changed)
        return;
    namespace K = ParameterKey;
    const double right = rightEdge();
    const double bottom = bottomEdge();
    switch (handle) {
    // A move changes all four values but not the size, so it returns before
    // CropRectangleSizeChanged.
    case Inside:
        emit ValueChanged(K::CropLeft, m_left);
        emit ValueChanged(K::CropTop, m_top);
        emit ValueChanged(K::CropRight, right);
        emit ValueChanged(K::CropBottom, bottom);
        emit AddUndoStep();
        return;
    // A corner drag moves two edges, and only those two values are sent.
    case TopLeft:
        emit ValueChanged(K::CropLeft, m_left);
        emit ValueChanged(K::CropTop, m_top);
        break;
    case TopRight:
        emit ValueChanged(K::CropRight, right);
        emit ValueChanged(K::CropTop, m_top);
        break;
    case BottomLeft:
        emit ValueChanged(K::CropLeft, m_left);
        emit ValueChanged(K::CropBottom, bottom);
        break;
    case BottomRight:
        emit ValueChanged(K::CropRight, right);
        emit ValueChanged(K::CropBottom, bottom);
        break;
    // The edge handles: keeping the proportions also moves the neighbouring edges, so all four
    // values go out.
    default:
        emit ValueChanged(K::CropLeft, m_left);
        emit ValueChanged(K::CropTop, m_top);
        emit ValueChanged(K::CropRight, right);
        emit ValueChanged(K::CropBottom, bottom);
        break;
    }
    emit CropRectangleSizeChanged();
    // Comes last, so that the step is taken after every value of the drag has been sent.
    emit AddUndoStep();
}

void InPreviewCropRectangle::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (handleAt(event->pos()) == Outside)
        return;
    // Switches between 0 and 1; a higher mode read from the settings goes back to 0 as well. The
    // base is not called, so the second press starts no drag.
    m_gridMode = m_gridMode + 1 > 1 ? 0 : m_gridMode + 1;
    writeGridMode(m_gridMode);
    QGraphicsItem::update();
}

void InPreviewCropRectangle::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Preview *scene = preview();
    if (!scene || scene->zoom() == 0.0)
        return;
    const QRectF sceneRect = scene->sceneRect();
    if (sceneRect.left() <= -1.0 || sceneRect.top() <= -1.0)
        return;
    const double W = sceneRect.width();
    const double H = sceneRect.height();
    // One unit larger than the crop on each side, but cut off at the scene: on a width of 1000,
    // left 0.2 and width 0.5 reach from 199 to 701.
    const QRectF C =
        QRectF(m_left * W - 1.0, m_top * H - 1.0, m_width * W + 2.0, m_height * H + 2.0).intersected(sceneRect);
    const float z = zoom();

    // The shade outside the crop, in screen pixels.
    painter->save();
    // Undoes the view's zoom so that the bands can be laid on whole pixels; the rectangles below
    // are multiplied by z in return.
    painter->scale(1.0 / z, 1.0 / z);
    const QRect S = QRectF(sceneRect.x() * z, sceneRect.y() * z, sceneRect.width() * z, sceneRect.height() * z)
                        .toAlignedRect();
    const QRect K = QRectF(C.x() * z, C.y() * z, C.width() * z, C.height() * z).toAlignedRect();
    const QBrush shade(QColor(0, 0, 0, 128));
    auto band = [&](int left, int top, int right, int bottom) {
        // Corners are inclusive, as in QRect. A crop touching the top makes a band whose bottom is
        // one less than its top, and nothing is filled.
        if (right >= left && bottom >= top)
            painter->fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), shade);
    };
    // The upper and lower bands span the full width and the side bands only the crop's height, so
    // no two overlap; the half-transparent shade would be darker there.
    band(S.left(), S.top(), S.right() + 1, K.top() - 1);
    band(S.left(), K.bottom() + 1, S.right() + 1, S.bottom() + 1);
    band(S.left(), K.top(), K.left(), K.bottom());
    band(K.right(), K.top(), S.right() + 1, K.bottom());
    // Back to scene units before the grid, frame and handles are drawn.
    painter->restore();

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    if (m_gridMode != 0) {
        const QLineF lines[4] = {
            QLineF(C.left(), C.top() + C.height() / 3, C.right(), C.top() + C.height() / 3),
            QLineF(C.left(), C.top() + 2 * C.height() / 3, C.right(), C.top() + 2 * C.height() / 3),
            QLineF(C.left() + C.width() / 3, C.top(), C.left() + C.width() / 3, C.bottom()),
            QLineF(C.left() + 2 * C.width() / 3, C.top(), C.left() + 2 * C.width() / 3, C.bottom())};
        // The wide dark line under the narrow light one keeps the grid visible on bright and on
        // dark parts of the photo.
        for (const QLineF &line : lines) {
            painter->setPen(m_gridShadowPen);
            painter->drawLine(line);
            painter->setPen(m_gridLightPen);
            painter->drawLine(line);
        }
    }

    const bool active = isHandle(m_hoverHandle);
    painter->setPen(m_frameBasePen);
    // The black line, one pixel wider, remains as an outline around the lighter frame drawn over
    // it.
    painter->drawRect(C);
    painter->setPen(active ? m_frameActivePen : m_framePen);
    painter->drawRect(C);

    painter->setPen(active ? m_handleActivePen : m_handlePen);
    // One screen pixel in scene units; the handles sit that far outside the frame.
    const double m = 1.0 / z;
    // Ten screen pixels, but at most half a side, so that handles of neighbouring corners do not
    // run into each other: at zoom 0.5 the length is 20 units, and in a crop 30 wide it is 15.
    const double s = std::min({10.0 * m, C.width() / 2, C.height() / 2});
    drawCropHandle(painter, QPointF(C.left() - m, C.top() - m), s, TopLeft);
    drawCropHandle(painter, QPointF(C.right() + m, C.top() - m), s, TopRight);
    drawCropHandle(painter, QPointF(C.left() - m, C.bottom() + m), s, BottomLeft);
    drawCropHandle(painter, QPointF(C.right() + m, C.bottom() + m), s, BottomRight);
    drawCropHandle(painter, QPointF(C.left() - m, C.center().y()), s, LeftEdge);
    drawCropHandle(painter, QPointF(C.right() + m, C.center().y()), s, RightEdge);
    drawCropHandle(painter, QPointF(C.center().x(), C.top() - m), s, TopEdge);
    drawCropHandle(painter, QPointF(C.center().x(), C.bottom() + m), s, BottomEdge);
}

void InPreviewCropRectangle::drawCropHandle(QPainter *painter, const QPointF &at, double length, int code)
{
    const double x = at.x();
    const double y = at.y();
    // A corner is two strokes of the given length running from the corner along the frame; an edge
    // is one stroke of that length centred on the point.
    switch (code) {
    case TopLeft:
        painter->drawLine(QPointF(x, y), QPointF(x + length, y));
        painter->drawLine(QPointF(x, y), QPointF(x, y + length));
        break;
    case TopRight:
        painter->drawLine(QPointF(x, y), QPointF(x - length, y));
        painter->drawLine(QPointF(x, y), QPointF(x, y + length));
        break;
    case BottomLeft:
        painter->drawLine(QPointF(x, y), QPointF(x + length, y));
        painter->drawLine(QPointF(x, y), QPointF(x, y - length));
        break;
    case BottomRight:
        painter->drawLine(QPointF(x, y), QPointF(x - length, y));
        painter->drawLine(QPointF(x, y), QPointF(x, y - length));
        break;
    case LeftEdge:
    case RightEdge:
        painter->drawLine(QPointF(x, y - length / 2), QPointF(x, y + length / 2));
        break;
    // The top and bottom edges.
    default:
        painter->drawLine(QPointF(x - length / 2, y), QPointF(x + length / 2, y));
        break;
    }
}
