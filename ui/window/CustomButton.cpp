// The double-clickable tool button of the filter window's toolbar.
#include "ui/window/CustomButton.h"

void CustomButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    // The plain widget's handling, not the button's, which would press it
    // a second time.
    QWidget::mouseDoubleClickEvent(event);
}
