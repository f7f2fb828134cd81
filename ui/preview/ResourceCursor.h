// Cursors drawn from the program's resources, shared by the preview and
// the items in it.
#pragma once

#include <QCursor>
#include <QString>

// The cursor of the picture at path with its hot spot (-1, -1 centres it),
// made at the first call and kept: tools change cursors on every key press,
// auto-repeat included. The arrow when the picture is missing.
// User-interface thread only.
QCursor resourceCursor(const QString &path, int hotX = -1, int hotY = -1);
