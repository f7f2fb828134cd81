// Choosing an item of a combo box from the keyboard, as a user can: Alt+Down
// opens its list, the arrow keys walk to the item and Return chooses it.
// (Mouse clicks in a list that has just opened depend on timing: the list
// may take a click for the release of the press that opened it.)
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

inline bool chooseItem(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index < 0)
        return false;
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView *list = box->view();
    if (!QTest::qWaitForWindowExposed(list->window()))
        return false;
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    return !list->isVisible();
}
