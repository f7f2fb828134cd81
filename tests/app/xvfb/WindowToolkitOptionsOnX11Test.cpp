// A run without a window reads the options of Qt's windows as Qt's own
// application object reads them where the platform is X11's (a desktop's
// terminal): seeded random command lines, X11's own options among them,
// held against what Qt leaves of each on an X server of the test's own.
#include "app/CommandLine.h"
#include "QtCommandLineOracle.h"
#include "VirtualXServer.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

TEST(WindowToolkitOptionsOnX11, EveryCommandLineIsReadAsQtReadsIt)
{
    VirtualXServer server("320x200x24");
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const QString display = QString::fromLatin1(server.display());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    const unsigned seed = 20261218u;
    std::mt19937 random(seed);
    for (int run = 0; run < 24; ++run) {
        const QStringList line = qtcommandline::randomCommandLine(random, 1 + int(random() % 7), true, display);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " +
                     line.join(QLatin1Char(' ')).toStdString());
        QStringList byQt;
        ASSERT_TRUE(qtcommandline::qtLeaves(line, environment, byQt));
        QString failure;
        const QStringList ours =
            CommandLine::withoutWindowToolkitOptions(QStringList{"ampliro"} + line, QString(), failure);
        EXPECT_EQ(ours, QStringList{"ampliro"} + byQt);
    }
}
