// A tool button that also reports double clicks.
#pragma once

#include <QToolButton>

class CustomButton : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
