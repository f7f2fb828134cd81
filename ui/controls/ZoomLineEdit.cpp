// Zoom field of the tool bar.
#include "ui/controls/ZoomLineEdit.h"

#include "ui/controls/NumericKeys.h"
#include "ui/controls/UndoRedoKeys.h"

#include <QKeyEvent>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>

ZoomLineEdit::ZoomLineEdit(QWidget *parent)
    : QLineEdit(parent),
      m_allowedKeys(keyCodeSet({Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,
                                Qt::Key_Delete, Qt::Key_Down, Qt::Key_Period, Qt::Key_Enter,
                                Qt::Key_Return, Qt::Key_Escape}))
{
}

void ZoomLineEdit::textModified()
{
    QString typed = text();
    if (typed == m_lastText)
        return;
    m_lastText = typed;

    typed.replace(QLatin1Char('%'), QLatin1Char(' '));
    bool ok = false;
    const double percent = QLocale::c().toDouble(typed.trimmed(), &ok);
    if (!ok || !std::isfinite(percent)) {
        emit NewZoomLevel(m_zoom);
        return;
    }
    const double zoom = percent / 100.0;
    const double clamped = std::clamp(zoom, 0.01, 1.0);
    // A clamp of up to one percentage point keeps the typed figure.
    const double shown = std::abs(clamped - zoom) > 0.01 ? 100.0 * clamped : zoom * 100.0;
    setText(QVariant(shown).toString() + QLatin1Char('%'));
    // The rewritten text is handled too: Return, the box's own reaction to
    // it and a later focus-out send the zoom once.
    m_lastText = text();
    emit NewZoomLevel(clamped);
}

void ZoomLineEdit::newZoomValue(double newZoom)
{
    blockSignals(true);
    m_zoom = newZoom;
    const QString shown = newZoom < 1.0 ? QString::number(newZoom * 100.0, 'f', 2)
                                        : QString::number(int(newZoom * 100.0));
    setText(shown + QLatin1Char('%'));
    blockSignals(false);
    m_lastText = text();
}

void ZoomLineEdit::keyPressEvent(QKeyEvent *event)
{
    QWidget *box = parentWidget();
    if (forwardUndoRedoKey(event, box ? box->parentWidget() : nullptr))
        return;
    if (event->key() == Qt::Key_Escape) {
        // The entry is dropped: the field shows the zoom in use again.
        setText(m_lastText);
        selectAll();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Also a number outside the box's range is read, and clamped.
        textModified();
        QLineEdit::keyPressEvent(event);
        return;
    }
    // With Control held a key is a command, not typing: select all, copy,
    // cut and paste work as in any text field (the box's validator checks
    // what is pasted).
    if (!event->text().isEmpty() && !(event->modifiers() & Qt::ControlModifier) &&
        !isNumericFieldKey(event, m_allowedKeys)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ZoomLineEdit::focusOutEvent(QFocusEvent *event)
{
    textModified();
    QLineEdit::focusOutEvent(event);
}

bool ZoomLineEdit::finishEntry()
{
    textModified();
    return true;
}
