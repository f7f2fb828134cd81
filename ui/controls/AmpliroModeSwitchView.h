// The control of the resize mode 'SSrm': three checkable buttons, the
// active one marked with a green dot.
#pragma once

#include "ui/controls/ImageResizeModes.h"
#include "ui/controls/ParameterControl.h"

#include <QIcon>

class QButtonGroup;
class QPushButton;

class AmpliroModeSwitchView : public ParameterControl
{
    Q_OBJECT

public:
    // "Resize" (proportional) is checked until a mode arrives.
    AmpliroModeSwitchView();

    QVector<int> keys() const override { return {ParameterKey::RetargetMethod}; }
    // Wider than the buttons' own hint by a third of a button; the product
    // window sizes the other boxes of its page after it.
    QSize sizeHint() const override;

    QPushButton *button(ImageResizeModes::mode_type mode) const;
    ImageResizeModes::mode_type checkedMode() const;

signals:
    // The answer to ModeRequested.
    void ModeReport(ImageResizeModes::mode_type new_mode);
    // The user chose a mode.
    void ModeChanged(ImageResizeModes::mode_type new_mode);
    void AddUndoStep();

public slots:
    // Kept for the size-preset box's connection; a preset never changes the
    // mode.
    void UpdateFromSizePreset();
    // A click: ModeChanged, ValueChanged('SSrm'), AddUndoStep, in this order.
    void ChangeModeFromUI(int id);
    void ModeRequested();
    // 'SSrm' checks its button silently; a value that is no mode code, and
    // every other key, change nothing.
    void SetValueWithKey(int key, QVariant val) override;

private:
    void markActive(int id);

    QButtonGroup *m_group;
    QIcon m_activeIcon;
    QIcon m_inactiveIcon;
};
