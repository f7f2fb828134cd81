// What the text fields of the controls' spin boxes share: undo and redo
// keys go to the window, not to the field's own text undo.
#pragma once

#include <QLineEdit>

class SpinBoxLineEdit : public QLineEdit
{
public:
    explicit SpinBoxLineEdit(QWidget *parent = nullptr);

protected:
    // Ctrl+Z and Ctrl+Y go to the control holding the spin box (and from
    // there to the window); every other key is the field's.
    void keyPressEvent(QKeyEvent *event) override;
};
