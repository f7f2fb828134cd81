// The combo box of the controls: passes on index changes, never the -1 of
// a cleared selection, which it undoes instead; the wheel chooses only once
// the box is clicked into, and scrolls the panel around it otherwise.
#pragma once

#include "ui/controls/WheelAfterClick.h"

#include <QComboBox>

class ComboBox : public WheelAfterClick<QComboBox>
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget *parent = nullptr);

signals:
    // Connect to this instead of currentIndexChanged: never -1.
    void sanitizedCurrentIndexChanged(int);

public slots:
    // -1 makes the last valid index current again (which comes back here and
    // is passed on); nothing is passed on when there was none. Callers that
    // refill the box block its signals while they do.
    void sanitize(int new_index);

private:
    int m_lastValidIndex = -1;
};
