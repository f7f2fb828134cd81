// Helpers of the control tests: a shown stand-in window around a control,
// real mouse and wheel events, and geometry of the styled sub-controls.
#pragma once

#include "WidgetTestApplication.h"
#include "WindowActivation.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A window holding the control and a line edit after it (somewhere for Tab
// to go), shown and active, so that focus and mouse grabs behave as on a
// desktop.
class StandInWindow : public QWidget
{
public:
    explicit StandInWindow(QWidget *control, int width = 420)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(control);
        other = new QLineEdit;
        layout->addWidget(other);
        resize(width, sizeHint().height());
    }

    bool showActive()
    {
        show();
        activateWindow();
        return waitForActiveWindow(this);
    }

    QLineEdit *other = nullptr;
};

// Groove ends of a horizontal slider where a click sets the minimum and the
// maximum, as the slider computes them.
struct SliderSpan
{
    int from;
    int to;
    int centre;
};

inline SliderSpan sliderSpan(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_All;
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderGroove, slider);
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, slider);
    return {groove.left() + handle.width() / 2, groove.right() - handle.width() / 2,
            (groove.left() + groove.right()) / 2};
}

// The centre of a spin box's up or down arrow button.
inline QPoint spinArrow(QAbstractSpinBox *box, bool up)
{
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_All;
    option.buttonSymbols = box->buttonSymbols();
    option.frame = box->hasFrame();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box->style()
        ->subControlRect(QStyle::CC_SpinBox, &option,
                         up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, box)
        .center();
}

// A wheel turn as the window system delivers it: spontaneous, so that an
// ignored one travels up to the scroll area.
inline void turnWheel(QWidget *widget, int angle)
{
    const QPoint at = widget->rect().center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget, &event);
}

// Types into the widget that has the keyboard focus in window.
inline void typeText(QWidget *window, const QString &text)
{
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : window, text);
}
