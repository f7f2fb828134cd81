// Names, categories and descriptions read from setting files are shown as
// written wherever the settings tree and the preset box show them: in the
// tree and its tool tips, in the Edit Settings dialog and the preset menu's
// tool tips. Markup in them is text, and nothing it names is read: not a
// FIFO (which would hang the window), not a device without end, not a file
// of the user's.
#include "PresetTestSupport.h"
#include "ReadWatch.h"
#include "ShownText.h"
#include "TwoTreesFixture.h"

#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QTextEdit>

#include <sys/stat.h>

namespace {

// Texts as a hostile setting file holds them; FIFO stands for the FIFO's
// path, PICTURE for a picture of the user's.
const char *const hostileTexts[] = {
    "<b>bold</b>",
    "<img src=\"FIFO\">",
    "<img src=\"/dev/zero\">",
    "<img src=\"PICTURE\"> and <i>more</i>",
    "<p>two  blanks &amp; an entity</p>",
};

QString hostileText(const char *row, const QString &fifo, const QString &picture)
{
    return QString::fromUtf8(row).replace(QStringLiteral("FIFO"), fifo).replace(QStringLiteral("PICTURE"), picture);
}

class SettingTextsAsWrittenTest : public TwoTreesTest
{
protected:
    void SetUp() override
    {
        TwoTreesTest::SetUp();
        ASSERT_TRUE(targets.ready());
        // The texts name the targets from the working folder, which is
        // theirs: the file names the setting's texts make stay as short
        // wherever the temporary folder is (under a long TMPDIR the whole
        // paths would make them longer than a file name may be), and markup
        // taken as such finds the targets all the same.
        workingFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QFileInfo(targets.fifo).absolutePath()));
    }
    void TearDown() override
    {
        QDir::setCurrent(workingFolder);
        TwoTreesTest::TearDown();
    }

    static QString hostile(const char *row)
    {
        return hostileText(row, QStringLiteral("fifo"), QStringLiteral("picture.png"));
    }

    const MarkupTargets targets;
    QString workingFolder;
};

class PresetTextsAsWrittenTest : public PresetBoxTest
{
};

} // namespace

TEST_F(SettingTextsAsWrittenTest, TreeToolTipsAndTheEditorShowTheFilesTextsAsWritten)
{
    for (const char *row : hostileTexts) {
        const QString text = hostile(row);
        SCOPED_TRACE(text.toStdString());
        QDir(userFolder()).removeRecursively();
        // One setting whose every text is the row, one named by it alone
        // (its tool tip is its name).
        const QString path = writeSetting(userFolder(), text, text, text, {{K::TextureAmount, 21}});
        writeSetting(userFolder(), text, QString());
        const qint64 readBefore = bytesReadByProcess();
        makeTrees();

        QTreeWidgetItem *full = user->findSettingItem(text, text);
        QTreeWidgetItem *named = user->findSettingItem(text, QString());
        ASSERT_TRUE(full && named);
        EXPECT_EQ(full->parent()->text(0), text);
        EXPECT_EQ(full->text(0), text);
        for (QTreeWidgetItem *item : {full, named}) {
            user->scrollToItem(item);
            EXPECT_EQ(shownToolTip(user->viewport(), user->visualItemRect(item).center()).toStdString(),
                      (item == full ? SettingsTreeWidget::wrapToolTip(text) : text).toStdString());
        }

        // Loaded, it is the setting in use under its own name.
        click(user, full);
        EXPECT_EQ(live->parameters().value(K::SettingName).toString().toStdString(), text.toStdString());
        EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 21);

        // The editor shows the texts; OK without a change keeps them.
        ScriptedPrompts prompts;
        QString shownName, shownCategory, shownDescription;
        prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
            // Drawn, so that whatever the texts name would be read now.
            editor.grab();
            shownName = editor.nameEdit->text();
            shownCategory = editor.existingCategoryButton->isChecked() ? editor.categoryCombo->currentText()
                                                                       : editor.newCategoryEdit->text();
            shownDescription = editor.descriptionEdit->toPlainText();
        }));
        contextMenu(user, full, QStringLiteral("Edit Name, Category, or Comment"));
        EXPECT_EQ(prompts.dialogsRun, 1);
        EXPECT_EQ(shownName.toStdString(), text.toStdString());
        EXPECT_EQ(shownCategory.toStdString(), text.toStdString());
        EXPECT_EQ(shownDescription.toStdString(), text.toStdString());
        FilterParameters stored;
        ASSERT_TRUE(readSettingParameters(path, stored));
        EXPECT_EQ(stored.value(K::SettingDescription).toString().toStdString(), text.toStdString());
        QTreeWidgetItem *edited = user->findSettingItem(text, text);
        ASSERT_TRUE(edited);
        user->scrollToItem(edited);
        EXPECT_EQ(shownToolTip(user->viewport(), user->visualItemRect(edited).center()).toStdString(),
                  SettingsTreeWidget::wrapToolTip(text).toStdString());

        EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    }
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}

TEST_F(PresetTextsAsWrittenTest, PresetMenuToolTipsShowTheDescriptionAsWritten)
{
    const MarkupTargets targets;
    ASSERT_TRUE(targets.ready());
    const QString &fifo = targets.fifo;
    const QString &picture = targets.picture;

    int n = 0;
    QStringList descriptions;
    for (const char *row : hostileTexts) {
        const QString text = hostileText(row, fifo, picture);
        descriptions << text;
        // A factory preset in a category and a user preset, both described
        // by the row.
        writePreset(factoryPresets(), QStringLiteral("F%1").arg(n), QStringLiteral("Cat"), {}, text);
        writePreset(userPresets(), QStringLiteral("U%1").arg(n), QString(), {}, text);
        ++n;
    }
    const qint64 readBefore = bytesReadByProcess();
    makeBox();
    QMenu *menu = box->presetsMenu();
    emit menu->aboutToShow();
    for (int i = 0; i < n; ++i) {
        for (const QString &reference : {QStringLiteral("Factory: F%1").arg(i), QStringLiteral("User: U%1").arg(i)}) {
            SCOPED_TRACE(reference.toStdString());
            QAction *action = presetAction(*menu, reference);
            ASSERT_TRUE(action);
            // The entry's own tool tip, and the one the box shows when the
            // mouse rests on the entry.
            EXPECT_EQ(shownText(action->toolTip(), Qt::AutoText).toStdString(), descriptions.at(i).toStdString());
            QToolTip::hideText();
            emit menu->hovered(action);
            ASSERT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(shownText(QToolTip::text(), Qt::AutoText).toStdString(), descriptions.at(i).toStdString());
        }
    }
    EXPECT_LT(bytesReadByProcess() - readBefore, 64 * 1024 * 1024);
    EXPECT_FALSE(targets.fifoOpened());
    EXPECT_FALSE(targets.pictureOpened());
}
