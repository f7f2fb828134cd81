// The settings tree: filling and order, tool tips, selecting and loading
// across the two trees, stepping with the keyboard, look-ups and sorted
// insertion.
#include "platform/ReplacementFile.h"
#include "TwoTreesFixture.h"
#include "WindowActivation.h"

namespace K = ParameterKey;

namespace {

// Adds nothing to the fixture it derives from. It gives these tests a suite name of their own and
// a base for the variant without a shared root; makeTrees, both tree pointers, live and loads come
// from the fixture header.
class SettingsTreeTest : public TwoTreesTest
{
};

} // namespace

// Code unit order puts capitals before small letters, so "Zebra" (Z is 0x5A) comes before "apple"
// (a is 0x61), and "Beta" and "Zed" come before "alpha". Settings without a category stand ahead
// of the folders whatever their names are.
TEST_F(SettingsTreeTest, ListsUncategorisedSettingsFirstThenFoldersInCodeUnitOrder)
{
    // In the expected text " | " parts the top-level items and braces hold the settings of a
    // folder: "b | Landscape{c}" is one loose setting followed by a folder with one child.
    const struct
    {
        std::vector<std::pair<QString, QString>> settings; // name, category
        QString expected;
    } cases[] = {
        {{{"b", ""}, {"a", "Portraits"}, {"c", "Landscape"}}, "b | Landscape{c} | Portraits{a}"},
        {{{"x", "apple"}, {"y", "Zebra"}}, "Zebra{y} | apple{x}"},
        {{{"Zed", ""}, {"alpha", ""}, {"Beta", ""}}, "Beta | Zed | alpha"},
        {{{"two", "Prints"}, {"one", "Prints"}, {"loose", ""}}, "loose | Prints{one,two}"},
        // Files whose names begin with a dot: ".hidden.f1s", "...f1s",
        // ".dot__x.f1s".
        {{{".hidden", ""}, {"..", ""}, {"visible", ""}, {"x", ".dot"}}, ".. | .hidden | visible | .dot{x}"},
    };
    for (const auto &c : cases) {
        // All cases write to the same user folder, so without this the files of earlier cases
        // would turn up in the later outlines.
        QDir(userFolder()).removeRecursively();
        for (const auto &s : c.settings)
            writeSetting(userFolder(), s.first, s.second);
        // The first argument picks the folder: 1 lists the user folder, 0 the factory folder.
        SettingsTreeWidget tree(1, false);
        EXPECT_TRUE(tree.SetFilterName(QStringLiteral("Ampliro")));
        EXPECT_EQ(outline(tree), c.expected);
        // Filling must neither select a setting, since selecting loads it, nor open a folder.
        EXPECT_TRUE(tree.selectedItems().isEmpty());
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            EXPECT_FALSE(tree.topLevelItem(i)->isExpanded());
    }
}

TEST_F(SettingsTreeTest, LeavesOutForeignAndUnreadableFiles)
{
    const QString good = writeSetting(factoryFolder(), QStringLiteral("Good"), QString(), QStringLiteral("A fine one"));
    // A sound setting file, but written for another filter, so it must not appear in the list for
    // "Ampliro".
    writeSetting(factoryFolder(), QStringLiteral("Other"), QString(), QString(), {}, QStringLiteral("Size-Presets"));
    // The text stops in the middle of a tag, so the XML cannot be parsed to its end.
    ASSERT_TRUE(writeBytes(factoryFolder() + QStringLiteral("/Broken.f1s"), "<setting bfxml_version=\"1\"><lang"));
    // Well-formed XML with the right filter name, whose setting name comes from an entity that
    // would expand to "y". The outline expected below has no "y": a file with such a document type
    // declaration is left out.
    ASSERT_TRUE(writeBytes(factoryFolder() + QStringLiteral("/Doctype.f1s"),
                           "<!DOCTYPE setting [<!ENTITY x \"y\">]><setting set=\"Ampliro 3\" filter=\"Ampliro\" "
                           "bfxml_version=\"1\"><languages><lang locale=\"en_US\" name=\"&x;\"/></languages></setting>"));
    // A directory with the file ending of a setting; matching by name alone would list it.
    ASSERT_TRUE(QDir().mkpath(factoryFolder() + QStringLiteral("/Folder.f1s")));
    // The new content of a save that is not in place yet (left by a kill):
    // no setting, although it holds one.
    writeSettingAt(ReplacementFile::temporaryPathFor(factoryFolder() + QStringLiteral("/Good.f1s")),
                   QStringLiteral("Half saved"), QString(), QString(), {}, QStringLiteral("Ampliro"));

    SettingsTreeWidget tree(0, false);
    EXPECT_TRUE(tree.SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_EQ(outline(tree), QStringLiteral("Good"));
    // Each setting item carries its file path in the user role of column 0. The look-up tests
    // below read the same role to tell items apart.
    EXPECT_EQ(tree.topLevelItem(0)->data(0, Qt::UserRole).toString(), QFileInfo(good).absoluteFilePath());
    EXPECT_EQ(tree.topLevelItem(0)->toolTip(0), QStringLiteral("A fine one"));
}

TEST_F(SettingsTreeTest, EmptyFolderListsNothingAndMissingFolderFails)
{
    // The two kinds of tree differ here: a missing factory folder is a failure and stays missing,
    // while a missing user folder is created and counts as a successful, empty list.
    SettingsTreeWidget factoryTree(0, false);
    // The factory folder below an existing root does not exist and is not made.
    EXPECT_FALSE(factoryTree.SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_FALSE(QFileInfo::exists(factoryFolder()));
    // The user folder is made, empty.
    SettingsTreeWidget userTree(1, false);
    EXPECT_TRUE(userTree.SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_EQ(userTree.topLevelItemCount(), 0);
    EXPECT_TRUE(QFileInfo(userFolder()).isDir());
    EXPECT_EQ(userTree.folder(), userFolder());
}

// No shared root at all: the factory tree names no folder.
class SettingsTreeWithoutRootTest : public SettingsTreeTest
{
protected:
    bool makeFactoryRoot() const override { return false; }
};

TEST_F(SettingsTreeWithoutRootTest, EmptyRootMeansNoFolder)
{
    // An empty root joined with "/Ampliro" would give an absolute path at the top of the file
    // system. The machine may already have such a folder, so its state is noted here and compared
    // at the end instead of demanding that it is absent.
    const bool rootFolderBefore = QFileInfo::exists(QStringLiteral("/Ampliro"));
    SettingsTreeWidget factoryTree(0, false);
    EXPECT_FALSE(factoryTree.SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_TRUE(factoryTree.folder().isEmpty());

    // A user data folder that cannot be made (a file stands in its way).
    ASSERT_TRUE(writeBytes(temp.filePath(QStringLiteral("blocker")), "x"));
    // A directory cannot be made below a regular file, whatever rights the test runs with, so
    // creating the user folder is sure to fail. The variable has to be set before the tree looks
    // for its folder.
    ScopedEnvironment blocked("XDG_DATA_HOME", temp.filePath(QStringLiteral("blocker/data")).toUtf8());
    SettingsTreeWidget userTree(1, false);
    EXPECT_FALSE(userTree.SetFilterName(QStringLiteral("Ampliro")));
    EXPECT_TRUE(userTree.folder().isEmpty());
    EXPECT_EQ(userTree.topLevelItemCount(), 0);
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/Ampliro")), rootFolderBefore);
}

// Texts of up to 39 characters come back unchanged; longer ones are rebuilt word by word with a
// space after each. In the "Sharp" case the line has 39 characters after "of " and 50 after
// "landscapes ", so the break follows that word. In the "First line" case the count starts only
// after "line\nsecond ": "wrapped " brings it to 39 and "once " to 44, which is where the break
// falls.
TEST(SettingsTreeToolTip, WrapsLongDescriptionsAfterTheWordThatPassesForty)
{
    const struct
    {
        QString description;
        QString expected;
    } cases[] = {
        {QString(39, QLatin1Char('x')), QString(39, QLatin1Char('x'))},
        {QStringLiteral("short"), QStringLiteral("short")},
        {QStringLiteral("Sharp enlargement for glossy prints of landscapes and city views at night"),
         QStringLiteral("Sharp enlargement for glossy prints of landscapes \nand city views at night ")},
        // A line break of the text's own starts a new line count.
        {QStringLiteral("First line\nsecond line that is long enough to be wrapped once over"),
         QStringLiteral("First line\nsecond line that is long enough to be wrapped once \nover ")},
        {QString(40, QLatin1Char('y')), QString(40, QLatin1Char('y')) + QStringLiteral(" \n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsTreeWidget::wrapToolTip(c.description), c.expected) << c.description.toStdString();
}

TEST_F(SettingsTreeTest, SelectingKeepsOneSelectionAndMarksWhereTheSettingCameFrom)
{
    // The amounts 11 and 77 differ from each other and from the 50 the live set starts with, so
    // the value read back shows which setting was loaded last.
    writeSetting(factoryFolder(), QStringLiteral("Soft"), QString(), QString(), {{K::TextureAmount, 11}});
    writeSetting(factoryFolder(), QStringLiteral("200 %"), QStringLiteral("Enlarge"));
    writeSetting(userFolder(), QStringLiteral("Mine"), QString(), QString(), {{K::TextureAmount, 77}});
    makeTrees();
    QSignalSpy factoryUndo(factory, &SettingsTreeWidget::AddUndoStep);
    QSignalSpy factoryLoaded(factory, &SettingsTreeWidget::SettingLoadedFromControl);

    // No load is asked for directly: changing the current item is enough to load the setting,
    // report it and add one undo step.
    factory->setCurrentItem(factory->findSettingItem(QStringLiteral("Soft"), QString()));
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 11);
    EXPECT_FALSE(live->parameters().boolValue(K::IsUserSetting));
    EXPECT_EQ(factoryUndo.count(), 1);
    EXPECT_EQ(factoryLoaded.count(), 1);

    // Selecting in one tree clears the selection of the other, so at most one setting is selected
    // across both.
    user->setCurrentItem(user->findSettingItem(QStringLiteral("Mine"), QString()));
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 77);
    EXPECT_TRUE(live->parameters().boolValue(K::IsUserSetting));
    EXPECT_EQ(selectedText(*factory), QString());
    EXPECT_EQ(selectedText(*user), QStringLiteral("Mine"));

    // A folder loads nothing and leaves the user tree's selection alone.
    const int before = loads->count();
    // Item 1 is the folder, because the uncategorised "Soft" takes place 0 and "200 %" is a child
    // of "Enlarge".
    factory->setCurrentItem(factory->topLevelItem(1));
    EXPECT_EQ(factory->topLevelItem(1)->text(0), QStringLiteral("Enlarge"));
    EXPECT_EQ(loads->count(), before);
    EXPECT_EQ(selectedText(*user), QStringLiteral("Mine"));

    // The folder is the current item by now, so going back to "Soft" is a real change and loads it
    // again.
    factory->setCurrentItem(factory->findSettingItem(QStringLiteral("Soft"), QString()));
    EXPECT_EQ(selectedText(*user), QString());
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 11);
}

// One click is one load (and one undo step for the window): the press that
// selects the setting loads it, the click that ends the press does not load
// it again.
TEST_F(SettingsTreeTest, ClickOnANewSettingLoadsItOnceOnTheSelectedOneOnceMore)
{
    writeSetting(userFolder(), QStringLiteral("One"), QString(), QString(), {{K::TextureAmount, 61}});
    writeSetting(userFolder(), QStringLiteral("Two"), QString());
    makeTrees();
    QTreeWidgetItem *one = user->findSettingItem(QStringLiteral("One"), QString());
    QSignalSpy steps(user, &SettingsTreeWidget::AddUndoStep);

    // Press and release both reach the tree. The press changes the selection and loads; the count
    // of one shows that the release adds no second load.
    click(user, one);
    EXPECT_EQ(loads->count(), 1);
    EXPECT_EQ(steps.count(), 1);
    // The item is selected already, so the selection does not change and the load has to come from
    // the click itself.
    click(user, one);
    EXPECT_EQ(loads->count(), 2);
    EXPECT_EQ(steps.count(), 2);
    // The click put the stored setting back over an edit.
    live->parameters().setValue(K::TextureAmount, 3);
    click(user, one);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 61);
}

// A setting whose file was deleted behind the tree's back is no load: no
// undo step, no load scope for the window; a message names the file, and
// the tree lists what is on disk.
TEST_F(SettingsTreeTest, FileDeletedBehindTheTreesBackLoadsNothingAndIsNamed)
{
    const QString path = writeSetting(userFolder(), QStringLiteral("Gone"), QString());
    writeSetting(userFolder(), QStringLiteral("Kept"), QString());
    makeTrees();
    // The file goes only after makeTrees has filled the tree, so the item is still listed with a
    // path that leads nowhere.
    ASSERT_TRUE(QFile::remove(path));
    QSignalSpy undo(user, &SettingsTreeWidget::AddUndoStep);
    QSignalSpy loaded(user, &SettingsTreeWidget::SettingLoadedFromControl);
    QSignalSpy started(user, &SettingsTreeWidget::settingLoadStarting);
    // Has to be in place before the selection below, which raises the message while setCurrentItem
    // is still running.
    ScriptedPrompts prompts;
    user->setCurrentItem(user->findSettingItem(QStringLiteral("Gone"), QString()));
    EXPECT_EQ(loads->count(), 0);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(undo.count(), 0);
    // Even the starting signal stays silent, so the file must prove readable before a load is
    // announced.
    EXPECT_EQ(started.count(), 0);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("The setting file '%1' cannot be read: No such file or directory. Nothing was changed.")
                  .arg(path));
    EXPECT_EQ(outline(*user), QStringLiteral("Kept"));
}

// Folders are no stops: the step on from "u2" passes over "A" to "a1", and the step back from "b1"
// passes over "B" to "a2". At either end the selection stays where it is.
TEST_F(SettingsTreeTest, SteppingFollowsTheListWithoutWrappingAround)
{
    // Order: u1 | u2 | A{a1,a2} | B{b1}
    for (const QString &name : {QStringLiteral("u1"), QStringLiteral("u2")})
        writeSetting(factoryFolder(), name, QString());
    writeSetting(factoryFolder(), QStringLiteral("a1"), QStringLiteral("A"));
    writeSetting(factoryFolder(), QStringLiteral("a2"), QStringLiteral("A"));
    writeSetting(factoryFolder(), QStringLiteral("b1"), QStringLiteral("B"));
    makeTrees();

    const struct
    {
        QString start;
        QString startCategory;
        bool next;
        QString expected;
    } cases[] = {
        {"u1", "", true, "u2"},   {"u2", "", true, "a1"}, {"a1", "A", true, "a2"},
        {"a2", "A", true, "b1"},  {"b1", "B", true, "b1"}, // the last stays
        {"u1", "", false, "u1"},                           // the first stays
        {"b1", "B", false, "a2"}, {"a1", "A", false, "u2"}, {"u2", "", false, "u1"},
    };
    for (const auto &c : cases) {
        // Every case selects its own start, so no case depends on where the one before it ended.
        factory->setCurrentItem(factory->findSettingItem(c.start, c.startCategory));
        if (c.next)
            factory->movetoNextSetting();
        else
            factory->movetoPreviousSetting();
        EXPECT_EQ(selectedText(*factory), c.expected) << c.start.toStdString() << (c.next ? " next" : " previous");
    }

    // A step loads what it selects.
    factory->setCurrentItem(factory->findSettingItem(QStringLiteral("u1"), QString()));
    const int before = loads->count();
    factory->movetoNextSetting();
    EXPECT_EQ(loads->count(), before + 1);

    // Refilled: no stale start item, nothing selected afterwards.
    factory->PopulateList();
    // PopulateList replaces the items, so a start item remembered from before would be a dangling
    // pointer. With no current item both steps must do nothing.
    factory->movetoNextSetting();
    factory->movetoPreviousSetting();
    EXPECT_TRUE(factory->selectedItems().isEmpty());
    EXPECT_EQ(factory->currentItem(), nullptr);
}

TEST_F(SettingsTreeTest, StepKeysReachTheFocusedUserTree)
{
    writeSetting(factoryFolder(), QStringLiteral("f1"), QString());
    writeSetting(factoryFolder(), QStringLiteral("f2"), QString());
    writeSetting(userFolder(), QStringLiteral("m1"), QString());
    writeSetting(userFolder(), QStringLiteral("m2"), QString());
    makeTrees();
    window->activateWindow();
    // Keyboard focus needs an active window, so the test stops here if the window does not become
    // active; the key checks below would mean nothing.
    ASSERT_TRUE(waitForActiveWindow(window.get()));

    click(user, user->findSettingItem(QStringLiteral("m1"), QString()));
    ASSERT_TRUE(user->hasFocus());
    // The period key steps to the next setting and the comma key to the previous one, in whichever
    // tree has the focus.
    QTest::keyClick(user, Qt::Key_Period);
    EXPECT_EQ(selectedText(*user), QStringLiteral("m2"));
    QTest::keyClick(user, Qt::Key_Comma);
    EXPECT_EQ(selectedText(*user), QStringLiteral("m1"));
    EXPECT_TRUE(factory->selectedItems().isEmpty());

    // The click moves both the focus and the selection, so the same key now steps through the
    // factory tree and the user tree is left without a selection.
    click(factory, factory->findSettingItem(QStringLiteral("f1"), QString()));
    ASSERT_TRUE(factory->hasFocus());
    QTest::keyClick(factory, Qt::Key_Period);
    EXPECT_EQ(selectedText(*factory), QStringLiteral("f2"));
    EXPECT_TRUE(user->selectedItems().isEmpty());
}

TEST_F(SettingsTreeTest, LooksUpSettingsAndFoldersByExactText)
{
    SettingsTreeWidget tree(1, false);
    tree.SetFilterName(QStringLiteral("Ampliro"));
    // A setting named like a folder, and a folder "Prints" twice over with a setting.
    tree.addSettingItem(QStringLiteral("Prints"), QString(), QStringLiteral("/p1"), QString());
    // Leaves two top-level items with the text "Prints", the setting and the new folder.
    // HasSetting then answers false for "Glossy" in "Prints", while findSettingItem still finds
    // it.
    tree.addSettingItem(QStringLiteral("Glossy"), QStringLiteral("Prints"), QStringLiteral("/p2"), QString());
    tree.addSettingItem(QStringLiteral("Matte"), QStringLiteral("Canvas"), QStringLiteral("/p3"), QString());

    const struct
    {
        QString category;
        QString name;
        bool has;
        QString foundPath; // findSettingItem(name, category)
    } cases[] = {
        {"", "Prints", true, "/p1"},        {"Prints", "Glossy", false, "/p2"}, // two top-level "Prints"
        {"Canvas", "Matte", true, "/p3"},   {"canvas", "Matte", false, ""},
        {"", "Canvas", true, ""}, // a folder counts for an empty category (it has no path)
        {"Canvas", "matte", false, ""},     {"", "", false, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tree.HasSetting(c.category, c.name), c.has) << c.category.toStdString() << "/" << c.name.toStdString();
        QTreeWidgetItem *item = tree.findSettingItem(c.name, c.category);
        // A missing item and a folder without a path both give an empty string, so this check does
        // not tell the two apart.
        EXPECT_EQ(item ? item->data(0, Qt::UserRole).toString() : QString(), c.foundPath)
            << c.category.toStdString() << "/" << c.name.toStdString();
    }
}

TEST_F(SettingsTreeTest, AddedItemsTakeTheirSortedPlaces)
{
    writeSetting(userFolder(), QStringLiteral("m"), QString());
    writeSetting(userFolder(), QStringLiteral("x"), QStringLiteral("B"));
    writeSetting(userFolder(), QStringLiteral("y"), QStringLiteral("D"));
    SettingsTreeWidget tree(1, false);
    tree.SetFilterName(QStringLiteral("Ampliro"));
    ASSERT_EQ(outline(tree), QStringLiteral("m | B{x} | D{y}"));

    // The category "C" does not exist yet, so its folder is made too and put between "B" and "D".
    QTreeWidgetItem *c = tree.addSettingItem(QStringLiteral("c1"), QStringLiteral("C"), QStringLiteral("/c1"),
                                             QStringLiteral("About c1"));
    EXPECT_EQ(outline(tree), QStringLiteral("m | B{x} | C{c1} | D{y}"));
    // Unlike filling, which leaves folders closed, adding a setting opens its folder so that the
    // new item can be seen.
    EXPECT_TRUE(c->parent()->isExpanded());
    EXPECT_EQ(c->toolTip(0), QStringLiteral("About c1"));
    tree.addSettingItem(QStringLiteral("z"), QString(), QStringLiteral("/z"), QString());
    tree.addSettingItem(QStringLiteral("a"), QString(), QStringLiteral("/a"), QString());
    tree.addSettingItem(QStringLiteral("w"), QStringLiteral("B"), QStringLiteral("/w"), QString());
    // The small "a" (0x61) sorts after "D" (0x44), so this folder goes last, while the loose
    // setting "a" goes first because loose settings precede all folders.
    tree.addSettingItem(QStringLiteral("e"), QStringLiteral("a-lower"), QStringLiteral("/e"), QString());
    EXPECT_EQ(outline(tree), QStringLiteral("a | m | z | B{w,x} | C{c1} | D{y} | a-lower{e}"));
    // Without a description the tool tip falls back to the name.
    EXPECT_EQ(tree.findSettingItem(QStringLiteral("z"), QString())->toolTip(0), QStringLiteral("z"));
}

TEST_F(SettingsTreeTest, SelectingWithoutLoadTellsTheLiveSetWhichSettingItShows)
{
    writeSetting(userFolder(), QStringLiteral("Quiet"), QStringLiteral("Cat"), QString(), {{K::TextureAmount, 9}});
    makeTrees();
    // Selected a first time without load: nothing reaches the live filter.
    user->SetCurrentSetting(QStringLiteral("Cat"), QStringLiteral("Quiet"), false, false, false);
    EXPECT_EQ(selectedText(*user), QStringLiteral("Quiet"));
    EXPECT_EQ(loads->count(), 0);
    // The stored amount is 9, so an unchanged 50 shows that selecting did not load the file.
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 50);

    // Already selected: the name and category go straight into the live set.
    live->parameters().setValue(K::SettingName, QStringLiteral("before"));
    // The same call as the first one; only the selection differs. The name "before" set above
    // makes the write visible, and the load count stays at zero.
    user->SetCurrentSetting(QStringLiteral("Cat"), QStringLiteral("Quiet"), false, false, false);
    EXPECT_EQ(loads->count(), 0);
    EXPECT_EQ(live->parameters().value(K::SettingName).toString(), QStringLiteral("Quiet"));
    EXPECT_EQ(live->parameters().value(K::SettingCategory).toString(), QStringLiteral("Cat"));

    // With load: loaded although it is selected already; deselected after.
    user->SetCurrentSetting(QStringLiteral("Cat"), QStringLiteral("Quiet"), true, true, false);
    // Only asks for at least one load; the exact number is left open here.
    EXPECT_GE(loads->count(), 1);
    EXPECT_EQ(live->parameters().intValue(K::TextureAmount), 9);
    EXPECT_EQ(user->currentItem(), nullptr);

    // A setting that is not there changes nothing.
    user->SetCurrentSetting(QStringLiteral("Cat"), QStringLiteral("Missing"), true, false, false);
    EXPECT_EQ(user->currentItem(), nullptr);
}

TEST_F(SettingsTreeTest, PublishedTreesAreForgottenWhenDestroyed)
{
    makeTrees();
    EXPECT_EQ(SettingsTreeWidget::userSettingsTree(), user);
    EXPECT_EQ(SettingsTreeWidget::factorySettingsTree(), factory);
    writeSetting(factoryFolder(), QStringLiteral("Alone"), QString());
    // The file was written after makeTrees had filled the tree, so the tree must be filled again
    // to list it.
    factory->PopulateList();
    delete user;
    // The fixture still holds this pointer, so it is cleared to keep later code from using the
    // deleted tree.
    user = nullptr;
    EXPECT_EQ(SettingsTreeWidget::userSettingsTree(), nullptr);
    // The factory tree outlives it: selecting and stepping reach no dead tree.
    factory->setCurrentItem(factory->topLevelItem(0));
    // "Alone" is the only setting, so the step stays on it. Selecting in one tree normally clears
    // the other, which here has to cope with a user tree that is gone.
    factory->movetoNextSetting();
    EXPECT_EQ(selectedText(*factory), QStringLiteral("Alone"));
}
