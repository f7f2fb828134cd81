// The one QApplication of a widget test executable, made on first use and
// kept until the process ends.
#pragma once

#include <QApplication>

inline QApplication *widgetTestApplication()
{
    static int argc = 1;
    static char name[] = "ampliro-test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}
