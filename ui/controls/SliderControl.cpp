// Slider control base: the row of slider and spin box.
#include "ui/controls/SliderControl.h"

#include "ui/controls/CustomSlider.h"

#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

SliderControl::SliderControl(int key, const QString &name, const QString &tooltip)
    : m_key(key), m_slider(new CustomSlider(Qt::Horizontal)), m_layout(new QHBoxLayout)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);

    // The slider never takes the keyboard: typing goes to the spin box.
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setCaption(name);
    connect(m_slider, &CustomSlider::AddUndoStep, this, &SliderControl::EmitUndoStep);
    setToolTip(tooltip);

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    m_layout->addWidget(m_slider, 0);
    m_layout->addSpacing(5);
    setLayout(m_layout);
}

void SliderControl::attachSpinBox(QAbstractSpinBox *spinBox)
{
    spinBox->setFocusPolicy(Qt::StrongFocus);
    spinBox->setKeyboardTracking(false);
    m_spinBox = spinBox;
    m_layout->addWidget(spinBox);
    // Reserves the room above the groove where the caption is drawn; the
    // tick marks themselves are never painted.
    m_slider->setTickPosition(QSlider::TicksAbove);
}

void SliderControl::followTyping(int position, bool atCommittedValue)
{
    if (atCommittedValue) {
        backFromTyping();
        return;
    }
    if (m_positionBeforeTyping < 0)
        m_positionBeforeTyping = m_slider->value();
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(position);
}

void SliderControl::backFromTyping()
{
    if (m_positionBeforeTyping < 0)
        return;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(m_positionBeforeTyping);
    m_positionBeforeTyping = -1;
}

void SliderControl::OnSliderValueChanged(int val)
{
    emit ValueChanged(m_key, val);
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}
