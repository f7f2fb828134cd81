// What the upload dialog shows of a text that came from the photo service:
// its messages, the user's name, the titles of photosets. The dialog shows
// them as plain text: markup in them is text, and nothing it names is read.
#pragma once

#include <QString>

// The most of a service's text that is shown: characters and lines, so
// that one box shows it at once.
constexpr int ServiceTextShownCharacters = 300;
constexpr int ServiceTextShownLines = 8;

// text as shown: unchanged when it is within both limits, else its start
// within them with "…" where it was cut. The lines are those of a box:
// every line break counts (LF, CR, CR LF as one, the line and paragraph
// separators, and U+FDD0 and U+FDD1, where Qt's text layout begins and
// ends a frame); "<br>" is no break, but text. The cut falls between two
// characters as the user sees them: never inside a pair of UTF-16 halves,
// nor between a letter and its accents.
QString shownServiceText(const QString &text);
