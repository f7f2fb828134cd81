// Qt's own reading of a command line, to hold the program's reading of
// Qt's options against: what Qt's application object leaves of it (the
// probe, AMPLIRO_TEST_QT_COMMAND_LINE), and seeded random command lines
// made of Qt's options, words that only look like them, values and paths.
#pragma once

#include "Patience.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <random>

namespace qtcommandline {

// The arguments Qt's application object leaves of arguments (without the
// program's path) in the environment given, which chooses the platform;
// false where the probe did not end by itself with 0.
inline bool qtLeaves(const QStringList &arguments, const QProcessEnvironment &environment, QStringList &left)
{
    QProcess probe;
    // In the sanitizer build the probe's exit would report what Qt's
    // platform keeps until the process ends; only its reading is asked.
    QProcessEnvironment probeEnvironment = environment;
    const QString sanitizer = probeEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
    probeEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                            (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) +
                                QStringLiteral("detect_leaks=0"));
    probe.setProcessEnvironment(probeEnvironment);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QStringLiteral(AMPLIRO_TEST_QT_COMMAND_LINE), arguments);
    if (!probe.waitForFinished(patient(60000)) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        probe.kill();
        probe.waitForFinished(-1);
        return false;
    }
    left.clear();
    const QByteArray out = probe.readAllStandardOutput();
    for (const QByteArray &argument : out.split('\0'))
        left << QString::fromLocal8Bit(argument);
    // The last NUL ends the last argument.
    if (!left.isEmpty())
        left.removeLast();
    return true;
}

// A command line of count words: options of Qt's, with one dash or two,
// alone, with values or with "=", words that look like them, the
// program's own options, values and paths. withX11 adds X11's own options
// (-display only ever with display after it, so that Qt, given it, can
// connect); never -platform, which would choose a platform Qt may not
// start here.
inline QStringList randomCommandLine(std::mt19937 &random, int count, bool withX11, const QString &display)
{
    static const char *const options[] = {
        "-platformpluginpath", "-platformtheme", "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title",
        "-qwindowicon", "-icon", "-qmljsdebugger", "-qmljsdebugger=port:1234", "-plugin", "-reverse",
        "-testability", "-style", "-style=fusion", "-session", "-stylesheet", "-stylesheet=app.qss",
        "-widgetcount", "-qdevel", "-qdebug", "-graphicssystem", "-platform=offscreen", "-session=s1",
        "-sync", "-styles", "-reverse=1", "-nograb", "-dograb", "-name", "-visual",
    };
    static const char *const words[] = {"fusion", "640x480+0+0", "photo.jpg", "Title", "33", "app.qss",
                                        "-s:set.f1s", "-no-ui", "-f:a.jpg", "windows"};
    QStringList line;
    while (line.size() < count) {
        const unsigned pick = random() % 10;
        if (pick < 6) {
            QString option = QString::fromLatin1(options[random() % (sizeof options / sizeof options[0])]);
            if (!withX11 && (option == QLatin1String("-nograb") || option == QLatin1String("-dograb") ||
                             option == QLatin1String("-name") || option == QLatin1String("-visual")))
                continue;
            if (random() % 4 == 0)
                option.prepend(QLatin1Char('-'));
            line << option;
        } else if (pick < 7 && withX11) {
            line << (random() % 2 ? QStringLiteral("-display") : QStringLiteral("--display")) << display;
        } else {
            line << QString::fromLatin1(words[random() % (sizeof words / sizeof words[0])]);
        }
    }
    return line;
}

} // namespace qtcommandline
