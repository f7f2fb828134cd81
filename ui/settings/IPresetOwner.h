// What a preset box asks of the window that owns it.
#pragma once

#include <QString>

class IPresetOwner
{
public:
    // True while the owner loads an undo or redo step: edits and loaded
    // values then leave the box's kind alone.
    virtual bool undoRedoInProgress() const = 0;
    // What the box names instead of its own preset: the name of what the
    // owner's controls hold and whether it is marked modified. False (the
    // default): the box names its preset.
    virtual bool presetBoxNames(QString &name, bool &modified) const
    {
        Q_UNUSED(name)
        Q_UNUSED(modified)
        return false;
    }
    // Whether what the owner's controls hold, as presetBoxNames names it,
    // is a preset and not a setting that bears a preset's name (a setting
    // loaded over a preset keeps its reference). True (the default):
    // whatever the box names is its preset.
    virtual bool holdsPreset() const { return true; }

protected:
    ~IPresetOwner() = default;
};
