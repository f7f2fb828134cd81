// Screenshots of the widget tests on Xvfb.
#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>

// Grabs the screen area (in global coordinates) as the X server shows it,
// menus and other pop-ups included, into $AMPLIRO_SCREENSHOT_DIR (the
// working folder when unset) under fileName. Returns the saved path, empty
// when it could not be saved.
inline QString saveScreenshot(const QRect &area, const QString &fileName)
{
    QString folder = qEnvironmentVariable("AMPLIRO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QDir().mkpath(folder);
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder).filePath(fileName);
    return shot.save(path) ? path : QString();
}
