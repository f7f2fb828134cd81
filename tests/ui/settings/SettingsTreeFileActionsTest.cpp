// The settings tree's file actions: save, delete, export and edit, the two
// shared file questions, and the tree's context menu and right click.
#include "ui/settings/SettingFileActions.h"
#include "ScopedFileSizeLimit.h"
#include "TwoTreesFixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTextEdit>

namespace K = ParameterKey;

namespace {

// The argument is the name of the setting that the file holds, or the file's path when it holds
// none. The space at the start belongs to the message.
const QString ReplaceQuestion =
    QStringLiteral(" '%1' already exists. Would you like to replace it? This operation cannot be undone");
// Used when the stored setting has a category: first the name, then the category, both of the
// setting about to be replaced.
const QString ReplaceInCategoryQuestion = QStringLiteral(
    " '%1' in the category '%2' already exists. Would you like to replace it? This operation cannot be undone");
// First the path of the file, then the reason in words.
const QString WriteFailure = QStringLiteral("The file '%1' could not be written: %2.");

// Fills the editor with a name and a category (none when empty), as typed.
std::function<int(QDialog &)> typedInto(const QString &name, const QString &category)
{
    // The name and category are captured by value because the script waits in a queue and runs
    // after this function has returned.
    return editorAnswer([name, category](EditSettingsDlg &editor) {
        retype(editor.nameEdit, name);
        // The editor can open with a category already chosen, so an empty one has to be picked
        // with its own button; leaving the field alone would keep what was proposed.
        if (category.isEmpty()) {
            QTest::mouseClick(editor.noneCategoryButton, Qt::LeftButton);
        } else {
            QTest::mouseClick(editor.newCategoryButton, Qt::LeftButton);
            retype(editor.newCategoryEdit, category);
        }
    });
}

class SettingsTreeFileActionsTest : public TwoTreesTest
{
protected:
    // Builds the path with the same naming function as writeSetting, so a test can ask about a
    // file that it did not write itself or that should not exist.
    QString userPath(const QString &category, const QString &name) const
    {
        return userFolder() + QLatin1Char('/') + settingFileName(category, name);
    }
    // A file that does not read is counted as a failure with its path, and the test goes on with
    // whatever the set then holds, so the value checks after it may fail as well.
    FilterParameters readBack(const QString &path)
    {
        FilterParameters set;
        EXPECT_TRUE(readSettingParameters(path, set)) << path.toStdString();
        return set;
    }
};

} // namespace

// The live name is proposed when it names a stored setting; the name of a
// size ("Original Size", a size preset's), which the product window keeps
// there too, never is.
TEST_F(SettingsTreeFileActionsTest, SaveProposesTheLiveNameOrANewOne)
{
    writeSetting(factoryFolder(), QStringLiteral("Factory Default"), QString());
    writeSetting(factoryFolder(), QStringLiteral("200 %"), QStringLiteral("Enlarge"));
    writeSetting(userFolder(), QStringLiteral("Portrait"), QStringLiteral("People"));
    makeTrees();
    // A match needs both the name and the category: "Portrait" in "Other" is stored nowhere and
    // gives "New Setting". "Factory Default" is the exception, stored in the factory folder and
    // still not proposed, while "200 %" from the same folder is.
    const struct
    {
        QString liveName;
        QString liveCategory;
        QString proposed;
    } cases[] = {
        {"Factory Default", "", "New Setting"},
        {"Portrait", "People", "Portrait"},
        {"200 %", "Enlarge", "200 %"},
        {"Original Size", "", "New Setting"},
        {"A4", "", "New Setting"},
        {"Portrait", "Other", "New Setting"},
        {"", "", "New Setting"},
    };
    for (const auto &c : cases) {
        ScriptedPrompts prompts;
        live->parameters().setValue(K::SettingName, c.liveName);
        live->parameters().setValue(K::SettingCategory, c.liveCategory);
        // A new setting does not start with the description of the one the
        // set came from; the setting saved again keeps its own.
        live->parameters().setValue(K::SettingDescription, QStringLiteral("Words of the setting in use"));
        QString proposedName, proposedCategory, proposedDescription;
        // The script copies what the editor proposes and then presses Cancel (the false below). It
        // writes to locals of this loop by reference, which holds because it runs inside the save
        // call.
        prompts.dialogScripts.push_back(editorAnswer(
            [&](EditSettingsDlg &editor) {
                proposedName = editor.nameEdit->text();
                proposedCategory = editor.chosenCategory();
                proposedDescription = editor.descriptionEdit->toPlainText();
            },
            false));
        user->onSaveCurrentSetting();
        EXPECT_EQ(prompts.dialogsRun, 1);
        EXPECT_EQ(proposedName, c.proposed);
        // The category is proposed as it stands in the live set even when the name is not:
        // "Portrait" in "Other" opens with "New Setting" in "Other".
        EXPECT_EQ(proposedCategory, c.liveCategory);
        EXPECT_EQ(proposedDescription,
                  c.proposed == QLatin1String("New Setting") ? QString() : QStringLiteral("Words of the setting in use"))
            << c.liveName.toStdString();
        EXPECT_EQ(outline(*user), QStringLiteral("People{Portrait}")); // cancelled: nothing written
    }
    // The factory tree never saves.
    ScriptedPrompts prompts;
    // No script is queued, and a dialog would still be counted, so zero dialogs means that the
    // call ended before the editor.
    factory->onSaveCurrentSetting();
    EXPECT_EQ(prompts.dialogsRun, 0);
    // The one file is the one written at the start; its name joins category and name with two
    // underscores.
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files), QStringList{QStringLiteral("People__Portrait.f1s")});
}

// A setting saved under a new name carries that name in every language
// entry it keeps, so that it reads as itself in any language; a text left
// as shown keeps the other languages' translations of it.
TEST_F(SettingsTreeFileActionsTest, TheTextsTypedAreTheSettingsInEveryLanguage)
{
    const QString here = QLocale().name();
    // A language other than this one and English.
    const QString other = here == QLatin1String("de_DE") ? QStringLiteral("fr_FR") : QStringLiteral("de_DE");
    // Every case starts from a new set, because applying the texts changes the language entries in
    // place. The second entry keeps its German words even when its language is fr_FR; what matters
    // is that they differ from the English ones.
    const auto started = [&] {
        FilterParameters set;
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Factory Default")},
                                                    {other, QStringLiteral("Werkseinstellung")}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QString()}, {other, QString()}});
        set.setValue(K::LocalizedDescriptions,
                     QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Start")}, {other, QStringLiteral("Anfang")}});
        return set;
    };
    const struct
    {
        // The first three columns are what is typed, the last three what the other language then
        // reads. In the first row only the name differs from the start, so the name is replaced
        // there too, while the untouched "Start" still reads "Anfang".
        const char *name;
        const char *category;
        const char *description;
        // In the other language afterwards.
        const char *otherName;
        const char *otherCategory;
        const char *otherDescription;
    } cases[] = {
        {"MyTest", "", "Start", "MyTest", "", "Anfang"},
        {"MyTest", "Mine", "Own words", "MyTest", "Mine", "Own words"},
        {"Factory Default", "", "Start", "Werkseinstellung", "", "Anfang"},
        {"Factory Default", "", "Own words", "Werkseinstellung", "", "Own words"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + std::string(" / ") + c.category + " / " + c.description);
        FilterParameters set = started();
        SettingsTreeWidget::applySettingTexts(set, QString::fromUtf8(c.name), QString::fromUtf8(c.category),
                                              QString::fromUtf8(c.description));
        const QString path = temp.filePath(QStringLiteral("written.f1s"));
        // The cases share one path, so each write replaces the file of the case before.
        ASSERT_TRUE(writeSettingFile(path, set, QStringLiteral("Ampliro")));
        // Read back as another start reads it, in this language, in
        // English and in the other one.
        for (const QString &language : {here, QStringLiteral("en_US"), other}) {
            FilterParameters read;
            ASSERT_TRUE(readSettingParameters(path, read));
            // The file holds a map of texts by language; this call picks the entry for one
            // language and puts it under the plain name, category and description keys that are
            // checked next.
            ASSERT_TRUE(chooseLocalizedTexts(read, language));
            // The other language is by its choice neither this one nor English, so the first two
            // passes expect the typed texts and the last one the other columns. On an en_US system
            // the first two passes are the same.
            const bool isOther = language == other;
            EXPECT_EQ(read.value(K::SettingName).toString(),
                      QString::fromUtf8(isOther ? c.otherName : c.name)) << language.toStdString();
            EXPECT_EQ(read.value(K::SettingCategory).toString(),
                      QString::fromUtf8(isOther ? c.otherCategory : c.category)) << language.toStdString();
            EXPECT_EQ(read.value(K::SettingDescription).toString(),
                      QString::fromUtf8(isOther ? c.otherDescription : c.description)) << language.toStdString();
        }
    }
}

// The stored file has the amount 10 and the live set 70, so the number read back tells which of
// the two is on disk.
TEST_F(SettingsTreeFileActionsTest, SaveOverAnExistingSettingAsksThenListsItOnce)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("X"), QStringLiteral("C"), QString(),
                                      {{K::TextureAmount, 10}});
    // A second setting in the same category shows that the save neither drops a neighbour nor adds
    // a second "X" to the folder.
    writeSetting(userFolder(), QStringLiteral("Other"), QStringLiteral("C"));
    makeTrees();
    live->parameters().setValue(K::SettingName, QStringLiteral("X"));
    live->parameters().setValue(K::SettingCategory, QStringLiteral("C"));
    live->parameters().setValue(K::TextureAmount, 70);

    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    // With no script to fill it in, the editor gets OK on the texts it proposes. Those are "X" in
    // "C", since the live set names a stored setting.
    prompts.dialogScripts.push_back(editorAnswer(nullptr));
    user->onSaveCurrentSetting();

    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, ReplaceInCategoryQuestion.arg(QStringLiteral("X"), QStringLiteral("C")));
    EXPECT_EQ(prompts.messages[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(prompts.messages[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(outline(*user), QStringLiteral("C{Other,X}"));
    // The saved setting becomes the selected one, although selecting an item otherwise loads it;
    // the load count below shows that this selection did not.
    EXPECT_EQ(selectedText(*user), QStringLiteral("X"));
    EXPECT_EQ(readBack(path).intValue(K::TextureAmount), 70);
    // Not read back: the live filter announced nothing.
    EXPECT_EQ(loads->count(), 0);
    EXPECT_EQ(live->parameters().value(K::SettingName).toString(), QStringLiteral("X"));

    // No to the question writes nothing.
    live->parameters().setValue(K::TextureAmount, 5);
    // The first Yes has been used up, so this No is the next answer. The live amount is 5 by now,
    // and the 70 read back afterwards is from the first save.
    prompts.answers.push_back(QMessageBox::No);
    prompts.dialogScripts.push_back(editorAnswer(nullptr));
    user->onSaveCurrentSetting();
    EXPECT_EQ(readBack(path).intValue(K::TextureAmount), 70);
}

// Different names share one file name ("a/b" and "a-5-b" give a-5-b.f1s,
// " lead" and "lead" lead.f1s, the category "A" with "B__C" and the
// category "A__B" with "C" A__B__C.f1s). Saving or renaming into a file
// that holds another setting asks about that one, as the tree shows it; No
// changes nothing, Yes leaves the new setting alone in its place.
TEST_F(SettingsTreeFileActionsTest, ReplacingAFileAsksAboutTheSettingItHolds)
{
    // The stored pair is written first and the typed pair goes into the editor. Both must give the
    // same file name, and the question must quote the stored pair, not the typed one. The third
    // and fourth rows are the same clash from either side.
    const struct
    {
        const char *stored;
        const char *storedCategory;
        const char *typed;
        const char *typedCategory;
        QString question;
    } cases[] = {
        {"a/b", "", "a-5-b", "", ReplaceQuestion.arg(QStringLiteral("a/b"))},
        {" lead", "", "lead", "", ReplaceQuestion.arg(QStringLiteral(" lead"))},
        {"C", "A__B", "B__C", "A", ReplaceInCategoryQuestion.arg(QStringLiteral("C"), QStringLiteral("A__B"))},
        {"B__C", "A", "C", "A__B", ReplaceInCategoryQuestion.arg(QStringLiteral("B__C"), QStringLiteral("A"))},
        {"Same", "", "Same", "", ReplaceQuestion.arg(QStringLiteral("Same"))},
    };
    // The same clashes are tried through both ways of writing a file, a save of the live set and a
    // rename of a stored setting.
    for (const bool rename : {false, true}) {
        for (const auto &c : cases) {
            const QString stored = QString::fromUtf8(c.stored);
            const QString storedCategory = QString::fromUtf8(c.storedCategory);
            const QString typed = QString::fromUtf8(c.typed);
            const QString typedCategory = QString::fromUtf8(c.typedCategory);
            if (rename && stored == typed)
                continue; // a setting renamed into its own name asks nothing
            SCOPED_TRACE((rename ? "rename into " : "save as ") + typedCategory.toStdString() + "/" +
                         typed.toStdString() + " over " + storedCategory.toStdString() + "/" + stored.toStdString());
            // The trees of the case before go first, then the files; makeTrees below builds new
            // ones once this case's files are in place.
            window.reset();
            QDir(userFolder()).removeRecursively();
            const QString path =
                writeSetting(userFolder(), stored, storedCategory, QString(), {{K::TextureAmount, 11}});
            // Three amounts tell the sources apart: 11 is in the file to be replaced, 22 in the
            // setting that is renamed, and 33 in the live set.
            if (rename)
                writeSetting(userFolder(), QStringLiteral("Renamed"), QString(), QString(), {{K::TextureAmount, 22}});
            // The whole case rests on this clash. If the naming rule changed so that the two pairs
            // had different files, no question would come up, and this says why.
            ASSERT_EQ(path, userPath(typedCategory, typed)) << "the names must share one file";
            makeTrees();
            const QString listed = outline(*user);
            const QByteArray before = fileBytes(path);
            live->parameters().setValue(K::TextureAmount, 33);
            // The item is looked up on each call, not kept, because the tree may have been filled
            // again between the two runs.
            const auto act = [&] {
                if (rename)
                    contextMenu(user, user->findSettingItem(QStringLiteral("Renamed"), QString()),
                                QStringLiteral("Edit Name, Category, or Comment"));
                else
                    user->onSaveCurrentSetting();
            };

            ScriptedPrompts prompts;
            prompts.answers.push_back(QMessageBox::No);
            prompts.dialogScripts.push_back(typedInto(typed, typedCategory));
            // The first run answers No, and both the bytes on disk and the outline must be as they
            // were taken above.
            act();
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text.toStdString(), c.question.toStdString());
            EXPECT_EQ(fileBytes(path), before);
            EXPECT_EQ(outline(*user).toStdString(), listed.toStdString());

            prompts.answers.push_back(QMessageBox::Yes);
            prompts.dialogScripts.push_back(typedInto(typed, typedCategory));
            act();
            // The same prompts object serves both runs, so the second question is message number
            // two. A successful save or rename shows no message of its own.
            ASSERT_EQ(prompts.messages.size(), 2u);
            EXPECT_EQ(prompts.messages[1].text.toStdString(), c.question.toStdString());
            const FilterParameters written = readBack(path);
            EXPECT_EQ(written.value(K::SettingName).toString(), typed);
            EXPECT_EQ(written.value(K::SettingCategory).toString(), typedCategory);
            // A rename carries over the values of the file it edits, 22, and not the live ones; a
            // save writes the live 33.
            EXPECT_EQ(written.intValue(K::TextureAmount), rename ? 22 : 33);
            // The outline is compared whole, so it also shows that the replaced setting is no
            // longer listed and, after a rename, that "Renamed" is gone.
            EXPECT_EQ(outline(*user).toStdString(),
                      (typedCategory.isEmpty() ? typed : typedCategory + '{' + typed + '}').toStdString());
        }
    }
}

// A file there that holds no setting that reads (spoilt, another
// program's, a folder) is named by its path.
TEST_F(SettingsTreeFileActionsTest, ReplacingAFileThatHoldsNoSettingNamesItsPath)
{
    makeTrees();
    const QString spoilt = userPath(QString(), QStringLiteral("Spoilt"));
    ASSERT_TRUE(writeBytes(spoilt, "<setting bfxml_version=\"1\"><lang"));
    // This file reads well, but it was written for the size presets. The question below is asked
    // for another filter name, so it counts as holding no setting.
    const QString preset = writeSetting(userFolder(), QStringLiteral("Preset"), QString(), QString(), {},
                                        QStringLiteral("Size-Presets"));
    // The path has the name a setting file would have, but a folder is made there.
    const QString folder = userPath(QString(), QStringLiteral("Folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {spoilt, preset, folder}) {
        SCOPED_TRACE(path.toStdString());
        ScriptedPrompts prompts;
        prompts.answers.push_back(QMessageBox::No);
        // The No is the answer to the question, so false here means that the user refused, not
        // that the file could not be read.
        EXPECT_FALSE(confirmOverwrite(nullptr, path, QStringLiteral("Ampliro")));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text.toStdString(), ReplaceQuestion.arg(path).toStdString());
        EXPECT_EQ(prompts.messages[0].textFormat, Qt::PlainText);
    }
}

// A setting name is the user's or read from a file: the question shows it
// as typed, never as markup, a name of any length cut short, and one that
// holds a character that hides or turns the text around spelt with it.
TEST_F(SettingsTreeFileActionsTest, TheQuestionShowsANameAsPlainTextAndCutShort)
{
    makeTrees();
    // As rich text this would show as a bold word and a picture; the question has to show the
    // angle brackets.
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"x.png\">");
    const QString path = writeSetting(userFolder(), markup, QString());
    const QString longName = QString(400, QLatin1Char('w'));
    // The file name is chosen by hand because 400 letters are too long for one. The question takes
    // the name from inside the file, so a short path can still hold a long name.
    const QString longPath = writeSettingAt(userFolder() + QStringLiteral("/long.f1s"), longName, QString(),
                                            QString(), {}, QStringLiteral("Ampliro"));
    const QString turned = QStringLiteral("Soft\u202ethgil\u200b");
    const QString turnedPath = writeSetting(userFolder(), turned, QString());
    ScriptedPrompts prompts;
    // One No for each of the three calls below, which ask in this order.
    prompts.answers = {QMessageBox::No, QMessageBox::No, QMessageBox::No};
    EXPECT_FALSE(confirmOverwrite(nullptr, path, QStringLiteral("Ampliro")));
    EXPECT_FALSE(confirmOverwrite(nullptr, longPath, QStringLiteral("Ampliro")));
    EXPECT_FALSE(confirmOverwrite(nullptr, turnedPath, QStringLiteral("Ampliro")));
    ASSERT_EQ(prompts.messages.size(), 3u);
    // Each of the two characters is spelt as a backslash, a "u" and its four digits in capitals,
    // in the place where it stood.
    EXPECT_EQ(prompts.messages[2].text.toStdString(),
              ReplaceQuestion.arg(QStringLiteral("Soft\\u202Ethgil\\u200B")).toStdString());
    EXPECT_EQ(prompts.messages[0].text.toStdString(), ReplaceQuestion.arg(markup).toStdString());
    EXPECT_EQ(prompts.messages[0].textFormat, Qt::PlainText);
    // 400 letters come down to 99 and an ellipsis, 100 characters in all.
    EXPECT_EQ(prompts.messages[1].text.toStdString(),
              ReplaceQuestion.arg(QString(99, QLatin1Char('w')) + QChar(0x2026)).toStdString());
}

// A save that fails names the file and the system's reason; a settings
// folder removed while the trees are open is made again by the next save.
TEST_F(SettingsTreeFileActionsTest, SavesSayWhereAndWhyTheyFailAndMakeARemovedFolderAgain)
{
    makeTrees();
    live->parameters().setValue(K::TextureAmount, 44);
    const QString tooLong = QString(300, QLatin1Char('n'));
    // The rows run in this order over one folder and build on each other: the first save makes the
    // folder again, the second needs it to be there, and the third leaves a plain file in its
    // place for the last part of the test.
    const struct
    {
        const char *what;
        QString name;
        std::function<void()> before;
        QString why; // empty: written
    } cases[] = {
        {"folder removed", QStringLiteral("Kept"), [&] { ASSERT_TRUE(QDir(userFolder()).removeRecursively()); },
         QString()},
        {"name too long", tooLong, [] {}, QStringLiteral("File name too long")},
        {"folder replaced by a file", QStringLiteral("Blocked"),
         [&] {
             ASSERT_TRUE(QDir(userFolder()).removeRecursively());
             ASSERT_TRUE(writeBytes(userFolder(), "not a folder"));
         },
         QStringLiteral("Not a directory")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The change is made after the trees were built, so they still show the folder as it was
        // when the save starts.
        c.before();
        ScriptedPrompts prompts;
        prompts.dialogScripts.push_back(typedInto(c.name, QString()));
        user->onSaveCurrentSetting();
        const QString path = userPath(QString(), c.name);
        if (c.why.isEmpty()) {
            EXPECT_TRUE(prompts.messages.empty());
            EXPECT_EQ(readBack(path).intValue(K::TextureAmount), 44);
            EXPECT_TRUE(user->findSettingItem(c.name, QString()));
        } else {
            // The one message is the failure. Nothing could be found at the path, so no question
            // about replacing came first.
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text.toStdString(), WriteFailure.arg(path, c.why).toStdString());
            EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
            // A failed save leaves neither a file at the path nor, as the next line checks, an
            // entry in the tree.
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_FALSE(user->findSettingItem(c.name, QString()));
        }
    }
    // The file out of the way, the next save makes the folder and writes.
    ASSERT_TRUE(QFile::remove(userFolder()));
    // The loop's prompts are gone by now, so this save gets its own.
    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(typedInto(QStringLiteral("Blocked"), QString()));
    user->onSaveCurrentSetting();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(readBack(userPath(QString(), QStringLiteral("Blocked"))).intValue(K::TextureAmount), 44);
}

// Another program rewrites the setting while the question about replacing
// it is open: Yes then replaces nothing, and the message says why.
TEST_F(SettingsTreeFileActionsTest, AFileChangedWhileTheQuestionIsOpenIsLeftAlone)
{
    // Three amounts are in play: 10 in the file at first, 70 in the live set, and 99 from the
    // other program.
    const QString path = writeSetting(userFolder(), QStringLiteral("X"), QString(), QString(), {{K::TextureAmount, 10}});
    makeTrees();
    live->parameters().setValue(K::TextureAmount, 70);
    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(typedInto(QStringLiteral("X"), QString()));
    std::vector<QString> texts;
    // This presenter stands in for the scripted one, which the call hands back. The dialog script
    // above still runs through the prompts object.
    const UserMessagePresenter scripted = setUserMessagePresenter([&](const UserMessage &message) {
        texts.push_back(message.text);
        // The first message is the question, so the file changes after it was looked at and before
        // the answer arrives. The second message is the failure and must not write again.
        if (texts.size() == 1)
            writeSettingAt(path, QStringLiteral("X"), QString(), QStringLiteral("theirs"), {{K::TextureAmount, 99}},
                           QStringLiteral("Ampliro"));
        return int(QMessageBox::Yes);
    });
    user->onSaveCurrentSetting();
    // The scripted presenter goes back before the prompts object ends, which then puts back the
    // one from before the test.
    setUserMessagePresenter(scripted);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].toStdString(), ReplaceQuestion.arg(QStringLiteral("X")).toStdString());
    EXPECT_EQ(texts[1].toStdString(),
              WriteFailure.arg(path, QStringLiteral("the file was changed by another program")).toStdString());
    // 99 shows that the other program's file was kept; 70 would mean that the Yes had replaced it.
    EXPECT_EQ(readBack(path).intValue(K::TextureAmount), 99);
}

// The box starts as the set in use has Auto Rotate (a size typed turns it
// off); the file holds what the box says when OK is pressed; the set in use
// keeps its own.
TEST_F(SettingsTreeFileActionsTest, SaveWritesTheAutoRotateOptionAsTheBoxLeftIt)
{
    makeTrees();
    // Both starting states, each with and without a press of the box.
    const struct
    {
        const char *name;
        bool live;
        bool toggled;
    } cases[] = {
        {"Off kept", false, false},
        {"Off turned on", false, true},
        {"On kept", true, false},
        {"On turned off", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        live->parameters().setValue(K::AutoRotate, c.live);
        const QString name = QString::fromLatin1(c.name);
        // Set to the opposite of what is expected, so that the check after the save fails if the
        // script never gets as far as reading the box.
        bool started = !c.live;
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
            ASSERT_TRUE(editor.autoRotateCheck);
            started = editor.autoRotateCheck->isChecked();
            if (c.toggled) {
                // The space key toggles a check box that has the focus, so the focus has to be set
                // first.
                editor.autoRotateCheck->setFocus();
                QTest::keyClick(editor.autoRotateCheck, Qt::Key_Space);
            }
            retype(editor.nameEdit, name);
            QTest::mouseClick(editor.newCategoryButton, Qt::LeftButton);
            QTest::keyClicks(editor.newCategoryEdit, QStringLiteral("Rotated"));
            editor.descriptionEdit->setFocus();
            editor.descriptionEdit->selectAll();
            // The blanks at both ends are typed on purpose; the file is expected to hold "about
            // it" without them.
            QTest::keyClicks(editor.descriptionEdit, QStringLiteral("  about it  "));
        }));
        user->onSaveCurrentSetting();
        EXPECT_EQ(started, c.live);
        const FilterParameters saved = readBack(userPath(QStringLiteral("Rotated"), name));
        // The two flags differ exactly when the option should be on: off and pressed gives on, on
        // and pressed gives off, and without a press the starting state stays.
        EXPECT_EQ(saved.boolValue(K::AutoRotate), c.live != c.toggled);
        EXPECT_EQ(saved.value(K::SettingDescription).toString(), QStringLiteral("about it"));
        // The set in use took the texts, not the option.
        EXPECT_EQ(live->parameters().value(K::SettingName).toString(), name);
        EXPECT_EQ(live->parameters().boolValue(K::AutoRotate), c.live);
    }
    // The four saves have different names in one category, so they pile up in one folder, listed
    // in order of name.
    EXPECT_EQ(outline(*user), QStringLiteral("Rotated{Off kept,Off turned on,On kept,On turned off}"));
}

// The write is made to fail part of the way through by a limit on file size, with an older setting
// at the path that must survive.
TEST_F(SettingsTreeFileActionsTest, FailedSaveKeepsTheOldFileAndSaysSo)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("X"), QString(), QString(), {{K::TextureAmount, 10}});
    makeTrees();
    const QByteArray before = fileBytes(path);
    // With the name and category of the stored setting in the live set, the editor proposes that
    // setting, and a plain OK leads to the question about replacing it.
    live->parameters().setValue(K::SettingName, QStringLiteral("X"));
    live->parameters().setValue(K::SettingCategory, QString());

    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    prompts.dialogScripts.push_back(editorAnswer(nullptr));
    {
        // Half the size of the old file is too little for the new one, which is about as long. The
        // limit ends with this block, before the checks.
        ScopedFileSizeLimit full(before.size() / 2);
        user->onSaveCurrentSetting();
    }
    // First the question, answered Yes, then the failure.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, WriteFailure.arg(path, QStringLiteral("File too large")));
    EXPECT_EQ(prompts.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(outline(*user), QStringLiteral("X"));
    // Hidden files are counted too, so a half-written file under a hidden name would show here.
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

// Name and category stay the same, so the edit goes back to the same path. That is no replacement
// of another setting and asks nothing.
TEST_F(SettingsTreeFileActionsTest, EditingOnlyTheDescriptionRewritesTheSameFileAndLoadsNothing)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("X"), QStringLiteral("C"), QStringLiteral("old"),
                                      {{K::TextureAmount, 33}});
    makeTrees();
    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) {
        EXPECT_EQ(editor.descriptionEdit->toPlainText(), QStringLiteral("old"));
        EXPECT_TRUE(editor.existingCategoryButton->isChecked());
        // The selection makes the first key typed replace the old words; without it the new ones
        // would be added to them.
        editor.descriptionEdit->selectAll();
        editor.descriptionEdit->setFocus();
        QTest::keyClicks(editor.descriptionEdit, QStringLiteral("new words"));
    }));
    contextMenu(user, user->findSettingItem(QStringLiteral("X"), QStringLiteral("C")),
                QStringLiteral("Edit Name, Category, or Comment"));

    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(readBack(path).value(K::SettingDescription).toString(), QStringLiteral("new words"));
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(outline(*user), QStringLiteral("C{X}"));
    // The photo shown holds another set: it keeps it, and the tree marks no
    // setting as the one in use.
    EXPECT_EQ(selectedText(*user), QString());
    EXPECT_EQ(loads->count(), 0);
    // 50 is what the live set held from the start, as this test sets no amount. The edited file
    // holds 33, which would show here if the edit had loaded it.
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 50);
    // The item is looked up again after the edit; its tool tip must already be the new
    // description.
    EXPECT_EQ(user->findSettingItem(QStringLiteral("X"), QStringLiteral("C"))->toolTip(0), QStringLiteral("new words"));
}

// "A" has the amount 1 and "B" has 2, so the value left in the file of "B" tells which setting
// survived.
TEST_F(SettingsTreeFileActionsTest, RenamingIntoAnotherSettingAsksAndLeavesOnlyTheEditedOne)
{
    const QString a = writeSetting(userFolder(), QStringLiteral("A"), QString(), QString(), {{K::TextureAmount, 1}});
    const QString b = writeSetting(userFolder(), QStringLiteral("B"), QString(), QString(), {{K::TextureAmount, 2}});
    makeTrees();
    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::Yes);
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "B"); }));
    contextMenu(user, user->findSettingItem(QStringLiteral("A"), QString()),
                QStringLiteral("Edit Name, Category, or Comment"));

    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, ReplaceQuestion.arg(QStringLiteral("B")));
    EXPECT_EQ(outline(*user), QStringLiteral("B"));
    // The rename writes under the new name and takes the old file away, so of two files one is
    // left.
    EXPECT_FALSE(QFileInfo::exists(a));
    // The file keeps the path of "B" but holds the content of "A".
    EXPECT_EQ(readBack(b).intValue(K::TextureAmount), 1);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 50) << "nothing is loaded";
    EXPECT_EQ(loads->count(), 0);
}

// A file action changes the tree's items, never the photos' sets: deleting
// or renaming the setting in use loads no other setting, and a renamed one
// is announced so that the photos holding it can follow its name.
TEST_F(SettingsTreeFileActionsTest, DeletingOrRenamingTheSettingInUseLoadsNothing)
{
    writeSetting(userFolder(), QStringLiteral("A 200"), QString(), QString(), {{K::TextureAmount, 20}});
    writeSetting(userFolder(), QStringLiteral("B 400"), QString(), QString(), {{K::TextureAmount, 40}});
    writeSetting(userFolder(), QStringLiteral("C 800"), QString(), QString(), {{K::TextureAmount, 80}});
    makeTrees();
    QSignalSpy renamed(user, &SettingsTreeWidget::settingRenamed);
    // Plays the part of the photos that hold the setting: when a rename is announced, the live set
    // takes the new category and name.
    QObject::connect(user, &SettingsTreeWidget::settingRenamed,
                     [this](const QString &, const QString &, const QString &category, const QString &name) {
                         live->parameters().setValue(K::SettingName, name);
                         live->parameters().setValue(K::SettingCategory, category);
                     });
    // Making the item current loads the setting, so the live amount becomes 40. The count taken
    // below is the mark against which the rename and the deletion are measured.
    user->setCurrentItem(user->findSettingItem(QStringLiteral("B 400"), QString()));
    ASSERT_EQ(live->parameters().intValue(K::TextureAmount), 40);
    const int loaded = loads->count();

    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "B 500"); }));
    contextMenu(user, user->findSettingItem(QStringLiteral("B 400"), QString()),
                QStringLiteral("Edit Name, Category, or Comment"));
    ASSERT_EQ(renamed.size(), 1);
    // Argument 1 of the signal is the old name and argument 3 the new one.
    EXPECT_EQ(renamed.at(0).at(1).toString(), QStringLiteral("B 400"));
    EXPECT_EQ(renamed.at(0).at(3).toString(), QStringLiteral("B 500"));
    EXPECT_EQ(selectedText(*user), QStringLiteral("B 500")) << "the setting in use, under its new name";
    EXPECT_EQ(loads->count(), loaded);

    prompts.answers.push_back(QMessageBox::Yes);
    contextMenu(user, user->findSettingItem(QStringLiteral("B 500"), QString()), QStringLiteral("Delete"));
    EXPECT_EQ(outline(*user), QStringLiteral("A 200 | C 800"));
    EXPECT_EQ(loads->count(), loaded) << "the selection moved off the deleted setting loads none";
    // The live set keeps the values of the deleted setting. 20 or 80 here would mean that a
    // neighbour had been loaded in its place.
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 40);
    EXPECT_EQ(selectedText(*user), QString());
}

// The rename passes the question and fails at the write, so the file under the old name must not
// have been removed before the new one was in place.
TEST_F(SettingsTreeFileActionsTest, FailedEditKeepsTheOldFile)
{
    const QString a = writeSetting(userFolder(), QStringLiteral("A"), QString(), QString(), {{K::TextureAmount, 1}});
    // A folder stands where the renamed setting would go.
    ASSERT_TRUE(QDir().mkpath(userPath(QString(), QStringLiteral("Blocked"))));
    makeTrees();
    const QByteArray before = fileBytes(a);
    ScriptedPrompts prompts;
    // A folder counts as something that is there, so it is asked about; the Yes lets the edit go
    // on to the write.
    prompts.answers.push_back(QMessageBox::Yes);
    prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "Blocked"); }));
    contextMenu(user, user->findSettingItem(QStringLiteral("A"), QString()),
                QStringLiteral("Edit Name, Category, or Comment"));

    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text,
              WriteFailure.arg(userPath(QString(), QStringLiteral("Blocked")), QStringLiteral("Is a directory")));
    EXPECT_EQ(fileBytes(a), before);
    // The folder ends in the name of a setting file, yet the tree does not list it.
    EXPECT_EQ(outline(*user), QStringLiteral("A"));
}

// A setting whose file went away or was spoilt after the tree listed it has
// nothing to rename: no dialog, no file written from nothing under a new
// name, no rename announced for the photos holding it; a message names the
// file and why, and the tree lists what is on disk.
TEST_F(SettingsTreeFileActionsTest, EditingASettingWhoseFileNoLongerReadsWritesNothing)
{
    const QString gone = writeSetting(userFolder(), QStringLiteral("Gone"), QString(), QString(),
                                      {{K::TextureAmount, 1}});
    const QString spoilt = writeSetting(userFolder(), QStringLiteral("Spoilt"), QStringLiteral("C"), QString(),
                                        {{K::TextureAmount, 2}});
    writeSetting(userFolder(), QStringLiteral("Stays"), QString(), QString(), {{K::TextureAmount, 3}});
    makeTrees();
    QSignalSpy renamed(user, &SettingsTreeWidget::settingRenamed);
    struct Case
    {
        const char *way;
        QString name, category, path, why;
        // Returns whether the file could be deleted or overwritten, so that a case that failed to
        // set itself up stops the test and does not pass by accident.
        std::function<bool()> spoil;
    };
    // One file is gone and the other is cut off in the middle of its markup. The first gives the
    // system's reason, the second one in the program's words.
    const Case cases[] = {
        {"deleted", QStringLiteral("Gone"), QString(), gone, QStringLiteral("No such file or directory"),
         [&] { return QFile::remove(gone); }},
        {"garbage", QStringLiteral("Spoilt"), QStringLiteral("C"), spoilt,
         QStringLiteral("it holds no setting that can be read"),
         [&] { return writeBytes(spoilt, "<setting bfxml_version=\"1\"><parameters>"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.way);
        // The item is fetched while the file is still good; the menu is then opened on an entry
        // that the tree lists from before.
        QTreeWidgetItem *item = user->findSettingItem(c.name, c.category);
        ASSERT_TRUE(item);
        ASSERT_TRUE(c.spoil());
        ScriptedPrompts prompts;
        // The script is there to be left unused. If the editor did open, it would rename the
        // setting to "New", and the checks below would find the dialog and the file.
        prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "New"); }));
        contextMenu(user, item, QStringLiteral("Edit Name, Category, or Comment"));
        EXPECT_EQ(prompts.dialogsRun, 0);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text,
                  QStringLiteral("The setting file '%1' cannot be read: %2. Nothing was changed.").arg(c.path, c.why));
        EXPECT_FALSE(QFileInfo::exists(userPath(QString(), QStringLiteral("New"))));
        // The same name is looked for in the setting's own category, since a rename that left the
        // category alone would put it there.
        EXPECT_FALSE(QFileInfo::exists(userPath(c.category, QStringLiteral("New"))));
        EXPECT_EQ(renamed.size(), 0);
        EXPECT_FALSE(user->findSettingItem(c.name, c.category));
    }
    // The spoilt file is still on disk, but it holds nothing that can be listed.
    EXPECT_EQ(outline(*user), QStringLiteral("Stays"));
    EXPECT_EQ(loads->count(), 0);
}

// A setting that holds a value the reader passes over (a fraction for the
// unit, a value made of an element) is not written anew by an edit: the
// new file would lose that value. A message names it with its limit; the
// file and the tree stay as they are.
TEST_F(SettingsTreeFileActionsTest, EditingASettingWithAValueThatCannotBeReadWritesNothing)
{
    // Each row is a setting with one value of the wrong form, and the words in which the message
    // names it: the key's four characters, a title, the content, and what was expected.
    const struct
    {
        const char *name;
        int key;
        const char *content;
        const char *problem;
    } rows[] = {
        {"Half unit", K::ResizeUnit, "2.5", "'SSru' (Resize Unit) is '2.5', not a whole number from 0 to 6"},
        {"Element", K::WidthPercentage, "<v>200</v>",
         "'SSpw' (Resized Width Percentage) is '<v>200</v>', not a number"},
    };
    QStringList paths;
    for (const auto &row : rows) {
        const QString path = userPath(QString(), QString::fromLatin1(row.name));
        paths << path;
        // No setting was written through the helper in this test, so the folder has to be made
        // here.
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        // The file is put together as text so that the content of the value stands in it exactly
        // as given in the row. The three arguments fill the name, the key number and the content.
        ASSERT_TRUE(writeBytes(path, QStringLiteral("<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">"
                                                    "<languages><lang locale=\"en_US\" name=\"%1\"/></languages>"
                                                    "<parameters><param keyid=\"%2\">%3</param></parameters>"
                                                    "</setting>")
                                         .arg(QString::fromLatin1(row.name))
                                         .arg(row.key)
                                         .arg(QString::fromLatin1(row.content))
                                         .toUtf8()));
    }
    makeTrees();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].name);
        const QByteArray before = fileBytes(paths[i]);
        ScriptedPrompts prompts;
        // Queued so that an editor opened by mistake would go through with the rename and be
        // noticed.
        prompts.dialogScripts.push_back(editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, "New"); }));
        contextMenu(user, user->findSettingItem(QString::fromLatin1(rows[i].name), QString()),
                    QStringLiteral("Edit Name, Category, or Comment"));
        EXPECT_EQ(prompts.dialogsRun, 0);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text.toStdString(),
                  QStringLiteral("The setting file '%1' cannot be used: %2. Nothing was changed.")
                      .arg(paths[i], QString::fromLatin1(rows[i].problem))
                      .toStdString());
        // Byte for byte the same, so the value that cannot be read is still in the file.
        EXPECT_EQ(fileBytes(paths[i]), before);
        EXPECT_FALSE(QFileInfo::exists(userPath(QString(), QStringLiteral("New"))));
    }
    // Both settings are listed in spite of the bad value; it stops an edit, not the listing.
    EXPECT_EQ(outline(*user), QStringLiteral("Element | Half unit"));
    EXPECT_EQ(loads->count(), 0);
}

// The deletion is refused once and then confirmed, and at the end both the file and the folder
// item "Lonely" must be gone.
TEST_F(SettingsTreeFileActionsTest, DeletingTheLastSettingOfAFolderTakesTheFolder)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Only"), QStringLiteral("Lonely"));
    writeSetting(userFolder(), QStringLiteral("Stays"), QString());
    makeTrees();
    // A value of the test's own, copied with the rest of the set, so that a load of any setting
    // during the deletion would show in the comparison.
    live->parameters().setValue(K::TextureAmount, 42);
    const FilterParameters liveBefore = live->parameters();

    ScriptedPrompts prompts;
    prompts.answers.push_back(QMessageBox::No);
    // The helper returns the entries that the menu showed, "-" for the separator, besides choosing
    // the one named.
    const QStringList entries = contextMenu(user, user->findSettingItem(QStringLiteral("Only"), QStringLiteral("Lonely")),
                                            QStringLiteral("Delete"));
    EXPECT_EQ(entries, (QStringList{"Delete", "Export", "-", "Edit Name, Category, or Comment"}));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Are you sure you want to delete 'Only'? This operation cannot be undone."));
    EXPECT_TRUE(QFileInfo::exists(path));

    prompts.answers.push_back(QMessageBox::Yes);
    contextMenu(user, user->findSettingItem(QStringLiteral("Only"), QStringLiteral("Lonely")), QStringLiteral("Delete"));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(outline(*user), QStringLiteral("Stays"));
    EXPECT_EQ(live->parameters(), liveBefore);
    EXPECT_EQ(loads->count(), 0);
}

// The user confirms, the system refuses, and the item must stay because something is still at its
// path.
TEST_F(SettingsTreeFileActionsTest, UndeletableSettingStaysListedAfterTheBox)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Stuck"), QString());
    makeTrees();
    // A non-empty folder now stands where the file was.
    ASSERT_TRUE(QFile::remove(path));
    // With something inside, the folder could not be removed even by a call that takes empty
    // folders.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));

    ScriptedPrompts prompts;
    // This Yes is for the question about deleting; the failure box after it finds the queue empty
    // and gets its default answer.
    prompts.answers.push_back(QMessageBox::Yes);
    contextMenu(user, user->findSettingItem(QStringLiteral("Stuck"), QString()), QStringLiteral("Delete"));
    ASSERT_EQ(prompts.messages.size(), 2u);
    // The expected path is taken from the item, which keeps the path of its file as user data.
    EXPECT_EQ(prompts.messages[1].text,
              QStringLiteral("The file '%1' could not be deleted: Is a directory.\nPlease make sure it is writable "
                             "and that it is not opened by another process.")
                  .arg(user->findSettingItem(QStringLiteral("Stuck"), QString())->data(0, Qt::UserRole).toString()));
    EXPECT_EQ(prompts.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(outline(*user), QStringLiteral("Stuck"));
}

// Four exports in a row use one prompts object, so the messages and the starting folders add up
// and are checked by position.
TEST_F(SettingsTreeFileActionsTest, ExportCopiesTheFileIntoTheChosenFolderAndRemembersIt)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Shared"), QStringLiteral("Out"),
                                      QStringLiteral("to give away"));
    makeTrees();
    const QString first = temp.filePath(QStringLiteral("exports/one"));
    const QString second = temp.filePath(QStringLiteral("exports/two"));
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    const QString fileName = QFileInfo(path).fileName();
    QTreeWidgetItem *item = user->findSettingItem(QStringLiteral("Shared"), QStringLiteral("Out"));

    ScriptedPrompts prompts;
    // One folder for each of the first three exports; the fourth gets its own further down.
    prompts.folders = {first, second, second};
    contextMenu(user, item, QStringLiteral("Export"));
    EXPECT_EQ(fileBytes(first + QLatin1Char('/') + fileName), fileBytes(path));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, QStringLiteral("The setting file was exported successfully."));
    EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Information);

    // An existing file is asked about: No keeps it, Yes replaces it.
    const QString existing = second + QLatin1Char('/') + fileName;
    // The earlier file is no setting, and its short text makes it easy to tell from the exported
    // one.
    ASSERT_TRUE(writeBytes(existing, "older"));
    prompts.answers = {QMessageBox::No};
    contextMenu(user, item, QStringLiteral("Export"));
    EXPECT_EQ(fileBytes(existing), QByteArray("older"));
    ASSERT_EQ(prompts.messages.size(), 2u);
    // What is there holds no setting: its path is named.
    EXPECT_EQ(prompts.messages[1].text, ReplaceQuestion.arg(existing));
    prompts.answers = {QMessageBox::Yes};
    contextMenu(user, item, QStringLiteral("Export"));
    EXPECT_EQ(fileBytes(existing), fileBytes(path));
    // A setting there is named by what it holds: "a/b" exported where a
    // file of the same name holds "a-5-b".
    writeSetting(userFolder(), QStringLiteral("a/b"), QString());
    // The setting was written after the trees were built, so the list is filled again before its
    // item is looked up.
    user->PopulateList();
    const QString other = writeSetting(first, QStringLiteral("a-5-b"), QString());
    const QByteArray otherBytes = fileBytes(other);
    prompts.folders = {first};
    prompts.answers = {QMessageBox::No};
    contextMenu(user, user->findSettingItem(QStringLiteral("a/b"), QString()), QStringLiteral("Export"));
    // The count so far: one success, one question answered No, a question and a success for the
    // Yes, and now the fourth export's question.
    ASSERT_EQ(prompts.messages.size(), 5u);
    EXPECT_EQ(prompts.messages[4].text, ReplaceQuestion.arg(QStringLiteral("a-5-b")));
    EXPECT_EQ(fileBytes(other), otherBytes);

    // Each export starts where the one before it ended, and the first in the documents folder. The
    // third starts in the second folder although the export before it was refused, so choosing the
    // folder is enough for it to be remembered.
    ASSERT_EQ(prompts.folderStarts.size(), 4u);
    EXPECT_EQ(prompts.folderStarts[0], QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0));
    EXPECT_EQ(prompts.folderStarts[1], first);
    EXPECT_EQ(prompts.folderStarts[2], second);
    EXPECT_EQ(prompts.folderStarts[3], second);
}

// Three failures one after another: the write breaks off, the target folder is missing, and the
// setting's own file is missing.
TEST_F(SettingsTreeFileActionsTest, FailedExportKeepsTheFileThatWasThere)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Shared"), QString(), QStringLiteral("long enough"));
    makeTrees();
    const QString folder = temp.filePath(QStringLiteral("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString existing = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    ASSERT_TRUE(writeBytes(existing, "older"));

    ScriptedPrompts prompts;
    prompts.folders = {folder};
    prompts.answers = {QMessageBox::Yes};
    {
        // Ten bytes are fewer than any setting file has, so the copy fails after the question was
        // answered Yes.
        ScopedFileSizeLimit full(10);
        contextMenu(user, user->findSettingItem(QStringLiteral("Shared"), QString()), QStringLiteral("Export"));
    }
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text,
              QStringLiteral("The setting file could not be exported to '%1': File too large.").arg(existing));
    EXPECT_EQ(prompts.messages[1].icon, QMessageBox::Warning);
    EXPECT_EQ(fileBytes(existing), QByteArray("older"));
    // The older file is the one entry, hidden ones included, so no partial copy is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A folder that went away after it was chosen.
    const QString gone = temp.filePath(QStringLiteral("gone"));
    // This path was never made. The export fails with the system's reason and, as checked below,
    // does not make the folder.
    prompts.folders = {gone};
    contextMenu(user, user->findSettingItem(QStringLiteral("Shared"), QString()), QStringLiteral("Export"));
    ASSERT_EQ(prompts.messages.size(), 3u);
    EXPECT_EQ(prompts.messages[2].text,
              QStringLiteral("The setting file could not be exported to '%1': No such file or directory.")
                  .arg(gone + QLatin1Char('/') + QFileInfo(path).fileName()));
    EXPECT_FALSE(QFileInfo::exists(gone));

    // The setting's own file gone since it was listed: named as any setting
    // chosen that cannot be read, and the tree lists what is on disk.
    ASSERT_TRUE(QFile::remove(path));
    // The older file still stands in this folder and would be asked about, so a single new message
    // shows that the source is looked at before the target.
    prompts.folders = {folder};
    contextMenu(user, user->findSettingItem(QStringLiteral("Shared"), QString()), QStringLiteral("Export"));
    ASSERT_EQ(prompts.messages.size(), 4u); // no question about "older" first
    EXPECT_EQ(prompts.messages[3].text.toStdString(),
              QStringLiteral("The setting file '%1' cannot be read: No such file or directory. Nothing was changed.")
                  .arg(path)
                  .toStdString());
    EXPECT_EQ(fileBytes(existing), QByteArray("older"));
    // The list was filled again after the failure, and the setting whose file is gone was the last
    // one.
    EXPECT_EQ(user->topLevelItemCount(), 0);
}

// True means that the caller may write: either nothing was there or the user said Yes.
TEST_F(SettingsTreeFileActionsTest, ConfirmOverwriteAsksOnlyAboutWhatExists)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("There"), QString());
    const struct
    {
        QString path;
        // With -1 nothing is queued. A box shown anyway would get its default answer, and the
        // count of boxes would give it away.
        int answer; // queued; -1 for none
        bool expected;
        size_t boxes;
    } cases[] = {
        {userFolder() + QStringLiteral("/missing.f1s"), -1, true, 0},
        {path, QMessageBox::Yes, true, 1},
        {path, QMessageBox::No, false, 1},
        {userFolder(), QMessageBox::No, false, 1}, // a folder counts as something there
    };
    for (const auto &c : cases) {
        ScriptedPrompts prompts;
        if (c.answer >= 0)
            prompts.answers.push_back(c.answer);
        EXPECT_EQ(confirmOverwrite(nullptr, c.path, QStringLiteral("Ampliro")), c.expected) << c.path.toStdString();
        ASSERT_EQ(prompts.messages.size(), c.boxes);
        if (c.boxes) {
            // A folder holds no setting: its path is named.
            EXPECT_EQ(prompts.messages[0].text,
                      ReplaceQuestion.arg(c.path == path ? QStringLiteral("There") : c.path));
        }
    }
    // The Yes in the second row gave leave to replace the file but removed nothing; the question
    // itself leaves the disk alone.
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Nothing was there, so nobody was asked: a file another program makes
// there before the save is not replaced unasked.
TEST_F(SettingsTreeFileActionsTest, ASaveUnderAFreeNameKeepsAFileThatAppearedMeanwhile)
{
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    const QString path = userPath(QString(), QStringLiteral("Fresh"));
    ScriptedPrompts prompts;
    // Takes down what the question found at the path, here nothing. The write gets it back and
    // compares it with what is there by then.
    FileIdentity asked;
    ASSERT_TRUE(confirmOverwrite(nullptr, path, QStringLiteral("Ampliro"), &asked));
    ASSERT_TRUE(prompts.messages.empty());
    ASSERT_TRUE(writeBytes(path, "another program's"));

    FilterParameters set;
    set.setValue(K::SettingName, QStringLiteral("Fresh"));
    // The file appeared between the two calls, so what was found no longer holds, and the write is
    // refused with a message in place of a question.
    EXPECT_FALSE(writeStoredSetting(nullptr, path, set, QStringLiteral("Ampliro"), asked));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(prompts.messages[0].text.toStdString(),
              WriteFailure.arg(path, QStringLiteral("a file appeared at %1 meanwhile").arg(path)).toStdString());
    EXPECT_EQ(fileBytes(path), QByteArray("another program's"));
}

// Success means that nothing is left at the path, so a file that was missing from the start counts
// as removed and shows no box.
TEST_F(SettingsTreeFileActionsTest, RemoveSettingFileFailsOnlyWhenSomethingStays)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Gone"), QString());
    const QString folder = userFolder() + QStringLiteral("/Stays.f1s");
    // A folder with something in it stands under the name of a setting file, which makes the
    // removal fail.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    const struct
    {
        QString path;
        bool expected;
        size_t boxes;
    } cases[] = {{userFolder() + QStringLiteral("/missing.f1s"), true, 0}, {path, true, 0}, {folder, false, 1}};
    for (const auto &c : cases) {
        ScriptedPrompts prompts;
        EXPECT_EQ(removeSettingFile(nullptr, c.path), c.expected) << c.path.toStdString();
        ASSERT_EQ(prompts.messages.size(), c.boxes);
        if (c.boxes) {
            // The start of the message is enough here; it must name the path.
            EXPECT_TRUE(prompts.messages[0].text.startsWith(QStringLiteral("The file '%1' could not").arg(c.path)));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(SettingsTreeFileActionsTest, RemoveSettingItemMatchesTheCategoryIgnoringCaseAndTheNameExactly)
{
    // Each row starts from the same three items, "Solo" at the top and two names in "People", and
    // gives the outline left after one removal. In the last three rows but one, an empty category
    // stands for the top level.
    const struct
    {
        QString category;
        QString name;
        QString after;
    } cases[] = {
        {"people", "Ann", "Solo | People{Bob}"},
        {"People", "ann", "Solo | People{Ann,Bob}"},
        {"", "Solo", "People{Ann,Bob}"},
        {"", "People", "Solo | People{Ann,Bob}"}, // a folder is no setting
        {"Nobody", "Ann", "Solo | People{Ann,Bob}"},
    };
    for (const auto &c : cases) {
        // The tree is filled by hand, with paths that stand for no files, because the removal
        // concerns the items and not the disk.
        SettingsTreeWidget tree(1, false);
        tree.addSettingItem(QStringLiteral("Solo"), QString(), QStringLiteral("/s"), QString());
        tree.addSettingItem(QStringLiteral("Ann"), QStringLiteral("People"), QStringLiteral("/a"), QString());
        tree.addSettingItem(QStringLiteral("Bob"), QStringLiteral("People"), QStringLiteral("/b"), QString());
        tree.removeSettingItem(c.category, c.name);
        EXPECT_EQ(outline(tree), c.after) << c.category.toStdString() << "/" << c.name.toStdString();
    }
    // Two folders differing only in case: nothing is taken.
    SettingsTreeWidget tree(1, false);
    tree.addSettingItem(QStringLiteral("Ann"), QStringLiteral("People"), QStringLiteral("/a"), QString());
    tree.addSettingItem(QStringLiteral("Ann"), QStringLiteral("people"), QStringLiteral("/c"), QString());
    // "People" is spelt exactly like one of the two folders, yet ignoring case it fits both, and
    // the call then takes from neither.
    tree.removeSettingItem(QStringLiteral("People"), QStringLiteral("Ann"));
    EXPECT_EQ(outline(tree), QStringLiteral("People{Ann} | people{Ann}"));
    // The last one of a folder takes the folder.
    tree.addSettingItem(QStringLiteral("Cy"), QStringLiteral("Single"), QStringLiteral("/d"), QString());
    // The category is found in spite of its small letter, and with its one setting gone the folder
    // item goes as well.
    tree.removeSettingItem(QStringLiteral("single"), QStringLiteral("Cy"));
    EXPECT_EQ(outline(tree), QStringLiteral("People{Ann} | people{Ann}"));
}

// The helper returns the entries of the menu it opened, so an empty list stands for no menu at
// all.
TEST_F(SettingsTreeFileActionsTest, ContextMenuOnlyOnSettingsOfTheUserTreeAndRightClickKeepsTheSelection)
{
    writeSetting(factoryFolder(), QStringLiteral("Built in"), QString());
    writeSetting(userFolder(), QStringLiteral("Mine"), QString());
    writeSetting(userFolder(), QStringLiteral("Yours"), QStringLiteral("Folder"));
    makeTrees();
    EXPECT_TRUE(contextMenu(factory, factory->topLevelItem(0)).isEmpty());
    EXPECT_TRUE(contextMenu(user, user->findItems(QStringLiteral("Folder"), Qt::MatchExactly).first()).isEmpty());
    // A point near the bottom edge, below the rows, stands for a click on no item.
    EXPECT_TRUE(contextMenu(user, nullptr, QString(), QPoint(100, user->viewport()->height() - 5)).isEmpty());
    // Delete, Export, the separator and the edit entry make four.
    EXPECT_EQ(contextMenu(user, user->findSettingItem(QStringLiteral("Mine"), QString())).size(), 4);

    // The left click selects the setting and loads it, which is why the count is taken after it.
    click(user, user->findSettingItem(QStringLiteral("Mine"), QString()));
    const int loadsBefore = loads->count();
    // A right click on another setting is made for its menu, so neither the selection nor the live
    // set may follow it.
    click(user, user->findSettingItem(QStringLiteral("Yours"), QStringLiteral("Folder")), Qt::RightButton);
    EXPECT_EQ(selectedText(*user), QStringLiteral("Mine"));
    EXPECT_EQ(loads->count(), loadsBefore);
}
