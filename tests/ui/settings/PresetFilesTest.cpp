// The preset box's manage menu: Save As Preset, Delete and Rename, and a
// saved preset chosen again after a restart.
#include "PresetTestSupport.h"
#include "ScopedFileSizeLimit.h"

#include <QCheckBox>
#include <QLocale>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Adds to the shared preset box fixture a way to run the manage menu by action text and to name a
// stored preset's file. The tests follow one order: store files, make the box, queue answers and
// dialog scripts, run the action, then compare the file, the messages and the box.
class PresetFilesTest : public PresetBoxTest
{
protected:
    // Compares the whole text and gives the first match. A missing action gives nullptr, which
    // manage() turns into a failure naming the text.
    QAction *manageAction(const QString &text)
    {
        for (QAction *action : box->managementMenu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper alone, and
    // the calling test runs on. trigger() works at once, so whatever the action will ask must be
    // queued in ScriptedPrompts before this call.
    void manage(const QString &text)
    {
        QAction *action = manageAction(text);
        ASSERT_TRUE(action) << text.toStdString();
        action->trigger();
    }
    // Puts the name into the path as it stands, so a name that is stored under another file name
    // has to be converted by the caller: for the preset "a/b" pass "a-5-b".
    QString userPreset(const QString &name) const { return userPresets() + QLatin1Char('/') + name + ".f1s"; }
};

} // namespace

// Runs twice, without and with a control for Auto Rotate, to show that the saved keys follow the
// controls: the live filter has AutoRotate set in both passes, yet the file holds it just in the
// second.
TEST_F(PresetFilesTest, SaveAsWritesEachControlKeyOnceWithOneLocaleEntry)
{
    for (const bool withAutoRotateControl : {false, true}) {
        makeBox();
        if (withAutoRotateControl)
            box->AddParameterControl(new StubControl({K::AutoRotate}), true);
        live->parameters().setValue(K::Width, 1800.0);
        live->parameters().setValue(K::Height, 1200.0);
        live->parameters().setValue(K::AutoRotate, true);
        // A copy taken before the dialog opens. The dialog clears its Auto Rotate box, and that
        // change must reach the preset without touching the photo's own parameters.
        const FilterParameters liveBefore = live->parameters();

        ScriptedPrompts prompts;
        QString proposed;
        // The script runs while manage() is under way and writes to locals by reference, so it is
        // queued first and the locals must outlive the call.
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
            proposed = editor.nameEdit->text();
            ASSERT_TRUE(editor.autoRotateCheck);
            editor.autoRotateCheck->setFocus();
            QTest::keyClick(editor.autoRotateCheck, Qt::Key_Space); // cleared
            retype(editor.nameEdit, QStringLiteral("Wide Print"));
            editor.descriptionEdit->setFocus();
            // The spaces typed at both ends are deliberate: the saved description is expected as
            // "six by four", so this also checks the trimming.
            QTest::keyClicks(editor.descriptionEdit, QStringLiteral(" six by four "));
        }));
        // Drops what making the box and setting it up recorded, so the later comparison sees the
        // notifications of the save alone.
        record.clear();
        manage(QStringLiteral("Save As Preset"));
        EXPECT_EQ(proposed, QStringLiteral("New Setting"));

        const QString path = userPreset(QStringLiteral("Wide Print"));
        const QByteArray bytes = fileBytes(path);
        ASSERT_FALSE(bytes.isEmpty());
        // Counts in the raw bytes because reading into a parameter set would hide a key written
        // twice. Width is a likely one to repeat, as the fixture's sizes and width controls both
        // show it. The closing quote in the pattern keeps a longer number with the same first
        // digits from matching.
        EXPECT_EQ(bytes.count(QByteArray("keyid=\"") + QByteArray::number(K::Width) + '"'), 1);
        EXPECT_EQ(bytes.count(QByteArray("keyid=\"") + QByteArray::number(K::Height) + '"'), 1);
        EXPECT_EQ(bytes.count("<lang "), 1);
        FilterParameters saved;
        ASSERT_TRUE(readSettingParameters(path, saved));
        const QString locale = QLocale::system().name();
        EXPECT_EQ(saved.value(K::LocalizedNames).toMap(), (QVariantMap{{locale, QStringLiteral("Wide Print")}}));
        // No category was entered, yet the entry for the locale is still expected, with an empty
        // text. A missing entry would give an empty map and fail here.
        EXPECT_EQ(saved.value(K::LocalizedCategories).toMap(), (QVariantMap{{locale, QString()}}));
        EXPECT_EQ(saved.value(K::LocalizedDescriptions).toMap(), (QVariantMap{{locale, QStringLiteral("six by four")}}));
        EXPECT_EQ(saved.doubleValue(K::Width), 1800.0);
        EXPECT_EQ(saved.contains(K::AutoRotate), withAutoRotateControl);
        if (withAutoRotateControl) {
            // False comes from the dialog, where Space cleared the box; the live value is still
            // true.
            EXPECT_FALSE(saved.boolValue(K::AutoRotate));
        }
        EXPECT_FALSE(saved.contains(K::TextureAmount));
        EXPECT_EQ(live->parameters(), liveBefore);
        // The whole list is compared, so the save must report the new choice once and nothing
        // besides.
        EXPECT_EQ(record, QStringList{"dcsz=User: Wide Print"});
        EXPECT_EQ(box->currentReference().kind, int(PresetKind::User));
        EXPECT_EQ(comboText(), QStringLiteral("Wide Print"));
        // The next pass saves under the same name. With the file still there it would be asked
        // about replacing it, and no answer is queued for that.
        ASSERT_TRUE(QFile::remove(path));
    }
}

// The box of a new preset starts as the photo has Auto Rotate (a size typed
// turns it off): left as it opens, the preset holds the photo's own.
TEST_F(PresetFilesTest, SaveAsStartsTheAutoRotateBoxAsThePhotoHasIt)
{
    for (const bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "on" : "off");
        makeBox();
        box->AddParameterControl(new StubControl({K::Width, K::Height, K::AutoRotate}), true);
        live->parameters().setValue(K::AutoRotate, rotated);
        ScriptedPrompts prompts;
        // Starts as the opposite of the expected value, so a dialog that never opens fails the
        // comparison instead of passing by chance.
        bool started = !rotated;
        // Each pass has its own name because the first pass leaves its file behind; a shared name
        // would bring up the replace question in the second.
        const QString name = rotated ? QStringLiteral("Turned") : QStringLiteral("Typed");
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
            ASSERT_TRUE(editor.autoRotateCheck);
            started = editor.autoRotateCheck->isChecked();
            retype(editor.nameEdit, name);
        }));
        manage(QStringLiteral("Save As Preset"));
        EXPECT_EQ(started, rotated);
        FilterParameters saved;
        ASSERT_TRUE(readSettingParameters(userPreset(name), saved));
        EXPECT_EQ(saved.boolValue(K::AutoRotate), rotated);
        EXPECT_EQ(live->parameters().boolValue(K::AutoRotate), rotated);
    }
}

// Save As Preset offers the name of the preset the box shows only where a
// preset of that name is stored; a name the window gives the box (the
// photo's setting, "Original Size"), marked or not, is no preset's.
TEST_F(PresetFilesTest, SaveAsOffersOnlyTheNameOfAStoredPreset)
{
    writePreset(userPresets(), QStringLiteral("Taken"), QString(), {{K::Width, 1.0}});
    // Each row puts a new box into one state and gives the name the editor should then propose. No
    // file is written for "Gone", so choosing it leaves the box with a reference that has no
    // stored preset behind it.
    const struct
    {
        const char *what;
        std::function<void(PresetGroupbox &)> show;
        const char *offered;
    } rows[] = {
        {"a stored preset", [](PresetGroupbox &b) { b.SetValueWithKey(K::DocumentSize, QStringLiteral("User: Taken")); },
         "Taken"},
        {"the photo's setting",
         [](PresetGroupbox &b) {
             // A stored preset is chosen first so that its name could linger: offering "Taken"
             // here would mean the box still goes by the earlier choice and not by the name it
             // shows.
             b.SetValueWithKey(K::DocumentSize, QStringLiteral("User: Taken"));
             b.MakeModeNotCustomWithName(QStringLiteral("Original Size"));
         },
         "New Setting"},
        {"the photo's setting, marked",
         [](PresetGroupbox &b) { b.MakeModeCustomWithName(QStringLiteral("Original Size")); }, "New Setting"},
        {"a preset whose file is gone",
         [](PresetGroupbox &b) { b.SetValueWithKey(K::DocumentSize, QStringLiteral("User: Gone")); }, "New Setting"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        makeBox();
        row.show(*box);
        ScriptedPrompts prompts;
        QString proposed;
        prompts.dialogScripts.push_back(
            editorAnswer([&](EditSettingsDlg &editor) { proposed = editor.nameEdit->text(); }, false));
        manage(QStringLiteral("Save As Preset"));
        EXPECT_EQ(proposed, QString::fromLatin1(row.offered));
    }
}

TEST_F(PresetFilesTest, SavingOverAnExistingPresetAsksAndNoKeepsEverything)
{
    const QString path = writePreset(userPresets(), QStringLiteral("Taken"), QString(), {{K::Width, 1.0}});
    makeBox();
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: Taken"));
    const QByteArray before = fileBytes(path);
    // Differs from the stored 1.0, so a replacement despite the No would change the file's bytes.
    live->parameters().setValue(K::Width, 99.0);

    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::No);
    QString proposed;
    // Leaves the proposed name as it is. Since that name is "Taken", accepting the dialog runs
    // straight into the existing file.
    prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) { proposed = editor.nameEdit->text(); }));
    record.clear();
    manage(QStringLiteral("Save As Preset"));
    EXPECT_EQ(proposed, QStringLiteral("Taken"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral(" 'Taken' already exists. Would you like to replace it? This operation cannot be undone"));
    EXPECT_EQ(fileBytes(path), before);
    // After a No the box must not report a choice either, not even of the preset it already had.
    EXPECT_TRUE(record.isEmpty());
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Taken"));
}

// Saving or renaming into a file that holds another preset asks about that
// one: renaming "Mine" to "P2" names P2, saving "a-5-b" names "a/b" (both
// give a-5-b.f1s). No changes nothing; Yes leaves the new preset alone in
// the file, holding the values it was saved or renamed with.
TEST_F(PresetFilesTest, ReplacingAFileAsksAboutThePresetItHolds)
{
    const QString question =
        QStringLiteral(" '%1' already exists. Would you like to replace it? This operation cannot be undone");
    // Each row gives the menu action, the name of the preset already in the target file, and the
    // name typed. In all but the first row the two names differ but lead to one file, so the
    // question shows which of them it was built from.
    const struct
    {
        const char *action;
        const char *stored;
        const char *typed;
    } cases[] = {
        {"Rename", "P2", "P2"},
        {"Rename", "a/b", "a-5-b"},
        {"Save As Preset", "a/b", "a-5-b"},
        {"Save As Preset", " lead", "lead"},
    };
    for (const auto &c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.action) + " " + c.typed + " over " + c.stored);
        // Starts each case from an empty folder; files left by the case before would alter the
        // menu and could raise other questions.
        QDir(userPresets()).removeRecursively();
        // Three widths tell where the final value came from: 1111 is in Mine's file, 2222 in the
        // file to be replaced, 3333 in the live filter. After Yes a rename must leave 1111 and a
        // save 3333; 2222 would mean the old content survived.
        const QString mine = writePreset(userPresets(), QStringLiteral("Mine"), QString(), {{K::Width, 1111.0}});
        const QString path = writePreset(userPresets(), stored, QString(), {{K::Width, 2222.0}});
        // Guards the premise of the row. chopped(4) takes off ".f1s", which userPreset() adds
        // again: "a-5-b.f1s" becomes "a-5-b" and then the full path.
        ASSERT_EQ(path, userPreset(settingFileName(QString(), typed).chopped(4))) << "the names must share one file";
        makeBox();
        box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: Mine"));
        live->parameters().setValue(K::Width, 3333.0);
        const QString menu = menuOutline(*box->presetsMenu());
        const QByteArray before = fileBytes(path);

        ScriptedPrompts prompts;
        // The same prompts object serves both rounds, so messages add up: one after the No, two
        // after the Yes, with the second question at index 1.
        prompts.answers.push_back(QMessageBox::No);
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) { retype(editor.nameEdit, typed); }));
        manage(QString::fromUtf8(c.action));
        ASSERT_EQ(prompts.messages.size(), 1u);
        // Filled with the stored name, not the typed one: typing "a-5-b" over the file of "a/b"
        // must ask about 'a/b'.
        EXPECT_EQ(prompts.messages[0].text.toStdString(), question.arg(stored).toStdString());
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_TRUE(QFileInfo::exists(mine));
        EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Mine"));
        EXPECT_EQ(menuOutline(*box->presetsMenu()), menu);

        prompts.answers.push_back(QMessageBox::Yes);
        // The dialog opens a second time, so it needs a script of its own.
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) { retype(editor.nameEdit, typed); }));
        manage(QString::fromUtf8(c.action));
        ASSERT_EQ(prompts.messages.size(), 2u);
        EXPECT_EQ(prompts.messages[1].text.toStdString(), question.arg(stored).toStdString());
        FilterParameters written;
        ASSERT_TRUE(readSettingParameters(path, written));
        EXPECT_EQ(written.value(K::LocalizedNames).toMap().value(QLocale::system().name()).toString(), typed);
        const bool renamed = QLatin1String(c.action) == QLatin1String("Rename");
        EXPECT_EQ(written.doubleValue(K::Width), renamed ? 1111.0 : 3333.0);
        // A rename takes Mine's old file away once the target is replaced; Save As Preset leaves
        // Mine alone.
        EXPECT_EQ(QFileInfo::exists(mine), !renamed);
        EXPECT_EQ(comboText().toStdString(), typed.toStdString());
    }
}

// A presets folder removed while the box is open is made again by the next
// save; a save that fails names the file and the system's reason.
TEST_F(PresetFilesTest, SavesMakeARemovedFolderAgainAndSayWhyTheyFail)
{
    makeBox();
    live->parameters().setValue(K::Width, 640.0);
    // Removed after the box was made, so the folder has to come back through the save itself and
    // not through the set-up.
    ASSERT_TRUE(QDir(userPresets()).removeRecursively());
    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(
        editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, QStringLiteral("Small")); }));
    manage(QStringLiteral("Save As Preset"));
    EXPECT_TRUE(prompts.messages.empty());
    FilterParameters saved;
    ASSERT_TRUE(readSettingParameters(userPreset(QStringLiteral("Small")), saved));
    EXPECT_EQ(saved.doubleValue(K::Width), 640.0);
    EXPECT_EQ(comboText(), QStringLiteral("Small"));

    // 300 characters go past the 255-byte limit that common file systems put on one file name, so
    // the system refuses the file and gives the reason the message must quote.
    const QString tooLong = QString(300, QLatin1Char('n'));
    prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) { retype(editor.nameEdit, tooLong); }));
    manage(QStringLiteral("Save As Preset"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.toStdString(),
              QStringLiteral("The file '%1' could not be written: File name too long.")
                  .arg(userPreset(tooLong))
                  .toStdString());
    EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
    // The failed save must not move the box to a name that has no file; it stays on the last
    // preset that was saved.
    EXPECT_EQ(comboText(), QStringLiteral("Small"));
}

TEST_F(PresetFilesTest, DeleteRemovesThePresetsOwnFileAndTurnsTheBoxCustom)
{
    // "A.f1s" is named B in its header; "B.f1s" is another preset.
    const QString own = writePreset(userPresets(), QStringLiteral("A"), QString());
    {
        // Writes over the file just made so that file name and shown name part ways: A.f1s shows
        // "B", while B.f1s shows "Other". A delete that looked for its file by the shown name
        // would remove B.f1s.
        FilterParameters set;
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("B")}});
        ASSERT_TRUE(writeSettingFile(own, set, QStringLiteral("Size-Presets")));
    }
    const QString other = writePreset(userPresets(), QStringLiteral("B"), QString());
    {
        FilterParameters set;
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Other")}});
        ASSERT_TRUE(writeSettingFile(other, set, QStringLiteral("Size-Presets")));
    }
    makeBox();
    // The reference goes by the file name, "A"; the box then shows the name from the header, "B".
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: A"));
    ASSERT_EQ(comboText(), QStringLiteral("B"));

    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    manage(QStringLiteral("Delete"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Are you sure you want to delete 'B'? This operation cannot be undone"));
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(box->currentReference().kind, int(PresetKind::Custom));
    // The custom state remembers what it came from: the kind of the deleted preset and its shown
    // name, "B", not its file name.
    EXPECT_EQ(box->currentReference().priorKind, int(PresetKind::User));
    EXPECT_EQ(box->currentReference().priorDisplayName, QStringLiteral("B"));
    EXPECT_EQ(comboText(), QStringLiteral("Custom"));

    // A file that is already gone: deleting still succeeds.
    const QString vanishing = writePreset(userPresets(), QStringLiteral("Vanishing"), QString());
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: Vanishing"));
    // Removed after it was chosen, so the box still refers to the preset when Delete finds no
    // file.
    ASSERT_TRUE(QFile::remove(vanishing));
    prompts.answers.push_back(QMessageBox::Yes);
    manage(QStringLiteral("Delete"));
    EXPECT_EQ(box->currentReference().kind, int(PresetKind::Custom));
    // One question for each of the two deletions; an error message about the missing file would
    // make three.
    EXPECT_EQ(prompts.messages.size(), 2u);
}

TEST_F(PresetFilesTest, RenameRewritesWithTheNewTextsAndKeepsTheOldFileWhenTheWriteFails)
{
    const QString path = userPreset(QStringLiteral("Poster"));
    ASSERT_TRUE(QDir().mkpath(userPresets()));
    const QString locale = QLocale::system().name();
    {
        // Has texts in a second locale, xx_XX, to show that a rename keeps the texts of the
        // current locale alone, and a Width to show that the other parameters carry over.
        FilterParameters set;
        set.setValue(K::LocalizedNames,
                     QVariantMap{{locale, QStringLiteral("Poster")}, {QStringLiteral("xx_XX"), QStringLiteral("Plakat")}});
        set.setValue(K::LocalizedDescriptions,
                     QVariantMap{{locale, QStringLiteral("big")}, {QStringLiteral("xx_XX"), QStringLiteral("gross")}});
        set.setValue(K::Width, 5000.0);
        ASSERT_TRUE(writeSettingFile(path, set, QStringLiteral("Size-Presets")));
    }
    makeBox();
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: Poster"));

    // The name unchanged: asked, then rewritten with the new description.
    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    QString shownDescription;
    prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
        shownDescription = editor.descriptionEdit->toPlainText();
        // Rename edits texts only, so its dialog has no Auto Rotate box and the pointer is null,
        // unlike in Save As Preset.
        EXPECT_EQ(editor.autoRotateCheck, nullptr);
        editor.descriptionEdit->setFocus();
        // Selects the old text so that typing replaces "big" instead of adding to it.
        editor.descriptionEdit->selectAll();
        QTest::keyClicks(editor.descriptionEdit, QStringLiteral("bigger"));
    }));
    manage(QStringLiteral("Rename"));
    EXPECT_EQ(shownDescription, QStringLiteral("big"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    FilterParameters renamed;
    ASSERT_TRUE(readSettingParameters(path, renamed));
    EXPECT_EQ(renamed.value(K::LocalizedNames).toMap(), (QVariantMap{{locale, QStringLiteral("Poster")}}));
    EXPECT_EQ(renamed.value(K::LocalizedDescriptions).toMap(), (QVariantMap{{locale, QStringLiteral("bigger")}}));
    EXPECT_EQ(renamed.doubleValue(K::Width), 5000.0);

    // Into a new name whose write fails: the old file and the box stay.
    const QByteArray before = fileBytes(path);
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "Banner"); }));
    {
        // Renaming changes little but the name, so the new file needs about as much room as the
        // old one. A limit of a third, such as 200 bytes for a file of 600, makes the write fail.
        // The block ends the limit before the checks and the next rename.
        ScopedFileSizeLimit full(before.size() / 3);
        manage(QStringLiteral("Rename"));
    }
    ASSERT_EQ(prompts.messages.size(), 2u);
    // The second message is the write error, not a question: no Banner file exists yet, so there
    // is nothing to ask about.
    EXPECT_EQ(prompts.messages[1].text, QStringLiteral("The file '%1' could not be written: File too large.")
                                            .arg(userPreset(QStringLiteral("Banner"))));
    EXPECT_EQ(fileBytes(path), before);
    // Nothing half written may stay behind, as it could later turn up as a preset.
    EXPECT_FALSE(QFileInfo::exists(userPreset(QStringLiteral("Banner"))));
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Poster"));
    EXPECT_EQ(comboText(), QStringLiteral("Poster"));

    // Into a new name: the old file goes once the new one stands.
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "Banner"); }));
    // The same rename without the limit. No answer is queued because the failed try left no Banner
    // file to replace.
    manage(QStringLiteral("Rename"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(userPreset(QStringLiteral("Banner"))));
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Banner"));
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("Banner*"));
}

// A preset whose file holds a value the reader passes over is not written
// anew by a rename: the new file would lose that value. A message names
// it; the file stays as it is.
TEST_F(PresetFilesTest, RenamingAPresetWithAValueThatCannotBeReadWritesNothing)
{
    ASSERT_TRUE(QDir().mkpath(userPresets()));
    const QString path = userPreset(QStringLiteral("Odd"));
    // Written as raw text to get a Height that is not a plain number: a comment splits its digits
    // and an empty element follows them. Width is a normal 640, so Height alone stands in the way.
    ASSERT_TRUE(writeBytes(path, QStringLiteral("<setting set=\"Ampliro 3\" filter=\"Size-Presets\" bfxml_version=\"1\">"
                                                "<languages><lang locale=\"en_US\" name=\"Odd\"/></languages><parameters>"
                                                "<param keyid=\"%1\">640</param><param keyid=\"%2\">4<!-- -->80.5"
                                                "<v/></param></parameters></setting>")
                                     .arg(K::Width)
                                     .arg(K::Height)
                                     .toUtf8()));
    const QByteArray before = fileBytes(path);
    makeBox();
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: Odd"));
    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "Even"); }));
    manage(QStringLiteral("Rename"));
    // The script is queued but must not run: the file is checked before the editor opens, so the
    // user is not asked for a name that could not be used.
    EXPECT_EQ(prompts.dialogsRun, 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The message shows the value as the reader sees it: the comment drops out, "4" and "80.5"
    // join to 480.5, and the empty element appears as an opening and closing pair.
    EXPECT_EQ(prompts.messages[0].text.toStdString(),
              QStringLiteral("The setting file '%1' cannot be used: 'SSrh' (Height) is '480.5<v></v>', not a number. "
                             "Nothing was changed.")
                  .arg(path)
                  .toStdString());
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFileInfo::exists(userPreset(QStringLiteral("Even"))));
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Odd"));
}

TEST_F(PresetFilesTest, SavedPresetComesBackAfterARestart)
{
    makeBox();
    live->parameters().setValue(K::Width, 2400.0);
    live->parameters().setValue(K::Height, 3000.0);
    {
        ScriptedPrompts prompts;
        prompts.dialogScripts.push_back(
            editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, QStringLiteral("My Size")); }));
        // Through the real button and its menu.
        QTimer::singleShot(0, [this] {
            // Queued before the click below, because the open menu runs its own event loop and the
            // click does not return until the menu closes. The timer fires inside that loop, when
            // the menu is the active popup.
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            // Clicks the first entry, which has to be Save As Preset for the script to run.
            // actionGeometry() is in the menu's own coordinates, the ones mouseClick() expects.
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                              menu->actionGeometry(menu->actions().value(0)).center());
        });
        QTest::mouseClick(box->managementButton(), Qt::LeftButton);
        ASSERT_EQ(prompts.dialogsRun, 1);
    }

    // A restart: box and live filter built again over the same folders.
    window.reset();
    // The window was dropped first so that its widgets do not outlive the filter they work on.
    GeneralFilter::destroy(filter);
    filter = GeneralFilter::create(nullptr, 0);
    ASSERT_TRUE(filter);
    // The old pointer belonged to the destroyed filter, so it is fetched again before makeBox()
    // and the checks use it.
    live = GeneralFilter::instance();
    makeBox();
    record.clear();
    // The new filter was never given 2400 or 3000 here, so the values the controls show next can
    // come only from the preset file.
    choose(QStringLiteral("User: My Size"));
    EXPECT_EQ(sizes->shown.value(K::Width), QVariant(2400.0));
    EXPECT_EQ(sizes->shown.value(K::Height), QVariant(3000.0));
    // Width is checked in a second control as well: a chosen preset has to reach each control that
    // shows the key, not just the first.
    EXPECT_EQ(width->shown.value(K::Width), QVariant(2400.0));
    EXPECT_EQ(record.last(), QStringLiteral("finished dcsz user"));
}
