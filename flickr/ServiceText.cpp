// The service's texts as the upload dialog shows them.
#include "flickr/ServiceText.h"

#include <QTextBoundaryFinder>

QString shownServiceText(const QString &text)
{
    // The line break that ends the last line shown, when more lines follow
    // within the characters shown.
    int lineBreak = -1;
    for (int line = 0; line < ServiceTextShownLines; ++line) {
        lineBreak = text.indexOf(QLatin1Char('\n'), lineBreak + 1);
        if (lineBreak < 0 || lineBreak >= ServiceTextShownCharacters) {
            lineBreak = -1;
            break;
        }
    }
    if (lineBreak < 0 && text.size() <= ServiceTextShownCharacters)
        return text;
    // That line break, or as many characters as leave room for the "…".
    const int end = lineBreak >= 0 ? lineBreak : ServiceTextShownCharacters - 1;
    // The boundaries before the end are those of the whole text: what
    // follows a few characters on does not move them.
    const QString head = text.left(end + 16);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    characters.setPosition(end);
    const int cut = characters.isAtBoundary() ? end : qMax(0, characters.toPreviousBoundary());
    return text.left(cut) + QChar(0x2026);
}
