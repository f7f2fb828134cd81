// What the boxes of the controls do with the mouse wheel: the wheel scrolls
// the control panel around them, and a box takes a turn only while it holds
// the keyboard and the user has clicked into it since it got it. The wheel
// itself never gives a box the keyboard, and the keyboard that came by Tab,
// with the window or from the program (a slider handing it to its number)
// is no click: such turns go on to the scroll area, so that scrolling the
// panel changes no value that passes under the pointer.
#pragma once

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QWheelEvent>
#include <QWidget>

#include <utility>

template <class Base>
class WheelAfterClick : public Base
{
public:
    template <typename... Args>
    explicit WheelAfterClick(Args &&...args) : Base(std::forward<Args>(args)...), m_clicks(&m_clickedInto)
    {
        // Clicks and Tab give the keyboard, the wheel does not. An owner
        // may still take the keyboard away altogether (no focus).
        this->setFocusPolicy(Qt::StrongFocus);
        // A click on the box or on a part of it (the text of a number or of
        // an editable box), also when the box has the keyboard already.
        this->installEventFilter(&m_clicks);
        for (QObject *child : this->children())
            child->installEventFilter(&m_clicks);
    }

    // Whether a wheel turn over the box is the box's own.
    bool takesWheel() const { return m_clickedInto && this->hasFocus(); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            static_cast<QChildEvent *>(event)->child()->installEventFilter(&m_clicks);
        return Base::event(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        // Back from its own list or a menu over it, or from another window
        // that had the keyboard for a while, the box is as it was; a click
        // that gives it the keyboard is noted before this (its press).
        const Qt::FocusReason reason = event->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            reason != Qt::MouseFocusReason)
            m_clickedInto = false;
        Base::focusInEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        // The keyboard that goes into a list or menu opening over the box,
        // or to another window, comes back to it as it left.
        const Qt::FocusReason reason = event->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason &&
            !QApplication::activePopupWidget())
            m_clickedInto = false;
        Base::focusOutEvent(event);
    }

    // A turn the box does not take is left to its parents.
    void wheelEvent(QWheelEvent *event) override
    {
        if (!takesWheel()) {
            event->ignore();
            return;
        }
        Base::wheelEvent(event);
    }

private:
    // Notes every press of a mouse button on what it watches.
    class ClickWatch : public QObject
    {
    public:
        explicit ClickWatch(bool *clicked) : m_clicked(clicked) {}

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                *m_clicked = true;
            return false;
        }

    private:
        bool *m_clicked;
    };

    bool m_clickedInto = false;
    ClickWatch m_clicks;
};
