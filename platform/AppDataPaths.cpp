// Application-data folders on this platform.
#include "platform/AppDataPaths.h"

#include <QDir>
#include <QStandardPaths>

#ifndef AMPLIRO_INSTALL_DATADIR
#define AMPLIRO_INSTALL_DATADIR "/usr/local/share"
#endif

QString commonAppDataPath()
{
    const QString overridden = qEnvironmentVariable(AppDataDirVariable);
    if (!overridden.isEmpty())
        return QDir::fromNativeSeparators(overridden);
    return QStringLiteral(AMPLIRO_INSTALL_DATADIR);
}

QString userAppDataPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (path.isEmpty())
        return QString();
    // A folder that cannot be created is still named: callers find out when
    // they try to use it, exactly as with a folder that vanished later.
    QDir().mkpath(path);
    return path;
}
