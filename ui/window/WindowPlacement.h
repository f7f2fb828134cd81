// Where a top-level window goes so that all of it, the window manager's frame
// included, lies on one screen.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// The frame rectangle (window plus the window manager's frame) that a window
// which asks for `frame` gets on screens whose available areas are `areas`.
// The screen is the one the asked-for rectangle overlaps most, else the one
// nearest to it. The rectangle is shrunk to the screen's available size, but
// not below `minimum` (the window's minimum plus its frame), and then moved
// the least distance that puts it inside the area. A window larger than the
// area even at its minimum keeps its top-left corner (title bar and menu) on
// the screen. Without any screen the rectangle is returned as asked.
QRect fitFrameOnScreens(const QRect &frame, const QList<QRect> &areas, const QSize &minimum = QSize());

class QWidget;

// Moves and resizes a top-level window that is not maximised or full-screen
// so that it and its frame lie on the screen it overlaps most. The frame is
// the window manager's once the window has been shown, before that an
// allowance for a title bar and borders.
void fitWindowOnScreen(QWidget *window);
