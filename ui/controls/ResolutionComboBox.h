// The editable box of resolution presets in the size view.
#pragma once

#include "ui/controls/ComboBox.h"

class ResolutionComboBox : public ComboBox
{
    Q_OBJECT

public:
    using ComboBox::ComboBox;
};
