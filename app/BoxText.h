// A message's text as a box shows it: a name too long for a line (a path
// many folders deep) wraps within itself, and one too long for the screen
// keeps its start and its end.
#pragma once

#include <QString>

class QFontMetrics;

// text, with each run of it without blanks that is wider than lineWidth
// (in metrics) made to wrap anywhere within itself (where it has no place
// to wrap already, such as after a "/", a zero-width space goes between
// its characters), so that a box that wraps its text at word boundaries
// shows all of it instead of cutting each line at its edge. Together such
// runs take at most about lines lines: those that would take more keep
// their start and their end, "…" standing for what is left out of their
// middle. Blanks and every other character stay as they were; a text
// without such a run is returned as it was.
QString textForBox(const QString &text, const QFontMetrics &metrics, int lineWidth, int lines);
