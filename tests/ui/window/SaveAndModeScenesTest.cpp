// Two photos in the product window: what a save of a setting or a preset
// and a click on the lit mode button give each of them. A save names the
// photo it was chosen for, whichever photo is shown when its dialog
// closes, and changes none of its values; a mode button gives its mode to
// every photo selected, also when it is lit already.
#include "engine/pipeline/RenderStageContext.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/SizeLineEdit.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "ui/window/AmpliroDialog.h"
#include "ImageListHost.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <QComboBox>

namespace K = ParameterKey;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class ScenesWindow : public AmpliroDialog
{
public:
    MultipleThumbnailsWidget *list() const { return m_batchList; }
    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    SettingsTreeWidget *userTree() const { return m_userTree; }
};

// Answers the dialog a save runs with the function given; without one the
// dialog is rejected.
class DialogAnswer
{
public:
    explicit DialogAnswer(std::function<void(EditSettingsDlg &)> answer)
    {
        m_previous = setModalDialogRunner([this, answer](QDialog &dialog) {
            ++run;
            auto *editor = dynamic_cast<EditSettingsDlg *>(&dialog);
            if (!editor || !answer)
                return int(QDialog::Rejected);
            answer(*editor);
            return int(QDialog::Accepted);
        });
    }
    ~DialogAnswer() { setModalDialogRunner(std::move(m_previous)); }
    int run = 0;

private:
    ModalDialogRunner m_previous;
};

class SaveAndModeScenesTest : public WindowWithSettingFilesTest<ScenesWindow, ImageListHost>
{
protected:
    void SetUp() override
    {
        WindowWithSettingFilesTest::SetUp();
        // The cut centred on the middle: nothing here depends on where the
        // picture's point of interest is.
        UserSettingsKeys::write(UserSettingsKeys::CropMode, 1);
        first = host.add(1600, 1000);
        second = host.add(1200, 800);
        openActive();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->list() && window->list()->count() == 2; }));
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        MultipleThumbnailsWidget *list = window->list();
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
    }
    SizeLineEdit *field(const char *name) const
    {
        return window->sizeView()->findChild<SizeLineEdit *>(QLatin1String(name));
    }
    void type(const char *name, const QString &text)
    {
        SizeLineEdit *edit = field(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void clickMode(int mode)
    {
        QTest::mouseClick(window->modeSwitch()->button(mode), Qt::LeftButton);
    }
    QSize outputOf(int id)
    {
        QSize out;
        const Rect b = host.images.value(id).bounds;
        GeneralFilter::instance()->filter()->outputSize(RenderModeFinal, host.parameters(id),
                                                        QSize(b.width(), b.height()), out);
        return out;
    }

    // Save (a setting) or the Document Size box's Save As Preset.
    void save(bool preset)
    {
        if (!preset) {
            QTest::mouseClick(window->saveButton(), Qt::LeftButton);
            return;
        }
        QAction *entry = findMenuEntry(*window->sizePresetBox()->managementMenu(), [](const QAction &action) {
            return action.text() == QStringLiteral("Save As Preset");
        });
        ASSERT_TRUE(entry);
        entry->trigger();
    }

    // Save (a setting, in that category) or Save As Preset, named so.
    void saveAs(bool preset, const QString &name, const QString &category = QString())
    {
        DialogAnswer answer([&](EditSettingsDlg &editor) {
            editor.nameEdit->setText(name);
            if (preset)
                return;
            if (category.isEmpty()) {
                editor.noneCategoryButton->setChecked(true);
            } else {
                editor.newCategoryButton->setChecked(true);
                editor.newCategoryEdit->setText(category);
            }
        });
        save(preset);
        ASSERT_EQ(answer.run, 1) << name.toStdString();
    }
    // A click on the user's setting of that name in the User Settings tree.
    void loadUserSetting(const QString &name)
    {
        SettingsTreeWidget *tree = window->userTree();
        QTreeWidgetItem *item = nullptr;
        for (QTreeWidgetItem *found : tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
            if (found->childCount() == 0)
                item = found;
        ASSERT_TRUE(item) << name.toStdString();
        clickTreeItem(tree, item);
    }
    void choosePreset(const QString &reference)
    {
        QAction *entry = findPreset(*window->sizePresetBox()->presetsMenu(), reference);
        ASSERT_TRUE(entry) << reference.toStdString();
        entry->trigger();
    }
    // The first photo sized 1000 x 2000, saved both as the user's preset
    // and as the user's setting "Twin" (no category), holding the preset.
    void holdTwinPreset()
    {
        clickRow(0);
        type("widthField", QStringLiteral("1000"));
        type("heightField", QStringLiteral("2000"));
        saveAs(true, QStringLiteral("Twin"));
        saveAs(false, QStringLiteral("Twin"));
        choosePreset(QStringLiteral("User: Twin"));
    }
    QAction *manageEntry(const char *text)
    {
        return findMenuEntry(*window->sizePresetBox()->managementMenu(),
                             [&](const QAction &a) { return a.text() == QLatin1String(text); });
    }
    // The name a photo holds as the title shows it: "CATEGORY | NAME",
    // with " (modified)" while it is marked.
    QString heldName(int id)
    {
        const FilterParameters set = host.parameters(id);
        const QString category = set.value(K::SettingCategory).toString();
        const QString name = set.value(K::SettingName).toString();
        return (category.isEmpty() ? name : category + QStringLiteral(" | ") + name) +
               (set.boolValue(K::SettingModified) ? QStringLiteral(" (modified)") : QString());
    }

    int first = -1;
    int second = -1;
};

} // namespace

// The lit button, clicked with both photos selected, gives its mode to the
// one in another mode; so does the resolution the photo shown has, typed
// again, to the one with another resolution.
TEST_F(SaveAndModeScenesTest, AModeOrResolutionGivenReachesEverySelectedPhotoLitOrNot)
{
    clickRow(1);
    clickMode(ImageResizeModes::Proportional);
    type("resolutionField", QStringLiteral("240"));
    ASSERT_EQ(host.parameters(second).intValue(K::RetargetMethod), int(ImageResizeModes::Proportional));
    clickRow(0);
    clickMode(ImageResizeModes::CropAndResize);
    ASSERT_EQ(host.parameters(first).intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
    clickRow(1, Qt::ControlModifier);
    ASSERT_EQ(host.currentImageID(), first);

    clickMode(ImageResizeModes::CropAndResize);
    type("resolutionField", QStringLiteral("300"));
    EXPECT_EQ(host.parameters(second).intValue(K::RetargetMethod), int(ImageResizeModes::CropAndResize));
    EXPECT_DOUBLE_EQ(host.parameters(second).doubleValue(K::ResizedResolution), 300.0);
    type("widthField", QStringLiteral("1000"));
    type("heightField", QStringLiteral("1000"));
    EXPECT_EQ(outputOf(first), QSize(1000, 1000));
    EXPECT_EQ(outputOf(second), QSize(1000, 1000));
}

// Saved as a setting or a preset from a box typed on it, the photo keeps its
// size and Auto Rotate; the dialog's box starts as the photo has it (off),
// and the file holds what the dialog said.
TEST_F(SaveAndModeScenesTest, ASaveChangesNoPhotoAndItsBoxStartsAsThePhotoHasAutoRotate)
{
    clickRow(0);
    clickMode(ImageResizeModes::CropAndResize);
    type("widthField", QStringLiteral("800"));
    type("heightField", QStringLiteral("1000"));
    ASSERT_EQ(outputOf(first), QSize(800, 1000));

    for (const bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "Save As Preset" : "Save");
        bool started = true;
        DialogAnswer answer([&](EditSettingsDlg &editor) {
            ASSERT_TRUE(editor.autoRotateCheck);
            started = editor.autoRotateCheck->isChecked();
            editor.nameEdit->setText(preset ? QStringLiteral("Tall preset") : QStringLiteral("Tall"));
        });
        save(preset);
        ASSERT_EQ(answer.run, 1);
        EXPECT_FALSE(started);
        EXPECT_FALSE(host.parameters(first).boolValue(K::AutoRotate));
        // Shown again, as after any click on its thumbnail.
        clickRow(1);
        clickRow(0);
        EXPECT_EQ(outputOf(first), QSize(800, 1000));
        EXPECT_EQ(field("widthField")->text(), QStringLiteral("800"));
        EXPECT_EQ(field("heightField")->text(), QStringLiteral("1000"));
        EXPECT_EQ(outputOf(second), QSize(1200, 800));
    }
}

// The dialog closes after another photo is shown (nothing modal keeps the
// strip from switching here): the photo saved takes the name, the one shown
// keeps its own set and the controls show it.
TEST_F(SaveAndModeScenesTest, TheNameOfASaveGoesToThePhotoItWasChosenFor)
{
    clickRow(0);
    clickMode(ImageResizeModes::Stretch);
    type("widthField", QStringLiteral("100"));
    type("heightField", QStringLiteral("200"));
    clickRow(1);
    const FilterParameters secondBefore = host.parameters(second);
    clickRow(0);

    for (const bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "Save As Preset" : "Save");
        const QString name = preset ? QStringLiteral("Thin preset") : QStringLiteral("Thin");
        DialogAnswer answer([&](EditSettingsDlg &editor) {
            QTest::mouseClick(window->nextButton(), Qt::LeftButton);
            ASSERT_EQ(host.currentImageID(), second);
            editor.nameEdit->setText(name);
        });
        save(preset);
        ASSERT_EQ(answer.run, 1);
        ASSERT_EQ(host.currentImageID(), second);
        const FilterParameters saved = host.parameters(first);
        EXPECT_EQ(saved.value(K::SettingName).toString(), name);
        EXPECT_FALSE(saved.boolValue(K::SettingModified));
        if (preset) {
            EXPECT_EQ(saved.value(K::DocumentSize).toString(), QStringLiteral("User: Thin preset"));
        }
        EXPECT_EQ(outputOf(first), QSize(100, 200));
        // The photo shown is as it was, and so is what the window shows.
        const FilterParameters shown = host.parameters(second);
        for (const int key : {int(K::Width), int(K::Height), int(K::RetargetMethod), int(K::CropLeft),
                              int(K::CropTop), int(K::CropRight), int(K::CropBottom), int(K::SettingName),
                              int(K::DocumentSize)})
            EXPECT_EQ(shown.value(key), secondBefore.value(key)) << key;
        EXPECT_EQ(current().value(K::SettingName), secondBefore.value(K::SettingName));
        EXPECT_EQ(field("widthField")->text(), QStringLiteral("1200"));
        EXPECT_FALSE(window->windowTitle().contains(name));
        clickRow(0);
    }
}

// After each action the size preset box and the title name what the photo
// shown holds: its setting's (or preset's) name, marked when modified (a
// photo at its own size, at start, is "Original Size" modified).
TEST_F(SaveAndModeScenesTest, TheSizeBoxAndTheTitleNameWhatThePhotoHolds)
{
    const auto expectNames = [&](const char *after, const QString &box, const QString &title) {
        EXPECT_EQ(window->sizePresetBox()->comboBox()->currentText(), box) << after;
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | ") + title))
            << after << ": " << window->windowTitle().toStdString();
    };
    const auto keys = [&](Qt::Key key) { QTest::keyClick(window.get(), key, Qt::ControlModifier); };
    QComboBox *unit = window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox"));
    ASSERT_TRUE(unit);
    QAction *preset = findPreset(*window->sizePresetBox()->presetsMenu(), QStringLiteral("Factory: 4 x 6 in"));
    ASSERT_TRUE(preset);

    expectNames("start", "Original Size*", "Original Size (modified)");
    clickRow(0);
    preset->trigger();
    expectNames("the preset", "4 x 6 in", "4 x 6 in");
    keys(Qt::Key_Z);
    expectNames("undo of the preset", "Original Size*", "Original Size (modified)");
    keys(Qt::Key_Y);
    expectNames("redo of the preset", "4 x 6 in", "4 x 6 in");
    type("widthField", QStringLiteral("5"));
    expectNames("a width typed", "4 x 6 in*", "4 x 6 in (modified)");
    unit->setCurrentIndex(0);
    keys(Qt::Key_Z);
    expectNames("undo of a unit", "4 x 6 in*", "4 x 6 in (modified)");
    keys(Qt::Key_Z);
    expectNames("undo of the width", "4 x 6 in", "4 x 6 in");

    // The other photo takes the set copied from this one.
    window->list()->setFocus();
    QTest::keyClick(window->list(), Qt::Key_C, Qt::ControlModifier);
    clickRow(1);
    expectNames("the other photo", "Original Size*", "Original Size (modified)");
    window->list()->setFocus();
    QTest::keyClick(window->list(), Qt::Key_V, Qt::ControlModifier);
    expectNames("a paste", "4 x 6 in", "4 x 6 in");

    type("heightField", QStringLiteral("3"));
    DialogAnswer answer([&](EditSettingsDlg &editor) { editor.nameEdit->setText(QStringLiteral("Small")); });
    save(true);
    ASSERT_EQ(answer.run, 1);
    expectNames("Save As Preset", "Small", "Small");
}

// A preset of the user's chosen after another was chosen, a photo shown,
// a mode clicked and Reset All Controls: the photo is named after the
// preset chosen, not after one the box held before; its menu ticks that
// preset alone, and Delete and Rename act on it.
TEST_F(SaveAndModeScenesTest, APresetChosenNamesThePhotoAfterItselfAndItsMenuTicksIt)
{
    const auto pick = [&](const QString &reference) {
        QAction *entry = findPreset(*window->sizePresetBox()->presetsMenu(), reference);
        ASSERT_TRUE(entry) << reference.toStdString();
        entry->trigger();
    };
    const auto expectNamed = [&](const QString &name, const char *after) {
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Ampliro | ") + name))
            << after << ": " << window->windowTitle().toStdString();
        EXPECT_EQ(window->sizePresetBox()->comboBox()->currentText(), name) << after;
        EXPECT_EQ(host.parameters(host.currentImageID()).value(K::SettingName).toString(), name) << after;
        // The menu ticks the preset the photo holds, and nothing else.
        QStringList ticked;
        findMenuEntry(*window->sizePresetBox()->presetsMenu(), [&](const QAction &action) {
            if (action.isChecked())
                ticked << action.text();
            return false;
        });
        EXPECT_EQ(ticked, QStringList{name}) << after;
    };
    // A preset of the user's, saved from the first photo at 1000 x 2000
    // with Auto Rotate on.
    clickRow(0);
    type("widthField", QStringLiteral("1000"));
    type("heightField", QStringLiteral("2000"));
    {
        DialogAnswer answer([](EditSettingsDlg &editor) {
            editor.nameEdit->setText(QStringLiteral("Poster"));
            ASSERT_TRUE(editor.autoRotateCheck);
            editor.autoRotateCheck->setChecked(true);
        });
        save(true);
        ASSERT_EQ(answer.run, 1);
    }
    // Both photos take 5 x 7 in; the second, shown alone, another mode and
    // back.
    clickRow(1, Qt::ControlModifier);
    pick(QStringLiteral("Factory: 5 x 7 in"));
    expectNamed(QStringLiteral("5 x 7 in"), "5 x 7 in");
    clickRow(1);
    clickMode(ImageResizeModes::Proportional);
    clickMode(ImageResizeModes::CropAndResize);
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")), Qt::LeftButton);
    pick(QStringLiteral("User: Poster"));
    expectNamed(QStringLiteral("Poster"), "the user's preset after Reset All Controls");
    EXPECT_EQ(outputOf(second), QSize(2000, 1000));
    // The manage menu deletes and renames the preset the box names.
    QMenu *manage = window->sizePresetBox()->managementMenu();
    for (const char *entry : {"Delete", "Rename"}) {
        QAction *action = findMenuEntry(*manage, [&](const QAction &a) { return a.text() == QLatin1String(entry); });
        ASSERT_TRUE(action) << entry;
        EXPECT_TRUE(action->isEnabled()) << entry;
    }
    pick(QStringLiteral("Factory: A4"));
    expectNamed(QStringLiteral("A4"), "A4");
    for (const char *entry : {"Delete", "Rename"}) {
        QAction *action = findMenuEntry(*manage, [&](const QAction &a) { return a.text() == QLatin1String(entry); });
        EXPECT_FALSE(action && action->isEnabled()) << entry << " of a shipped preset";
    }
}

// A preset of the user's held by both photos (saved from the first, chosen
// for both), renamed in the manage menu: every photo that holds it, the
// steps undo and redo give back and the set copied take the new name, and
// the box, the title and the menu's tick show it. Deleted, it keeps its
// name on the photos.
TEST_F(SaveAndModeScenesTest, AUserPresetRenamedRenamesThePhotosThatHoldItAndOneDeletedKeepsItsName)
{
    const auto manage = [&](const char *entry) {
        QAction *action = findMenuEntry(*window->sizePresetBox()->managementMenu(),
                                        [&](const QAction &a) { return a.text() == QLatin1String(entry); });
        ASSERT_TRUE(action && action->isEnabled()) << entry;
        action->trigger();
    };
    const auto ticked = [&] {
        QStringList names;
        findMenuEntry(*window->sizePresetBox()->presetsMenu(), [&](const QAction &action) {
            if (action.isChecked())
                names << action.text();
            return false;
        });
        return names.join(QStringLiteral(", ")).toStdString();
    };
    const auto expectShown = [&](const QString &name, const char *after) {
        EXPECT_EQ(window->sizePresetBox()->comboBox()->currentText().toStdString(), name.toStdString()) << after;
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Ampliro | ") + name))
            << after << ": " << window->windowTitle().toStdString();
    };
    const auto nameOf = [&](int id) { return host.parameters(id).value(K::SettingName).toString().toStdString(); };
    const auto keys = [&](QWidget *to, Qt::Key key) { QTest::keyClick(to, key, Qt::ControlModifier); };

    clickRow(0);
    type("widthField", QStringLiteral("1000"));
    type("heightField", QStringLiteral("2000"));
    {
        DialogAnswer answer([](EditSettingsDlg &editor) { editor.nameEdit->setText(QStringLiteral("Lab 160")); });
        save(true);
        ASSERT_EQ(answer.run, 1);
    }
    clickRow(1, Qt::ControlModifier);
    QAction *lab = findPreset(*window->sizePresetBox()->presetsMenu(), QStringLiteral("User: Lab 160"));
    ASSERT_TRUE(lab);
    lab->trigger();
    ASSERT_EQ(nameOf(second), "Lab 160");
    window->list()->setFocus();
    keys(window->list(), Qt::Key_C);

    {
        DialogAnswer answer([](EditSettingsDlg &editor) { editor.nameEdit->setText(QStringLiteral("Lab 160mm")); });
        manage("Rename");
        ASSERT_EQ(answer.run, 1);
    }
    expectShown(QStringLiteral("Lab 160mm"), "the rename");
    EXPECT_EQ(ticked(), "Lab 160mm");
    for (const int id : {first, second}) {
        EXPECT_EQ(nameOf(id), "Lab 160mm") << id;
        EXPECT_EQ(host.parameters(id).value(K::DocumentSize).toString().toStdString(), "User: Lab 160mm") << id;
    }
    // The step that chose the preset for both, undone and done again.
    keys(window.get(), Qt::Key_Z);
    EXPECT_EQ(nameOf(second), "Original Size");
    keys(window.get(), Qt::Key_Y);
    EXPECT_EQ(nameOf(second), "Lab 160mm");
    // The other photo shown, then given the set copied before the rename.
    clickRow(1);
    expectShown(QStringLiteral("Lab 160mm"), "the other photo shown");
    EXPECT_EQ(ticked(), "Lab 160mm");
    type("widthField", QStringLiteral("500"));
    ASSERT_EQ(nameOf(second), "Lab 160mm");
    window->list()->setFocus();
    keys(window->list(), Qt::Key_V);
    expectShown(QStringLiteral("Lab 160mm"), "the paste");
    EXPECT_EQ(outputOf(second), QSize(1000, 2000));

    // Deleted: the photos keep the name, which the menu no longer lists.
    manage("Delete");
    EXPECT_FALSE(findPreset(*window->sizePresetBox()->presetsMenu(), QStringLiteral("User: Lab 160mm")));
    expectShown(QStringLiteral("Lab 160mm"), "the delete");
    clickRow(0);
    expectShown(QStringLiteral("Lab 160mm"), "the first photo shown after the delete");
    EXPECT_EQ(nameOf(second), "Lab 160mm");
}

// A setting of the user's loaded, then a preset of the user's that holds
// the same size: each is a step of its own, and undo and redo give the
// photo back the name each gave it, which the title shows.
TEST_F(SaveAndModeScenesTest, ASettingAndThenAPresetOfTheSameSizeAreTwoStepsThatKeepTheirNames)
{
    clickRow(0);
    QComboBox *unit = window->sizeView()->findChild<QComboBox *>(QStringLiteral("unitBox"));
    ASSERT_TRUE(unit);
    unit->setCurrentIndex(3);
    ASSERT_EQ(unit->currentText(), QStringLiteral("cm"));
    type("widthField", QStringLiteral("30"));
    type("heightField", QStringLiteral("40"));
    saveAs(false, QStringLiteral("Lab 30x40 cm"), QStringLiteral("Lab"));
    saveAs(true, QStringLiteral("Lab 30/40"));
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("resetAllControlsButton")), Qt::LeftButton);
    const QString setting = QStringLiteral("Lab | Lab 30x40 cm");
    const QString preset = QStringLiteral("Lab 30/40");
    const QString own = QStringLiteral("Original Size (modified)");
    ASSERT_EQ(heldName(first), own);

    const auto expectNamed = [&](const QString &name, const std::string &after) {
        EXPECT_EQ(heldName(first).toStdString(), name.toStdString()) << "the photo's name after " << after;
        EXPECT_EQ(window->windowTitle().toStdString(),
                  (QStringLiteral("Halcyra Software Ampliro 3 | Ampliro | ") + name).toStdString())
            << "the title after " << after;
    };
    loadUserSetting(QStringLiteral("Lab 30x40 cm"));
    expectNamed(setting, "the setting");
    const FilterParameters loaded = host.parameters(first);
    choosePreset(QStringLiteral("User: Lab 30-5-40"));
    expectNamed(preset, "the preset");
    for (const int key : {int(K::Width), int(K::Height), int(K::ResizeUnit), int(K::ResizedResolution),
                          int(K::RetargetMethod), int(K::CropLeft), int(K::CropTop), int(K::CropRight),
                          int(K::CropBottom)})
        ASSERT_EQ(host.parameters(first).value(key), loaded.value(key)) << "the preset changed key " << key;

    // Each key, and the name it shows: redo at the newest step and undo at
    // the oldest change nothing.
    const struct
    {
        Qt::Key key;
        QString name;
    } steps[] = {{Qt::Key_Z, setting}, {Qt::Key_Y, preset}, {Qt::Key_Y, preset}, {Qt::Key_Z, setting},
                 {Qt::Key_Z, own},     {Qt::Key_Y, setting}, {Qt::Key_Y, preset}};
    std::string done = "the setting and the preset";
    for (const auto &step : steps) {
        QTest::keyClick(window.get(), step.key, Qt::ControlModifier);
        done += step.key == Qt::Key_Z ? ", undo" : ", redo";
        expectNamed(step.name, done);
    }
}

// A setting of the user's named "Twin", with no category, loaded over the
// preset "Twin" of the same values: the photo holds another thing (the
// setting, which Manage Presets cannot rename), so the load is a step of its
// own, and undo and redo give back the preset and the setting in turn, both
// titled "Twin".
TEST_F(SaveAndModeScenesTest, ASettingLoadedOverAPresetOfItsNameAndValuesIsAStepOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(holdTwinPreset());
    // What the photo holds: the setting, or the preset (which it alone may
    // rename).
    const auto expectHeld = [&](bool setting, const std::string &after) {
        EXPECT_EQ(heldName(first).toStdString(), "Twin") << after;
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Ampliro | Twin")))
            << window->windowTitle().toStdString() << " after " << after;
        EXPECT_EQ(host.parameters(first).boolValue(K::IsUserSetting), setting) << "the setting held after " << after;
        QAction *rename = manageEntry("Rename");
        ASSERT_TRUE(rename);
        EXPECT_EQ(rename->isEnabled(), !setting) << "Rename after " << after;
    };
    expectHeld(false, "the preset");
    const FilterParameters preset = host.parameters(first);
    loadUserSetting(QStringLiteral("Twin"));
    expectHeld(true, "the setting");
    for (const int key : {int(K::Width), int(K::Height), int(K::ResizeUnit), int(K::ResizedResolution)})
        ASSERT_EQ(host.parameters(first).value(key), preset.value(key)) << "the setting changed key " << key;

    const struct
    {
        Qt::Key key;
        bool setting;
    } steps[] = {{Qt::Key_Z, false}, {Qt::Key_Y, true}, {Qt::Key_Y, true}, {Qt::Key_Z, false}, {Qt::Key_Y, true}};
    std::string done = "the preset and the setting";
    for (const auto &step : steps) {
        QTest::keyClick(window.get(), step.key, Qt::ControlModifier);
        done += step.key == Qt::Key_Z ? ", undo" : ", redo";
        expectHeld(step.setting, done);
    }
}

// A preset of the user's and a setting of the user's of the same name, the
// setting loaded over the preset on one photo: renaming the preset renames
// the photo that holds it and not that one, for which Manage Presets has
// nothing to rename or delete.
TEST_F(SaveAndModeScenesTest, RenamingAPresetLeavesAPhotoThatHoldsASettingOfItsName)
{
    ASSERT_NO_FATAL_FAILURE(holdTwinPreset());
    clickRow(1);
    choosePreset(QStringLiteral("User: Twin"));
    loadUserSetting(QStringLiteral("Twin"));
    ASSERT_EQ(heldName(first), QStringLiteral("Twin"));
    ASSERT_EQ(heldName(second), QStringLiteral("Twin"));

    for (const char *entry : {"Rename", "Delete"}) {
        QAction *action = manageEntry(entry);
        ASSERT_TRUE(action) << entry;
        EXPECT_FALSE(action->isEnabled()) << entry << " for the photo that holds the setting";
    }
    clickRow(0);
    for (const char *entry : {"Rename", "Delete"}) {
        QAction *action = manageEntry(entry);
        ASSERT_TRUE(action) << entry;
        EXPECT_TRUE(action->isEnabled()) << entry << " for the photo that holds the preset";
    }
    {
        DialogAnswer answer([](EditSettingsDlg &editor) { editor.nameEdit->setText(QStringLiteral("Twin 2")); });
        manageEntry("Rename")->trigger();
        ASSERT_EQ(answer.run, 1);
    }
    EXPECT_EQ(heldName(first), QStringLiteral("Twin 2"));
    EXPECT_EQ(host.parameters(first).value(K::DocumentSize).toString(), QStringLiteral("User: Twin 2"));
    EXPECT_EQ(heldName(second), QStringLiteral("Twin"));
    clickRow(1);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Ampliro | Twin")))
        << window->windowTitle().toStdString();
}
