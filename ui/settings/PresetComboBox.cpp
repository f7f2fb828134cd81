// The preset combo box.
#include "ui/settings/PresetComboBox.h"

#include <QMenu>

void PresetComboBox::showPopup()
{
    if (!menu)
        return;
    if (menuShown) {
        menuShown = false;
        return;
    }
    menuShown = true;
    menu->exec(mapToGlobal(QPoint(0, height())));
}

void PresetComboBox::hidePopup()
{
    menuShown = false;
}
