// The crop of the image, edited on the preview: a rectangle with corner and
// edge handles that keeps its proportions while it is moved or resized, an
// optional rule-of-thirds grid, and the outside darkened.
#pragma once

#include "ui/preview/InPreviewParameterControl.h"

#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QVector>

class AmpliroDialog;
class Preview;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;

// Serves the four crop parameters 'Sscl', 'Ssct', 'Sscr', 'Sscb' (left, top,
// right and bottom edges in fractions 0..1 of the image). The item sits at
// the scene origin, so its coordinates are output pixels; it takes the zoom
// and the scene rectangle from the Preview scene it is in. Edits are
// reported when the button is released: the changed edges as doubles, then
// (for a resize) CropRectangleSizeChanged, then AddUndoStep.
class InPreviewCropRectangle : public InPreviewParameterControl
{
    Q_OBJECT

public:
    // Handle codes: what lies under a point.
    enum Handle {
        Outside = 0,
        Inside = 2,
        TopLeft = 3,
        TopRight = 4,
        BottomLeft = 5,
        BottomRight = 6,
        LeftEdge = 7,
        TopEdge = 8,
        RightEdge = 9,
        BottomEdge = 10
    };

    // owner: the product window (not owned; may be null).
    explicit InPreviewCropRectangle(AmpliroDialog *owner);

    QVector<int> keys() const override { return m_keys; }

    // The largest crop of the target's proportions around centre (fractions
    // of the image), reported as four values without an undo step; nothing
    // for a target side below 1.
    void setCropForTargetSize(int targetWidth, int targetHeight, QPointF centre);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The handle under a scene point: the probe is 8 scene units up and
    // left of it, the tolerance 20 screen pixels, corners before edges.
    int handleAt(const QPointF &p) const;
    void updateCursor(int code);

    // The crop in fractions: (left, top, width, height).
    QRectF crop() const { return QRectF(m_left, m_top, m_width, m_height); }
    int gridMode() const { return m_gridMode; }
    int hoverHandle() const { return m_hoverHandle; }
    bool isDragging() const { return m_dragging; }

signals:
    void AddUndoStep();
    void CropRectangleSizeChanged();

public slots:
    // Clamps to 0..1 and sets one edge, keeping the opposite one; a full set
    // gives the same crop in any order. Emits nothing.
    void SetValueWithKey(int in_key, QVariant val) override;

protected slots:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    // Recomputes the bounds from the zoom and the output, telling the scene
    // before they change.
    void updateBounds();
    Preview *preview() const;
    // Screen pixels per scene unit, at least 0.0001.
    float zoom() const;
    QSizeF outputSize() const;
    bool spaceKeyHeld() const;
    // Sets the four edges, each held to 0..1 (an edge worked out at the
    // picture's side may miss it by the last bits of the arithmetic).
    void setCrop(double left, double top, double right, double bottom);
    // The far edges as the near ones and the size give them, held to 0..1.
    double rightEdge() const;
    double bottomEdge() const;
    void drawCropHandle(QPainter *painter, const QPointF &at, double length, int code);

    AmpliroDialog *m_owner;
    QVector<int> m_keys;
    double m_left = 0.0;
    double m_top = 0.0;
    double m_width = 1.0;
    double m_height = 1.0;
    QPen m_frameBasePen;
    QPen m_framePen;
    QPen m_frameActivePen;
    QPen m_gridLightPen;
    QPen m_gridShadowPen;
    QPen m_handlePen;
    QPen m_handleActivePen;
    int m_gridMode = 1;
    bool m_dragging = false;
    QPointF m_pressPosition;
    QRectF m_pressRect;
    int m_hoverHandle = Outside;
    int m_pressedHandle = Outside;
    QRectF m_bounds;
    QMetaObject::Connection m_zoomConnection;
    QMetaObject::Connection m_sceneRectConnection;
};

// Moves the two new corners of a dragged edge onto the lines from the edge's
// corners at the press to the anchor (the middle of the opposite edge), so
// that the crop keeps its proportions, within the range that keeps both in
// the unit square.
void fitEdgeToAspect(const QPointF &anchor, const QPointF &pressed0, const QPointF &pressed1, QPointF &corner0,
                     QPointF &corner1);
