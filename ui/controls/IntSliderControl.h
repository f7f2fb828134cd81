// A slider control for an integer parameter over its own range.
#pragma once

#include "ui/controls/SliderControl.h"

class IntSpinBox;

class IntSliderControl : public SliderControl
{
    Q_OBJECT

public:
    IntSliderControl(int key, const QString &name, const QString &tooltip, int minimum,
                     int maximum);

    IntSpinBox *intSpinBox() const;

public slots:
    // A slider position: reported, shown in the spin box, whose text is then
    // focused and selected so that typing replaces it.
    void OnSliderValueChanged(int val) override;
    // A committed spin-box value (Enter, focus leaving, a step).
    void onSpinBoxChanged(int val);
    void SetValueWithKey(int in_key, QVariant val) override;
    // Digits being typed: the slider follows, nothing is reported until the
    // spin box commits.
    void partialChange(const QString &val);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    const int m_minimum;
    const int m_maximum;
};
