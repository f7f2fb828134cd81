// Setting and preset files whatever the bytes of their names (not UTF-8, or
// holding what the file-name rules never write): listed in the tree and in
// the preset box, chosen, renamed and deleted as the files they are; a
// preset's reference to such a file travels as text and finds it again.
#include "platform/FileNameCodec.h"
#include "PresetTestSupport.h"
#include "TwoTreesFixture.h"

#include <QTextCodec>

#include <unistd.h>

namespace {

bool existsAsBytes(const QByteArray &path)
{
    return ::access(path.constData(), F_OK) == 0;
}

// The file-name codec as the program installs it: without it Qt cannot
// name such a file at all.
bool codecInstalled()
{
    installFileNameCodec();
    return QTextCodec::codecForLocale()->mibEnum() == -106;
}

class TreeFileNamesTest : public TwoTreesTest
{
protected:
    void SetUp() override
    {
        TwoTreesTest::SetUp();
        if (!codecInstalled())
            GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    }
};

class PresetFileNamesTest : public PresetBoxTest
{
protected:
    void SetUp() override
    {
        PresetBoxTest::SetUp();
        if (!codecInstalled())
            GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    }
    void manage(const QString &text)
    {
        for (QAction *action : box->managementMenu()->actions()) {
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << text.toStdString() << " is not in the manage menu";
    }
};

} // namespace

// Settings in files named with bytes that are not UTF-8, or with a colon
// (which the program never writes): each is listed under the name its file
// holds and loads its own values; renamed, it is written under the new
// name's file and its own file goes; deleted, its own file goes.
TEST_F(TreeFileNamesTest, SettingsInFilesOfAnyBytesAreListedChosenRenamedAndDeleted)
{
    const QByteArray folder = QFile::encodeName(userFolder()) + '/';
    const struct
    {
        QByteArray file;
        const char *name;
        const char *category;
        int texture;
    } rows[] = {
        {"lat\xe9n.f1s", "Latin", "", 11},
        {"\xff\xfe.f1s", "Odd", "Bytes", 22},
        {"a:b.f1s", "Colon", "", 33},
    };
    for (const auto &row : rows)
        writeSettingAt(decodeFileName(folder + row.file), QString::fromUtf8(row.name), QString::fromUtf8(row.category),
                       QString(), {{K::TextureAmount, row.texture}}, QStringLiteral("Ampliro"));
    makeTrees();
    EXPECT_EQ(outline(*user), QStringLiteral("Colon | Latin | Bytes{Odd}"));
    user->expandAll();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTreeWidgetItem *item = user->findSettingItem(QString::fromUtf8(row.name), QString::fromUtf8(row.category));
        ASSERT_TRUE(item);
        EXPECT_EQ(QFile::encodeName(item->data(0, Qt::UserRole).toString()), folder + row.file);
        click(user, item);
        EXPECT_EQ(live->parameters().intValue(K::TextureAmount), row.texture);
    }

    ScriptedPrompts prompts;
    prompts.dialogScripts.push_back(
        editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, QStringLiteral("Latin renamed")); }));
    contextMenu(user, user->findSettingItem(QStringLiteral("Latin"), QString()),
                QStringLiteral("Edit Name, Category, or Comment"));
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().text.toStdString();
    EXPECT_FALSE(existsAsBytes(folder + "lat\xe9n.f1s"));
    FilterParameters renamed;
    ASSERT_TRUE(readSettingParameters(userFolder() + QStringLiteral("/Latin renamed.f1s"), renamed));
    EXPECT_EQ(renamed.intValue(K::TextureAmount), 11);
    EXPECT_EQ(renamed.value(K::SettingName).toString(), QStringLiteral("Latin renamed"));

    prompts.answers.push_back(QMessageBox::Yes);
    contextMenu(user, user->findSettingItem(QStringLiteral("Odd"), QStringLiteral("Bytes")), QStringLiteral("Delete"));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(existsAsBytes(folder + "\xff\xfe.f1s"));
    EXPECT_TRUE(existsAsBytes(folder + "a:b.f1s"));
    EXPECT_EQ(outline(*user), QStringLiteral("Colon | Latin renamed"));
    // What is listed is what is on disk.
    user->PopulateList();
    EXPECT_EQ(outline(*user), QStringLiteral("Colon | Latin renamed"));
}

// Presets in files named with bytes that are not UTF-8, or with what the
// file-name rules or a reference's reading would change: each is listed
// under the name its file holds and chosen; its reference, kept as text
// (in a setting, the preferences), finds the file again; renamed, its own
// file goes; deleted, its own file goes.
TEST_F(PresetFileNamesTest, PresetsInFilesOfAnyBytesAreListedChosenRenamedAndDeleted)
{
    ASSERT_TRUE(QDir().mkpath(userPresets()));
    const QByteArray folder = QFile::encodeName(userPresets()) + '/';
    const struct
    {
        QByteArray file;
        const char *name;
        double width;
        const char *reference;
    } rows[] = {
        {"caf\xe9.f1s", "Cafe", 640, "User: caf\\xE9"},
        {"a:b.f1s", "Colon", 720, "User: a\\x3Ab"},
        {"two  blanks .f1s", "Blanks", 800, "User: two\\x20\\x20blanks\\x20"},
    };
    for (const auto &row : rows)
        writeSettingAt(decodeFileName(folder + row.file), QString::fromUtf8(row.name), QString(), QString(),
                       {{K::Width, row.width}}, QStringLiteral("Size-Presets"));
    makeBox();
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("Custom (*modified)* | - | Colon | Cafe | Blanks"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        record.clear();
        choose(QString::fromUtf8(row.reference));
        EXPECT_EQ(record, (QStringList{QStringLiteral("SSrw=%1").arg(row.width), QStringLiteral("SSrw=%1").arg(row.width),
                                       QStringLiteral("dcsz=") + row.reference, "undo step", "finished dcsz user"}));
        EXPECT_EQ(comboText(), QString::fromUtf8(row.name));
        EXPECT_EQ(QFile::encodeName(box->currentReference().FilePath()), folder + row.file);

        // The reference as a setting document keeps it, read back.
        FilterParameters kept;
        kept.setValue(K::DocumentSize, box->currentReference().ToText());
        QString text;
        writeSettingToString(text, kept);
        FilterParameters read;
        readSettingParametersFromString(text, read);
        box->SetValueWithKey(K::DocumentSize, QStringLiteral("Custom: x"));
        box->SetValueWithKey(K::DocumentSize, read.value(K::DocumentSize));
        EXPECT_EQ(comboText(), QString::fromUtf8(row.name));
        EXPECT_EQ(menuOutline(*box->presetsMenu()).count(QLatin1Char('*')), 1) << "the chosen one is marked";
    }

    ScriptedPrompts prompts;
    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: caf\\xE9"));
    prompts.dialogScripts.push_back(
        editorAnswer([](EditSettingsDlg &editor) { retype(editor.nameEdit, QStringLiteral("Cafe 2")); }));
    manage(QStringLiteral("Rename"));
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().text.toStdString();
    EXPECT_FALSE(existsAsBytes(folder + "caf\xe9.f1s"));
    FilterParameters renamed;
    ASSERT_TRUE(readSettingParameters(userPresets() + QStringLiteral("/Cafe 2.f1s"), renamed));
    EXPECT_EQ(renamed.doubleValue(K::Width), 640.0);
    EXPECT_EQ(box->currentReference().ToText(), QStringLiteral("User: Cafe 2"));

    box->SetValueWithKey(K::DocumentSize, QStringLiteral("User: a\\x3Ab"));
    prompts.answers.push_back(QMessageBox::Yes);
    manage(QStringLiteral("Delete"));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(existsAsBytes(folder + "a:b.f1s"));
    EXPECT_TRUE(existsAsBytes(folder + "two  blanks .f1s"));
    EXPECT_EQ(menuOutline(*box->presetsMenu()), QStringLiteral("Custom (*modified)* | - | Cafe 2 | Blanks"));
}
