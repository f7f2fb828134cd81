// The product's preferences dialog: the base preferences without the
// progressive preview (which the product always turns off), the
// transparency settings and the output on a new layer, plus the product's
// own group: duplicating the image before resizing and how the crop area is
// placed.
#pragma once

#include "ui/controls/PreferencesDialog.h"

class QCheckBox;
class QComboBox;

class AmpliroPreferencesDialog : public PreferencesDialog
{
    Q_OBJECT

public:
    // The creator calls loadPreferences() right after construction.
    explicit AmpliroPreferencesDialog(QWidget *parent);

    // Values of "Crop Mode": the crop over an interesting part of the
    // image, or always in its middle.
    enum CropMode { SmartCrop, CenterCrop };

protected:
    // "Duplicate" and "Crop Mode" (the box's index, -1 when a stored value
    // fit none of its items).
    void savePreferences(QSettings &settings) override;
    // Also turns the progressive preview off: every "OK" stores it false.
    void loadExtraPreferences(QSettings &settings) override;

private:
    QCheckBox *m_duplicate;
    QComboBox *m_cropMode;
};
