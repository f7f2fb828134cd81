// A run without a window takes the options of Qt's windows as Qt itself
// would take them for a window (scripts give -platform offscreen and
// -style fusion to every Qt program they run) and leaves them unused;
// what Qt would not take stays, and the parse then finds no such file. A
// value that would be one of the program's own arguments is refused.
#include "app/CommandLine.h"
#include "QtCommandLineOracle.h"

#include <gtest/gtest.h>

#include <QProcessEnvironment>

namespace {

struct Row
{
    const char *what;
    QStringList arguments;
    // QT_QPA_PLATFORM; empty: none, Qt's own choice (X11's).
    QString platform;
    // What the run reads of its command line (its path left out).
    QStringList left;
    // The option and the argument a refusal names; empty: none.
    QString refusedOption;
    QString refusedValue;
};

} // namespace

TEST(WindowToolkitOptions, QtsOptionsAreTakenAsQtTakesThemAndTheRestStays)
{
    const QStringList photo{"photo.jpg"};
    const Row rows[] = {
        {"a platform", {"-platform", "offscreen", "photo.jpg"}, "", photo, "", ""},
        {"a platform with two dashes", {"--platform", "offscreen", "photo.jpg"}, "", photo, "", ""},
        {"X11's platform and a display", {"-platform", "xcb", "-display", ":0", "photo.jpg"}, "", photo, "", ""},
        {"X11's platform with options of its own", {"-platform", "xcb:nograb", "-display", ":0", "photo.jpg"}, "",
         photo, "", ""},
        {"a style", {"-style", "fusion", "photo.jpg"}, "", photo, "", ""},
        {"a style with =", {"-style=fusion", "photo.jpg"}, "", photo, "", ""},
        {"a style with two dashes and =", {"--style=fusion", "photo.jpg"}, "", photo, "", ""},
        {"a style sheet", {"-stylesheet", "app.qss", "photo.jpg"}, "", photo, "", ""},
        {"a style sheet with =", {"-stylesheet=app.qss", "photo.jpg"}, "", photo, "", ""},
        {"the window's geometry, title and icon",
         {"-qwindowgeometry", "640x480+0+0", "-qwindowtitle", "T", "-qwindowicon", "i.png", "photo.jpg"}, "", photo,
         "", ""},
        {"X11's short geometry, title and icon",
         {"-geometry", "640x480", "-title", "T", "-icon", "i.png", "photo.jpg"}, "", photo, "", ""},
        {"X11's display, name, visual and grabs",
         {"-display", ":0", "-name", "n", "-visual", "33", "-nograb", "-dograb", "photo.jpg"}, "", photo, "", ""},
        {"a theme, a plug-in path, a plug-in",
         {"-platformtheme", "gtk3", "-platformpluginpath", "/opt/p", "-plugin", "evdevtouch", "photo.jpg"}, "",
         photo, "", ""},
        {"flags", {"-reverse", "-widgetcount", "-testability", "-qdebug", "-qdevel", "photo.jpg"}, "", photo, "", ""},
        {"a session", {"-session", "s1", "photo.jpg"}, "", photo, "", ""},
        {"the QML debugger", {"-qmljsdebugger=port:1234", "-qmljsdebugger", "x", "photo.jpg"}, "", photo, "", ""},
        {"among the program's own options",
         {"-no-ui", "-platform", "offscreen", "-s:set.f1s", "-style", "fusion", "photo.jpg"}, "",
         {"-no-ui", "-s:set.f1s", "photo.jpg"}, "", ""},
        {"a platform last, with nothing after it", {"photo.jpg", "-platform"}, "", photo, "", ""},
        // What Qt does not take stays.
        {"a platform with =", {"-platform=offscreen", "photo.jpg"}, "", {"-platform=offscreen", "photo.jpg"}, "",
         ""},
        {"an option Qt 4 had", {"-graphicssystem", "raster", "photo.jpg"}, "",
         {"-graphicssystem", "raster", "photo.jpg"}, "", ""},
        {"a session with =", {"-session=s1", "photo.jpg"}, "", {"-session=s1", "photo.jpg"}, "", ""},
        {"three dashes", {"---platform", "offscreen"}, "", {"---platform", "offscreen"}, "", ""},
        {"a word that begins like an option", {"-styles", "-reverse=1"}, "", {"-styles", "-reverse=1"}, "", ""},
        {"a style last, without its value", {"photo.jpg", "-style"}, "", {"photo.jpg", "-style"}, "", ""},
        {"a display last, without its value", {"photo.jpg", "-display"}, "", {"photo.jpg", "-display"}, "", ""},
        {"after --", {"--", "-style", "fusion", "-platform", "x"}, "", {"--", "-style", "fusion", "-platform", "x"},
         "", ""},
        // X11's own options only where the platform is X11's.
        {"X11's options where QT_QPA_PLATFORM chose offscreen",
         {"-geometry", "640x480", "-display", ":0", "-nograb", "photo.jpg"}, "offscreen",
         {"-geometry", "640x480", "-display", ":0", "-nograb", "photo.jpg"}, "", ""},
        {"X11's options where QT_QPA_PLATFORM chose xcb", {"-geometry", "640x480", "-display", ":0", "photo.jpg"},
         "xcb", photo, "", ""},
        {"a geometry after another platform was chosen", {"-platform", "offscreen", "-geometry", "1x1", "photo.jpg"},
         "", {"-geometry", "1x1", "photo.jpg"}, "", ""},
        {"a geometry before another platform was chosen",
         {"-geometry", "1x1", "-platform", "offscreen", "photo.jpg"}, "", photo, "", ""},
        {"X11's platform chosen on the command line, offscreen in QT_QPA_PLATFORM",
         {"-platform", "xcb", "-display", ":0", "photo.jpg"}, "offscreen", photo, "", ""},
        // Qt reads its options in turns: the platform's first, the styles'
        // last, each turn over what the one before left.
        {"a style whose value is taken by the platform's turn first",
         {"-style", "-platform", "offscreen", "photo.jpg"}, "", {}, "", ""},
        {"a title that takes the style option as its value", {"-qwindowtitle", "-style", "x", "photo.jpg"}, "",
         {"x", "photo.jpg"}, "", ""},
        // A value that would be the program's own argument.
        {"a style whose value was forgotten", {"-no-ui", "-style", "-s:set.f1s", "photo.jpg"}, "",
         {"-no-ui", "photo.jpg"}, "-style", "-s:set.f1s"},
        {"a platform before -no-ui", {"-platform", "-no-ui", "photo.jpg"}, "", photo, "-platform", "-no-ui"},
        {"a title before --", {"-no-ui", "-qwindowtitle", "--", "photo.jpg"}, "", {"-no-ui", "photo.jpg"},
         "-qwindowtitle", "--"},
        {"a style sheet before a file option", {"-no-ui", "-stylesheet", "-f:a.jpg"}, "", {"-no-ui"}, "-stylesheet",
         "-f:a.jpg"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString failure = QStringLiteral("not cleared");
        const QStringList left =
            CommandLine::withoutWindowToolkitOptions(QStringList{"ampliro"} + row.arguments, row.platform, failure);
        EXPECT_EQ(left, QStringList{"ampliro"} + row.left);
        if (row.refusedOption.isEmpty()) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        } else {
            EXPECT_TRUE(failure.contains(row.refusedOption) && failure.contains(row.refusedValue))
                << failure.toStdString();
        }
    }
}

// Seeded random command lines of Qt's options, values, paths and look-alikes:
// the run without a window leaves what Qt's own application object leaves
// of each, on the offscreen platform (where X11's own options are none of
// Qt's). The X11 platform's turn: WindowToolkitOptionsOnX11Test.
TEST(WindowToolkitOptions, EveryCommandLineIsReadAsQtReadsIt)
{
    const unsigned seed = 20261217u;
    std::mt19937 random(seed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (int run = 0; run < 30; ++run) {
        const QStringList line = qtcommandline::randomCommandLine(random, 1 + int(random() % 7), false, QString());
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": " +
                     line.join(QLatin1Char(' ')).toStdString());
        QStringList byQt;
        ASSERT_TRUE(qtcommandline::qtLeaves(line, environment, byQt));
        QString failure;
        const QStringList ours = CommandLine::withoutWindowToolkitOptions(QStringList{"ampliro"} + line,
                                                                          QStringLiteral("offscreen"), failure);
        EXPECT_EQ(ours, QStringList{"ampliro"} + byQt);
    }
}
