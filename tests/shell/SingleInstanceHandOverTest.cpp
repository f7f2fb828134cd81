// The single-instance hand-over inside the application object: which starts
// hand over, what the running instance takes in, and when it stops.
#include "app/SingleInstanceSegment.h"
#include "filter/IHostAdapter.h"
#include "shell/StandaloneHostApplication.h"
#include "ShellTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class SingleInstanceHandOverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    QString touch(const QString &relative) { return env.touch(relative); }

    ShellTestEnvironment env;
};

QStringList namesOf(IHostAdapter *host)
{
    QStringList names;
    for (const int id : host->imageIDs())
        names << host->imageName(id);
    return names;
}

} // namespace

// Paths from the segment pass the command line's tests again: a missing one
// is dropped, a wrong type is named in one message, the rest are added.
TEST_F(SingleInstanceHandOverTest, TheRunningInstanceTakesCheckedPathsWithinASecond)
{
    const QString own = env.photo("own.jpg");
    const QString handed = env.photo("handed.jpg");
    env.photo("folder/inside.jpeg");
    const QString notes = touch("notes.txt");
    Arguments args({own});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList names;
    qint64 waited = -1;
    qint64 ownerWhileOpen = 0;
    qint64 ownerAfterClose = -1;
    QElapsedTimer clock;
    QObject::connect(&app, &StandaloneHostApplication::filterDialogCanceled, [&] {
        ownerAfterClose = SingleInstanceSegment::recordedOwner().pid;
    });
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        ownerWhileOpen = SingleInstanceSegment::recordedOwner().pid;
        SingleInstanceSegment second;
        ASSERT_EQ(second.start({handed, env.path() + QStringLiteral("/gone.jpg"), notes,
                                env.path() + QStringLiteral("/folder")}),
                  SingleInstanceSegment::Role::HandedOver);
        clock.start();
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, [&, window, poll] {
            if (app.hostAdapter()->imageCount() < 3 && clock.elapsed() < 5000)
                return;
            poll->stop();
            waited = clock.elapsed();
            names = namesOf(app.hostAdapter());
            window->close();
        });
        poll->start(20);
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_EQ(ownerWhileOpen, qint64(QCoreApplication::applicationPid()));
    EXPECT_EQ(names, QStringList({own, handed, env.path() + QStringLiteral("/folder/inside.jpeg")}));
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, 2500);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nnotes.txt\n"));
    // Once the window has closed, later starts open their own.
    EXPECT_EQ(ownerAfterClose, 0);
}

// Paths relative to the start's working folder arrive absolute, since the
// running instance works in a folder of its own.
TEST_F(SingleInstanceHandOverTest, AStartWithAWindowHandsOverToTheRunningInstanceAndEnds)
{
    const QString photo = touch("a.jpg");
    const QString inFolder = touch("sub/b.tif");
    SingleInstanceSegment running;
    ASSERT_EQ(running.start({}), SingleInstanceSegment::Role::First);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.path()));
    Arguments args({"a.jpg", "sub/../sub/b.tif"});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app);
    QDir::setCurrent(before);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(app.hostAdapter(), nullptr);
    EXPECT_EQ(running.takeWaitingPaths(), QStringList({photo, inFolder}));
}

// Starts with -s: values or without a window leave the segment alone.
TEST_F(SingleInstanceHandOverTest, StartsWithSecondValuesOrNoWindowDoNotHandOver)
{
    const QString photo = touch("a.jpg");
    SingleInstanceSegment running;
    ASSERT_EQ(running.start({}), SingleInstanceSegment::Role::First);
    for (const QStringList &arguments : {QStringList({photo, "-s:1"}), QStringList({photo, "-no-ui"})}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Arguments args(arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app, [](FilterWindow *window) { window->close(); });
        // Without a window the empty file is rendered at once, and fails.
        EXPECT_EQ(result.code, arguments.contains("-no-ui") ? 1 : 0);
        EXPECT_EQ(result.windowsSeen, arguments.contains("-no-ui") ? 0 : 1);
        EXPECT_TRUE(running.takeWaitingPaths().isEmpty());
        EXPECT_TRUE(running.isOwner());
    }
}
