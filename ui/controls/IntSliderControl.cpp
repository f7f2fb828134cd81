// Integer slider control.
#include "ui/controls/IntSliderControl.h"

#include "ui/controls/CustomSlider.h"
#include "ui/controls/IntSpinBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

// Keeps a slider and a spin box on one integer. A change in either arrives in its own slot, which
// emits ValueChanged and sets the other widget with that widget's signals blocked, so the two do
// not call each other in a circle. SetValueWithKey blocks both, as its value comes from outside,
// and typed text goes through followTyping until the box commits.
IntSliderControl::IntSliderControl(int key, const QString &name, const QString &tooltip,
                                   int minimum, int maximum)
    : SliderControl(key, name, tooltip), m_minimum(minimum), m_maximum(maximum)
{
    auto *spinBox = new IntSpinBox;
    spinBox->setRange(m_minimum, m_maximum);
    attachSpinBox(spinBox);

    m_slider->setRange(m_minimum, m_maximum);

    // Connected after the ranges are set, since a range without 0 changes the widgets' values.
    connect(m_slider, &QSlider::valueChanged, this, &IntSliderControl::OnSliderValueChanged);
    connect(spinBox->lineEdit(), &QLineEdit::textChanged, this, &IntSliderControl::partialChange);
    connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &IntSliderControl::onSpinBoxChanged);
    // An edit that ends without a new value leaves the slider where the
    // value is.
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, [this] { backFromTyping(); });
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &SliderControl::EmitUndoStep);
}

IntSpinBox *IntSliderControl::intSpinBox() const
{
    return static_cast<IntSpinBox *>(m_spinBox);
}

void IntSliderControl::OnSliderValueChanged(int val)
{
    endTyping();
    IntSpinBox *box = intSpinBox();
    box->setFocus(Qt::TabFocusReason);
    emit ValueChanged(m_key, val);
    {
        const QSignalBlocker quiet(box);
        box->setValue(val);
    }
    box->lineEdit()->setCursorPosition(0);
    box->lineEdit()->selectAll();
}

void IntSliderControl::onSpinBoxChanged(int val)
{
    endTyping();
    emit ValueChanged(m_key, val);
    {
        // Unblocked, the slider would report the value again through OnSliderValueChanged and pull
        // the focus into the box.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(val);
    }
    intSpinBox()->selectAll();
}

void IntSliderControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != m_key)
        return;
    const int value = val.toInt();
    endTyping();
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(value);
    }
    const QSignalBlocker quiet(m_spinBox);
    intSpinBox()->setValue(value);
}

void IntSliderControl::partialChange(const QString &val)
{
    // An empty text or a lone minus sign converts to 0.
    followTyping(val.toInt(), val == intSpinBox()->committedText());
}

void IntSliderControl::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
