// The one offscreen application of the benchmarks that need widgets, with
// user settings in a folder of its own.
#pragma once

#include "platform/ProductInfo.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

inline QApplication *benchApplication()
{
    static QTemporaryDir *settingsFolder = nullptr;
    static QApplication *app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ampliro-bench";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(ProductInfo::makerName());
        QCoreApplication::setApplicationName(ProductInfo::applicationName());
        settingsFolder = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder->path());
    }
    return app;
}
