// Real photographs in the window, driven through the X server as a user
// drives it: after each step the title and the Document Size box name what
// the photograph shown holds. A click on the shown photograph's own
// thumbnail renames nothing; a size preset after a setting of a category
// names no category; a setting from the tree is what the box names, not a
// preset another photograph holds. The saved files' pixel sizes are checked.
#include "filter/SettingFileNames.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/PresetGroupbox.h"
#include "BatchScenesFixture.h"

#include <QMenu>
#include <QTimer>
#include <QToolButton>

#ifdef AMPLIRO_TEST_HAVE_XTEST

namespace {

const QString titleStart = QStringLiteral("Halcyra Software Ampliro 3 | Ampliro");

class NameScenesTest : public BatchScenesTest
{
protected:
    // "Enlarge" > "150 %" in the user's settings, as a user saves it.
    void SetUp() override
    {
        BatchScenesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString folder =
            userAppDataPath() + QLatin1Char('/') + GeneralFilter::settingsSubfolder() + QStringLiteral("/Ampliro");
        FilterParameters set;
        set.setValue(K::ResizeUnit, 1);
        set.setValue(K::WidthPercentage, 150.0);
        set.setValue(K::HeightPercentage, 150.0);
        set.setValue(K::Width, -1.0);
        set.setValue(K::Height, -1.0);
        set.setValue(K::LocalizedNames, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("150 %")}});
        set.setValue(K::LocalizedCategories, QVariantMap{{QStringLiteral("en_US"), QStringLiteral("Enlarge")}});
        set.setValue(K::LocalizedDescriptions, QVariantMap{{QStringLiteral("en_US"), QString()}});
        ASSERT_TRUE(writeSettingFile(folder + QLatin1Char('/') +
                                         settingFileName(QStringLiteral("Enlarge"), QStringLiteral("150 %")),
                                     set, QStringLiteral("Ampliro")));
    }

    // The title after the product's part, and the box's text.
    static void expectNames(FilterWindow *window, const QString &title, const QString &box, const char *after)
    {
        EXPECT_EQ(window->windowTitle().toStdString(), (titleStart + title).toStdString()) << after;
        auto *presets = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(presets && presets->comboBox());
        EXPECT_EQ(presets->comboBox()->currentText().toStdString(), box.toStdString()) << after;
    }

    // Opens the Document Size menu with a click and clicks its way to the
    // preset: into the category's submenu, then the entry.
    void pickPreset(FilterWindow *window, const QString &category, const QString &name)
    {
        auto *box = window->findChild<PresetGroupbox *>();
        ASSERT_TRUE(box && box->comboBox());
        QMenu *menu = box->presetsMenu();
        QMenu *submenu = nullptr;
        bool picked = false;
        // The menus run loops of their own while they are open: each click
        // comes from a timer that runs in those loops too.
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (!submenu) {
                if (!menu->isVisible())
                    return;
                for (QAction *action : menu->actions())
                    if (action->text() == category && action->menu()) {
                        submenu = action->menu();
                        clickAt(menu, menu->actionGeometry(action).center());
                    }
                if (!submenu) {
                    step.stop();
                    menu->close();
                }
                return;
            }
            if (!submenu->isVisible())
                return;
            step.stop();
            for (QAction *action : submenu->actions())
                if (action->text() == name) {
                    clickAt(submenu, submenu->actionGeometry(action).center());
                    picked = true;
                }
            if (!picked)
                menu->close();
        });
        step.start(20);
        click(box->comboBox());
        ASSERT_TRUE(QTest::qWaitFor([&] { return (picked || !step.isActive()) && !menu->isVisible(); }, kWaitMs));
        ASSERT_TRUE(picked) << category.toStdString() << " > " << name.toStdString() << " is not in the menu";
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().value(K::SettingName).toString() == name; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }

    // Types the width in the unit the fields show and ends the entry with
    // Return; waits until the photograph holds another width.
    void typeWidthAsShown(FilterWindow *window, const QString &text)
    {
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        const double before = live().doubleValue(K::Width);
        typeOver(field, text);
        x.typeKey(KeySym::Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live().doubleValue(K::Width) != before; }, kWaitMs))
            << "typed " << text.toStdString();
        ASSERT_TRUE(waitForPass(window));
    }

    // A click on the thumbnail of the photograph already shown.
    void clickShownThumbnail(FilterWindow *window)
    {
        MultipleThumbnailsWidget *list = strip(window);
        const int row = list->currentRow();
        clickAt(list->viewport(), list->visualItemRect(list->item(row)).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return selectedRows(window) == QList<int>{row}; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
    }
};

} // namespace

// Both photographs selected, the first shown: A3 from the Document Size
// menu reaches both; a click on the first one's own thumbnail keeps its
// name, marked or not, and the files take A3.
TEST_F(NameScenesTest, AClickOnTheShownThumbnailKeepsTheName)
{
    const QString first = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const QString second = photoFrom(water, QStringLiteral("water.jpg"), QSize(1680, 1050));
    const int code = run({first, second}, [&](FilterWindow *window, IHostAdapter *) {
        ASSERT_EQ(selectedRows(window), (QList<int>{0, 1}));
        pickPreset(window, QStringLiteral("ISO Paper"), QStringLiteral("A3"));
        expectNames(window, QStringLiteral(" | A3"), QStringLiteral("A3"), "the preset");
        clickShownThumbnail(window);
        expectNames(window, QStringLiteral(" | A3"), QStringLiteral("A3"), "a click on its own thumbnail");
        shoot(window, QStringLiteral("name-scene-own-thumbnail.png"));
        // Marked: a width typed (in millimetres, as A3 shows them), then
        // the preset's own typed back.
        auto *field = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
        ASSERT_TRUE(field);
        const QString width = field->text();
        typeWidthAsShown(window, QStringLiteral("400"));
        expectNames(window, QStringLiteral(" | A3 (modified)"), QStringLiteral("A3*"), "a width typed");
        clickShownThumbnail(window);
        expectNames(window, QStringLiteral(" | A3 (modified)"), QStringLiteral("A3*"),
                    "a click on its own thumbnail, modified");
        typeWidthAsShown(window, width);
        expectNames(window, QStringLiteral(" | A3"), QStringLiteral("A3"), "the width typed back");
        finish(window, QStringLiteral("name-scene-own-thumbnail-end.png"));
    });
    EXPECT_EQ(code, 0);
    // 297 x 420 mm at 300 pixels/inch, the long side along the long side.
    EXPECT_EQ(sizeOf(first), "4961x3508");
    EXPECT_EQ(sizeOf(second), "4961x3508");
}

// "Enlarge" > "150 %" from the tree, then ISO Paper > A4: the title names
// A4 alone. The second photograph alone takes A5; back on the first, the
// setting from the tree is named in the title and the box alike.
TEST_F(NameScenesTest, APresetAfterASettingNamesNoCategoryAndTheBoxNamesTheSetting)
{
    const QString first = photoFrom(autumn, QStringLiteral("autumn.jpg"));
    const QString second = photoFrom(water, QStringLiteral("water.jpg"), QSize(1680, 1050));
    const int code = run({first, second}, [&](FilterWindow *window, IHostAdapter *host) {
        clickUserSetting(window, QStringLiteral("150 %"));
        expectNames(window, QStringLiteral(" | Enlarge | 150 %"), QStringLiteral("150 %"), "the setting");
        pickPreset(window, QStringLiteral("ISO Paper"), QStringLiteral("A4"));
        expectNames(window, QStringLiteral(" | A4"), QStringLiteral("A4"), "a preset after the setting");

        auto *next = window->findChild<QToolButton *>(QStringLiteral("nextButton"));
        auto *previous = window->findChild<QToolButton *>(QStringLiteral("previousButton"));
        ASSERT_TRUE(next && previous);
        const int firstId = host->currentImageID();
        click(next);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() != firstId; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        expectNames(window, QStringLiteral(" | A4"), QStringLiteral("A4"), "the second photograph");
        pickPreset(window, QStringLiteral("ISO Paper"), QStringLiteral("A5"));
        expectNames(window, QStringLiteral(" | A5"), QStringLiteral("A5"), "A5 for the second alone");
        click(previous);
        ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentImageID() == firstId; }, kWaitMs));
        ASSERT_TRUE(waitForPass(window));
        expectNames(window, QStringLiteral(" | A4"), QStringLiteral("A4"), "the first again");
        clickUserSetting(window, QStringLiteral("150 %"));
        expectNames(window, QStringLiteral(" | Enlarge | 150 %"), QStringLiteral("150 %"),
                    "the setting again, on the first alone");
        finish(window, QStringLiteral("name-scene-preset-after-setting.png"));
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizeOf(first), "3840x2400");
    // A5, 148 x 210 mm at 300 pixels/inch.
    EXPECT_EQ(sizeOf(second), "2480x1748");
}

#endif
