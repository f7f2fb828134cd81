// Setting and preset names that would look alike if every character in them
// were drawn as it is (a character drawn as nothing or as a blank, a text
// turned around, an ampersand a menu takes for its key) read apart wherever
// the trees and the preset box show them: spelt as the messages spell
// them. The files keep the names as written: an edit that changes nothing
// writes them back unchanged.
#include "PresetTestSupport.h"
#include "ShownText.h"
#include "TwoTreesFixture.h"

#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QStyledItemDelegate>

namespace {

struct LookAlike
{
    QString name;  // as the file holds it
    QString shown; // as the window spells it
};

// Names as users and imports bring them, each beside the one it would
// read as.
QList<LookAlike> lookAlikes()
{
    return {{QStringLiteral("Same"), QStringLiteral("Same")},
            {QStringLiteral("Same\u200b"), QStringLiteral("Same\\u200B")},         // zero width space
            {QStringLiteral("Same\U000e0041"), QStringLiteral("Same\\U000E0041")}, // tag letter A
            {QStringLiteral("Same\u2800"), QStringLiteral("Same\\u2800")},         // braille blank
            {QStringLiteral("Same\ue000"), QStringLiteral("Same\\uE000")},         // private use
            {QStringLiteral("Same\\u200B"), QStringLiteral("Same\\\\u200B")},      // the escape typed as text
            {QStringLiteral("x\u202egpj.exe"), QStringLiteral("x\\u202Egpj.exe")}, // turned around...
            {QStringLiteral("xexe.jpg"), QStringLiteral("xexe.jpg")},              // ...reads as this
            {QStringLiteral("A&B"), QStringLiteral("A&B")},                        // a menu's key...
            {QStringLiteral("AB"), QStringLiteral("AB")}};                         // ...hides the "&"
}

// The text a tree draws for an item: what its delegate makes of the item's
// text.
QString drawnText(const QTreeWidget &tree, const QTreeWidgetItem &item)
{
    const auto *delegate = qobject_cast<const QStyledItemDelegate *>(tree.itemDelegate());
    return delegate ? delegate->displayText(item.data(0, Qt::DisplayRole), tree.locale()) : item.text(0);
}

QImage drawnItem(QTreeWidget &tree, QTreeWidgetItem &item)
{
    tree.scrollToItem(&item);
    return tree.viewport()->grab(tree.visualItemRect(&item)).toImage();
}

// What a menu shows of an entry's text: "&&" as "&"; a lone "&" marks the
// entry's key and is not drawn.
QString menuShown(const QString &text)
{
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

template <typename T>
void expectAllDifferent(const QList<T> &drawn, const QList<LookAlike> &rows)
{
    for (int i = 0; i < drawn.size(); ++i)
        for (int j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn.at(i), drawn.at(j))
                << rows.at(i).shown.toStdString() << " looks like " << rows.at(j).shown.toStdString();
}

QString categoryOf(const LookAlike &row)
{
    return QStringLiteral("In ") + row.name;
}

class NamesShownApartTest : public TwoTreesTest
{
};

class PresetNamesShownApartTest : public PresetBoxTest
{
protected:
    // Chooses an entry of the manage menu, as a click does.
    void manage(const QString &text)
    {
        for (QAction *action : box->managementMenu()->actions())
            if (action->text() == text) {
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << text.toStdString();
    }
};

} // namespace

TEST_F(NamesShownApartTest, BothTreesAndTheirToolTipsSpellNamesAndCategoriesAsTheMessagesDo)
{
    const QList<LookAlike> rows = lookAlikes();
    for (const LookAlike &row : rows) {
        writeSetting(factoryFolder(), row.name, QString());
        writeSetting(userFolder(), row.name, QString());
        writeSetting(userFolder(), QStringLiteral("Photo"), categoryOf(row));
    }
    makeTrees();
    for (SettingsTreeWidget *tree : {factory, user}) {
        SCOPED_TRACE(tree == user ? "user tree" : "factory tree");
        tree->setCurrentItem(nullptr);
        tree->clearSelection();
        QList<QImage> names;
        QList<QImage> categories;
        for (const LookAlike &row : rows) {
            SCOPED_TRACE(row.shown.toStdString());
            QTreeWidgetItem *item = tree->findSettingItem(row.name, QString());
            ASSERT_TRUE(item);
            EXPECT_EQ(drawnText(*tree, *item).toStdString(), row.shown.toStdString());
            names << drawnItem(*tree, *item);
            // Without a description its tool tip is its name.
            EXPECT_EQ(shownToolTip(tree->viewport(), tree->visualItemRect(item).center()).toStdString(),
                      row.shown.toStdString());
            if (tree != user)
                continue;
            QTreeWidgetItem *inCategory = user->findSettingItem(QStringLiteral("Photo"), categoryOf(row));
            ASSERT_TRUE(inCategory && inCategory->parent());
            EXPECT_EQ(drawnText(*user, *inCategory->parent()).toStdString(), "In " + row.shown.toStdString());
            categories << drawnItem(*user, *inCategory->parent());
        }
        // Not even in pixels, where a character drawn as nothing would hide.
        expectAllDifferent(names, rows);
        expectAllDifferent(categories, rows);
    }
}

// The Edit Settings dialog edits the name as written: its field holds the
// name itself, the list of categories spells each as the tree does, and OK
// without a change writes the name and the category back as they were
// (never the spelling). The question before a delete spells the name.
TEST_F(NamesShownApartTest, TheEditorKeepsTheNameAsWrittenAndTheDeleteQuestionSpellsIt)
{
    const QList<LookAlike> rows = lookAlikes();
    for (const LookAlike &row : rows)
        writeSetting(userFolder(), QStringLiteral("Photo"), categoryOf(row));
    const LookAlike &hidden = rows.at(1);
    const QString path = writeSetting(userFolder(), hidden.name, categoryOf(hidden));
    makeTrees();
    QTreeWidgetItem *item = user->findSettingItem(hidden.name, categoryOf(hidden));
    ASSERT_TRUE(item);

    ScriptedPrompts prompts;
    QString nameField;
    QString categoryShown;
    QStringList categoriesListed;
    prompts.dialogScripts.push_back(editorAnswer([&](EditSettingsDlg &editor) {
        nameField = editor.nameEdit->text();
        EXPECT_TRUE(editor.existingCategoryButton->isChecked());
        categoryShown = editor.categoryCombo->currentText();
        for (int i = 0; i < editor.categoryCombo->count(); ++i)
            categoriesListed << editor.categoryCombo->itemText(i);
    }));
    contextMenu(user, item, QStringLiteral("Edit Name, Category, or Comment"));
    ASSERT_EQ(prompts.dialogsRun, 1);
    EXPECT_EQ(nameField.toStdString(), hidden.name.toStdString());
    EXPECT_EQ(categoryShown.toStdString(), "In " + hidden.shown.toStdString());
    QStringList expected;
    for (const LookAlike &row : rows)
        expected << QStringLiteral("In ") + row.shown;
    expected.sort();
    categoriesListed.sort();
    EXPECT_EQ(categoriesListed.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    QString name;
    QString category;
    QString description;
    ASSERT_TRUE(readSettingHeader(path, QStringLiteral("Ampliro"), name, category, description));
    EXPECT_EQ(name.toStdString(), hidden.name.toStdString());
    EXPECT_EQ(category.toStdString(), categoryOf(hidden).toStdString());
    item = user->findSettingItem(hidden.name, categoryOf(hidden));
    ASSERT_TRUE(item);
    EXPECT_EQ(drawnText(*user, *item).toStdString(), hidden.shown.toStdString());

    prompts.answers.push_back(QMessageBox::No);
    contextMenu(user, item, QStringLiteral("Delete"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages.front().text.contains(QLatin1Char('\'') + hidden.shown + QLatin1Char('\'')))
        << prompts.messages.front().text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The preset menu's entries and category submenus, and the box once a
// preset is chosen, spell each name as the messages do; the manage menu's
// Rename keeps the name as written, and Delete's question spells it.
TEST_F(PresetNamesShownApartTest, TheMenuAndTheBoxSpellPresetNamesAsTheMessagesDo)
{
    const QList<LookAlike> rows = lookAlikes();
    for (int i = 0; i < rows.size(); ++i) {
        writePreset(userPresets(), rows.at(i).name, QString(), {{K::Width, 1000 + i}, {K::Height, 800}});
        writePreset(factoryPresets(), QStringLiteral("F%1").arg(i), categoryOf(rows.at(i)));
    }
    makeBox();
    QMenu *menu = box->presetsMenu();
    QStringList entries;
    QStringList submenus;
    QStringList labels;
    for (int i = 0; i < rows.size(); ++i) {
        const LookAlike &row = rows.at(i);
        SCOPED_TRACE(row.shown.toStdString());
        const QString reference = QStringLiteral("User: ") + settingFileName(QString(), row.name).chopped(4);
        QAction *entry = presetAction(*menu, reference);
        ASSERT_TRUE(entry);
        EXPECT_EQ(menuShown(entry->text()).toStdString(), row.shown.toStdString());
        entries << menuShown(entry->text());
        QAction *factoryEntry = presetAction(*menu, QStringLiteral("Factory: F%1").arg(i));
        ASSERT_TRUE(factoryEntry);
        auto *submenu = qobject_cast<QMenu *>(factoryEntry->parent());
        ASSERT_TRUE(submenu && submenu != menu);
        EXPECT_EQ(menuShown(submenu->title()).toStdString(), "In " + row.shown.toStdString());
        submenus << menuShown(submenu->title());

        choose(reference);
        EXPECT_EQ(sizes->shown.value(K::Width).toInt(), 1000 + i);
        EXPECT_EQ(comboText().toStdString(), row.shown.toStdString());
        labels << comboText();
        menu = box->presetsMenu();
    }
    expectAllDifferent(entries, rows);
    expectAllDifferent(submenus, rows);
    expectAllDifferent(labels, rows);

    // One that holds a character drawn as nothing, renamed with its name
    // left as it is (the question about replacing its own file answered
    // with its default, Yes), then deleted (the question answered No).
    const LookAlike &hidden = rows.at(1);
    choose(QStringLiteral("User: ") + settingFileName(QString(), hidden.name).chopped(4));
    ASSERT_EQ(comboText().toStdString(), hidden.shown.toStdString());
    ScriptedPrompts prompts;
    QString nameField;
    prompts.dialogScripts.push_back(
        editorAnswer([&](EditSettingsDlg &editor) { nameField = editor.nameEdit->text(); }));
    manage(QStringLiteral("Rename"));
    ASSERT_EQ(prompts.dialogsRun, 1);
    EXPECT_EQ(nameField.toStdString(), hidden.name.toStdString());
    const QString path = userPresets() + QLatin1Char('/') + settingFileName(QString(), hidden.name);
    QString name;
    QString category;
    QString description;
    ASSERT_TRUE(readSettingHeader(path, QStringLiteral("Size-Presets"), name, category, description));
    EXPECT_EQ(name.toStdString(), hidden.name.toStdString());
    EXPECT_EQ(comboText().toStdString(), hidden.shown.toStdString());

    prompts.answers.push_back(QMessageBox::No);
    manage(QStringLiteral("Delete"));
    ASSERT_EQ(prompts.messages.size(), 2u);
    for (const UserMessage &question : prompts.messages)
        EXPECT_TRUE(question.text.contains(QLatin1Char('\'') + hidden.shown + QLatin1Char('\'')))
            << question.text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
}
