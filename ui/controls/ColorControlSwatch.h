// The swatch of a colour control: shows the colour and, when clicked,
// opens the host's colour picker on it.
#pragma once

#include "app/BFColor.h"

#include <QWidget>

class ColorControlSwatch : public QWidget
{
    Q_OBJECT

public:
    // 32 by 24 pixels, RGB 192 grey.
    explicit ColorControlSwatch(QWidget *parent = nullptr);

    BFColor color() const { return m_color; }
    // Shows c; reports nothing.
    void setColor(const BFColor &c);

signals:
    // The user accepted c in the host's colour picker.
    void ColorPicked(BFColor c);

protected:
    // A frame, and inside it the colour unless the swatch is disabled.
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    // A left click opens the picker, one at a time.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    BFColor m_color;
    bool m_picking = false;
};
