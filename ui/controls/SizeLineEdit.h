// The text field of a size or a resolution: digits, the full stop and the
// editing keys are typed; undo, redo and the window's tool keys go to the
// window.
#pragma once

#include "ui/controls/FieldEntry.h"

#include <QLineEdit>
#include <QSet>

// What is typed is an entry that its owner takes or refuses as a whole once
// it ends: Return or Enter, the keyboard going elsewhere in the window, or
// finishEntry. Escape abandons it. The owner refuses an entry by putting
// the last valid value back with refuseEntry.
class SizeLineEdit : public QLineEdit, public FieldEntry
{
    Q_OBJECT

public:
    explicit SizeLineEdit(QWidget *parent = nullptr);

    // Ends the entry as Return does; false when the owner refused it.
    bool finishEntry() override;
    // Called by the owner while it handles entryEnded: the typed text is
    // refused and the field shows value, the last valid one.
    void refuseEntry(const QString &value);

signals:
    // The user is done with what was typed (isModified tells whether
    // anything was typed since the field was last set).
    void entryEnded();
    // Escape: what was typed is dropped.
    void entryAbandoned();

protected:
    // Ctrl+Z and Ctrl+Y, and Z, H and A without Control, go to the widget
    // two parents up (and on to the window). Text typed without modifiers is
    // taken only when it is a digit or an allowed key; letters, minus, comma
    // and '%' are dropped. Keys with modifiers or without text are the
    // field's as usual; the validator still has the last word.
    void keyPressEvent(QKeyEvent *event) override;
    // Leaving the field ends the entry; a menu opening over it or another
    // window taking the keyboard does not.
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Low 16 bits of the key codes typed besides digits.
    QSet<quint16> m_allowedKeys;
    bool m_refused = false;
};
