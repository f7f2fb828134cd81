// A user's key as the platform delivers it from the X server: marked as
// spontaneous, with the server's moment and the key's place on the
// keyboard, to a window's surface or straight to a widget.
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QtTest/qtestspontaneevent.h>

// kind: 'P' a press, 'R' a release, 'p' and 'r' the same marked as
// repeats. The X server repeats a held key as a release and a press of one
// moment, which Qt marks as repeats only when it has both at hand.
inline void replayKey(QObject *to, char kind, unsigned long at, Qt::Key key, quint32 place, const QString &text)
{
    const bool press = kind == 'P' || kind == 'p';
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, place, 0, 0, text,
                    kind == 'p' || kind == 'r');
    event.setTimestamp(at);
    // sendEvent would take the mark off.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(to, &event);
}
