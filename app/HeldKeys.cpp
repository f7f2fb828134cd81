// Where each key held down was pressed.
#include "app/HeldKeys.h"

#include <QKeyEvent>

bool HeldKeys::pressedIn(const QKeyEvent *key, const QObject *window)
{
    const quint64 place =
        key->nativeScanCode() ? quint64(key->nativeScanCode()) : (quint64(1) << 32) | quint32(key->key());
    Held &held = m_keys[place];
    const unsigned long at = key->timestamp();
    const bool own = window && held.window == window;
    if (key->type() == QEvent::KeyRelease) {
        if (key->isAutoRepeat())
            return own && !held.released;
        if (!held.released) {
            held.released = true;
            held.releasedAt = at;
            return own;
        }
        // The same release once more, or one of a key pressed unseen.
        return own && held.releasedAt == at;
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
