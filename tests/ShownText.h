// What a user reads of a text that a widget shows: the text itself where
// the widget reads it as plain text, else what its markup renders as text.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWidget>

inline QString shownText(const QString &text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

inline QString shownText(const QLabel &label)
{
    return shownText(label.text(), label.textFormat());
}

// The tool tip that widget shows for a mouse resting at pos (in its own
// coordinates), through the event the mouse makes there; empty when none
// shows. A tool tip reads its text as Qt::AutoText.
inline QString shownToolTip(QWidget *widget, const QPoint &pos)
{
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? shownText(QToolTip::text(), Qt::AutoText) : QString();
}
