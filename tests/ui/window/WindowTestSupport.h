// The fixture of the window tests: the live filter over a host of the
// test's choice and one window of the test's kind, in user settings of
// their own.
#pragma once

#include "filter/GeneralFilter.h"
#include "WindowActivation.h"
#include "platform/AppDataPaths.h"
#include "ScopedEnvironment.h"
#include "RecordingHostAdapter.h"
#include "ScopedUserSettings.h"
#include "WidgetTestApplication.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The first entry of a menu or of its submenus that the test accepts (the
// preset menu keeps presets in a submenu per category).
inline QAction *findMenuEntry(const QMenu &menu, const std::function<bool(const QAction &)> &wanted)
{
    for (QAction *action : menu.actions()) {
        if (action->menu()) {
            if (QAction *inner = findMenuEntry(*action->menu(), wanted))
                return inner;
        } else if (wanted(*action)) {
            return action;
        }
    }
    return nullptr;
}

// The entry of a preset menu whose data is the preset's reference text
// ("Factory: 4 x 6 in").
inline QAction *findPreset(const QMenu &menu, const QString &reference)
{
    return findMenuEntry(menu, [&](const QAction &action) { return action.data().toString() == reference; });
}

// A click on an item of a settings tree as a user makes it: its category
// opened and the item scrolled into view. The tree's selection is cleared
// first: a click on the item already selected loads nothing.
inline void clickTreeItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (item->parent())
        item->parent()->setExpanded(true);
    tree->scrollToItem(item);
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
}

template <typename Window, typename Host = RecordingHostAdapter>
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widgetTestApplication();
        ASSERT_TRUE(settings.isValid());
        filter = GeneralFilter::create(&host, 0);
        ASSERT_TRUE(filter);
    }
    // The window goes before the live filter it reaches.
    void TearDown() override
    {
        window.reset();
        GeneralFilter::destroy(filter);
    }

    // A new window in place of the last, initialised as the application
    // initialises it.
    Window &open()
    {
        window.reset(new Window);
        window->InitializeUI();
        return *window;
    }
    // A new window of the product's size, shown and active as a user finds
    // it, with its images listed.
    void openActive()
    {
        open();
        window->resize(1100, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(waitForActiveWindow(window.get()));
        QTest::qWait(10);
    }
    static FilterParameters &current() { return GeneralFilter::instance()->parameters(); }

    ScopedUserSettings settings;
    Host host;
    IGeneralFilter *filter = nullptr;
    std::unique_ptr<Window> window;
};

// Window tests that read the shipped factory settings and keep the user's
// settings files in a folder of their own.
template <typename Window, typename Host = RecordingHostAdapter>
class WindowWithSettingFilesTest : public WindowTest<Window, Host>
{
protected:
    WindowWithSettingFilesTest()
        : factory(AppDataDirVariable, AMPLIRO_SOURCE_DIR "/resources/appdata"),
          userData("XDG_DATA_HOME", dataHome.path().toUtf8())
    {
    }
    void SetUp() override
    {
        WindowTest<Window, Host>::SetUp();
        ASSERT_TRUE(dataHome.isValid());
    }

    QTemporaryDir dataHome;
    ScopedEnvironment factory;
    ScopedEnvironment userData;
};
