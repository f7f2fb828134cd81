// The window and its settings trees: the neutral setting at the first start,
// the last used setting selected again, edits that leave the trees, and undo
// and redo showing each step's setting.
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "ui/window/FilterWindow.h"
#include "ScopedEnvironment.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace K = ParameterKey;

namespace {

// These cases drive a real window through its own entry points (open, parameter edits, undo, redo,
// save, a rename signal) and then compare what should agree: the parameters held by the
// GeneralFilter singleton, the current item of the factory and user trees, and the window title.
// The subclass only opens up inherited members for reading. Anything the window has to find at its
// start, such as a setting file or the last used entry in QSettings, must be written before
// open().
class TreeWindow : public FilterWindow
{
public:
    SettingsTreeWidget *factoryTree() const { return m_factoryTree; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
    // Counts the step recorded at opening too, so a fresh window gives 1, not 0.
    int undoSteps() const { return m_undoList.size(); }
};

// Gives an empty string when no item is current, so a comparison with a setting name fails cleanly
// instead of dereferencing null.
QString currentText(const QTreeWidget *tree)
{
    return tree->currentItem() ? tree->currentItem()->text(0) : QString();
}

class SettingTreesFlowTest : public WindowWithSettingFilesTest<TreeWindow>
{
protected:
    // A reference to the live set: the cases that prepare a stored setting copy it first, so their
    // changes stay out of the filter.
    static FilterParameters &current() { return GeneralFilter::instance()->parameters(); }
    // A user setting named name, in the user's folder, with the grain.
    QString writeUserSetting(const QString &name, int grain)
    {
        FilterParameters set = current();
        set.setValue(K::GrainAmount, grain);
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
        // The empty category matches the empty QString() with which the rename case looks the
        // setting up in the user tree.
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        const QString folder = GeneralFilter::instance()->UserSettingsFolder() + QStringLiteral("/Ampliro");
        QDir().mkpath(folder);
        // The path depends on the name alone, so a second call with the same name replaces the
        // first file.
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".f1s");
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // cannot be used in a function that returns QString.
        EXPECT_TRUE(writeSettingFile(path, set, QStringLiteral("Ampliro")));
        return path;
    }

};

} // namespace

TEST_F(SettingTreesFlowTest, TheFirstStartLoadsTheNeutralSettingAndItsTreeRecordsIt)
{
    open();
    EXPECT_EQ(current().value(K::SettingName).toString(), QStringLiteral("Factory Default"));
    EXPECT_EQ(currentText(window->factoryTree()), QStringLiteral("Factory Default"));
    EXPECT_EQ(window->undoSteps(), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Halcyra Software Ampliro 3 | Ampliro | Factory Default"));
}

TEST_F(SettingTreesFlowTest, TheFirstEditLeavesTheTreesLaterEditsLeaveThemAlone)
{
    open();
    // Created after open(), so the titles set while the window starts are not counted.
    QSignalSpy titles(window.get(), &QWidget::windowTitleChanged);
    window->OnUIParameterChanged(K::GrainAmount, 60);
    EXPECT_FALSE(window->factoryTree()->currentItem());
    EXPECT_FALSE(window->userTree()->currentItem());
    EXPECT_EQ(titles.size(), 1);
    // Marked without loading anything.
    QTreeWidgetItem *first = window->factoryTree()->topLevelItem(0);
    {
        // With the tree's signals blocked, the window does not hear of the selection. The inner
        // scope ends the block before the next edit.
        const QSignalBlocker quiet(window->factoryTree());
        window->factoryTree()->setCurrentItem(first);
    }
    // The setting is already modified here, so this edit has nothing to change in trees or title.
    // If every edit cleared the selection, the item marked by hand would be lost.
    window->OnUIParameterChanged(K::GrainAmount, 61);
    EXPECT_EQ(window->factoryTree()->currentItem(), first);
    EXPECT_EQ(titles.size(), 1);
}

TEST_F(SettingTreesFlowTest, UndoAndRedoShowEachStepsSettingInItsTree)
{
    open();
    window->factoryTree()->SetCurrentSetting(QStringLiteral("Enlarge"), QStringLiteral("200 %"), true, false, false);
    ASSERT_EQ(current().value(K::SettingName).toString(), QStringLiteral("200 %"));
    window->OnUIParameterChanged(K::GrainAmount, 60);
    window->AddStepToUndoStack();
    // The three steps are the opening one, the loaded "200 %" and the edit with grain 60.
    ASSERT_EQ(window->undoSteps(), 3);

    window->Undo();
    EXPECT_EQ(currentText(window->factoryTree()), QStringLiteral("200 %"));
    EXPECT_FALSE(current().boolValue(K::SettingModified));
    window->Undo();
    EXPECT_EQ(currentText(window->factoryTree()), QStringLiteral("Factory Default"));
    window->Redo();
    // The second redo passes from "200 %" to the edited step, which is modified and therefore has
    // no item in either tree.
    window->Redo();
    EXPECT_FALSE(window->factoryTree()->currentItem());
    EXPECT_TRUE(current().boolValue(K::SettingModified));
    EXPECT_EQ(current().intValue(K::GrainAmount), 60);
    // Walking back and forth moves through the list without adding or dropping steps.
    EXPECT_EQ(window->undoSteps(), 3);
}

TEST_F(SettingTreesFlowTest, AnUnmodifiedLastUsedUserSettingComesFromItsFileAgain)
{
    const QString path = writeUserSetting(QStringLiteral("Mine"), 10);
    FilterParameters last = current();
    readSettingParameters(path, last);
    // Both flags are set after the read, so they hold whatever the file says: an unmodified user
    // setting.
    last.setValue(K::IsUserSetting, true);
    last.setValue(K::SettingModified, false);
    QString text;
    ASSERT_TRUE(writeSettingToString(text, last));
    // The stored text carries grain 10 while the file is rewritten with 77 below, so the value
    // after opening tells which of the two was used.
    QSettings().setValue(QStringLiteral("FilterDialog/Ampliro/last used"), text);
    // Changed since that run.
    writeUserSetting(QStringLiteral("Mine"), 77);

    open();
    EXPECT_EQ(current().intValue(K::GrainAmount), 77);
    EXPECT_EQ(currentText(window->userTree()), QStringLiteral("Mine"));
    EXPECT_FALSE(current().boolValue(K::SettingModified));
}

TEST_F(SettingTreesFlowTest, AModifiedLastUsedSettingSelectsNoItem)
{
    FilterParameters last = current();
    last.setValue(K::SettingName, QStringLiteral("Factory Default"));
    last.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Factory Default")}});
    // The name alone would match the factory item; this flag is what keeps it unselected, and
    // grain 33 comes from the stored text.
    last.setValue(K::SettingModified, true);
    last.setValue(K::GrainAmount, 33);
    QString text;
    ASSERT_TRUE(writeSettingToString(text, last));
    QSettings().setValue(QStringLiteral("FilterDialog/Ampliro/last used"), text);
    open();
    EXPECT_EQ(current().intValue(K::GrainAmount), 33);
    EXPECT_FALSE(window->factoryTree()->currentItem());
    EXPECT_FALSE(window->userTree()->currentItem());
    EXPECT_EQ(window->undoSteps(), 1);
}

// The title's mark says whether the parameters differ from the setting last
// loaded or saved: an edit back to the loaded value drops it, a cancelled
// save keeps it, a written one drops it and names the new setting.
TEST_F(SettingTreesFlowTest, TheModifiedMarkFollowsTheLoadedOrSavedSetting)
{
    open();
    // The mark is a suffix of the title, so a title that ends in the setting name is also proof
    // that the mark is absent.
    const auto marked = [&] { return window->windowTitle().endsWith(QStringLiteral(" (modified)")); };
    EXPECT_FALSE(marked());
    const int grain = current().intValue(K::GrainAmount);
    window->OnUIParameterChanged(K::GrainAmount, grain + 5);
    EXPECT_TRUE(marked());
    // Returning to the loaded value also selects the setting's item again, which the first edit
    // had cleared.
    window->OnUIParameterChanged(K::GrainAmount, grain);
    EXPECT_FALSE(marked());
    EXPECT_EQ(currentText(window->factoryTree()), QStringLiteral("Factory Default"));

    window->OnUIParameterChanged(K::GrainAmount, grain + 9);
    QString answer;
    // The runner reads answer by reference: while it is empty the save is cancelled, and once
    // filled it is accepted under that name. One runner thus serves both saves.
    const ModalDialogRunner previous = setModalDialogRunner([&](QDialog &dialog) {
        auto *editor = qobject_cast<EditSettingsDlg *>(&dialog);
        if (!editor || answer.isEmpty())
            return int(QDialog::Rejected);
        editor->nameEdit->setText(answer);
        return int(QDialog::Accepted);
    });
    window->onSaveCurrentSettings();
    EXPECT_TRUE(marked());
    answer = QStringLiteral("Grainy");
    window->onSaveCurrentSettings();
    // The runner refers to a local variable, so the previous one must be back before the test
    // ends.
    setModalDialogRunner(previous);
    EXPECT_TRUE(QFileInfo::exists(GeneralFilter::instance()->UserSettingsFolder() +
                                  QStringLiteral("/Ampliro/Grainy.f1s")));
    EXPECT_FALSE(marked());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Grainy"))) << window->windowTitle().toStdString();
}

// A user setting renamed in its tree is that setting under its new name
// everywhere the window brings it back: undo and redo to a step that held
// it show the new name (and no setting that no longer exists).
TEST_F(SettingTreesFlowTest, ARenamedSettingKeepsItsNewNameThroughUndoAndRedo)
{
    // Written before the window opens, so that the user tree can list it.
    writeUserSetting(QStringLiteral("Mine"), 10);
    open();
    window->userTree()->SetCurrentSetting(QString(), QStringLiteral("Mine"), true, false, false);
    ASSERT_EQ(current().value(K::SettingName).toString(), QStringLiteral("Mine"));
    window->OnUIParameterChanged(K::GrainAmount, 60);
    window->AddStepToUndoStack();

    // Only the signal is sent and the file keeps its name, so this checks the window's reaction
    // alone.
    emit window->userTree()->settingRenamed(QString(), QStringLiteral("Mine"), QString(), QStringLiteral("Ours"));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Ours (modified)")))
        << window->windowTitle().toStdString();

    window->Undo();
    EXPECT_EQ(current().intValue(K::GrainAmount), 10);
    // This step was recorded while the setting was still called "Mine", so the rename has to reach
    // the recorded steps as well as the current parameters.
    EXPECT_EQ(current().value(K::SettingName).toString(), QStringLiteral("Ours"));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Ours"))) << window->windowTitle().toStdString();
    window->Redo();
    EXPECT_EQ(current().intValue(K::GrainAmount), 60);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Ours (modified)")))
        << window->windowTitle().toStdString();
}
