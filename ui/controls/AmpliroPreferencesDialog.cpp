// Product preferences dialog.
#include "ui/controls/AmpliroPreferencesDialog.h"

#include "platform/ProductInfo.h"
#include "platform/UserSettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace Keys = UserSettingsKeys;

// Adds a group with two settings of the product to the base dialog's left column and hides three
// parts of the base. The constructor only builds the controls; loadExtraPreferences fills them
// from the settings, and savePreferences writes them back under the same keys.
AmpliroPreferencesDialog::AmpliroPreferencesDialog(QWidget *parent) : PreferencesDialog(parent)
{
    m_duplicate = new QCheckBox(tr("Duplicate Before Resizing (Photoshop only)"));
    m_duplicate->setToolTip(
        tr("When resizing, save the new file out to a different name to avoid overwriting"));
    m_cropMode = new QComboBox;
    m_cropMode->addItems({tr("Smart Crop"), tr("Center Crop")});
    const QString cropTip =
        tr("Smart crop will position the crop area over an interesting part of the image. Center "
           "crop will always position the crop area in the middle of the image.");
    auto *cropLabel = new QLabel(tr("Crop Mode: "));
    cropLabel->setToolTip(cropTip);
    m_cropMode->setToolTip(cropTip);

    auto *group = new QGroupBox(ProductInfo::productName());
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(m_duplicate);
    auto *row = new QHBoxLayout;
    row->addWidget(cropLabel);
    row->addWidget(m_cropMode);
    row->addStretch(1);
    layout->addLayout(row);
    leftColumn()->addWidget(group);

    // Hidden, not gone: "OK" still writes what they were read with.
    progressiveBox()->hide();
    transparencyGroup()->hide();
    outputBox()->hide();
}

void AmpliroPreferencesDialog::savePreferences(QSettings &settings)
{
    // A crop mode of -1 is stored as it is; the next load finds it out of range again, so the box
    // stays empty until the user picks an item.
    settings.setValue(Keys::Duplicate, m_duplicate->isChecked());
    settings.setValue(Keys::CropMode, m_cropMode->currentIndex());
}

void AmpliroPreferencesDialog::loadExtraPreferences(QSettings &settings)
{
    // find's result is used directly, so both keys must keep their entry with a default value.
    m_duplicate->setChecked(
        settings.value(Keys::Duplicate, Keys::find(Keys::Duplicate)->defaultValue).toBool());
    const int cropMode =
        settings.value(Keys::CropMode, Keys::find(Keys::CropMode)->defaultValue).toInt();
    // With two items, 0 and 1 are selected as stored, while 2 or -3 becomes -1, which selects
    // nothing.
    m_cropMode->setCurrentIndex(cropMode >= 0 && cropMode < m_cropMode->count() ? cropMode : -1);
    progressiveBox()->setChecked(false);
    progressiveBox()->setEnabled(false);
}
