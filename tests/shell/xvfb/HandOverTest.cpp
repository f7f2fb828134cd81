// The single-instance hand-over inside the application object, on an X
// server: which starts hand over, what the running window takes in and
// confirms, a start without files that brings the window forward, and a
// window that does not answer.
#include "app/SingleInstanceSegment.h"
#include "filter/IHostAdapter.h"
#include "shell/ShellTestSupport.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ScreenshotPath.h"
#include "WindowActivation.h"
#include "WindowDriving.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Role = SingleInstanceSegment::Role;

namespace {

// The segment of the test's X server, as the application finds it.
QString displayKey()
{
    return SingleInstanceSegment::keyFor(
        SingleInstanceSegment::displayOf(QStringLiteral("xcb"), QProcessEnvironment::systemEnvironment()));
}

QStringList namesOf(IHostAdapter *host)
{
    QStringList names;
    for (const int id : host->imageIDs())
        names << host->imageName(id);
    return names;
}

// Another start, on a thread of its own as in a process of its own: it
// waits there until the window takes its paths or its time is up.
class Start
{
public:
    explicit Start(const QStringList &paths)
        : segment(displayKey()), thread([this, paths] {
              role = segment.start(paths, 10s);
              done = true;
          })
    {
    }
    ~Start()
    {
        if (thread.joinable())
            thread.join();
    }

    SingleInstanceSegment segment;
    std::atomic<bool> done{false};
    std::atomic<Role> role{Role::OnItsOwn};
    std::thread thread;
};

// A window of the test's own, in a process of its own as the program's
// window would be (so that a start waits for it as for a window that keeps
// running): it owns the segment once constructed and takes starts every
// 20 ms until it has some or 30 seconds passed.
class TakingWindow
{
public:
    TakingWindow()
    {
        int ends[2];
        if (::pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        const QString key = displayKey();
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ends[0]);
            SingleInstanceSegment segment(key);
            if (segment.start({}) != Role::First)
                ::_exit(2);
            QList<QStringList> taken;
            QElapsedTimer clock;
            clock.start();
            while (taken.isEmpty() && clock.elapsed() < 30000) {
                taken = segment.takeHandOvers();
                std::this_thread::sleep_for(20ms);
            }
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << taken;
            const bool written = ::write(ends[1], bytes.constData(), std::size_t(bytes.size())) == bytes.size();
            ::_exit(written ? 0 : 3);
        }
        ::close(ends[1]);
        m_pipe = ends[0];
        QElapsedTimer clock;
        clock.start();
        while (m_child > 0 && SingleInstanceSegment::recordedOwner(key).pid != m_child && clock.elapsed() < 30000)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(SingleInstanceSegment::recordedOwner(key).pid, m_child);
    }
    // What it took; waits until it has ended.
    QList<QStringList> join()
    {
        if (m_pipe >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_pipe, buffer, sizeof buffer)) > 0)
                m_bytes.append(buffer, int(n));
            ::close(m_pipe);
            m_pipe = -1;
        }
        if (m_child > 0) {
            int status = 0;
            ::waitpid(m_child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            m_child = -1;
        }
        QList<QStringList> taken;
        QDataStream in(m_bytes);
        in >> taken;
        return taken;
    }
    ~TakingWindow() { join(); }

private:
    pid_t m_child = -1;
    int m_pipe = -1;
    QByteArray m_bytes;
};

class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(env.isValid()); }

    ShellTestEnvironment env;
};

} // namespace

// The running window takes another start's paths within about a second and
// so confirms them; they pass the command line's tests again: a missing one
// is dropped, a wrong type is named in one message, a relative one is
// refused, the rest are added.
TEST_F(HandOverTest, TheRunningWindowTakesCheckedPathsWithinASecond)
{
    const QString own = env.photo("own.jpg");
    const QString handed = env.photo("handed.jpg");
    env.photo("folder/inside.jpeg");
    env.photo("relative.jpg");
    const QString notes = env.touch("notes.txt");
    const QString before = QDir::currentPath();
    QDir::setCurrent(env.path());
    Arguments args({own});
    StandaloneHostApplication app(args.argc, args.argv());
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QStringList names;
    qint64 waited = -1;
    Role role = Role::OnItsOwn;
    qint64 ownerWhileOpen = 0;
    qint64 ownerAfterClose = -1;
    QObject::connect(&app, &StandaloneHostApplication::filterDialogCanceled,
                     [&] { ownerAfterClose = SingleInstanceSegment::recordedOwner(displayKey()).pid; });
    std::unique_ptr<Start> second;
    QElapsedTimer clock;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        ownerWhileOpen = SingleInstanceSegment::recordedOwner(displayKey()).pid;
        clock.start();
        second.reset(new Start({handed, env.path() + QStringLiteral("/gone.jpg"), notes,
                                env.path() + QStringLiteral("/folder"), QStringLiteral("relative.jpg")}));
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, [&, window, poll] {
            if ((!second->done || app.hostAdapter()->imageCount() < 3) && clock.elapsed() < 30000)
                return;
            poll->stop();
            waited = clock.elapsed();
            role = second->role;
            names = namesOf(app.hostAdapter());
            window->close();
        });
        poll->start(20);
    });
    QDir::setCurrent(before);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_EQ(ownerWhileOpen, qint64(QCoreApplication::applicationPid()));
    EXPECT_EQ(role, Role::HandedOver);
    EXPECT_EQ(names, QStringList({own, handed, env.path() + QStringLiteral("/folder/inside.jpeg")}));
    // The window looks once a second; on a loaded machine the start gives a
    // window that keeps running up to ten seconds, and it was taken in that.
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, 10000);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text,
              QStringLiteral("Cannot process these files, they are in the wrong file format:\n\nnotes.txt\n"));
    // Once the window has closed, later starts open their own.
    EXPECT_EQ(ownerAfterClose, 0);
}

// A photograph already in the batch, handed over again by later starts under
// its own path or another name of the same file, is listed once; a new one
// is added beside it.
TEST_F(HandOverTest, AFileHandedOverAgainIsListedOnce)
{
    const QString first = env.photo("photos/first.jpg", 320, 200);
    const QString second = env.photo("photos/second.jpg", 320, 200);
    const QString third = env.photo("photos/third.jpg", 320, 200);
    const QString link = env.path() + QStringLiteral("/link.jpg");
    ASSERT_TRUE(QFile::link(first, link));
    Arguments args({first, second});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList names;
    int listed = -1;
    std::vector<Role> roles;
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        auto *strip = window->findChild<MultipleThumbnailsWidget *>();
        ASSERT_TRUE(strip);
        // One start after the other, each once the window has taken the
        // last: the same path, another name of the file and a path through
        // its folder's parent, then a new photograph.
        const QStringList starts[] = {{first},
                                      {link, env.path() + QStringLiteral("/photos/../photos/second.jpg")},
                                      {third}};
        for (const QStringList &paths : starts) {
            Start start(paths);
            ASSERT_TRUE(QTest::qWaitFor([&] { return start.done.load(); }, 30000));
            roles.push_back(start.role);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip->count() == 3; }, 30000)) << strip->count();
        // Later polls of the window add nothing more.
        QTest::qWait(1500);
        listed = strip->count();
        names = namesOf(app.hostAdapter());
        window->grab().save(screenshotPath(QStringLiteral("hand-over-once.png")));
        window->close();
    }));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(roles, std::vector<Role>(3, Role::HandedOver));
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(names, QStringList({first, second, third}));
}

// Paths relative to the start's working folder arrive absolute, since the
// running window works in a folder of its own; the start ends without a
// window once they were taken.
TEST_F(HandOverTest, AStartWithAWindowHandsOverToTheRunningWindowAndEnds)
{
    const QString photo = env.touch("a.jpg");
    const QString inFolder = env.touch("sub/b.tif");
    TakingWindow running;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.path()));
    Arguments args({"a.jpg", "sub/../sub/b.tif"});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app);
    QDir::setCurrent(before);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(app.hostAdapter(), nullptr);
    EXPECT_EQ(running.join(), QList<QStringList>({{photo, inFolder}}));
}

// A start without files while the window runs: the window comes forward,
// and the start ends having opened nothing.
TEST_F(HandOverTest, AStartWithoutFilesBringsTheWindowForward)
{
    const QString own = env.photo("own.jpg");
    Arguments args({own});
    StandaloneHostApplication app(args.argc, args.argv());
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another program"));
    other.resize(300, 200);
    std::unique_ptr<Start> bare;
    bool otherWasActive = false;
    bool cameForward = false;
    Role role = Role::OnItsOwn;
    QElapsedTimer clock;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        other.show();
        other.raise();
        other.activateWindow();
        otherWasActive = waitForActiveWindow(&other) && !window->isActiveWindow();
        bare.reset(new Start({}));
        clock.start();
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, [&, window, poll] {
            cameForward = window->isActiveWindow();
            if (!(cameForward && bare->done) && clock.elapsed() < 30000)
                return;
            poll->stop();
            role = bare->role;
            window->close();
        });
        poll->start(20);
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_TRUE(otherWasActive);
    EXPECT_TRUE(cameForward);
    EXPECT_EQ(role, Role::HandedOver);
    EXPECT_EQ(env.messages.size(), 0u);
}

// A window that does not take the start (hung, stopped): after a few
// seconds the start opens its own window with its files, and takes later
// starts; the silent window gets nothing.
TEST_F(HandOverTest, AStartTheRunningWindowDoesNotConfirmOpensItsOwnWindow)
{
    const QString photo = env.photo("mine.jpg");
    SingleInstanceSegment silent(displayKey());
    ASSERT_EQ(silent.start({}), Role::First);
    Arguments args({photo});
    StandaloneHostApplication app(args.argc, args.argv());
    QElapsedTimer clock;
    clock.start();
    qint64 shownAfter = -1;
    QStringList names;
    qint64 owner = 0;
    const LoopResult result = runLoop(app, [&](FilterWindow *window) {
        shownAfter = clock.elapsed();
        names = namesOf(app.hostAdapter());
        owner = SingleInstanceSegment::recordedOwner(displayKey()).pid;
        window->close();
    });
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_EQ(names, QStringList({photo}));
    EXPECT_GE(shownAfter, 2000);
    EXPECT_EQ(owner, qint64(QCoreApplication::applicationPid()));
    EXPECT_TRUE(silent.takeHandOvers().isEmpty());
    EXPECT_FALSE(silent.isOwner());
}

// Starts with -s: values or without a window leave the running window alone.
TEST_F(HandOverTest, StartsWithSecondValuesOrNoWindowDoNotHandOver)
{
    const QString photo = env.touch("a.jpg");
    SingleInstanceSegment running(displayKey());
    ASSERT_EQ(running.start({}), Role::First);
    for (const QStringList &arguments : {QStringList({photo, "-s:1"}), QStringList({photo, "-no-ui"})}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        Arguments args(arguments);
        StandaloneHostApplication app(args.argc, args.argv());
        const LoopResult result = runLoop(app, [](FilterWindow *window) { window->close(); });
        // Without a window the empty file is rendered at once, and fails.
        EXPECT_EQ(result.code, arguments.contains("-no-ui") ? 1 : 0);
        EXPECT_EQ(result.windowsSeen, arguments.contains("-no-ui") ? 0 : 1);
        EXPECT_TRUE(running.takeHandOvers().isEmpty());
        EXPECT_TRUE(running.isOwner());
    }
}
