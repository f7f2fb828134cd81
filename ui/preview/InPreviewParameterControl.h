// A parameter control that lives in the preview scene as a graphics item.
#pragma once

#include "ui/controls/ParameterControl.h"

#include <QGraphicsItem>

// The control protocol of ParameterControl (keys, ValueChanged,
// SetValueWithKey) with a graphics item that the filter window adds to the
// preview scene. No state of its own. The widget part is never shown; only
// the item is drawn. Names both parts share (update, setCursor, setToolTip,
// setFocus, scene, ...) must be qualified in subclasses.
class InPreviewParameterControl : public ParameterControl, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    InPreviewParameterControl() : ParameterControl(nullptr), QGraphicsItem(nullptr) {}
};
