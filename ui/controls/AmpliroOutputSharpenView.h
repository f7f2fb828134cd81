// The control of output sharpening: the output device 'SSom', the amount
// 'SSoa' and the radius 'SSso', which only the device "Custom" lets the
// user set; every other device takes its radius from a fixed table.
#pragma once

#include "ui/controls/ParameterControl.h"

class ComboBox;
class DoubleSliderControl;
class QVBoxLayout;

class AmpliroOutputSharpenView : public ParameterControl
{
    Q_OBJECT

public:
    // Device index of "Custom".
    static constexpr int customDevice = 5;

    AmpliroOutputSharpenView();

    QVector<int> keys() const override { return m_keys; }

    DoubleSliderControl *radiusSlider() const { return m_radius; }
    ComboBox *amountBox() const { return m_amount; }
    ComboBox *deviceBox() const { return m_device; }

signals:
    void AddUndoStep();
    // The radius slider is usable for "Custom" only.
    void EnableSlider(bool enable);

public slots:
    // 'SSso' is shown in the slider, enabled or not. 'SSom' and 'SSoa' set
    // the boxes without silencing them: a pushed value that differs from
    // what is shown comes back as an edit, which the window ignores while it
    // pushes.
    void SetValueWithKey(int in_key, QVariant val) override;

private slots:
    void SetAmountFromUI(int index);
    // A device other than "Custom" also sets its table radius.
    void SetTypeFromUI(int index);
    void SetCustomRadiusFromUI(int key, QVariant val);

private:
    DoubleSliderControl *m_radius;
    ComboBox *m_amount;
    ComboBox *m_device;
    QVBoxLayout *m_layout;
    const QVector<int> m_keys;
};
