// One control page of the filter window: a scrollable column of controls.
#pragma once

#include <QScrollArea>

class QVBoxLayout;

class TabWidget : public QScrollArea
{
    Q_OBJECT

public:
    // Builds the page's content: the control column, then 10 pixels of
    // space, inside margins of 4; no frame, no horizontal scroll bar, and a
    // viewport that lets the panel's background show.
    TabWidget();

    // Controls and groups are appended here.
    QVBoxLayout *controlColumn() const { return m_controlColumn; }

private:
    QVBoxLayout *m_controlColumn;
};
