// Scenes in the dialogs a user opens from the window: which dialog is up and
// has the keyboard, the steps that open each, and the step that reaches it
// once its own loop runs.
#pragma once

#include "app/SingleInstanceSegment.h"
#include "ui/settings/EditSettingsDlg.h"
#include "BatchScenesFixture.h"

#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// Where the keys are typed: a dialog, a message, or the window itself.
enum class Place
{
    FileList,
    FileName,
    Preferences,
    SaveAsPreset,
    SettingsProperties,
    MessageBox,
    Window
};

class DialogScenesTest : public BatchScenesOnADesktopTest
{
protected:
    // The dialog of the place, once it is up and has the keyboard.
    static QDialog *dialogOf(Place place)
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->isActiveWindow())
            return nullptr;
        switch (place) {
        case Place::FileList:
        case Place::FileName:
            return qobject_cast<QFileDialog *>(modal);
        case Place::Preferences:
            return modal->inherits("PreferencesDialog") ? static_cast<QDialog *>(modal) : nullptr;
        case Place::SaveAsPreset:
        case Place::SettingsProperties:
            return qobject_cast<EditSettingsDlg *>(modal);
        case Place::MessageBox:
            return qobject_cast<QMessageBox *>(modal);
        case Place::Window:
            break;
        }
        return nullptr;
    }

    // A step run in the dialog's own loop: once the place's dialog is up,
    // act on it and true; until then false, with Save As Preset clicked in
    // the preset box's menu once that is open.
    bool actInDialog(Place place, bool &menuClicked, const std::function<void(QDialog *)> &act)
    {
        QDialog *dialog = dialogOf(place);
        if (!dialog) {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (place == Place::SaveAsPreset && menu && !menuClicked)
                for (QAction *action : menu->actions())
                    if (action->text() == QLatin1String("Save As Preset")) {
                        clickAt(menu, menu->actionGeometry(action).center());
                        menuClicked = true;
                    }
            return false;
        }
        act(dialog);
        return true;
    }

    // What the user does to open the place's dialog. A folder without
    // photographs handed over by a second start brings a message.
    void open(FilterWindow *window, Place place, const QString &emptyFolder)
    {
        switch (place) {
        case Place::FileList:
        case Place::FileName:
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(window));
            x.typeKey(KeySym::Letter('o'), true);
            break;
        case Place::Preferences:
            window->activateWindow();
            ASSERT_TRUE(waitForActiveWindow(window));
            x.typeKey(KeySym::Letter('k'), true);
            break;
        case Place::SaveAsPreset: {
            auto *manage = window->findChild<QToolButton *>(QStringLiteral("managePresetsButton"));
            ASSERT_TRUE(manage);
            click(manage);
            break;
        }
        case Place::SettingsProperties:
            clickButton(window, "saveButton");
            break;
        case Place::MessageBox: {
            // The start waits for the window's word on a thread of its own,
            // so that the message's loop runs in the test's wait. A start in
            // a process of its own waits longer while the window's main
            // thread runs (a loaded machine); one in the window's own
            // process cannot tell, and is given what a loaded machine needs.
            const QString key = SingleInstanceSegment::keyFor(SingleInstanceSegment::displayOf(
                QGuiApplication::platformName(), QProcessEnvironment::systemEnvironment()));
            startRole = -1;
            secondStart = std::thread([this, key, emptyFolder] {
                startRole = int(SingleInstanceSegment(key).start({emptyFolder}, std::chrono::milliseconds(patient(10000))));
            });
            break;
        }
        case Place::Window:
            break;
        }
    }

    // What became of the second start, once it ended: taken by the window,
    // or the way it went instead.
    std::string secondStartOutcome() const
    {
        switch (startRole.load()) {
        case -1:
            return "the second start is still waiting for the window";
        case int(SingleInstanceSegment::Role::HandedOver):
            return "the window took the second start";
        case int(SingleInstanceSegment::Role::First):
            return "the window did not take the second start, which took the window's place";
        default:
            return "the second start could not hand over (role " + std::to_string(startRole.load()) + ")";
        }
    }

    std::thread secondStart;
    std::atomic<int> startRole{-1};
};
