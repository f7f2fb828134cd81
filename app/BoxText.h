// A message's text as a box shows it: as written, but for a name too long
// for the screen (a path many folders deep), which keeps its start and end.
#pragma once

#include <QString>

class QFont;

// The lines that text takes in font when it wraps at word boundaries within
// lines of lineWidth pixels, and anywhere within a word wider than a line:
// as a box lays out its text.
int linesInBox(const QString &text, const QFont &font, int lineWidth);

// text as a box shows it on lines of lineWidth pixels (in font) of which
// the long names of the text (runs without blanks wider than a line, which
// wrap within themselves) may take about lines together: each such run
// that would take more than its share keeps its start and its end, "…"
// standing for what is left out of its middle. Nothing is added to the
// text and nothing else is changed: a text without such a run is returned
// as it was.
QString textForBox(const QString &text, const QFont &font, int lineWidth, int lines);
