// Size field key filter.
#include "ui/controls/SizeLineEdit.h"

#include "ui/controls/NumericKeys.h"
#include "ui/controls/UndoRedoKeys.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace {

// The window's tool keys (zoom, hand, in-preview tool).
bool isToolKey(const QKeyEvent *event)
{
    return !event->isAutoRepeat() && !(event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Z || event->key() == Qt::Key_H || event->key() == Qt::Key_A);
}

} // namespace

SizeLineEdit::SizeLineEdit(QWidget *parent)
    : QLineEdit(parent),
      m_allowedKeys(keyCodeSet({Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter,
                                Qt::Key_Delete, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right,
                                Qt::Key_Down, Qt::Key_Period}))
{
}

void SizeLineEdit::keyPressEvent(QKeyEvent *event)
{
    QWidget *parent = parentWidget();
    QWidget *target = parent ? parent->parentWidget() : nullptr;
    if (forwardUndoRedoKey(event, target))
        return;
    if (isToolKey(event)) {
        if (target)
            QCoreApplication::sendEvent(target, event);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit entryAbandoned();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        finishEntry();
        return;
    }
    if (!event->text().isEmpty() && event->modifiers() == Qt::NoModifier &&
        !isNumericFieldKey(event, m_allowedKeys)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SizeLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        finishEntry();
}

bool SizeLineEdit::finishEntry()
{
    m_refused = false;
    emit entryEnded();
    return !m_refused;
}

void SizeLineEdit::refuseEntry(const QString &value)
{
    m_refused = true;
    setText(value);
}
