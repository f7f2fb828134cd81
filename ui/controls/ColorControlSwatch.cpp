// Colour swatch with the host's colour picker.
#include "ui/controls/ColorControlSwatch.h"

#include "filter/IHostAdapter.h"
#include "ui/controls/LiveFilter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

ColorControlSwatch::ColorControlSwatch(QWidget *parent) : QWidget(parent)
{
    setFixedSize(32, 24);
}

void ColorControlSwatch::setColor(const BFColor &c)
{
    m_color = c;
    update();
}

void ColorControlSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? Qt::black : Qt::lightGray);
    // With a one-pixel pen drawRect() covers one pixel more than the size given, hence the minus
    // 1. At 32 by 24 the fill is 28 by 20, which leaves a one-pixel gap inside the frame.
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (isEnabled())
        painter.fillRect(2, 2, width() - 4, height() - 4, m_color.toQColor());
}

void ColorControlSwatch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void ColorControlSwatch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed && !m_picking) {
        IHostAdapter *host = liveHost();
        if (host) {
            // The picker runs a dialog of its own; a second click meanwhile
            // must not open another.
            m_picking = true;
            // The host works on a copy, so any result other than 0 leaves the shown colour as it
            // was.
            BFColor picked = m_color;
            const BFResult result = host->pickColor(picked.colorSpace, picked.components);
            m_picking = false;
            if (result == 0) {
                // Stored before the signal, so that a slot calling color() already gets the
                // accepted colour.
                m_color = picked;
                emit ColorPicked(m_color);
                update();
            }
        }
    }
    m_pressed = false;
}
