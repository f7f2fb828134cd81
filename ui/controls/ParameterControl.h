// The base of every widget that edits filter parameters, and the small
// protocol between such a control and the window that owns the parameters.
#pragma once

#include <QVariant>
#include <QVector>
#include <QWidget>

// A control never writes parameters itself. Its owner:
//  - connects, by the normalised signatures, the control's
//    "ValueChanged(int,QVariant)" to its own handler of edits, its own
//    broadcast of the current set to the control's
//    "SetValueWithKey(int,QVariant)", and the control's "AddUndoStep()"
//    (declared by each control that makes undo steps) to its undo recorder;
//  - asks keys() once, to know which control serves which parameter;
//  - pushes every parameter of a new set through SetValueWithKey.
// All connections are direct, on the user-interface thread.
//
// ValueChanged is emitted for every change the user makes, intermediate
// slider positions included, one signal per parameter that changed. Once the
// gesture is complete the control emits AddUndoStep(), always after the
// ValueChanged signals of that gesture, so the recorded step holds the
// edited value.
//
// A key is a four-character code (see params/ParameterKeys.h). Key 0 means
// "no parameter": such a control lives inside another control, which
// translates the key and relays.
class ParameterControl : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The keys this control edits, in a fixed order; one element for a
    // one-parameter control.
    virtual QVector<int> keys() const = 0;

public slots:
    // Shows a pushed value when the key is one of keys(), and does nothing at
    // all for any other key. Showing a value emits neither ValueChanged nor
    // AddUndoStep: the inner widgets are silenced while they are updated.
    virtual void SetValueWithKey(int key, QVariant val) = 0;

signals:
    void ValueChanged(int key, QVariant val);
};
