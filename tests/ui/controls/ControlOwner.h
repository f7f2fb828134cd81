// A small owner of parameter controls, wired as the filter window wires
// them: by the normalised signature strings, with a broadcast of whole sets.
// It records what the controls report, in order.
#pragma once

#include "ui/controls/ParameterControl.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

class ControlOwner : public QObject
{
    Q_OBJECT

public:
    struct Change
    {
        int key;
        QVariant value;
    };

    // Connects the control; false when a connection could not be made (the
    // control lacks a signal or slot of the protocol). A control without an
    // "AddUndoStep()" signal is still connected, as the window does.
    bool connectControl(ParameterControl *control)
    {
        const bool values = QObject::connect(control, SIGNAL(ValueChanged(int,QVariant)), this,
                                             SLOT(OnUIParameterChanged(int,QVariant)));
        const bool pushes = QObject::connect(this, SIGNAL(CurrentParametersChanged(int,QVariant)),
                                             control, SLOT(SetValueWithKey(int,QVariant)));
        if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
            QObject::connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
        for (int key : control->keys())
            m_controls.insert(key, control);
        return values && pushes;
    }

    // Pushes every parameter, in ascending key order.
    void broadcast(const QMap<int, QVariant> &parameters)
    {
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            emit CurrentParametersChanged(it.key(), it.value());
    }

    ParameterControl *controlFor(int key) const { return m_controls.value(key); }

    // What the controls reported, as "key=value" (the key as its four
    // characters, or 0) and "undo" entries.
    QStringList events;
    std::vector<Change> changes;
    int undoSteps = 0;

    void clear()
    {
        events.clear();
        changes.clear();
        undoSteps = 0;
    }

    // The values reported for one key, in order.
    QVariantList valuesFor(int key) const
    {
        QVariantList values;
        for (const Change &c : changes)
            if (c.key == key)
                values << c.value;
        return values;
    }

    static QString keyText(int key)
    {
        if (key == 0)
            return QStringLiteral("0");
        QString text;
        for (int shift = 24; shift >= 0; shift -= 8)
            text += QChar(char((unsigned(key) >> shift) & 0xff));
        return text;
    }

signals:
    void CurrentParametersChanged(int key, QVariant value);

public slots:
    void OnUIParameterChanged(int key, QVariant value)
    {
        changes.push_back({key, value});
        events << keyText(key) + QLatin1Char('=') + value.toString();
    }
    void AddStepToUndoStack()
    {
        ++undoSteps;
        events << QStringLiteral("undo");
    }

private:
    QMap<int, ParameterControl *> m_controls;
};
