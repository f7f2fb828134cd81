// Real photographs in the window, driven through the X server as a user
// drives it, each scene one way of reaching a photograph that once gave it a
// size nobody asked for: a shipped percent setting, a unit switch after
// stepping, deleting the setting in use, moving a setting to another
// category, a photograph added to a partial selection, a start with a
// photograph that cannot be read; and the title's mark when a value is typed
// back, and at a start after an accepted run. The saved files' pixel sizes
// are checked.
#include "filter/SettingFileNames.h"
#include "ui/controls/AmpliroModeSwitchView.h"
#include "ui/controls/AmpliroSizeView.h"
#include "ui/settings/EditSettingsDlg.h"
#include "BatchScenesFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <deque>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

class BatchRuleScenesTest : public BatchScenesTest
{
protected:
    void SetUp() override
    {
        BatchScenesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings = userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() +
                   QStringLiteral("/Ampliro");
    }

    // A user setting in percent, as a user saves it.
    void percentSetting(const QString &name, double percent, const QString &category = QString())
    {
        FilterParameters set;
        set.setValue(K::ResizeUnit, 1);
        set.setValue(K::WidthPercentage, percent);
        set.setValue(K::HeightPercentage, percent);
        set.setValue(K::Width, -1.0);
        set.setValue(K::Height, -1.0);
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), name}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), category}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        ASSERT_TRUE(writeSettingFile(settings + QLatin1Char('/') + settingFileName(category, name), set,
                                     QStringLiteral("Ampliro")));
    }

    static SettingsTreeWidget *userTree(FilterWindow *window)
    {
        for (SettingsTreeWidget *tree : window->findChildren<SettingsTreeWidget *>())
            if (tree->isVisible())
                return tree;
        return nullptr;
    }
    static QTreeWidgetItem *item(SettingsTreeWidget *tree, const QString &name)
    {
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QPoint globalOf(SettingsTreeWidget *tree, QTreeWidgetItem *entry)
    {
        tree->scrollToItem(entry);
        return tree->viewport()->mapToGlobal(tree->visualItemRect(entry).center());
    }

    QString settings;
};

} // namespace

// "Enlarge 200 %" as the program ships it, copied into the user's settings
// and clicked in the tree, doubles a photograph shown at its own size.
TEST_F(BatchRuleScenesTest, AShippedPercentSettingDoublesAPhotographAtItsOwnSize)
{
    const QString shipped = QStringLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata/Brindle Fox/Ampliro 3/Ampliro/"
                                           "Enlarge__200 %.f1s");
    ASSERT_TRUE(QFile::copy(shipped, settings + QStringLiteral("/Enlarge__200 %.f1s")));
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        clickUserSetting(window, QStringLiteral("200 %"));
        EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("200 %"))) << window->windowTitle().toStdString();
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QStringLiteral("200.0"));
        finish(window, QStringLiteral("rule-shipped-percent.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "3360x2100");
}

// Both photographs at their own 150 %; Next; Ctrl+click the first back into
// the selection; the unit becomes inches: neither takes the other's size.
TEST_F(BatchRuleScenesTest, AUnitSwitchGivesNoPhotographAnothersSize)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString square = photoFrom(autumn, QStringLiteral("square.jpg"), QSize(1280, 1024));
    const int code = run({leaves, square}, [&](FilterWindow *window, IHostAdapter *host) {
        clickMode(window, ImageResizeModes::Proportional);
        auto *units = window->findChild<QComboBox *>(QStringLiteral("unitBox"));
        ASSERT_TRUE(units);
        ASSERT_NO_FATAL_FAILURE(choose(units, QStringLiteral("percent")));
        typeWidthAndTab(window, QStringLiteral("150"));
        const int first = host->currentImageID();
        click(window->findChild<QToolButton *>(QStringLiteral("nextButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() != first; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        MultipleThumbnailsWidget *list = strip(window);
        if (!list->item(0)->isSelected()) {
            const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
            x.clickWith(at.x(), at.y(), 1, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->item(0)->isSelected(); }, kWaitMs));
        }
        EXPECT_EQ(selectedRows(window), (QList<int>{0, 1}));
        ASSERT_NO_FATAL_FAILURE(choose(units, QStringLiteral("inches")));
        ASSERT_TRUE(waitForPass(window));
        finish(window, QStringLiteral("rule-unit-switch.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "2520x1575");
    EXPECT_EQ(sizeOf(square), "1920x1536");
}

// The setting in use is deleted from the tree's menu: no other setting is
// loaded in its place.
TEST_F(BatchRuleScenesTest, DeletingTheSettingInUseLoadsNoOther)
{
    ASSERT_NO_FATAL_FAILURE(percentSetting(QStringLiteral("A 200"), 200));
    ASSERT_NO_FATAL_FAILURE(percentSetting(QStringLiteral("B 400"), 400));
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        clickUserSetting(window, QStringLiteral("A 200"));
        SettingsTreeWidget *tree = userTree(window);
        ASSERT_TRUE(tree);
        const QPoint at = globalOf(tree, item(tree, QStringLiteral("A 200")));
        // The menu's "Delete"; the question it asks is answered with its
        // default, "Yes", as the test's environment answers every message
        // (and records it).
        ModalSteps steps;
        int menuTicks = 0;
        int idleTicks = 0;
        steps.then([&] {
            if (!item(tree, QStringLiteral("A 200")))
                return true;
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                // Once the menu has settled where it is drawn.
                if (menu->isVisible() && ++menuTicks == 3)
                    for (QAction *action : menu->actions())
                        if (action->text() == QLatin1String("Delete"))
                            clickAt(menu, menu->actionGeometry(action).center());
                idleTicks = 0;
                return false;
            }
            // No menu and no question: the menu went without its entry
            // being chosen; the user opens it again.
            if (++idleTicks == 10) {
                idleTicks = 0;
                menuTicks = 0;
                x.clickWith(at.x(), at.y(), 3, false);
            }
            return false;
        });
        x.clickWith(at.x(), at.y(), 3, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done(); }, kWaitMs));
        ASSERT_FALSE(env.messages.empty());
        EXPECT_TRUE(env.messages.back().text.contains(QStringLiteral("delete 'A 200'")))
            << env.messages.back().text.toStdString();
        ASSERT_TRUE(waitForPass(window));
        EXPECT_EQ(live().value(K::SettingName).toString(), QStringLiteral("A 200"));
        EXPECT_EQ(live().doubleValue(K::WidthPercentage), 200.0);
        EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("B 400"))) << window->windowTitle().toStdString();
        finish(window, QStringLiteral("rule-setting-deleted.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "3360x2100");
}

// A setting dragged to another category is moved there and loaded nowhere:
// both photographs keep their own size.
TEST_F(BatchRuleScenesTest, MovingASettingToAnotherCategoryLoadsItNowhere)
{
    ASSERT_NO_FATAL_FAILURE(percentSetting(QStringLiteral("A 200"), 200, QStringLiteral("Old")));
    ASSERT_NO_FATAL_FAILURE(percentSetting(QStringLiteral("Other"), 300, QStringLiteral("New")));
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString square = photoFrom(autumn, QStringLiteral("square.jpg"), QSize(1280, 1024));
    const int code = run({leaves, square}, [&](FilterWindow *window, IHostAdapter *) {
        SettingsTreeWidget *tree = userTree(window);
        ASSERT_TRUE(tree);
        tree->expandAll();
        QTreeWidgetItem *setting = item(tree, QStringLiteral("A 200"));
        QTreeWidgetItem *folder = item(tree, QStringLiteral("New"));
        ASSERT_TRUE(setting && folder);
        const QPoint from = globalOf(tree, setting);
        const QPoint to = globalOf(tree, folder);
        // The drag runs a loop of its own: a timer moves the pointer in
        // steps, as a hand does, and lets go over the folder.
        int step = 0;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            constexpr int steps = 20;
            if (step == 0)
                x.press(from.x(), from.y());
            else if (step <= steps)
                x.moveTo(from.x() + (to.x() - from.x()) * step / steps, from.y() + (to.y() - from.y()) * step / steps);
            else if (step == steps + 1)
                x.release();
            else
                hand.stop();
            if (qEnvironmentVariableIsSet("AMPLIRO_SCENE_VERBOSE"))
                std::fprintf(stderr, "hand step %d: setting %s, selected %s\n", step,
                             qPrintable(live().value(K::SettingName).toString()),
                             tree->currentItem() ? qPrintable(tree->currentItem()->text(0)) : "-");
            ++step;
        });
        hand.start(40);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !hand.isActive() &&
                       QFileInfo::exists(settings + QLatin1Char('/') + settingFileName(QStringLiteral("New"),
                                                                                      QStringLiteral("A 200")));
            },
            kWaitMs))
            << "the setting was not moved";
        ASSERT_TRUE(waitForPass(window));
        EXPECT_FALSE(QFileInfo::exists(settings + QLatin1Char('/') +
                                       settingFileName(QStringLiteral("Old"), QStringLiteral("A 200"))));
        EXPECT_EQ(live().value(K::SettingName).toString(), QStringLiteral("Original Size"));
        finish(window, QStringLiteral("rule-setting-moved.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "1680x1050");
    EXPECT_EQ(sizeOf(square), "1280x1024");
}

// Only the second of two photographs is selected when a second start hands
// over a third: it joins the selection, the first stays out of it, and a
// width typed for the third reaches the second but not the first.
TEST_F(BatchRuleScenesTest, APhotographAddedJoinsTheSelectionAndLeavesTheRest)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString square = photoFrom(water, QStringLiteral("square.jpg"), QSize(1280, 1024));
    const QString autumnPhoto = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const int code = run({leaves, square}, [&](FilterWindow *window, IHostAdapter *host) {
        clickThumbnail(window, 1);
        ASSERT_EQ(selectedRows(window), QList<int>{1});
        ASSERT_NO_FATAL_FAILURE(handOver(autumnPhoto));
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("autumn.jpg")));
        EXPECT_EQ(selectedRows(window), (QList<int>{1, 2}));
        clickMode(window, ImageResizeModes::Proportional);
        typeWidthAndTab(window, QStringLiteral("3360"));
        finish(window, QStringLiteral("rule-added-joins-selection.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(leaves), "1680x1050");
    EXPECT_EQ(sizeOf(autumnPhoto), "3360x2100");
    // Its own proportions inside 3360 x 2100.
    EXPECT_EQ(sizeOf(square), "2625x2100");
}

// A second start hands a photograph over while a width is being typed:
// the width typed is taken (as at any end of an entry) before the new
// photograph is shown, and the new one keeps its own size.
TEST_F(BatchRuleScenesTest, AHandOverWhileAWidthIsTypedTakesTheWidthFirst)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString autumnPhoto = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const int code = run({leaves}, [&](FilterWindow *window, IHostAdapter *host) {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        typeOver(field, QStringLiteral("1200"));
        ASSERT_NO_FATAL_FAILURE(handOver(autumnPhoto));
        ASSERT_NO_FATAL_FAILURE(waitUntilShown(window, host, QStringLiteral("autumn.jpg")));
        EXPECT_EQ(field->text(), QStringLiteral("2560"));
        finish(window, QStringLiteral("rule-hand-over-while-typing.png"));
    });
    EXPECT_EQ(code, 0);
    // Crop & Resize: the width typed, the height as it was.
    EXPECT_EQ(sizeOf(leaves), "1200x1050");
    EXPECT_EQ(sizeOf(autumnPhoto), "2560x1600");
}

// Four photographs given at start, the second one cut short: once its
// message is answered the three others are selected, and an edit reaches
// them all.
TEST_F(BatchRuleScenesTest, TheSelectionAtStartDoesNotDependOnAPhotographThatCannotBeRead)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const QString broken = env.path() + QStringLiteral("/photos/broken.jpg");
    {
        QByteArray bytes = bytesOf(QString::fromLatin1(autumn));
        bytes.truncate(60000);
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const QByteArray brokenBytes = bytesOf(broken);
    const QString autumnPhoto = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const QString square = photoFrom(water, QStringLiteral("square.jpg"), QSize(1280, 1024));
    Arguments args({leaves, broken, autumnPhoto, square});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            // The message comes when the photograph's thumbnail is due; the
            // test's environment answers it (OK) and records it.
            waitForPreview(window);
            const auto told = [&] {
                for (const UserMessage &message : env.messages)
                    if (message.text.contains(QStringLiteral("broken.jpg")) &&
                        message.text.contains(QStringLiteral("may be corrupt")))
                        return true;
                return false;
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return told() && strip(window)->count() == 3; }, kWaitMs));
            ASSERT_TRUE(waitForPass(window));
            EXPECT_EQ(selectedRows(window), (QList<int>{0, 1, 2}));
            clickMode(window, ImageResizeModes::Proportional);
            typeWidthAndTab(window, QStringLiteral("1000"));
            finish(window, QStringLiteral("rule-start-selection.png"));
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0) << "every photograph of the batch was saved";
    EXPECT_EQ(sizeOf(leaves), "1000x625");
    EXPECT_EQ(sizeOf(autumnPhoto), "1000x625");
    EXPECT_EQ(sizeOf(square), "781x625");
    EXPECT_EQ(bytesOf(broken), brokenBytes);
}

// A click on a button that takes the keyboard (the mode buttons) after a
// refused text is swallowed, as a click anywhere else is: the mode stays.
// Within a value being typed Space is typed, so "1 000" is refused, not
// taken as 1000.
TEST_F(BatchRuleScenesTest, ARefusedEntryStopsTheClickThatEndsIt)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        auto *modes = window->findChild<AmpliroModeSwitchView *>();
        auto *view = window->findChild<AmpliroSizeView *>();
        ASSERT_TRUE(field && modes && view);
        const int mode = live().intValue(K::RetargetMethod);
        ASSERT_NE(mode, int(ImageResizeModes::Proportional));
        typeOver(field, QStringLiteral("5px"));
        click(modes->button(ImageResizeModes::Proportional));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QLatin1String("1680"); }, kWaitMs));
        EXPECT_EQ(live().intValue(K::RetargetMethod), mode) << "the click went through";
        EXPECT_TRUE(view->refusalShown().startsWith(QStringLiteral("5px is refused"))) << view->refusalShown().toStdString();
        shoot(window, QStringLiteral("rule-refused-click-swallowed.png"));

        clickInto(field);
        selectAll(field);
        x.typeText(QStringLiteral("1"));
        x.typeKey(0x20); // Space
        x.typeText(QStringLiteral("000"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QLatin1String("1 000"); }, kWaitMs))
            << field->text().toStdString();
        x.typeKey(0xff09); // Tab
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QLatin1String("1680"); }, kWaitMs));
        EXPECT_TRUE(view->refusalShown().startsWith(QStringLiteral("1 000 is refused"))) << view->refusalShown().toStdString();
        clickButton(window, "cancelButton");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "1680x1050");
}

// The title's mark follows what the fields show: a width typed back to the
// setting's clears it, and after a save an undo back to the saved values
// shows the saved setting's name without it.
TEST_F(BatchRuleScenesTest, TheMarkGoesWhenTheFieldsShowTheSettingAgain)
{
    const QString small = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    const int code = run({small}, [&](FilterWindow *window, IHostAdapter *) {
        const auto title = [&] { return window->windowTitle().toStdString(); };
        const auto marked = [&] { return window->windowTitle().contains(QStringLiteral("(modified)")); };
        clickUserSetting(window, QStringLiteral("Web 1000"));
        EXPECT_FALSE(marked()) << title();
        typeWidthAndTab(window, QStringLiteral("1200"));
        EXPECT_TRUE(marked()) << title();
        typeWidthAndTab(window, QStringLiteral("1000"));
        EXPECT_FALSE(marked()) << title();
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Web 1000"))) << title();

        typeWidthAndTab(window, QStringLiteral("1200"));
        // Saved as "Mine" through the Settings Properties dialog.
        ModalSteps steps;
        steps.then([&] {
            auto *editor = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!editor || !editor->nameEdit->hasFocus())
                return false;
            x.typeKey(KeySym::Letter('a'), true);
            x.typeText(QStringLiteral("Mine"));
            return true;
        });
        steps.then([&] {
            auto *editor = qobject_cast<EditSettingsDlg *>(QApplication::activeModalWidget());
            if (!editor || editor->nameEdit->text() != QLatin1String("Mine"))
                return false;
            for (QPushButton *button : editor->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("OK"))
                    click(button);
            return true;
        });
        click(window->findChild<QPushButton *>(QStringLiteral("saveButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps.done() && live().value(K::SettingName).toString() == QLatin1String("Mine"); }, kWaitMs));
        EXPECT_FALSE(marked()) << title();
        typeWidthAndTab(window, QStringLiteral("1100"));
        EXPECT_TRUE(marked()) << title();
        x.typeKey(KeySym::Letter('z'), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 1200.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        EXPECT_FALSE(marked()) << title();
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("Mine"))) << title();
        finish(window, QStringLiteral("rule-mark-after-undo.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(small), "1200x750");
}

// A start after an accepted run shows the photograph at its own size under
// "Original Size (modified)": the last run's setting is no longer what the
// window shows. A setting loaded takes the mark away; Reset All Controls
// (the neutral setting) brings it back.
TEST_F(BatchRuleScenesTest, AStartAfterAnAcceptedRunIsMarkedUntilASettingIsLoaded)
{
    const QString leaves = photoFrom(water, QStringLiteral("leaves.jpg"), QSize(1680, 1050));
    int code = run({leaves}, [&](FilterWindow *window, IHostAdapter *) {
        typeWidthAndTab(window, QStringLiteral("1200"));
        finish(window, QStringLiteral("rule-start-first-run.png"));
    });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(sizeOf(leaves), "1200x1050");

    const QString autumnPhoto = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    code = run({autumnPhoto}, [&](FilterWindow *window, IHostAdapter *) {
        const auto title = [&] { return window->windowTitle().toStdString(); };
        const auto originalSizeMarked = [&] {
            return window->windowTitle().endsWith(QStringLiteral(" | Original Size (modified)"));
        };
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        EXPECT_TRUE(originalSizeMarked()) << title();
        EXPECT_EQ(field->text(), QStringLiteral("2560"));
        shoot(window, QStringLiteral("rule-second-start-marked.png"));

        clickUserSetting(window, QStringLiteral("Web 1000"));
        EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("(modified)"))) << title();
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" | Web 1000"))) << title();

        clickButton(window, "resetAllControlsButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) == 2560.0; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        EXPECT_TRUE(originalSizeMarked()) << title();
        EXPECT_EQ(field->text(), QStringLiteral("2560"));
        shoot(window, QStringLiteral("rule-reset-marked.png"));
        clickButton(window, "cancelButton");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(autumnPhoto), "2560x1600");
}

#endif
