// The setting editor: the category choice, the refused empty name, the
// auto-rotate row and the first focus, driven with real clicks and keys.
#include "ui/settings/EditSettingsDlg.h"
#include "WindowActivation.h"
#include "SettingsTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

namespace {

QPushButton *buttonOf(QDialog &dialog, const QString &text)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void showAndWait(QDialog &dialog)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

} // namespace

TEST(EditSettingsDlg, StartsOnTheCategoryItIsGiven)
{
    widgetTestApplication();
    const QStringList categories{QStringLiteral("Landscape"), QStringLiteral("Portraits")};
    const struct
    {
        QString category;
        QStringList categories;
        const char *checked; // "None", "Existing" or "New"
        QString comboText;
        QString newText;
        bool existingEnabled;
    } cases[] = {
        {"", {}, "None", "", "", false},
        {"Prints", {}, "New", "", "Prints", false},
        {"Portraits", categories, "Existing", "Portraits", "", true},
        {"portraits", categories, "New", "Landscape", "portraits", true},
        {"", categories, "None", "Landscape", "", true},
    };
    for (const auto &c : cases) {
        EditSettingsDlg dialog(nullptr, QStringLiteral("Name"), c.category, c.categories, QString(), true, false);
        const QString label = c.category + QLatin1Char('/') + QString::number(c.categories.size());
        QRadioButton *checked = QString::fromLatin1(c.checked) == QLatin1String("None") ? dialog.noneCategoryButton
                                : QString::fromLatin1(c.checked) == QLatin1String("New")
                                    ? dialog.newCategoryButton
                                    : dialog.existingCategoryButton;
        EXPECT_TRUE(checked->isChecked()) << label.toStdString();
        EXPECT_EQ(dialog.existingCategoryButton->isEnabled(), c.existingEnabled) << label.toStdString();
        EXPECT_EQ(dialog.categoryCombo->currentText(), c.comboText) << label.toStdString();
        EXPECT_EQ(dialog.newCategoryEdit->text(), c.newText) << label.toStdString();
        EXPECT_EQ(dialog.chosenCategory(), c.category) << label.toStdString();
        // Only the input of the checked button can be used.
        EXPECT_EQ(dialog.categoryCombo->isEnabled(), dialog.existingCategoryButton->isChecked());
        EXPECT_EQ(dialog.newCategoryEdit->isEnabled(), dialog.newCategoryButton->isChecked());
    }
}

TEST(EditSettingsDlg, SwitchingCategoryButtonsKeepsTheTypedText)
{
    widgetTestApplication();
    EditSettingsDlg dialog(nullptr, QStringLiteral("Name"), QString(), {QStringLiteral("Old")}, QString(), true,
                           false);
    showAndWait(dialog);
    QTest::mouseClick(dialog.newCategoryButton, Qt::LeftButton);
    ASSERT_TRUE(dialog.newCategoryEdit->isEnabled());
    QTest::keyClicks(dialog.newCategoryEdit, QStringLiteral("Fresh"));
    EXPECT_EQ(dialog.chosenCategory(), QStringLiteral("Fresh"));

    QTest::mouseClick(dialog.noneCategoryButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.newCategoryEdit->isEnabled());
    EXPECT_FALSE(dialog.categoryCombo->isEnabled());
    EXPECT_EQ(dialog.chosenCategory(), QString());

    QTest::mouseClick(dialog.existingCategoryButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.categoryCombo->isEnabled());
    EXPECT_EQ(dialog.chosenCategory(), QStringLiteral("Old"));

    QTest::mouseClick(dialog.newCategoryButton, Qt::LeftButton);
    EXPECT_EQ(dialog.newCategoryEdit->text(), QStringLiteral("Fresh"));
    EXPECT_EQ(dialog.chosenCategory(), QStringLiteral("Fresh"));
}

TEST(EditSettingsDlg, RefusesAnEmptyOrBlankName)
{
    widgetTestApplication();
    for (const QString &name : {QString(), QStringLiteral("   ")}) {
        ScriptedPrompts prompts;
        EditSettingsDlg dialog(nullptr, QStringLiteral("Typed over"), QString(), {}, QStringLiteral("kept"), true,
                               false);
        showAndWait(dialog);
        dialog.nameEdit->setFocus();
        QTest::keyClick(dialog.nameEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog.nameEdit, Qt::Key_Delete);
        QTest::keyClicks(dialog.nameEdit, name);
        QTest::mouseClick(buttonOf(dialog, QStringLiteral("OK")), Qt::LeftButton);

        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, QStringLiteral("The Name cannot be empty"));
        EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Ampliro"));
        EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(prompts.messages[0].parent, &dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
        EXPECT_EQ(dialog.descriptionEdit->toPlainText(), QStringLiteral("kept"));

        QTest::keyClicks(dialog.nameEdit, QStringLiteral("Named"));
        QTest::mouseClick(buttonOf(dialog, QStringLiteral("OK")), Qt::LeftButton);
        EXPECT_EQ(prompts.messages.size(), 1u);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
}

TEST(EditSettingsDlg, AutoRotateRowOnlyWhenOffered)
{
    widgetTestApplication();
    for (const bool offered : {true, false}) {
        EditSettingsDlg dialog(nullptr, QStringLiteral("Name"), QString(), {}, QString(), true, offered);
        auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
        ASSERT_TRUE(grid);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(buttonOf(dialog, QStringLiteral("OK"))), &row, &column, &rowSpan,
                              &columnSpan);
        EXPECT_EQ(row, offered ? 8 : 7);
        EXPECT_EQ(column, 3);
        grid->getItemPosition(grid->indexOf(buttonOf(dialog, QStringLiteral("Cancel"))), &row, &column, &rowSpan,
                              &columnSpan);
        EXPECT_EQ(column, 4);
        EXPECT_EQ(dialog.autoRotateCheck != nullptr, offered);
        EXPECT_EQ(grid->itemAtPosition(7, 0) != nullptr, offered);

        FilterParameters set;
        set.setValue(ParameterKey::AutoRotate, false);
        dialog.applyAutoRotate(set);
        EXPECT_EQ(set.boolValue(ParameterKey::AutoRotate), offered); // the box starts checked
        if (offered) {
            dialog.autoRotateCheck->setChecked(false);
            set.setValue(ParameterKey::AutoRotate, true);
            dialog.applyAutoRotate(set);
            EXPECT_FALSE(set.boolValue(ParameterKey::AutoRotate));
        }
    }
}

TEST(EditSettingsDlg, OpensWithTheWholeNameSelectedAndTypingReplacesIt)
{
    widgetTestApplication();
    EditSettingsDlg dialog(nullptr, QStringLiteral("Old Name"), QString(), {}, QStringLiteral("  spaced  \n"),
                           false, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings Properties"));
    EXPECT_FALSE(dialog.findChild<QGroupBox *>()->isVisibleTo(&dialog));
    showAndWait(dialog);
    dialog.activateWindow();
    ASSERT_TRUE(waitForActiveWindow(&dialog));
    EXPECT_EQ(dialog.nameEdit->selectedText(), QStringLiteral("Old Name"));
    EXPECT_TRUE(dialog.nameEdit->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("New"));
    EXPECT_EQ(dialog.nameEdit->text(), QStringLiteral("New"));
    EXPECT_EQ(dialog.trimmedDescription(), QStringLiteral("spaced"));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}
