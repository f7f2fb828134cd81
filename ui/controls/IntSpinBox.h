// The integer spin box of the controls and the preferences: steps of ten
// with Shift, an undo step when a step key or the mouse is released, the
// wheel only once clicked into, undo and redo keys for the window, and a
// focus-out that reads what was typed even when it is no number.
#pragma once

#include "ui/controls/SpinBoxBehaviour.h"

#include <QSpinBox>

class IntSpinBox : public SpinBoxBehaviour<QSpinBox>
{
    Q_OBJECT

public:
    // Its text field is an IntLineEdit.
    explicit IntSpinBox(QWidget *parent = nullptr);

protected:
    // The typed text counts as a decimal integer (no number counts as 0),
    // clamped into the range: a cleared box takes its minimum instead of
    // springing back to the old value.
    void focusOutEvent(QFocusEvent *event) override;
    void takeTypedText() override;
};
