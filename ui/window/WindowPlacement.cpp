// Fitting a window's frame onto the available area of a screen.
#include "ui/window/WindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace {

// Border of a window manager's frame assumed before the real one is known.
constexpr int Border = 4;

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// Squared distance between centres, in 64 bits: saved places may lie far
// outside any screen.
qint64 distance(const QRect &a, const QRect &b)
{
    const qint64 dx = qint64(a.center().x()) - b.center().x();
    const qint64 dy = qint64(a.center().y()) - b.center().y();
    return dx * dx + dy * dy;
}

QRect chooseArea(const QRect &frame, const QList<QRect> &areas)
{
    QRect best;
    qint64 bestOverlap = 0;
    for (const QRect &area : areas)
        if (overlap(frame, area) > bestOverlap) {
            bestOverlap = overlap(frame, area);
            best = area;
        }
    if (bestOverlap > 0)
        return best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect &area : areas)
        if (!area.isEmpty() && distance(frame, area) < bestDistance) {
            bestDistance = distance(frame, area);
            best = area;
        }
    return best;
}

// One axis: the length within [least, room] (least wins), and the start
// nearest to the asked one that keeps [start, start + length) inside
// [low, low + room); the low end when it cannot be.
void fitAxis(int askedStart, int askedLength, int least, int low, int room, int &start, int &length)
{
    length = std::max(std::min(askedLength, room), least);
    if (length > room)
        start = low;
    else
        start = std::max(low, std::min(askedStart, low + room - length));
}

} // namespace

QRect fitFrameOnScreens(const QRect &frame, const QList<QRect> &areas, const QSize &minimum)
{
    const QRect area = chooseArea(frame, areas);
    if (area.isEmpty())
        return frame;
    int x = 0, y = 0, width = 0, height = 0;
    fitAxis(frame.x(), frame.width(), std::max(minimum.width(), 1), area.x(), area.width(), x, width);
    fitAxis(frame.y(), frame.height(), std::max(minimum.height(), 1), area.y(), area.height(), y, height);
    return QRect(x, y, width, height);
}

void fitWindowOnScreen(QWidget *window)
{
    if (!window || window->isMaximized() || window->isFullScreen())
        return;
    QMargins frame;
    if (window->isVisible() && window->windowHandle())
        frame = window->windowHandle()->frameMargins();
    if (frame.isNull()) {
        // Not framed yet: the window manager's frame is unknown until the
        // window is shown, so allow for a title bar and thin borders.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        frame = QMargins(Border, title + Border, Border, Border);
    }
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // The minimum its layout has set; a window whose layout has not run yet
    // is placed as asked and fitted again when it is shown.
    const QSize least = window->minimumSize();
    const QRect asked(window->pos(), window->size().grownBy(frame));
    const QRect fitted = fitFrameOnScreens(asked, areas, least.grownBy(frame));
    // A window that fits stays where it was placed.
    if (fitted.topLeft() != asked.topLeft())
        window->move(fitted.topLeft());
    if (fitted.size() != asked.size())
        window->resize(fitted.size().shrunkBy(frame));
}
