// About-box labels.
#include "ui/window/AboutBoxLabel.h"

#include <QMouseEvent>

AboutBoxLabel::AboutBoxLabel() = default;

AboutBoxLabel::AboutBoxLabel(const QString &text) : QLabel(text) {}

void AboutBoxLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void AboutBoxLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared before the signal, because a connected slot may close the box; a release
    // without a left press here emits nothing.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        emit clicked();
    }
}
