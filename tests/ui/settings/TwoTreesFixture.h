// Both settings trees in one shown window, as the filter window holds them,
// with helpers to click items, answer the editor and open the context menu.
#pragma once

#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "SettingsTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// "b | Landscape{c} | Portraits{a}": the tree's items in order.
inline QString outline(const QTreeWidget &tree)
{
    QStringList parts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = tree.topLevelItem(i);
        QString part = top->text(0);
        if (top->childCount() > 0) {
            QStringList children;
            for (int c = 0; c < top->childCount(); ++c)
                children << top->child(c)->text(0);
            part += QLatin1Char('{') + children.join(QLatin1Char(',')) + QLatin1Char('}');
        }
        parts << part;
    }
    return parts.join(QStringLiteral(" | "));
}

inline QString selectedText(const QTreeWidget &tree)
{
    const QList<QTreeWidgetItem *> selected = tree.selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(0);
}

class TwoTreesTest : public LiveFilterTest
{
protected:
    void destroyWidgets() override { window.reset(); }

    // The factory tree above the user tree, the step keys on the factory
    // tree, as the window has them.
    void makeTrees()
    {
        window.reset(new QWidget);
        factory = new SettingsTreeWidget(0, false);
        user = new SettingsTreeWidget(1, true);
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(factory);
        layout->addWidget(user);
        auto *next = new QShortcut(QKeySequence(Qt::Key_Period), window.get());
        auto *previous = new QShortcut(QKeySequence(Qt::Key_Comma), window.get());
        QObject::connect(next, &QShortcut::activated, factory, &SettingsTreeWidget::movetoNextSetting);
        QObject::connect(previous, &QShortcut::activated, factory, &SettingsTreeWidget::movetoPreviousSetting);
        factory->SetFilterName(QStringLiteral("Ampliro"));
        user->SetFilterName(QStringLiteral("Ampliro"));
        window->resize(300, 600);
        window->move(20, 20);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        loads.reset(new QSignalSpy(live, &GeneralFilter::newSettingLoaded));
    }

    void click(SettingsTreeWidget *tree, QTreeWidgetItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), button, Qt::NoModifier, tree->visualItemRect(item).center());
    }

    // Asks the tree for its context menu at the point (the item's centre
    // when an item is given) and returns the texts of the menu's entries,
    // empty when no menu came up. With actionText, that entry is clicked;
    // otherwise the menu is closed.
    QStringList contextMenu(SettingsTreeWidget *tree, QTreeWidgetItem *item, const QString &actionText = QString(),
                            QPoint point = QPoint())
    {
        if (item) {
            tree->scrollToItem(item);
            point = tree->visualItemRect(item).center();
        }
        QStringList texts;
        QTimer::singleShot(0, [&texts, actionText] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (!actionText.isEmpty() && action->text() == actionText)
                    chosen = action;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, tree->viewport()->mapToGlobal(point));
        QApplication::sendEvent(tree->viewport(), &event);
        QCoreApplication::processEvents();
        return texts;
    }

    std::unique_ptr<QWidget> window;
    SettingsTreeWidget *factory = nullptr;
    SettingsTreeWidget *user = nullptr;
    std::unique_ptr<QSignalSpy> loads;
};
