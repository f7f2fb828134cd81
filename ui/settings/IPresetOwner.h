// What a preset box asks of the window that owns it.
#pragma once

class IPresetOwner
{
public:
    // True while the owner loads an undo or redo step: edits and loaded
    // values then leave the box's kind alone.
    virtual bool undoRedoInProgress() const = 0;

protected:
    ~IPresetOwner() = default;
};
