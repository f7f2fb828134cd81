// The service's texts as the upload dialog shows them.
#include "flickr/ServiceText.h"

#include <QTextBoundaryFinder>

namespace {

// How many characters the line break at offset at of text takes (two for
// CR LF), or 0 when none is there. A box (QMessageBox, a word-wrapped
// label) breaks its plain text at LF, CR, CR LF, the line and paragraph
// separators and the two characters that mark where a frame of its text
// layout begins and ends; markup such as "<br>" is text.
int lineBreakAt(const QString &text, int at)
{
    switch (text.at(at).unicode()) {
    case u'\r':
        return at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n') ? 2 : 1;
    case u'\n':
    case 0x2028:
    case 0x2029:
    case 0xfdd0:
    case 0xfdd1:
        return 1;
    default:
        return 0;
    }
}

} // namespace

QString shownServiceText(const QString &text)
{
    // The line break that ends the last line shown, when more lines follow
    // within the characters shown.
    int lineBreak = -1;
    int breaks = 0;
    const int within = qMin(text.size(), ServiceTextShownCharacters);
    for (int at = 0; at < within; ++at) {
        const int size = lineBreakAt(text, at);
        if (size == 0)
            continue;
        if (++breaks == ServiceTextShownLines) {
            lineBreak = at;
            break;
        }
        at += size - 1;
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
