// The plane line of the crop rectangle.
#include "ui/preview/Line2D.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Finds where one line crosses another and which stretch of it lies in the unit square. The
// constructor scales the direction to length 1, so the parameters the methods work with are signed
// distances from the line's first point. unitSquareRange builds on intersect, trying the line
// against the square's four sides.
Line2D::Line2D(const QPointF &a, const QPointF &b) : originX(a.x()), originY(a.y())
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 1e-10) {
        directionX = 1.0;
        directionY = 0.0;
    } else {
        directionX = dx / length;
        directionY = dy / length;
    }
}

QPointF Line2D::pointAt(double t) const
{
    return QPointF(originX + t * directionX, originY + t * directionY);
}

double Line2D::projectionParameter(const QPointF &p) const
{
    return (p.x() - originX) * directionX + (p.y() - originY) * directionY;
}

int Line2D::intersect(const Line2D &other, double &t, double &s) const
{
    // t d1 - s d2 = o2 - o1, by elimination with partial pivoting.
    double rows[2][3] = {{directionX, -other.directionX, other.originX - originX},
                         {directionY, -other.directionY, other.originY - originY}};
    // The larger coefficient of t becomes the pivot, so a vertical line, whose x direction is 0,
    // causes no division by zero.
    if (std::fabs(rows[1][0]) > std::fabs(rows[0][0]))
        std::swap(rows[0], rows[1]);
    if (std::fabs(rows[0][0]) < 1e-10)
        return -1;
    const double f = rows[1][0] / rows[0][0];
    for (int c = 0; c < 3; ++c)
        rows[1][c] -= f * rows[0][c];
    if (std::fabs(rows[1][1]) < 1e-10)
        return -1;
    s = rows[1][2] / rows[1][1];
    t = (rows[0][2] - rows[0][1] * s) / rows[0][0];
    return 0;
}

void Line2D::unitSquareRange(double &tMax, double &tMin) const
{
    static const Line2D edges[4] = {Line2D(QPointF(0, 0), QPointF(0, 1)), Line2D(QPointF(0, 0), QPointF(1, 0)),
                                    Line2D(QPointF(1, 0), QPointF(1, 1)), Line2D(QPointF(0, 1), QPointF(1, 1))};
    std::vector<double> found;
    for (const Line2D &edge : edges) {
        double t = 0.0, s = 0.0;
        if (intersect(edge, t, s) != 0 || s < 0.0 || s > 1.0)
            continue;
        // A line through a corner meets two sides at the same t, which must count once.
        bool known = false;
        for (double v : found)
            known = known || std::fabs(v - t) < 1e-6;
        if (!known)
            found.push_back(t);
    }
    if (found.size() < 2) {
        tMax = tMin = 0.0;
        return;
    }
    // The line from (0.25, 0.5) towards (1, 0.5) is parallel to two sides and crosses the others
    // at -0.25 and 0.75, which become tMin and tMax.
    const double a = found[found.size() - 2];
    const double b = found[found.size() - 1];
    tMax = std::max(a, b);
    tMin = std::min(a, b);
}
