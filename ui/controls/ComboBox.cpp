// Combo box that never passes on a cleared selection.
#include "ui/controls/ComboBox.h"

// Runs each index change through sanitize, which remembers the latest valid index and puts it back
// when the selection is cleared, so listeners hear valid indexes only.
ComboBox::ComboBox(QWidget *parent) : WheelAfterClick<QComboBox>(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboBox::sanitize);
}

void ComboBox::sanitize(int new_index)
{
    if (new_index == -1) {
        if (m_lastValidIndex != -1)
            setCurrentIndex(m_lastValidIndex);
        return;
    }
    m_lastValidIndex = new_index;
    emit sanitizedCurrentIndexChanged(new_index);
}
