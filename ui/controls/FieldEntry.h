// A field the user types a value into, whose entry can be ended from
// outside: before the window renders or saves, the field that has the
// keyboard takes what was typed there or refuses it.
#pragma once

class QWidget;

class FieldEntry
{
public:
    virtual ~FieldEntry() = default;

    // Takes what was typed, as Return or leaving the field would. False
    // when the field refused it: it then shows its last valid value and
    // says why.
    virtual bool finishEntry() = 0;
};

// Ends the entry of the field that widget is, belongs to (a spin box's or a
// combo box's text) or holds as its text; true when widget is no such
// field or the field took what was typed. widget may be null.
bool finishEntryOf(QWidget *widget);
