// Passing undo and redo keys from text fields to the window.
#include "ui/controls/UndoRedoKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

bool isUndoRedoKey(const QKeyEvent *event)
{
    return !event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Z || event->key() == Qt::Key_Y);
}

bool forwardUndoRedoKey(QKeyEvent *event, QWidget *target)
{
    if (!isUndoRedoKey(event))
        return false;
    if (target)
        QCoreApplication::sendEvent(target, event);
    event->accept();
    return true;
}
