// The text field of a size or a resolution: digits, the full stop and the
// editing keys are typed; undo, redo and the window's tool keys go to the
// window.
#pragma once

#include <QLineEdit>
#include <QSet>

class SizeLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SizeLineEdit(QWidget *parent = nullptr);

signals:
    // The user is done with what was typed: Return or Enter (after the
    // field handled it), Escape, or the focus left. The owner shows the
    // value in use again, which drops a refused entry.
    void entryEnded();

protected:
    // Ctrl+Z and Ctrl+Y, and Z, H and A without Control, go to the widget
    // two parents up (and on to the window). Text typed without modifiers is
    // taken only when it is a digit or an allowed key; letters, minus, comma
    // and '%' are dropped. Keys with modifiers or without text are the
    // field's as usual; the validator still has the last word.
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Low 16 bits of the key codes typed besides digits.
    QSet<quint16> m_allowedKeys;
};
