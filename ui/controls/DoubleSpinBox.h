// The double spin box of the controls: steps of ten with Shift, an undo
// step when a step key or the mouse is released, the wheel only once
// clicked into, undo and redo keys for the window.
#pragma once

#include "ui/controls/SpinBoxBehaviour.h"

#include <QDoubleSpinBox>

class DoubleSpinBox : public SpinBoxBehaviour<QDoubleSpinBox>
{
    Q_OBJECT

public:
    // Its text field is a DoubleLineEdit.
    explicit DoubleSpinBox(QWidget *parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent *event) override;
};
