// Double slider control: the 0..1000 mapping.
#include "ui/controls/DoubleSliderControl.h"

#include "ui/controls/CustomSlider.h"
#include "ui/controls/DoubleSpinBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>

namespace {

// A position as the slider's int. The clamp comes first: a huge typed or
// pushed value would not fit an int, and NaN has no position at all.
int toSliderPosition(double position)
{
    // Written negated because a comparison with NaN is false, so NaN lands here along with the
    // negatives.
    if (!(position >= 0.0))
        return 0;
    if (position > DoubleSliderControl::kPositions)
        return DoubleSliderControl::kPositions;
    return int(position);
}

} // namespace

DoubleSliderControl::DoubleSliderControl(int key, const QString &name, const QString &tooltip,
                                         double minimum, double maximum)
    : SliderControl(key, name, tooltip), m_minimum(minimum), m_maximum(maximum)
{
    auto *spinBox = new DoubleSpinBox;
    spinBox->setRange(m_minimum, m_maximum);
    attachSpinBox(spinBox);

    m_slider->setRange(0, kPositions);

    // Connected only after the ranges are set: a range without 0 moves the spin box to its nearest
    // end, which must not count as an edit.
    connect(m_slider, &QSlider::valueChanged, this, &DoubleSliderControl::OnSliderValueChanged);
    connect(spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &DoubleSliderControl::OnSpinBoxValueChanged);
    // An edit that ends without a new value leaves the slider where the
    // value is.
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, [this] { backFromTyping(); });
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &SliderControl::EmitUndoStep);
    connect(spinBox->lineEdit(), &QLineEdit::textChanged, this,
            &DoubleSliderControl::partialChange);
}

DoubleSpinBox *DoubleSliderControl::doubleSpinBox() const
{
    return static_cast<DoubleSpinBox *>(m_spinBox);
}

double DoubleSliderControl::positionOf(double value) const
{
    // Over 0 to 4 the value 1.5 gives 375. Values outside the range give positions outside 0 to
    // 1000, which toSliderPosition clamps.
    return (value - m_minimum) * (kPositions / (m_maximum - m_minimum));
}

void DoubleSliderControl::OnSliderValueChanged(int val)
{
    endTyping();
    DoubleSpinBox *box = doubleSpinBox();
    box->setFocus(Qt::TabFocusReason);
    const double value = m_minimum + (m_maximum - m_minimum) * (val / double(kPositions));
    emit ValueChanged(m_key, value);
    {
        // Unblocked, the box would pass its rounded value to OnSpinBoxValueChanged and report a
        // second time: position 333 of 0 to 2 is 0.666, shown as 0.67.
        const QSignalBlocker quiet(box);
        box->setValue(value);
    }
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
}

void DoubleSliderControl::OnSpinBoxValueChanged(double val)
{
    endTyping();
    {
        // The slider is coarser than the box, so its signal would replace the value just
        // committed. Over 0 to 3 the value 2 lands at 667, which would read back as 2.001.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(toSliderPosition(
            std::floor((val - m_minimum) / (m_maximum - m_minimum) * kPositions + 0.5)));
    }
    emit ValueChanged(m_key, val);
}

void DoubleSliderControl::partialChange(const QString &val)
{
    // Text that is no number converts to 0 and gives the position of 0, which is 500 over -1 to 1.
    followTyping(toSliderPosition(positionOf(val.toDouble())), val == doubleSpinBox()->committedText());
}

void DoubleSliderControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != m_key)
        return;
    const double value = val.toDouble();
    endTyping();
    {
        // Both widgets are kept quiet, so a pushed value is not reported back as a user's change.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(toSliderPosition(positionOf(value)));
    }
    const QSignalBlocker quiet(m_spinBox);
    doubleSpinBox()->setValue(value);
}
