// Return, Enter and Escape typed where the user types a value: they confirm
// or abandon that value and belong to the field, never to the window's OK
// and Cancel.
#pragma once

class QKeyEvent;
class QWidget;

// Return, Enter or Escape.
bool isEntryKey(const QKeyEvent *event);
// Escape.
bool isAbandonKey(const QKeyEvent *event);

// A field the user types a value into: a line edit that is not read-only
// (alone, or the text of a spin box or of an editable combo box), a spin
// box, an editable combo box or a text edit. widget may be null.
bool isEditableField(const QWidget *widget);
