// A label of the about box that reports a left click.
#pragma once

#include <QLabel>

class AboutBoxLabel : public QLabel
{
    Q_OBJECT

public:
    AboutBoxLabel();
    explicit AboutBoxLabel(const QString &text);

signals:
    // A left-button press on the label and its release, wherever the release
    // happens (the pressed label receives it).
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
