// Spin-box text field that leaves undo and redo to the window.
#include "ui/controls/SpinBoxLineEdit.h"

#include "ui/controls/UndoRedoKeys.h"

#include <QKeyEvent>

SpinBoxLineEdit::SpinBoxLineEdit(QWidget *parent) : QLineEdit(parent) {}

void SpinBoxLineEdit::keyPressEvent(QKeyEvent *event)
{
    QWidget *spinBox = parentWidget();
    if (forwardUndoRedoKey(event, spinBox ? spinBox->parentWidget() : nullptr))
        return;
    QLineEdit::keyPressEvent(event);
}
