// Real photographs in the window, driven through the X server as a user
// drives it, on the files behind settings and presets: those whose names
// begin with a dot are listed and load; a save or a rename into a file that
// another name already uses asks about what that file holds; a settings
// folder removed while the window is open is made again by the next save,
// and a save that cannot be written says where and why.
#include "filter/SettingFileNames.h"
#include "platform/FileNameCodec.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "BatchScenesFixture.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <deque>
#include <vector>

#include <unistd.h>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

const QString ReplaceQuestion =
    QStringLiteral(" '%1' already exists. Would you like to replace it? This operation cannot be undone");

class SettingFileScenesTest : public BatchScenesTest
{
protected:
    void SetUp() override
    {
        BatchScenesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString settings = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder();
        settingsFolder = settings + QStringLiteral("/Ampliro");
        presetsFolder = settings + QStringLiteral("/Size-Presets");
        // Each box the window shows: its text kept, the screen shot with
        // the box over the window, and the next answer clicked.
        env.onShownMessage = [this](QMessageBox &box) {
            asked.push_back(box.text());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            if (!shotNames.empty()) {
                x.grabScreen().save(screenshotPath(shotNames.front()));
                shotNames.pop_front();
            }
            const QMessageBox::StandardButton answer = answers.empty() ? QMessageBox::Ok : answers.front();
            if (!answers.empty())
                answers.pop_front();
            ASSERT_TRUE(box.button(answer)) << "the box has no such button: " << box.text().toStdString();
            click(box.button(answer));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
        };
    }
    void TearDown() override { env.onShownMessage = nullptr; }

    // A setting or preset as a user saves it: a size in pixels.
    static void writeSized(const QString &path, const QString &name, const QString &filter, double width,
                           double height)
    {
        FilterParameters set;
        set.setValue(K::Width, width);
        set.setValue(K::Height, height);
        set.setValue(K::ResizeUnit, 0);
        set.setValue(K::AutoRotate, false);
        set.setValue(K::ResizedResolution, 300.0);
        if (filter == QLatin1String("Ampliro"))
            set.setValue(K::RetargetMethod, int(ImageResizeModes::Proportional));
        names(set, name);
        ASSERT_TRUE(writeSettingFile(path, set, filter)) << path.toStdString();
    }
    QString settingPath(const QString &name) const
    {
        return settingsFolder + QLatin1Char('/') + settingFileName(QString(), name);
    }
    QString presetPath(const QString &name) const
    {
        return presetsFolder + QLatin1Char('/') + settingFileName(QString(), name);
    }

    // The editor that a save or a rename opens: the name replaced as a user
    // does (Ctrl+A, typed), then Return.
    void typeNameInEditor(ModalSteps &steps, const QString &name, const QString &shot = QString())
    {
        auto editor = std::make_shared<QPointer<EditSettingsDlg>>();
        steps.then([this, editor, name] {
            *editor = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!*editor || !(*editor)->nameEdit->hasFocus())
                return false;
            x.typeKey(KeySym::Letter('a'), true);
            x.typeText(name);
            return true;
        });
        steps.then([this, editor, name, shot] {
            if (!*editor || (*editor)->nameEdit->text() != name)
                return false;
            if (!shot.isEmpty())
                x.grabScreen().save(screenshotPath(shot));
            x.typeKey(KeySym::Return);
            return true;
        });
    }

    // A click on Save, the name typed into the editor; waits until the
    // editor is done and as many boxes as expected were answered.
    void saveAs(FilterWindow *window, const QString &name, std::size_t boxes, const QString &shot = QString())
    {
        ModalSteps steps;
        typeNameInEditor(steps, name, shot);
        const std::size_t before = asked.size();
        click(window->findChild<QPushButton *>(QStringLiteral("saveButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && asked.size() == before + boxes; }, kWaitMs))
            << "saving " << name.toStdString() << ": " << asked.size() - before << " boxes";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activeModalWidget(); }, kWaitMs));
    }

    // Opens the Document Size menu with a click and clicks the user preset;
    // reference is what the box then holds, "User: " and the name unless
    // given.
    void pickUserPreset(FilterWindow *window, const QString &name, QString reference = QString())
    {
        if (reference.isEmpty())
            reference = QStringLiteral("User: ") + name;
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box && box->comboBox());
        QMenu *menu = box->presetsMenu();
        bool picked = false;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            step.stop();
            for (QAction *action : menu->actions())
                if (!picked && !action->menu() && action->text() == name &&
                    action->data().toString().startsWith(QLatin1String("User: "))) {
                    clickAt(menu, menu->actionGeometry(action).center());
                    picked = true;
                }
            if (!picked)
                menu->close();
        });
        step.start(20);
        click(box->comboBox());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !step.isActive() && !menu->isVisible(); }, kWaitMs));
        ASSERT_TRUE(picked) << name.toStdString() << " is not in the menu";
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().value(K::DocumentSize).toString() == reference; }, kWaitMs))
            << live().value(K::DocumentSize).toString().toStdString();
        ASSERT_TRUE(waitForPass(window));
    }

    // The manage button clicked, then the entry of its menu.
    void manage(FilterWindow *window, ModalSteps &steps, const QString &entry)
    {
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box && box->managementButton());
        QMenu *menu = box->managementMenu();
        steps.then([this, menu, entry] {
            if (!menu->isVisible())
                return false;
            for (QAction *action : menu->actions())
                if (action->text() == entry && action->isEnabled()) {
                    clickAt(menu, menu->actionGeometry(action).center());
                    return true;
                }
            ADD_FAILURE() << entry.toStdString() << " is not in the manage menu, or greyed out";
            menu->close();
            return true;
        });
        click(box->managementButton());
    }

    // The settings the User Settings tree lists, in code-unit order.
    static QStringList listed(FilterWindow *window)
    {
        QStringList names;
        for (SettingsTreeWidget *tree : window->findChildren<SettingsTreeWidget *>()) {
            if (!tree->isUserTree())
                continue;
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->childCount() == 0)
                    names << (*it)->text(0);
        }
        names.sort();
        return names;
    }

    QString settingsFolder;
    QString presetsFolder;
    std::vector<QString> asked;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> shotNames;
};

} // namespace

// A setting ".hidden" (".hidden.f1s") and a size preset ".hidden" are
// listed, in the User Settings tree and the Document Size menu, and each
// loads with a click; the photograph is saved at the preset's size.
TEST_F(SettingFileScenesTest, SettingsAndPresetsWhoseFilesBeginWithADotAreListedAndLoad)
{
    writeSized(settingPath(QStringLiteral(".hidden")), QStringLiteral(".hidden"), QStringLiteral("Ampliro"), 1200,
               750);
    writeSized(presetPath(QStringLiteral(".hidden")), QStringLiteral(".hidden"), QStringLiteral("Size-Presets"),
               800, 500);
    ASSERT_TRUE(QFileInfo::exists(settingsFolder + QStringLiteral("/.hidden.f1s")));
    const QString photo = photoFrom(autumn, QStringLiteral("dotted.jpg"), QSize(1600, 1000));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        EXPECT_EQ(listed(window), (QStringList{".hidden", "Web 1000"}));
        clickUserSetting(window, QStringLiteral(".hidden"));
        EXPECT_EQ(live().doubleValue(K::Width), 1200.0);
        EXPECT_EQ(live().doubleValue(K::Height), 750.0);
        shoot(window, QStringLiteral("setting-files-hidden-setting-loaded.png"));
        pickUserPreset(window, QStringLiteral(".hidden"));
        EXPECT_EQ(live().doubleValue(K::Width), 800.0);
        EXPECT_EQ(live().doubleValue(K::Height), 500.0);
        finish(window, QStringLiteral("setting-files-hidden-preset-loaded.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(sizeOf(photo), "800x500");
}

// A setting and a size preset in files whose names are not UTF-8
// ("lat\xE9n.f1s", "caf\xE9.f1s", as another system names them) are listed
// in the User Settings tree and the Document Size menu under the names
// their files hold, and each loads with a click. Renamed (the setting
// through its context menu, the preset through the manage menu), each is
// written under its new name's file and its own file goes. The photograph
// is saved at the preset's size.
TEST_F(SettingFileScenesTest, SettingsAndPresetsInFilesNamedWithAnyBytesAreListedChosenAndRenamed)
{
    installFileNameCodec();
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    const QByteArray setting = QFile::encodeName(settingsFolder) + "/lat\xe9n.f1s";
    const QByteArray preset = QFile::encodeName(presetsFolder) + "/caf\xe9.f1s";
    writeSized(decodeFileName(setting), QStringLiteral("Latin"), QStringLiteral("Ampliro"), 1200, 750);
    writeSized(decodeFileName(preset), QStringLiteral("Cafe"), QStringLiteral("Size-Presets"), 800, 500);
    const auto exists = [](const QByteArray &path) { return ::access(path.constData(), F_OK) == 0; };
    const QString photo = photoFrom(autumn, QStringLiteral("bytes.jpg"), QSize(1600, 1000));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        EXPECT_EQ(listed(window), (QStringList{"Latin", "Web 1000"}));
        clickUserSetting(window, QStringLiteral("Latin"));
        EXPECT_EQ(live().doubleValue(K::Width), 1200.0);
        EXPECT_EQ(live().doubleValue(K::Height), 750.0);
        shoot(window, QStringLiteral("setting-files-bytes-setting-loaded.png"));

        // The setting renamed through its context menu.
        SettingsTreeWidget *tree = nullptr;
        for (SettingsTreeWidget *t : window->findChildren<SettingsTreeWidget *>())
            if (t->isUserTree())
                tree = t;
        ASSERT_TRUE(tree);
        QTreeWidgetItem *item = tree->findSettingItem(QStringLiteral("Latin"), QString());
        ASSERT_TRUE(item);
        {
            ModalSteps steps;
            steps.then([this] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return false;
                for (QAction *action : menu->actions())
                    if (action->text() == QLatin1String("Edit Name, Category, or Comment"))
                        clickAt(menu, menu->actionGeometry(action).center());
                return true;
            });
            typeNameInEditor(steps, QStringLiteral("Latin 2"), QStringLiteral("setting-files-bytes-rename-editor.png"));
            const QPoint at = tree->viewport()->mapToGlobal(tree->visualItemRect(item).center());
            x.clickWith(at.x(), at.y(), 3, false);
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && !exists(setting); }, kWaitMs));
        }
        EXPECT_EQ(listed(window), (QStringList{"Latin 2", "Web 1000"}));
        FilterParameters renamed;
        EXPECT_TRUE(readSettingParameters(settingPath(QStringLiteral("Latin 2")), renamed));
        EXPECT_EQ(renamed.doubleValue(K::Width), 1200.0);

        pickUserPreset(window, QStringLiteral("Cafe"), QStringLiteral("User: caf\\xE9"));
        EXPECT_EQ(live().doubleValue(K::Width), 800.0);
        EXPECT_EQ(live().doubleValue(K::Height), 500.0);
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->comboBox()->currentText(), QStringLiteral("Cafe"));
        shoot(window, QStringLiteral("setting-files-bytes-preset-loaded.png"));
        {
            ModalSteps steps;
            manage(window, steps, QStringLiteral("Rename"));
            typeNameInEditor(steps, QStringLiteral("Cafe 2"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && !exists(preset); }, kWaitMs));
        }
        FilterParameters renamedPreset;
        EXPECT_TRUE(readSettingParameters(presetPath(QStringLiteral("Cafe 2")), renamedPreset));
        EXPECT_EQ(renamedPreset.doubleValue(K::Width), 800.0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->comboBox()->currentText() == QLatin1String("Cafe 2"); }, kWaitMs));
        EXPECT_EQ(live().value(K::DocumentSize).toString(), QStringLiteral("User: Cafe 2"));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("setting-files-bytes-renamed.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(asked.empty()) << asked.front().toStdString();
    EXPECT_EQ(sizeOf(photo), "800x500");
}

// "a/b" is stored (a-5-b.f1s). Saving "a-5-b", which takes the same file,
// asks about "a/b", the setting that file holds: No keeps it listed and
// unchanged; Yes puts "a-5-b" in its place.
TEST_F(SettingFileScenesTest, SavingIntoTheFileOfAnotherNameAsksAboutTheSettingItHolds)
{
    writeSized(settingPath(QStringLiteral("a/b")), QStringLiteral("a/b"), QStringLiteral("Ampliro"), 1200, 750);
    const QString file = settingPath(QStringLiteral("a-5-b"));
    ASSERT_EQ(file, settingPath(QStringLiteral("a/b")));
    const QByteArray before = bytesOf(file);
    const QString photo = photoFrom(autumn, QStringLiteral("mapped.jpg"), QSize(1600, 1000));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        clickUserSetting(window, QStringLiteral("Web 1000"));
        answers = {QMessageBox::No};
        shotNames = {QStringLiteral("setting-files-save-question.png")};
        saveAs(window, QStringLiteral("a-5-b"), 1, QStringLiteral("setting-files-save-editor.png"));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], ReplaceQuestion.arg(QStringLiteral("a/b")));
        EXPECT_EQ(bytesOf(file), before);
        EXPECT_EQ(listed(window), (QStringList{"Web 1000", "a/b"}));

        answers = {QMessageBox::Yes};
        saveAs(window, QStringLiteral("a-5-b"), 1);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], ReplaceQuestion.arg(QStringLiteral("a/b")));
        EXPECT_EQ(listed(window), (QStringList{"Web 1000", "a-5-b"}));
        FilterParameters saved;
        EXPECT_TRUE(readSettingParameters(file, saved));
        EXPECT_EQ(saved.value(K::SettingName).toString(), QStringLiteral("a-5-b"));
        EXPECT_EQ(saved.doubleValue(K::Width), 1000.0);
        finish(window, QStringLiteral("setting-files-saved-over.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(photo), "1000x625");
}

// The preset "Mine" renamed to "P2", another preset: the question names
// "P2". No keeps both; Yes leaves "P2" holding Mine's size, and the
// photograph is saved at it.
TEST_F(SettingFileScenesTest, RenamingAPresetToAnotherOnesNameAsksAboutThatOne)
{
    writeSized(presetPath(QStringLiteral("Mine")), QStringLiteral("Mine"), QStringLiteral("Size-Presets"), 900,
               600);
    writeSized(presetPath(QStringLiteral("P2")), QStringLiteral("P2"), QStringLiteral("Size-Presets"), 1200, 800);
    const QByteArray p2 = bytesOf(presetPath(QStringLiteral("P2")));
    const QString photo = photoFrom(water, QStringLiteral("renamed.jpg"), QSize(1500, 1000));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        pickUserPreset(window, QStringLiteral("Mine"));
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box);

        answers = {QMessageBox::No};
        shotNames = {QStringLiteral("setting-files-rename-question.png")};
        {
            ModalSteps steps;
            manage(window, steps, QStringLiteral("Rename"));
            typeNameInEditor(steps, QStringLiteral("P2"), QStringLiteral("setting-files-rename-editor.png"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && asked.size() == 1; }, kWaitMs));
        }
        EXPECT_EQ(asked[0], ReplaceQuestion.arg(QStringLiteral("P2")));
        EXPECT_EQ(bytesOf(presetPath(QStringLiteral("P2"))), p2);
        EXPECT_TRUE(QFileInfo::exists(presetPath(QStringLiteral("Mine"))));
        EXPECT_EQ(live().value(K::DocumentSize).toString(), QStringLiteral("User: Mine"));

        answers = {QMessageBox::Yes};
        {
            ModalSteps steps;
            manage(window, steps, QStringLiteral("Rename"));
            typeNameInEditor(steps, QStringLiteral("P2"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && asked.size() == 2; }, kWaitMs));
        }
        EXPECT_EQ(asked[1], ReplaceQuestion.arg(QStringLiteral("P2")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(presetPath(QStringLiteral("Mine"))); }, kWaitMs));
        FilterParameters renamed;
        EXPECT_TRUE(readSettingParameters(presetPath(QStringLiteral("P2")), renamed));
        EXPECT_EQ(renamed.doubleValue(K::Width), 900.0);
        EXPECT_EQ(box->comboBox()->currentText(), QStringLiteral("P2"));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("setting-files-renamed.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(photo), "900x600");
}

// The settings folder removed while the window is open: Save makes it again
// and writes the setting. Removed again and a file put where it was: Save
// names the file it could not write and why; once that file is gone, a
// second Save writes the setting.
TEST_F(SettingFileScenesTest, ASettingsFolderRemovedIsMadeAgainAndAFailedSaveSaysWhereAndWhy)
{
    const QString photo = photoFrom(water, QStringLiteral("folder.jpg"), QSize(1500, 1000));
    const int code = run({photo}, [&](FilterWindow *window, IHostAdapter *) {
        clickUserSetting(window, QStringLiteral("Web 1000"));
        ASSERT_TRUE(QDir(settingsFolder).removeRecursively());
        saveAs(window, QStringLiteral("Kept"), 0);
        EXPECT_TRUE(asked.empty()) << asked.front().toStdString();
        FilterParameters kept;
        EXPECT_TRUE(readSettingParameters(settingPath(QStringLiteral("Kept")), kept));
        EXPECT_EQ(kept.value(K::SettingName).toString(), QStringLiteral("Kept"));
        EXPECT_EQ(kept.doubleValue(K::Height), 625.0);
        EXPECT_TRUE(listed(window).contains(QStringLiteral("Kept")));
        shoot(window, QStringLiteral("setting-files-folder-made-again.png"));

        ASSERT_TRUE(QDir(settingsFolder).removeRecursively());
        {
            QFile blocker(settingsFolder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly) && blocker.write("not a folder") > 0);
        }
        shotNames = {QStringLiteral("setting-files-save-failed.png")};
        saveAs(window, QStringLiteral("Second"), 1);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], QStringLiteral("The file '%1' could not be written: Not a directory.")
                                .arg(settingPath(QStringLiteral("Second"))));
        EXPECT_FALSE(listed(window).contains(QStringLiteral("Second")));

        ASSERT_TRUE(QFile::remove(settingsFolder));
        saveAs(window, QStringLiteral("Second"), 0);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_TRUE(QFileInfo::exists(settingPath(QStringLiteral("Second"))));
        EXPECT_TRUE(listed(window).contains(QStringLiteral("Second")));
        finish(window, QStringLiteral("setting-files-second-save.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(photo), "938x625");
}

#endif
