// The text field of the controls' integer spin boxes.
#pragma once

#include "ui/controls/SpinBoxLineEdit.h"

class IntLineEdit : public SpinBoxLineEdit
{
    Q_OBJECT

public:
    using SpinBoxLineEdit::SpinBoxLineEdit;
};
