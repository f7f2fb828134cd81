// A line in the plane through a point along a unit direction: the geometry
// of the crop rectangle's proportion-keeping drags.
#pragma once

#include <QPointF>

// A plain value. Parameters t measure distance along the direction from the
// origin.
class Line2D
{
public:
    // Through a towards b; for points closer than 1e-10 the direction is
    // (1, 0).
    Line2D(const QPointF &a, const QPointF &b);

    QPointF pointAt(double t) const;
    // The parameter of p's foot on the line.
    double projectionParameter(const QPointF &p) const;
    // 0 when the lines cross, with t on this line and s on the other; -1
    // when they are parallel (a pivot below 1e-10).
    int intersect(const Line2D &other, double &t, double &s) const;
    // The parameter interval of the line inside the unit square; both 0
    // when the line misses it (or only touches a corner).
    void unitSquareRange(double &tMax, double &tMin) const;

    double originX;
    double originY;
    double directionX;
    double directionY;
};
