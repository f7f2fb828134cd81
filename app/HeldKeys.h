// Where each key held down was pressed: a window acts on a key's repeats
// and release only where the key was pressed.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

class QKeyEvent;
class QObject;

// A key pressed in one window and held down goes on arriving as repeats
// (and at last its release) in whichever window has the keyboard then: the
// window behind a dialog that its press closed, a question that the
// dialog's OK opened, or one that takes the keyboard from another program.
// Such a key stays the window's it was pressed in, and the menus and lists
// that window opens meanwhile. Keys are told apart by their place on the
// keyboard (its native scan code), which stays the same from press to
// release whatever the modifiers do; keys a program makes without one, by
// their key code.
//
// The X server repeats a held key as a release and a press of the same
// moment. Qt marks both as repeats when it can; a pair it leaves unmarked is
// known by that moment all the same (a user's own next press comes later).
// A release of a key whose press was not seen (one pressed in another
// program, or a repeat whose press went to the box its release closed)
// belongs nowhere, and so does the press of its moment.
class HeldKeys
{
public:
    // Whether a user's key event (a press, a ShortcutOverride or a release)
    // reaching window belongs to a key pressed in that window, or in one of
    // openedBy: the windows that opened it, when it is a menu or a list. A
    // press that is no repeat always does: from it on, until its release,
    // the key is window's. Asked again about the same event, as it passes
    // from a window's surface to its widgets, it gives the same answer.
    bool pressedIn(const QKeyEvent *key, const QObject *window, const QList<const QObject *> &openedBy = {});
    // Every key held is let go: its repeats and release belong nowhere.
    // What is known of their moments stays, so that the press of a repeat
    // whose release came before is still known as one.
    void clear();

private:
    struct Held
    {
        QPointer<const QObject> window;
        bool released = false;
        unsigned long releasedAt = 0;
    };
    QHash<quint64, Held> m_keys;
};
