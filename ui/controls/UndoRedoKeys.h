// Ctrl+Z and Ctrl+Y typed in a control's text field belong to the window's
// undo and redo of parameter sets, not to the field's own text undo.
#pragma once

class QKeyEvent;
class QWidget;

// Ctrl+Z or Ctrl+Y, not an automatic repeat.
bool isUndoRedoKey(const QKeyEvent *event);

// When the event is an undo or redo key, sends it on to target (from where
// Qt offers it to the window's shortcuts and, unhandled, passes it up the
// parents), marks it accepted and answers true; the field must then not
// handle it. Answers false for every other key. Without a target the key is
// dropped rather than undoing text.
bool forwardUndoRedoKey(QKeyEvent *event, QWidget *target);
