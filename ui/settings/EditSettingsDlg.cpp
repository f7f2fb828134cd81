// The setting editor dialog.
#include "ui/settings/EditSettingsDlg.h"

#include "ui/settings/ModalPrompts.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

EditSettingsDlg::EditSettingsDlg(QWidget *parent, const QString &name, const QString &category,
                                 const QStringList &categories, const QString &description,
                                 bool showCategory, bool offerAutoRotate)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *nameLabel = new QLabel(tr("Setting Name:    "));
    auto *descriptionLabel = new QLabel(tr("Description:     "));
    nameEdit = new QLineEdit(name);
    nameEdit->setToolTip(
        tr("You can edit the setting name here.\nThe setting name is displayed on the Settings tab."));

    auto *categoryGroup = new QGroupBox(tr("Category"), this);
    categoryGroup->setToolTip(tr("You can change the category using these controls. You can select\n"
                                 "None, use one of the existing categories or create a new one."));

    auto *okButton = new QPushButton(tr("OK"));
    okButton->setToolTip(tr("Close the dialog and apply changes"));
    // Return in the name, the category or on a choice is OK; Escape, as in
    // any dialog, is Cancel.
    okButton->setDefault(true);
    auto *cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setToolTip(tr("Close the dialog and discard changes"));

    noneCategoryButton = new QRadioButton(tr("None"), categoryGroup);
    existingCategoryButton = new QRadioButton(tr("Existing"), categoryGroup);
    newCategoryButton = new QRadioButton(tr("New"), categoryGroup);
    categoryCombo = new QComboBox(categoryGroup);
    // Each category spelt as the tree shows it, so that none reads as
    // another; the choice is the category as written.
    for (const QString &existing : categories)
        categoryCombo->addItem(shownText(existing), existing);
    newCategoryEdit = new QLineEdit(categoryGroup);

    descriptionEdit = new QTextEdit;
    descriptionEdit->setAcceptRichText(false);
    descriptionEdit->setPlainText(description);
    descriptionEdit->setMaximumHeight(70);
    descriptionEdit->setToolTip(
        tr("Enter the description of your setting here. It will be displayed as a tooltip\n"
           "when you hover your mouse over the setting on the Settings tab."));

    connect(okButton, &QPushButton::clicked, this, &EditSettingsDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &EditSettingsDlg::reject);

    connect(noneCategoryButton, &QRadioButton::toggled, categoryCombo, &QWidget::setDisabled);
    connect(noneCategoryButton, &QRadioButton::toggled, newCategoryEdit, &QWidget::setDisabled);
    connect(existingCategoryButton, &QRadioButton::toggled, categoryCombo, &QWidget::setEnabled);
    connect(existingCategoryButton, &QRadioButton::toggled, newCategoryEdit, &QWidget::setDisabled);
    connect(newCategoryButton, &QRadioButton::toggled, categoryCombo, &QWidget::setDisabled);
    connect(newCategoryButton, &QRadioButton::toggled, newCategoryEdit, &QWidget::setEnabled);

    auto *groupLayout = new QGridLayout;
    groupLayout->addWidget(noneCategoryButton, 0, 0);
    groupLayout->addWidget(existingCategoryButton, 1, 0);
    groupLayout->addWidget(categoryCombo, 1, 1, 1, 3);
    groupLayout->addWidget(newCategoryButton, 2, 0);
    groupLayout->addWidget(newCategoryEdit, 2, 1, 1, 3);
    categoryGroup->setLayout(groupLayout);

    auto *layout = new QGridLayout;
    layout->addWidget(nameLabel, 0, 0);
    layout->addWidget(nameEdit, 0, 2, 1, 3);
    layout->addWidget(categoryGroup, 1, 0, 1, 5);
    layout->addWidget(descriptionLabel, 5, 0);
    layout->addWidget(descriptionEdit, 5, 2, 1, 3);
    int buttonRow = 7;
    if (offerAutoRotate) {
        const QString tip = tr("Automatically rotate the paper size so that it best matches the "
                               "orientation of the original document");
        auto *autoRotateLabel = new QLabel(tr("Auto-rotate size"));
        autoRotateLabel->setToolTip(tip);
        autoRotateCheck = new QCheckBox;
        autoRotateCheck->setChecked(true);
        autoRotateCheck->setToolTip(tip);
        layout->addWidget(autoRotateLabel, 7, 0);
        layout->addWidget(autoRotateCheck, 7, 2);
        buttonRow = 8;
    }
    layout->addWidget(okButton, buttonRow, 3);
    layout->addWidget(cancelButton, buttonRow, 4);

    if (categories.isEmpty()) {
        categoryCombo->setEnabled(false);
        existingCategoryButton->setEnabled(false);
    }

    if (!category.isEmpty()) {
        const int index = categories.indexOf(category);
        if (index >= 0) {
            existingCategoryButton->setChecked(true);
            categoryCombo->setCurrentIndex(index);
        } else {
            newCategoryButton->setChecked(true);
            newCategoryEdit->setText(category);
        }
    } else {
        noneCategoryButton->setChecked(true);
        categoryCombo->setCurrentIndex(0);
    }

    if (!showCategory)
        categoryGroup->hide();

    setLayout(layout);
    setWindowTitle(tr("Settings Properties"));
    nameEdit->setFocus(Qt::TabFocusReason);
    nameEdit->selectAll();
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditSettingsDlg::applyAutoRotate(FilterParameters &parameters) const
{
    if (autoRotateCheck)
        parameters.setValue(ParameterKey::AutoRotate, autoRotateCheck->isChecked());
}

QString EditSettingsDlg::chosenCategory() const
{
    if (existingCategoryButton->isChecked())
        return categoryCombo->currentData().toString();
    if (newCategoryButton->isChecked())
        return newCategoryEdit->text();
    return QString();
}

QString EditSettingsDlg::trimmedDescription() const
{
    return descriptionEdit->toPlainText().trimmed();
}

void EditSettingsDlg::accept()
{
    if (nameEdit->text().trimmed().isEmpty()) {
        askUser(QMessageBox::Critical, this, ProductInfo::productName(), tr("The Name cannot be empty"));
        return;
    }
    QDialog::accept();
}

void EditSettingsDlg::grabFocus()
{
    QApplication::setActiveWindow(this);
    nameEdit->setFocus(Qt::MouseFocusReason);
}
