// The text field of the controls' double spin boxes.
#pragma once

#include "ui/controls/SpinBoxLineEdit.h"

class DoubleLineEdit : public SpinBoxLineEdit
{
    Q_OBJECT

public:
    using SpinBoxLineEdit::SpinBoxLineEdit;
};
