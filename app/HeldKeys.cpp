// Where each key held down was pressed.
#include "app/HeldKeys.h"

#include <QKeyEvent>

bool HeldKeys::pressedIn(const QKeyEvent *key, const QObject *window, const QList<const QObject *> &openedBy)
{
    const quint64 place =
        key->nativeScanCode() ? quint64(key->nativeScanCode()) : (quint64(1) << 32) | quint32(key->key());
    Held &held = m_keys[place];
    const unsigned long at = key->timestamp();
    const QObject *pressedHere = held.window;
    const bool own = pressedHere && (pressedHere == window || openedBy.contains(pressedHere));
    if (key->type() == QEvent::KeyRelease) {
        if (key->isAutoRepeat())
            return own && !held.released;
        if (held.released && held.releasedAt != at) {
            // Released before, so pressed since where this did not see it.
            // Its moment is kept: a press of the same moment is a repeat's.
            held.window = nullptr;
            held.releasedAt = at;
            return false;
        }
        // Asked again about the same release, the answer is the same.
        held.released = true;
        held.releasedAt = at;
        return own;
    }
    if (key->isAutoRepeat())
        return own && !held.released;
    if (at != 0 && at == held.releasedAt) {
        // The press of a repeat that came unmarked: Qt marks a release and
        // press as a repeat only when the press is already there as it
        // handles the release, which on an idle desktop it often is not.
        held.released = false;
        return own;
    }
    held.window = window;
    held.released = false;
    return true;
}

void HeldKeys::clear()
{
    for (Held &held : m_keys)
        held.window = nullptr;
}
