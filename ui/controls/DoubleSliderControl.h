// A slider control for a real parameter: its range is mapped onto the
// slider's 1001 positions, and the spin box shows two decimals.
#pragma once

#include "ui/controls/SliderControl.h"

class DoubleSpinBox;

class DoubleSliderControl : public SliderControl
{
    Q_OBJECT

public:
    // minimum must be smaller than maximum.
    DoubleSliderControl(int key, const QString &name, const QString &tooltip, double minimum,
                        double maximum);

    DoubleSpinBox *doubleSpinBox() const;

    // Slider positions run from 0 to this.
    static constexpr int kPositions = 1000;

public slots:
    // A slider position p reports minimum + (maximum - minimum) * p / 1000,
    // unrounded; the spin box shows it rounded to two decimals.
    void OnSliderValueChanged(int val) override;
    // A committed spin-box value places the slider at the nearest position.
    void OnSpinBoxValueChanged(double val);
    // Typed digits and pushed values place the slider at the position
    // truncated toward zero.
    void partialChange(const QString &val);
    void SetValueWithKey(int in_key, QVariant val) override;

private:
    // (value - minimum) scaled to positions, before rounding.
    double positionOf(double value) const;

    const double m_minimum;
    const double m_maximum;
};
