// Where the tests write their screenshots: the folder named by
// AMPLIRO_SCREENSHOT_DIR, else the working folder.
#pragma once

#include <QDir>
#include <QString>

// The path for a screenshot named fileName; the folder is made if need be.
inline QString screenshotPath(const QString &fileName)
{
    const QString named = qEnvironmentVariable("AMPLIRO_SCREENSHOT_DIR");
    const QString folder = named.isEmpty() ? QDir::currentPath() : named;
    QDir().mkpath(folder);
    return QDir(folder).filePath(fileName);
}
