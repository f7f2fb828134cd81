// Double spin box of the controls.
#include "ui/controls/DoubleSpinBox.h"

#include "ui/controls/DoubleLineEdit.h"

#include <QLineEdit>

// Gives the spin box its own text field and drops the selection before the base class handles the
// loss of focus.
DoubleSpinBox::DoubleSpinBox(QWidget *parent) : SpinBoxBehaviour<QDoubleSpinBox>(parent)
{
    setLineEdit(new DoubleLineEdit(this));
}

void DoubleSpinBox::focusOutEvent(QFocusEvent *event)
{
    lineEdit()->deselect();
    SpinBoxBehaviour<QDoubleSpinBox>::focusOutEvent(event);
}
