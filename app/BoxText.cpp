// A message's text as a box shows it.
#include "app/BoxText.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>
#include <QVector>

#include <climits>

namespace {

// name, shortened in its middle to about lines lines of a box.
QString keptWithin(const QString &name, const QFont &font, int lineWidth, int lines)
{
    const QFontMetrics metrics(font);
    // A name that wraps at its own places to wrap (after each "/" of a
    // path) leaves the end of its lines empty: the room, in pixels of one
    // line after another, shrinks until what is kept takes its lines.
    qint64 room = qint64(lines) * lineWidth;
    QString kept = name;
    for (int attempt = 0; attempt < 16; ++attempt) {
        kept = metrics.elidedText(name, Qt::ElideMiddle, int(qMin<qint64>(room, INT_MAX)));
        const int taken = linesInBox(kept, font, lineWidth);
        if (taken <= lines || room <= lineWidth)
            break;
        room = qMin(room - qMax(1, lineWidth / 8), room * lines / taken);
    }
    return kept;
}

} // namespace

int linesInBox(const QString &text, const QFont &font, int lineWidth)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QString textForBox(const QString &text, const QFont &font, int lineWidth, int lines)
{
    if (lineWidth <= 0)
        return text;
    const QFontMetrics metrics(font);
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
    // The lines of each.
    const int share = qMax(1, lines / wide.size());
    QString shown;
    int from = 0;
    for (const Run &run : qAsConst(wide)) {
        shown += text.midRef(from, run.start - from);
        const QString name = text.mid(run.start, run.length);
        shown += linesInBox(name, font, lineWidth) > share ? keptWithin(name, font, lineWidth, share) : name;
        from = run.start + run.length;
    }
    shown += text.midRef(from);
    return shown;
}
