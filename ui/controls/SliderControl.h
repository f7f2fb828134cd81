// The common base of the slider controls: one numeric parameter edited with
// a captioned slider and a spin box side by side.
#pragma once

#include "ui/controls/ParameterControl.h"

class CustomSlider;
class QAbstractSpinBox;
class QHBoxLayout;

class SliderControl : public ParameterControl
{
    Q_OBJECT

public:
    // name is the slider's caption, tooltip the whole control's tool tip.
    // The subclass appends its spin box to the row.
    SliderControl(int key, const QString &name, const QString &tooltip);

    QVector<int> keys() const override { return {m_key}; }

    CustomSlider *slider() const { return m_slider; }
    QAbstractSpinBox *spinBox() const { return m_spinBox; }

signals:
    // A slider released with the left button, or the spin box's editing
    // finished; always after the ValueChanged of that edit.
    void AddUndoStep();

public slots:
    virtual void OnSliderValueChanged(int val);
    virtual void EmitUndoStep();

protected:
    // The subclass's spin box: keyboard focus, commits only on Enter, a step
    // or focus loss, placed after the slider; the slider reserves room for
    // its caption.
    void attachSpinBox(QAbstractSpinBox *spinBox);

    // While digits are typed the slider follows them to position; once the
    // text is the committed value again (Escape, or typed back) or the
    // edit ends without a new value, the slider goes back to where it was,
    // so that slider, box and parameter agree again.
    void followTyping(int position, bool atCommittedValue);
    void backFromTyping();
    // A value was committed or pushed: the slider shows it, nothing is
    // left to go back to.
    void endTyping() { m_positionBeforeTyping = -1; }

    const int m_key;
    CustomSlider *m_slider;
    QAbstractSpinBox *m_spinBox = nullptr;
    QHBoxLayout *m_layout;

private:
    // The slider's position when typing began; -1 while nothing is typed.
    int m_positionBeforeTyping = -1;
};
