// Driving the running program's window as a user does, with mouse and key
// events through the application.
#pragma once

#include "ui/window/FilterWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The user's steps on the window; a step that fails fatally closes the
// window, so that the run ends at once instead of at its watchdog.
inline std::function<void(FilterWindow *)> closingOnFailure(const std::function<void(FilterWindow *)> &steps)
{
    return [steps](FilterWindow *window) {
        steps(window);
        if (::testing::Test::HasFatalFailure())
            window->close();
    };
}

// Replaces a field's text: click, select from the start to the end, type.
inline void typeInto(QLineEdit *field, const QString &text)
{
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(field, text);
}

// Chooses a combo box's item with the arrow keys, its list left shut: the
// box tabbed to, Home, then Down to the item. (An opened list takes keys
// only once the X server has shown it, which a test cannot time.)
inline bool chooseWithKeys(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index < 0)
        return false;
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    return box->currentText() == text;
}
