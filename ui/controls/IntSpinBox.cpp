// Integer spin box of the controls.
#include "ui/controls/IntSpinBox.h"

#include "ui/controls/IntLineEdit.h"

#include <QLineEdit>

#include <algorithm>

// Takes the typed text itself before the base class handles the loss of focus, so that the base
// class finds a settled value.
IntSpinBox::IntSpinBox(QWidget *parent) : SpinBoxBehaviour<QSpinBox>(parent)
{
    setLineEdit(new IntLineEdit(this));
}

void IntSpinBox::focusOutEvent(QFocusEvent *event)
{
    takeTypedText();
    lineEdit()->deselect();
    SpinBoxBehaviour<QSpinBox>::focusOutEvent(event);
}

void IntSpinBox::takeTypedText()
{
    const int typed = lineEdit()->text().toInt();
    // Over 5 to 50 a cleared box reads as 0 and takes 5.
    if (typed != value())
        setValue(std::clamp(typed, minimum(), maximum()));
    else
        interpretText();
}
