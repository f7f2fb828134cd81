// Which widgets own the keys that end an entry.
#include "ui/controls/EntryKeys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

// Lets callers tell an entry in a field from a command to the window. The key tests look at the
// key code alone, so Shift+Return counts like Return; isEditableField tries one field class after
// another.
bool isEntryKey(const QKeyEvent *event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool isAbandonKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape;
}

bool isEditableField(const QWidget *widget)
{
    // isEnabled is also false while a parent is disabled.
    if (!widget || !widget->isEnabled())
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    // A widget of no listed class, such as a button, takes no typed value.
    return false;
}
