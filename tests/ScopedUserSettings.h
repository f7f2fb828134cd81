// Points the program's user settings at a fresh, empty folder for the
// lifetime of an object, under the organisation and application names that
// the application object sets.
#pragma once

#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

class ScopedUserSettings
{
public:
    ScopedUserSettings()
    {
        QCoreApplication::setOrganizationName(ProductInfo::makerName());
        QCoreApplication::setApplicationName(ProductInfo::applicationName());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
    }
    ScopedUserSettings(const ScopedUserSettings &) = delete;
    ScopedUserSettings &operator=(const ScopedUserSettings &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
