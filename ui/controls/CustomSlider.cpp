// Slider with caption, jump-to-click, hold at zero and reset.
#include "ui/controls/CustomSlider.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <cmath>

// Leaves geometry to the style and dragging to QSlider, and steps in around them. A left press
// sets the value from the groove and handle rectangles the style reports, then lets the base class
// begin its drag. Moves go on to the base class unless the hold at zero takes them, and the
// release emits AddUndoStep.
CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

void CustomSlider::setCaption(const QString &caption)
{
    m_caption = caption;
    updateGeometry();
    update();
}

QSize CustomSlider::sizeHint() const
{
    QSize size = QSlider::sizeHint();
    // The cast truncates: a font 15 pixels high adds 22.
    size.setHeight(size.height() + int(1.5 * QFontMetrics(font()).height()));
    return size;
}

void CustomSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, m_caption);

    QStyleOptionSlider option;
    initStyleOption(&option);
    // Tick marks are never drawn: the room above the groove is the caption's.
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    if (isSymmetric()) {
        painter.save();
        painter.setPen(Qt::black);
        const int x = width() / 2 - 1;
        // At a height of 40 the centre mark runs from y 13 to 17.
        painter.drawLine(x, 13, x, (height() - 10) / 4 + 10);
        painter.restore();
    }

    // Drawn last, so that the handle covers the centre mark where they meet.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void CustomSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        int position, from, to;
        if (orientation() == Qt::Horizontal) {
            position = int(std::lround(event->localPos().x()));
            // Half a handle comes off each end, because the handle's centre is to land on the
            // pointer: with a groove from 0 to 199 and a handle 10 wide, 5 gives the minimum and
            // 194 the maximum.
            from = groove.left() + handle.width() / 2;
            to = groove.right() - handle.width() / 2;
        } else {
            position = int(std::lround(event->localPos().y()));
            from = groove.top() + handle.height() / 2;
            to = groove.bottom() - handle.height() / 2;
        }
        // Positions beyond either end give that end's value.
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), position - from, to - from,
                                                 option.upsideDown));
        event->accept();
    }
    // With the handle under the pointer now, QSlider starts dragging it.
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (isSymmetric() && (event->buttons() & Qt::LeftButton)) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        const int distance =
            int(std::lround(event->localPos().x())) - (groove.left() + groove.right()) / 2;
        // Returning before the base class runs keeps its drag from moving the value off 0.
        if (std::abs(distance) < 5) {
            setValue(0);
            event->accept();
            return;
        }
    }
    QSlider::mouseMoveEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        emit AddUndoStep();
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    // QWidget's own handler would call mousePressEvent and jump to the pointer again.
    setValue(0);
    event->accept();
}

void CustomSlider::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
