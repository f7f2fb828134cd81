// The lock file of a step on the user settings, beside the settings file.
#include "platform/UserSettingsLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

const QString UserSettingsLock::SettingsImport = QStringLiteral("settings-import");

UserSettingsLock::UserSettingsLock(const QString &name, int waitMs)
{
    const QString file = path(name);
    // The settings' folder is there once something has been written; a
    // first start may come before that.
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_file.reset(new QLockFile(file));
    m_taken = m_file->tryLock(waitMs);
    m_heldElsewhere = !m_taken && m_file->error() == QLockFile::LockFailedError;
}

UserSettingsLock::~UserSettingsLock()
{
    if (m_taken)
        m_file->unlock();
}

QString UserSettingsLock::path(const QString &name)
{
    return QSettings().fileName() + QLatin1Char('.') + name + QStringLiteral(".lock");
}
