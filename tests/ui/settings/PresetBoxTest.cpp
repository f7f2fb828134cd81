// The preset box: the reference text, applying a preset, the Custom mode,
// the comparison with the live values, the menus, the disclosure layout and
// the combo box, and preset files that must be left out.
#include "platform/ReplacementFile.h"
#include "PresetTestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

namespace {

class PresetReferenceTest : public PresetBoxTest
{
};

} // namespace

TEST_F(PresetReferenceTest, ParsesAndWritesReferenceTexts)
{
    writePreset(factoryPresets(), QStringLiteral("Default"), QString());
    writePreset(userPresets(), QStringLiteral("Two Words"), QString());
    const QString custom = PresetReference::customText();
    const struct
    {
        QString text;
        int kind;
        QString name;
        QString displayName;
        bool isCustom;
        QString written;
    } cases[] = {
        {"Factory: Default", PresetKind::Factory, "Default", "Default", false, "Factory: Default"},
        {"User:  Two   Words ", PresetKind::User, "Two Words ", "Two Words", false, "User: Two Words "},
        {"  Factory:\tDefault", PresetKind::Factory, "Default", "Default", false, "Factory: Default"},
        {"Custom_Factory: X", PresetKind::CustomFactory, "X", custom, true, "Custom_Factory: X"},
        {"Custom: Default", PresetKind::Custom, "Default", custom, true, "Custom: Default"},
        {"factory: Default", PresetKind::Custom, "Custom", custom, true, "Custom: Custom"},
        {"Factory:Default", PresetKind::Custom, "Custom", custom, true, "Custom: Custom"},
        {"Factory : Default", PresetKind::Custom, "Custom", custom, true, "Custom: Custom"},
        {"", PresetKind::Factory, "", custom, true, "Factory: "},
        {"User:", PresetKind::User, "", custom, true, "User: "},
        {"Factory: Missing", PresetKind::Factory, "Missing", custom, true, "Factory: Missing"},
    };
    for (const auto &c : cases) {
        PresetReference reference;
        reference.SetFromText(QStringLiteral("Size-Presets"), c.text);
        const std::string label = c.text.toStdString();
        EXPECT_EQ(reference.kind, c.kind) << label;
        EXPECT_EQ(reference.name, c.name) << label;
        EXPECT_EQ(reference.DisplayName(), c.displayName) << label;
        EXPECT_EQ(reference.IsCustom(), c.isCustom) << label;
        EXPECT_EQ(reference.ToText(), c.written) << label;
    }
    // A reference never leaves its category folder.
    PresetReference escaping;
    escaping.SetFromText(QStringLiteral("Size-Presets"), QStringLiteral("User: ../../Ampliro/Factory Default"));
    EXPECT_TRUE(escaping.FilePath().startsWith(userPresets() + QLatin1Char('/')));
    EXPECT_FALSE(escaping.FilePath().mid(userPresets().size() + 1).contains(QLatin1Char('/')));
}

TEST_F(PresetBoxTest, ChoosingAPresetSendsItsValuesThenItsReference)
{
    writePreset(factoryPresets(), QStringLiteral("Default"), QString(),
                {{K::Width, -1.0}, {K::Height, -1.0}, {K::ResizedResolution, 300.0}});
    const QString mine = writePreset(userPresets(), QStringLiteral("Mine"), QString(), {{K::Height, 900.0}});
    const QString gone = writePreset(userPresets(), QStringLiteral("Gone"), QString(), {{K::Height, 1.0}});
    makeBox();

    choose(QStringLiteral("Factory: Default"));
    EXPECT_EQ(record, (QStringList{"SSrh=-1", "SSrw=-1", "SSrw=-1", "dcsz=Factory: Default", "undo step",
                                   "finished dcsz"}));
    EXPECT_EQ(sizes->shown.value(K::Height), QVariant(-1.0));
    EXPECT_EQ(comboText(), QStringLiteral("Default"));

    record.clear();
    choose(QStringLiteral("User: Mine"));
    EXPECT_EQ(record, (QStringList{"SSrh=900", "dcsz=User: Mine", "undo step", "finished dcsz user"}));

    // A preset whose file went away applies nothing and leaves the box
    // holding the preset it held; a message names the file, and the menu
    // lists what is on disk.
    record.clear();
    QAction *stale = presetAction(*box->presetsMenu(), QStringLiteral("User: Gone"));
    ASSERT_TRUE(stale);
    ASSERT_TRUE(QFile::remove(gone));
    ScriptedPrompts prompts;
    stale->trigger();
    EXPECT_TRUE(record.isEmpty());
    EXPECT_EQ(comboText(), QStringLiteral("Mine"));
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Mine"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("The setting file '%1' cannot be read: No such file or directory. Nothing was changed.")
                  .arg(gone));
    EXPECT_FALSE(presetAction(*box->presetsMenu(), QStringLiteral("User: Gone")));

    // The preset the box holds can be deleted or renamed while its file is
    // there, and not once it is gone.
    const auto manageable = [&] {
        box->RebuildPresetMenu();
        QStringList enabled;
        for (QAction *action : box->managementMenu()->actions())
            if (action->isEnabled())
                enabled << action->text();
        return enabled;
    };
    EXPECT_EQ(manageable(), (QStringList{"Save As Preset", "Delete", "Rename"}));
    ASSERT_TRUE(QFile::remove(mine));
    EXPECT_EQ(manageable(), QStringList{"Save As Preset"});
}

// A preset whose file went away or was spoilt while its menu was open has
// nothing to rename: Rename opens no dialog, writes no file holding nothing
// under the new name, announces no rename to the photos holding it; a
// message names the file and why, and the menu lists what is on disk.
TEST_F(PresetBoxTest, RenamingAPresetWhoseFileNoLongerReadsWritesNothing)
{
    struct Case
    {
        const char *way;
        const char *why;
        std::function<bool(const QString &)> spoil;
    };
    const Case cases[] = {
        {"deleted", "No such file or directory", [](const QString &path) { return QFile::remove(path); }},
        {"garbage", "it holds no setting that can be read",
         [](const QString &path) { return writeBytes(path, "<setting bfxml_version=\"1\"><parameters>"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        const QString mine = writePreset(userPresets(), QStringLiteral("Mine"), QString(), {{K::Height, 900.0}});
        makeBox();
        choose(QStringLiteral("User: Mine"));
        QSignalSpy renamed(box, &PresetGroupbox::presetRenamed);
        box->RebuildPresetMenu();
        QAction *rename = nullptr;
        for (QAction *action : box->managementMenu()->actions())
            if (action->text() == QLatin1String("Rename"))
                rename = action;
        ASSERT_TRUE(rename && rename->isEnabled());
        ASSERT_TRUE(c.spoil(mine));
        ScriptedPrompts prompts;
        prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "Yours"); }));
        rename->trigger();
        EXPECT_EQ(prompts.dialogsRun, 0);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text,
                  QStringLiteral("The setting file '%1' cannot be read: %2. Nothing was changed.")
                      .arg(mine, QLatin1String(c.why)));
        EXPECT_FALSE(QFileInfo::exists(userPresets() + QStringLiteral("/Yours.f1s")));
        EXPECT_EQ(renamed.size(), 0);
        EXPECT_FALSE(presetAction(*box->presetsMenu(), QStringLiteral("User: Mine")));
        QFile::remove(mine);
    }
}

TEST_F(PresetBoxTest, EditsTurnAFactoryPresetCustomOnceAndRepeatAUserPreset)
{
    writePreset(factoryPresets(), QStringLiteral("Default"), QString(), {{K::Width, -1.0}});
    writePreset(userPresets(), QStringLiteral("Mine"), QString(), {{K::Width, 800.0}});
    makeBox();

    choose(QStringLiteral("Factory: Default"));
    record.clear();
    sizes->edit(K::Width, 1000.0);
    EXPECT_EQ(record, QStringList{"dcsz=Custom: Default"});
    EXPECT_EQ(comboText(), QStringLiteral("Default*"));
    EXPECT_EQ(box->currentReference().priorKind, int(PresetKind::Factory));
    sizes->edit(K::Width, 1100.0);
    EXPECT_EQ(record, QStringList{"dcsz=Custom: Default"});

    choose(QStringLiteral("User: Mine"));
    record.clear();
    width->edit(K::Width, 1.0);
    width->edit(K::Width, 2.0);
    EXPECT_EQ(record, (QStringList{"dcsz=User: Mine", "dcsz=User: Mine"}));
    EXPECT_EQ(comboText(), QStringLiteral("Mine"));

    // During an undo or redo the kind stays and the current text goes out.
    choose(QStringLiteral("Factory: Default"));
    record.clear();
    owner.undo = true;
    sizes->edit(K::Width, 5.0);
    EXPECT_EQ(record, QStringList{"dcsz=Factory: Default"});
    EXPECT_EQ(box->currentReference().kind, int(PresetKind::Factory));
}

TEST_F(PresetBoxTest, VerifyTurnsAVisibleBoxCustomWhenABoxValueDiffers)
{
    writePreset(factoryPresets(), QStringLiteral("Poster"), QString(),
                {{K::Width, 2000.0}, {K::TextureAmount, 7}}); // the texture is no key of the box
    const struct
    {
        double liveWidth;
        bool visible;
        bool undo;
        bool custom;
    } cases[] = {
        {2000.0, true, false, false}, // only box keys count; the live height is not in the file
        {2100.0, true, false, true},
        {2100.0, false, false, false},
        {2100.0, true, true, false},
    };
    for (const auto &c : cases) {
        makeBox(c.visible);
        owner.undo = false;
        box->SetValueWithKey(K::DocumentSize, QStringLiteral("Factory: Poster"));
        ASSERT_FALSE(box->currentReference().kind == PresetKind::Custom);
        live->parameters().setValue(K::Width, c.liveWidth);
        live->parameters().setValue(K::Height, 123.0);
        live->parameters().setValue(K::TextureAmount, 50);
        owner.undo = c.undo;
        record.clear();
        box->VerifyPreset();
        EXPECT_EQ(box->currentReference().kind == PresetKind::Custom, c.custom)
            << c.liveWidth << " visible " << c.visible << " undo " << c.undo;
        EXPECT_TRUE(record.isEmpty());
        if (c.custom) {
            EXPECT_EQ(comboText(), PresetReference::customText());
            EXPECT_EQ(box->currentReference().priorDisplayName, QStringLiteral("Poster"));
        }
    }
}

TEST_F(PresetBoxTest, MenusListFactoryCategoriesThenUserPresets)
{
    writePreset(factoryPresets(), QStringLiteral("A"), QString());
    writePreset(factoryPresets(), QStringLiteral("B"), QStringLiteral("Photo"), {}, QStringLiteral("About B"));
    writePreset(factoryPresets(), QStringLiteral("C"), QStringLiteral("ISO"));
    writePreset(factoryPresets(), QStringLiteral("D"), QStringLiteral("Photo"));
    writePreset(userPresets(), QStringLiteral("U2"), QStringLiteral("ignored"));
    writePreset(userPresets(), QStringLiteral("U1"), QString());
    makeBox();

    EXPECT_EQ(menuOutline(*box->presetsMenu()),
              QStringLiteral("Custom (*modified)* | - | A | Photo{B,D} | ISO{C} | [User Settings] | U1 | U2"));
    EXPECT_EQ(comboText(), QStringLiteral("Custom"));
    EXPECT_EQ(presetAction(*box->presetsMenu(), QStringLiteral("Factory: B"))->toolTip(), QStringLiteral("About B"));

    const auto manage = [this] {
        QStringList entries;
        for (QAction *action : box->managementMenu()->actions())
            entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return entries;
    };
    EXPECT_EQ(manage(), (QStringList{"Save As Preset", "Delete (off)", "Rename (off)"}));

    choose(QStringLiteral("Factory: B"));
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("A | Photo{B*,D} | ISO{C} | [User Settings] | U1 | U2"));
    EXPECT_EQ(manage(), (QStringList{"Save As Preset", "Delete (off)", "Rename (off)"}));
    choose(QStringLiteral("User: U1"));
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("A | Photo{B,D} | ISO{C} | [User Settings] | U1* | U2"));
    EXPECT_EQ(manage(), (QStringList{"Save As Preset", "Delete", "Rename"}));

    // Without a readable factory preset: no separator.
    QDir(factoryPresets()).removeRecursively();
    box->RebuildPresetMenu();
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("U1* | U2"));
    box->MakeModeCustom();
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("Custom (*modified)* | - | U1 | U2"));
    box->MakeModeNotCustom();
    EXPECT_EQ(box->currentReference().kind, int(PresetKind::User));
    EXPECT_EQ(comboText(), QStringLiteral("U1"));
}

// Every preset file is listed, whatever its name begins with: presets named
// ".hidden" and ".." lie in ".hidden.f1s" and "...f1s". The new content of
// a save that is not in place yet is none.
TEST_F(PresetBoxTest, PresetsWhoseFilesBeginWithADotAreListedAndChosen)
{
    writePreset(factoryPresets(), QStringLiteral(".dot"), QStringLiteral("Photo"), {{K::Width, 10.0}});
    writePreset(factoryPresets(), QStringLiteral("A"), QString());
    writePreset(userPresets(), QStringLiteral(".hidden"), QString(), {{K::Height, 700.0}});
    writePreset(userPresets(), QStringLiteral(".."), QString(), {{K::Height, 800.0}});
    writePreset(userPresets(), QStringLiteral("U1"), QString());
    writeSettingAt(ReplacementFile::temporaryPathFor(userPresets() + QStringLiteral("/U1.f1s")),
                   QStringLiteral("Half saved"), QString(), QString(), {}, QStringLiteral("Size-Presets"));
    makeBox();
    EXPECT_EQ(menuOutline(*box->presetsMenu()),
              QStringLiteral("Custom (*modified)* | - | Photo{.dot} | A | [User Settings] | .. | .hidden | U1"));

    choose(QStringLiteral("User: .hidden"));
    EXPECT_EQ(record, (QStringList{"SSrh=700", "dcsz=User: .hidden", "undo step", "finished dcsz user"}));
    EXPECT_EQ(comboText(), QStringLiteral(".hidden"));
    record.clear();
    choose(QStringLiteral("User: .."));
    EXPECT_EQ(record, (QStringList{"SSrh=800", "dcsz=User: ..", "undo step", "finished dcsz user"}));
    EXPECT_EQ(comboText(), QStringLiteral(".."));
    record.clear();
    choose(QStringLiteral("Factory: .dot"));
    EXPECT_EQ(record, (QStringList{"SSrw=10", "SSrw=10", "dcsz=Factory: .dot", "undo step", "finished dcsz"}));
}

TEST_F(PresetBoxTest, HostileFilesAreLeftOutAndTheFactoryFolderIsNotMade)
{
    makeBox(false);
    EXPECT_FALSE(QFileInfo::exists(factoryPresets()));
    EXPECT_TRUE(QFileInfo(userPresets()).isDir());

    for (const QString &folder : {factoryPresets(), userPresets()}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writePreset(folder, QStringLiteral("Fine"), QString(), {{K::Width, 10.0}});
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Broken.f1s"), "<setting bfxml_version=\"1\"><languages><lang"));
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Typed.f1s"),
                               "<!DOCTYPE setting [<!ENTITY big \"x\">]><setting set=\"Ampliro 3\" "
                               "filter=\"Size-Presets\" bfxml_version=\"1\"><languages><lang locale=\"en_US\" "
                               "name=\"Typed&big;\"/></languages></setting>"));
        QByteArray huge = "<setting set=\"Ampliro 3\" filter=\"Size-Presets\" bfxml_version=\"1\"><languages>"
                          "<lang locale=\"en_US\" name=\"Huge\"/></languages><!--";
        huge += QByteArray(2 * 1024 * 1024, 'x') + "--></setting>";
        ASSERT_TRUE(writeBytes(folder + QStringLiteral("/Huge.f1s"), huge));
        writeSetting(folder, QStringLiteral("Foreign"), QString(), QString(), {{K::Width, 20.0}},
                     QStringLiteral("Ampliro"));
    }
    box->RebuildPresetMenu();
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("Custom (*modified)* | - | Fine | [User Settings] | Fine"));

    // Named in a reference, a foreign file is no preset either.
    record.clear();
    box->LoadPreset(0, QStringLiteral("Factory: Foreign"));
    box->LoadPreset(1, QStringLiteral("User: Huge"));
    EXPECT_TRUE(record.isEmpty());
}

TEST_F(PresetBoxTest, DisclosureStartsShutOpensOnAClickAndRemembers)
{
    makeBox();
    DisclosureLayout *disclosure = box->disclosureLayout();
    QSignalSpy clicked(box, &PresetGroupbox::disclosureClicked);
    const QString key = QStringLiteral("FilterDialog/Disclosure Control (1684239215)");

    EXPECT_FALSE(disclosure->isOpen());
    EXPECT_TRUE(sizes->isVisible()); // always visible
    EXPECT_FALSE(width->isVisible());

    QTest::mouseClick(disclosure->disclosureButton, Qt::LeftButton);
    EXPECT_TRUE(disclosure->isOpen());
    EXPECT_TRUE(width->isVisible());
    EXPECT_TRUE(QSettings().value(key).toBool());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked.at(0).at(0).toBool());

    // Shutting leaves a widget hidden by other code hidden; opening shows it.
    sizes->hide();
    disclosure->setOpen(false);
    EXPECT_FALSE(sizes->isVisible());
    EXPECT_FALSE(width->isVisible());
    EXPECT_FALSE(QSettings().value(key).toBool());
    disclosure->setOpen(true);
    EXPECT_TRUE(sizes->isVisible());
    EXPECT_EQ(clicked.count(), 1); // setOpen says nothing

    // The next layout starts as the last one was left.
    DisclosureLayout next(K::SizeDisclosure);
    EXPECT_TRUE(next.isOpen());
}

TEST_F(PresetBoxTest, ComboOpensTheMenuEverySecondRequestAfterAMenuClosedEmpty)
{
    writePreset(factoryPresets(), QStringLiteral("Default"), QString());
    makeBox();
    int shown = 0;
    QObject::connect(box->presetsMenu(), &QMenu::aboutToShow, [&] {
        ++shown;
        QTimer::singleShot(0, box->presetsMenu(), &QMenu::close);
    });
    PresetComboBox *combo = box->comboBox();
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(shown, 1); // only clears the mark
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(shown, 2);
    // A rebuild (as after a choice) clears the mark too.
    box->RebuildPresetMenu();
    QTest::mouseClick(combo, Qt::LeftButton);
    EXPECT_EQ(shown, 3);

    PresetComboBox bare;
    bare.addItem(QStringLiteral("x"));
    bare.showPopup(); // no menu: nothing happens
    EXPECT_FALSE(bare.menuShown);
}
