// The single-instance hand-over inside the application object, offscreen:
// a start that shows its window to no one never hands over. (The hand-over
// itself is tested on an X server, in the xvfb suite.)
#include "app/SingleInstanceSegment.h"
#include "filter/IHostAdapter.h"
#include "shell/StandaloneHostApplication.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

// A window runs on the display that DISPLAY names; the offscreen start
// opens its own window with its file, leaves that window's starts alone and
// makes nothing in the runtime folder.
TEST(SingleInstanceHandOver, OffscreenStartsNeverHandOver)
{
    ShellTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    ScopedEnvironment display("DISPLAY", ":0");
    const QString key =
        SingleInstanceSegment::keyFor(SingleInstanceSegment::displayOf("xcb", QProcessEnvironment::systemEnvironment()));
    SingleInstanceSegment running(key);
    ASSERT_EQ(running.start({}), SingleInstanceSegment::Role::First);
    const QStringList filesBefore = QDir(env.runtimePath() + QStringLiteral("/Ampliro 3")).entryList(QDir::Files);

    const QString photo = env.photo("a.jpg");
    for (const QStringList &arguments : {QStringList({photo}), QStringList()}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Arguments args(arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QStringList names;
        const LoopResult result = runLoop(app, [&](FilterWindow *window) {
            for (const int id : app.hostAdapter()->imageIDs())
                names << app.hostAdapter()->imageName(id);
            window->close();
        });
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.windowsSeen, 1);
        EXPECT_EQ(names, arguments);
        EXPECT_TRUE(running.takeHandOvers().isEmpty());
        EXPECT_TRUE(running.isOwner());
        EXPECT_EQ(QDir(env.runtimePath() + QStringLiteral("/Ampliro 3")).entryList(QDir::Files), filesBefore);
    }
}
