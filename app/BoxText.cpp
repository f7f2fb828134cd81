// A message's text as a box shows it.
#include "app/BoxText.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <QVector>

#include <climits>

namespace {

const QChar ZeroWidthSpace(0x200B);

// name, with a zero-width space between the characters (whole, with their
// accents) of each piece between its own places to wrap that is wider
// than a line.
QString wrappingAnywhere(const QString &name, const QFontMetrics &metrics, int lineWidth)
{
    QString made;
    QTextBoundaryFinder wraps(QTextBoundaryFinder::Line, name);
    int from = 0;
    for (int to = wraps.toNextBoundary(); to != -1; to = wraps.toNextBoundary()) {
        const QString piece = name.mid(from, to - from);
        if (metrics.horizontalAdvance(piece) <= lineWidth) {
            made += piece;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
            int start = 0;
            for (int end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
                if (start > 0)
                    made += ZeroWidthSpace;
                made += piece.midRef(start, end - start);
                start = end;
            }
        }
        from = to;
    }
    return made;
}

} // namespace

QString textForBox(const QString &text, const QFontMetrics &metrics, int lineWidth, int lines)
{
    if (lineWidth <= 0)
        return text;
    struct Run
    {
        int start;
        int length;
    };
    QVector<Run> wide;
    for (int i = 0; i < text.size();) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        int end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (metrics.horizontalAdvance(text.mid(i, end - i)) > lineWidth)
            wide.append({i, end - i});
        i = end;
    }
    if (wide.isEmpty())
        return text;
    // The room of each, in pixels of one line after another.
    const qint64 room = qint64(qMax(lines, 1)) * lineWidth / wide.size();
    QString shown;
    int from = 0;
    for (const Run &run : qAsConst(wide)) {
        shown += text.midRef(from, run.start - from);
        QString name = text.mid(run.start, run.length);
        if (metrics.horizontalAdvance(name) > room)
            name = metrics.elidedText(name, Qt::ElideMiddle, int(qMin<qint64>(room, INT_MAX)));
        shown += wrappingAnywhere(name, metrics, lineWidth);
        from = run.start + run.length;
    }
    shown += text.midRef(from);
    return shown;
}
