// Application-data folders on this platform.
#include "platform/AppDataPaths.h"

#include "platform/ProductInfo.h"

#include <QFileInfo>

#include <QDir>
#include <QStandardPaths>

#ifndef AMPLIRO_INSTALL_DATADIR
#define AMPLIRO_INSTALL_DATADIR "/usr/local/share"
#endif

namespace {

QString &dataBesideProgram()
{
    static QString folder;
    return folder;
}

bool holdsProductData(const QString &folder)
{
    return QFileInfo(folder + QLatin1Char('/') + ProductInfo::formerMakerName() + QLatin1Char('/') +
                     ProductInfo::applicationName())
        .isDir();
}

} // namespace

QString commonAppDataPath()
{
    return commonAppDataPath(QStringLiteral(AMPLIRO_INSTALL_DATADIR), dataBesideProgram());
}

QString commonAppDataPath(const QString &installed, const QString &beside)
{
    const QString overridden = qEnvironmentVariable(AppDataDirVariable);
    if (!overridden.isEmpty())
        return QDir::fromNativeSeparators(overridden);
    if (!beside.isEmpty() && !holdsProductData(installed) && holdsProductData(beside))
        return beside;
    return installed;
}

void useDataBesideProgram()
{
    // The running program's own file; on this platform the kernel names it.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!program.isEmpty())
        dataBesideProgram() = QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../share"));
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
