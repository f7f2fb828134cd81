// The preset box's chooser: a combo box that shows the preset menu below
// itself in place of its own list. It never holds the keyboard, so the
// wheel over it scrolls the control panel, as over the other boxes.
#pragma once

#include "ui/controls/WheelAfterClick.h"

#include <QComboBox>

class QMenu;

class PresetComboBox : public WheelAfterClick<QComboBox>
{
    Q_OBJECT

public:
    using WheelAfterClick<QComboBox>::WheelAfterClick;

    // Opens the menu below the box, or, when the menu was shown last and
    // nothing has hidden it since (a menu closed without a choice), only
    // clears that mark so the next request opens it. Without a menu,
    // nothing.
    void showPopup() override;
    // Clears the mark; the owner calls it whenever it rebuilds the menu.
    void hidePopup() override;

    // The menu shown in place of the list; the owner sets it.
    QMenu *menu = nullptr;
    bool menuShown = false;
};
