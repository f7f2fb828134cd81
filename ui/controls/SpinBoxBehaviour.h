// What the integer and the double spin box of the controls share: Shift
// steps by ten, the end of an edit is told when an arrow key, a page key or
// the left mouse button is released, Escape drops what was typed, the entry
// can be ended from outside (before a render), and the wheel is left to the
// scroll area around the controls unless the box is clicked into.
#pragma once

#include "ui/controls/FieldEntry.h"
#include "ui/controls/WheelAfterClick.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdlib>

template <class Base>
class SpinBoxBehaviour : public WheelAfterClick<Base>, public FieldEntry
{
public:
    using WheelAfterClick<Base>::WheelAfterClick;
    // The text field, which the controls follow and select.
    using Base::lineEdit;

    // The committed value as the box shows it.
    QString committedText() const { return this->textFromValue(this->value()); }

    // Commits what was typed, as leaving the box does, and ends the edit
    // (one undo step). A spin box refuses nothing: what is out of range is
    // clamped or dropped as on leaving.
    bool finishEntry() override
    {
        if (lineEdit()->text() != committedText()) {
            takeTypedText();
            emit this->editingFinished();
        }
        return true;
    }

    // A single step (arrow key, arrow button) with Shift held steps by ten.
    void stepBy(int steps) override
    {
        if (std::abs(steps) == 1 && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
            steps *= 10;
        Base::stepBy(steps);
    }

protected:
    // A click on an arrow button is a finished edit: one undo step.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            emit this->editingFinished();
        Base::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // The typed text is dropped: the box shows its value again. The
            // text is set with its signals on, so that whoever followed the
            // typing (the slider) comes back too.
            const QString committed = committedText();
            if (lineEdit()->text() != committed)
                lineEdit()->setText(committed);
            this->selectAll();
            event->accept();
            return;
        }
        if ((event->modifiers() & Qt::ShiftModifier) &&
            (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            this->stepBy(event->key() == Qt::Key_Up ? 10 : -10);
            event->accept();
            return;
        }
        Base::keyPressEvent(event);
    }

    // Steps by keys commit at once; the release ends the gesture, and a held
    // key makes one undo step, not one per repeat.
    void keyReleaseEvent(QKeyEvent *event) override
    {
        Base::keyReleaseEvent(event);
        if (event->isAutoRepeat())
            return;
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            emit this->editingFinished();
            break;
        default:
            break;
        }
    }

    // Clicked into, the box steps with the wheel, and each turn that moves
    // the value is a finished edit, as a step key's release is; otherwise
    // the turn scrolls the control panel and no value changes under it.
    void wheelEvent(QWheelEvent *event) override
    {
        const auto before = this->value();
        WheelAfterClick<Base>::wheelEvent(event);
        if (this->value() != before)
            emit this->editingFinished();
    }

    // Commits the typed text: the base's reading, which keeps the value
    // when the text is no valid number.
    virtual void takeTypedText() { this->interpretText(); }
};
