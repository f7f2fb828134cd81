// Cursors drawn from the program's resources, made once each.
#include "ui/preview/ResourceCursor.h"

#include <QHash>
#include <QPixmap>

QCursor resourceCursor(const QString &path, int hotX, int hotY)
{
    static QHash<QString, QCursor> made;
    const QString key = path + QLatin1Char('@') + QString::number(hotX) + QLatin1Char(',') + QString::number(hotY);
    const auto found = made.constFind(key);
    if (found != made.constEnd())
        return *found;
    const QPixmap pixmap(path);
    const QCursor cursor = pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap, hotX, hotY);
    made.insert(key, cursor);
    return cursor;
}
