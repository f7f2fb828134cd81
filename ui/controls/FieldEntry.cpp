// Finding the field whose entry is to be ended.
#include "ui/controls/FieldEntry.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

bool finishEntryOf(QWidget *widget)
{
    // An editable combo box has the keyboard for its text.
    if (auto *box = qobject_cast<QComboBox *>(widget))
        if (auto *entry = dynamic_cast<FieldEntry *>(box->lineEdit()))
            return entry->finishEntry();
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto *entry = dynamic_cast<FieldEntry *>(w))
            return entry->finishEntry();
    return true;
}
