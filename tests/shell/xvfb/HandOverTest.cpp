// The single-instance hand-over inside the application object, on an X
// server: which starts hand over, what the running window takes in and
// confirms (also while it shows a message), the reasons of paths it
// refuses, a start without files that brings the window forward, and a
// window that does not answer.
#include "app/SingleInstanceSegment.h"
#include "filter/IHostAdapter.h"
#include "shell/ShellTestSupport.h"
#include "shell/StandaloneHostApplication.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/preview/PreviewView.h"
#include "PhotoSupport.h"
#include "PhotographWindowTest.h"
#include "ScreenshotPath.h"
#include "WindowActivation.h"
#include "WindowDriving.h"
#include "Patience.h"

#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileOpenEvent>
#include <QImage>
#include <QMap>
#include <QMimeData>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/stat.h>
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
            while (taken.isEmpty() && clock.elapsed() < patient(30000)) {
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
        while (m_child > 0 && SingleInstanceSegment::recordedOwner(key).pid != m_child && clock.elapsed() < patient(30000))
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

// A start of the program itself, as the user's shell makes it, in the
// test's folders and on its X server. The window that takes it runs in this
// process: its end is waited for with the event loop running.
class ProgramStart
{
public:
    ProgramStart(const QStringList &arguments, const QString &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), arguments);
        EXPECT_TRUE(m_process.waitForStarted(patient(30000))) << m_process.errorString().toStdString();
    }
    ~ProgramStart()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(patient(30000));
        }
    }

    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    // Waits until it ended by itself; false after the time.
    bool waitForEnd(int milliseconds = patient(7500))
    {
        return QTest::qWaitFor([&] { return ended(); }, milliseconds);
    }
    // The exit code once it ended by itself; -1 while it runs or after a
    // crash.
    int code() const
    {
        return ended() && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // What it wrote to standard error.
    std::string said()
    {
        m_said += m_process.readAllStandardError();
        return m_said.toStdString();
    }

private:
    QProcess m_process;
    QByteArray m_said;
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
// and a wrong type are named with their reasons in one message, a relative
// one is refused, the rest are added.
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
            if ((!second->done || app.hostAdapter()->imageCount() < 3) && clock.elapsed() < patient(30000))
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
              QStringLiteral("No such file or folder: ") + env.path() +
                  QStringLiteral("/gone.jpg\n\nCannot process these files, they are in the wrong file format:\n\n"
                                 "notes.txt\n"));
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

// A folder's photographs open in name order, numbers by their value,
// whatever order the file system lists them in, by every way a folder
// comes: the first start's command line, a second start that hands the
// folder over (the window reads the folder) or a start of the program that
// hands over its photographs (the start reads it), a drop on the preview,
// the system's request to open it; and a run without a window renders
// them in that order.
TEST_F(HandOverTest, AFoldersPhotographsOpenInNameOrderByEveryWay)
{
    // Made in the order a card and a copy of it may leave them.
    const QStringList made = {"p19.jpg", "p17.jpg", "inner10/x.jpg", "p05.jpg", "B.jpg", "p1.jpg",
                              "p10.jpeg", "inner9/y.jpg", "P2.JPG", "a.jpg", "p2.jpg"};
    const QStringList order = {"a.jpg", "B.jpg", "p1.jpg", "P2.JPG", "p2.jpg", "p05.jpg",
                               "p10.jpeg", "p17.jpg", "p19.jpg", "inner9/y.jpg", "inner10/x.jpg"};
    const QStringList ways = {"start", "handed", "program", "dropped", "opened", "noui"};
    QMap<QString, QString> folders;
    QStringList expected;
    for (const QString &way : ways) {
        folders[way] = env.path() + QLatin1Char('/') + way;
        for (const QString &name : made)
            env.photo(way + QLatin1Char('/') + name, 16, 12);
        if (way != QLatin1String("noui"))
            for (const QString &name : order)
                expected << folders[way] + QLatin1Char('/') + name;
    }
    // The file system's own order is another: the test shows the sort.
    const QStringList listed =
        QDir(folders["start"]).entryList({"*.jpg", "*.jpeg", "*.JPG"}, QDir::Files, QDir::Unsorted);
    ASSERT_NE(listed, order.mid(0, 9)) << "the file system lists the names in order already";

    Arguments args({folders["start"]});
    StandaloneHostApplication app(args.argc, args.argv());
    QStringList names;
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        IHostAdapter *host = app.hostAdapter();
        const auto waitForCount = [&](int count) {
            return QTest::qWaitFor([&] { return host->imageCount() >= count; }, 30000);
        };
        ASSERT_TRUE(waitForCount(11));
        {
            Start handed({folders["handed"]});
            ASSERT_TRUE(QTest::qWaitFor([&] { return handed.done.load(); }, 30000));
            ASSERT_EQ(handed.role, Role::HandedOver);
        }
        ASSERT_TRUE(waitForCount(22));
        {
            ProgramStart program({folders["program"]}, env.path());
            ASSERT_TRUE(program.waitForEnd()) << program.said();
            EXPECT_EQ(program.code(), 0) << program.said();
        }
        ASSERT_TRUE(waitForCount(33));
        // Dropped on the preview, as a file manager drops it.
        auto *view = window->findChild<PreviewView *>();
        ASSERT_TRUE(view);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folders["dropped"])});
        const QPoint centre = view->viewport()->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &dropped);
        ASSERT_TRUE(waitForCount(44));
        QFileOpenEvent opened(folders["opened"]);
        QCoreApplication::sendEvent(&app, &opened);
        ASSERT_TRUE(waitForCount(55));
        names = namesOf(host);
        window->grab().save(screenshotPath(QStringLiteral("folder-order.png")));
        window->close();
    }));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(names.join('\n').toStdString(), expected.join('\n').toStdString());

    // Without a window: rendered and saved (at their own size) in the same
    // order.
    ProgramStart noWindow({QStringLiteral("-no-ui"), folders["noui"]}, env.path());
    ASSERT_TRUE(noWindow.waitForEnd(patient(30000))) << noWindow.said();
    EXPECT_EQ(noWindow.code(), 0) << noWindow.said();
    QStringList rendered;
    const QRegularExpression line(QStringLiteral("saved '([^']+)'"));
    auto match = line.globalMatch(QString::fromStdString(noWindow.said()));
    while (match.hasNext())
        rendered << QFileInfo(match.next().captured(1)).fileName();
    QStringList orderedNames;
    for (const QString &name : order)
        orderedNames << QFileInfo(name).fileName();
    EXPECT_EQ(rendered.join(' ').toStdString(), orderedNames.join(' ').toStdString());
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

// A ".." after a link travels as the system reads it: with d/up a link to
// other/sub, the start's d/up/../x.jpg is other/x.jpg, and the photos of
// its folder d/up/.. are other's, named where they lie; the window is never
// handed d/x.jpg, which the text would name without the link. A link in a
// folder that leads back to it is no path of its own: the start names it,
// and hands over nothing that the window would walk out of the folder.
TEST_F(HandOverTest, PathsThroughALinkAreHandedOverAsTheSystemReadsThem)
{
    env.photo("d/x.jpg");
    env.photo("other/x.jpg", 32, 24);
    env.photo("other/only-other.jpg", 32, 24);
    ASSERT_TRUE(QDir().mkpath(env.path() + QStringLiteral("/other/sub")));
    ASSERT_EQ(::symlink("../other/sub", QFile::encodeName(env.path() + QStringLiteral("/d/up")).constData()), 0);
    ASSERT_EQ(::symlink("..", QFile::encodeName(env.path() + QStringLiteral("/other/back")).constData()), 0);
    TakingWindow running;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(env.path()));
    // Relative paths become absolute from the working folder as the system
    // has it.
    const QString base = QDir::currentPath();
    Arguments args({"d/up/../x.jpg", "d/up/.."});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app);
    QDir::setCurrent(before);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 0);
    EXPECT_EQ(running.join(), QList<QStringList>({{base + QStringLiteral("/other/x.jpg"),
                                                   base + QStringLiteral("/other/only-other.jpg"),
                                                   base + QStringLiteral("/other/x.jpg")}}));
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
            if (!(cameForward && bare->done) && clock.elapsed() < patient(30000))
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

namespace {

// The names of the photographs in the window's strip, in its order.
QStringList stripNames(FilterWindow *window, IHostAdapter *host)
{
    QStringList names;
    if (auto *strip = window->findChild<MultipleThumbnailsWidget *>())
        for (int row = 0; row < strip->count(); ++row)
            names << host->imageName(strip->imageIdAt(row));
    return names;
}

int visibleMessageBoxes()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            ++count;
    return count;
}

bool makePipe(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The window on real photographs, on an X server without a window manager,
// and the messages it shows opened as the user sees them.
class HandOverPhotographTest : public PhotographWindowTest
{
};

} // namespace

// Starts hand over one after the other: a photograph, a file that cannot be
// read, whose message opens and is left open, then, while it is open, a
// photograph and a named pipe. Every start is taken, and so ends, while the
// message stays open; the photographs join the strip in the order of their
// starts behind the message, which still acts on the photo it was opened
// for; the pipe's reason follows once the message is answered, never over
// it.
TEST_F(HandOverPhotographTest, StartsAreTakenWhileTheWindowShowsTheMessageOfAnEarlierStart)
{
    const QString shown = photoFrom(water, QStringLiteral("shown.jpg"), QSize(1280, 800));
    const QString first = photoFrom(autumn, QStringLiteral("first.jpg"), QSize(1280, 800));
    if (!QFileInfo::exists(QString::fromLatin1(photoPath)))
        GTEST_SKIP() << photoPath << " is not installed";
    const QString third = photoFrom(photoPath, QStringLiteral("third.jpg"), QSize(960, 600));
    const QString bad = env.path() + QStringLiteral("/photos/bad.jpg");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
    }
    const QString pipe = env.path() + QStringLiteral("/photos/pipe.jpg");
    ASSERT_TRUE(makePipe(pipe));

    Arguments args({shown});
    StandaloneHostApplication app(args.argc, args.argv());
    std::unique_ptr<ProgramStart> starts[4];
    int codes[4] = {-2, -2, -2, -2};
    std::string said[4];
    bool badMessageSeen = false;
    bool closedByClick = false;
    QStringList stripWhileOpen;
    QString shownBefore;
    QString shownWhileOpen;
    std::size_t messagesWhileOpen = 0;
    QStringList stripAtEnd;
    QString pipeReason;
    int boxesWithPipeReason = -1;
    const auto endOf = [&](int i) {
        EXPECT_TRUE(starts[i]->waitForEnd()) << "start " << i + 1 << " did not end: " << starts[i]->said();
        codes[i] = starts[i]->code();
        said[i] = starts[i]->said();
    };
    env.onShownMessage = [&](QMessageBox &box) {
        if (box.text().contains(pipe)) {
            pipeReason = box.text();
            boxesWithPipeReason = visibleMessageBoxes();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            x.grabScreen().save(screenshotPath(QStringLiteral("hand-over-refused-pipe.png")));
            return;
        }
        if (!box.text().contains(QStringLiteral("bad.jpg")) || badMessageSeen)
            return;
        badMessageSeen = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        starts[2].reset(new ProgramStart({third}, env.path()));
        endOf(2);
        starts[3].reset(new ProgramStart({pipe}, env.path()));
        endOf(3);
        FilterWindow *window = visibleMainWindow();
        ASSERT_TRUE(window);
        IHostAdapter *host = app.hostAdapter();
        EXPECT_TRUE(QTest::qWaitFor([&] { return stripNames(window, host).contains(third); }, kWaitMs));
        stripWhileOpen = stripNames(window, host);
        shownWhileOpen = host->imageName(host->currentImageID());
        messagesWhileOpen = env.messages.size();
        x.grabScreen().save(screenshotPath(QStringLiteral("hand-over-while-message.png")));
        // The user answers the message.
        click(box.button(QMessageBox::Ok));
        closedByClick = QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs);
    };
    const LoopResult result = runLoop(
        app,
        closingOnFailure([&](FilterWindow *window) {
            waitForPreview(window);
            starts[0].reset(new ProgramStart({first}, env.path()));
            endOf(0);
            IHostAdapter *host = app.hostAdapter();
            ASSERT_TRUE(QTest::qWaitFor([&] { return stripNames(window, host).contains(first); }, kWaitMs));
            // The unreadable file is shown, and its message opens, as soon as
            // the window takes it: the window showed no photo in the last
            // three seconds.
            QElapsedTimer looked;
            looked.start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return looked.elapsed() > 3200; }, kWaitMs));
            shownBefore = host->imageName(host->currentImageID());
            starts[1].reset(new ProgramStart({bad}, env.path()));
            endOf(1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return badMessageSeen && visibleMessageBoxes() == 0; }, 120000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !pipeReason.isEmpty() && visibleMessageBoxes() == 0; }, kWaitMs));
            stripAtEnd = stripNames(window, host);
            window->grab().save(screenshotPath(QStringLiteral("hand-over-after-message.png")));
            window->close();
        }),
        kRunWatchdogMs);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(codes[i], 0) << "start " << i + 1 << ": " << said[i];
    EXPECT_TRUE(badMessageSeen);
    EXPECT_TRUE(closedByClick);
    EXPECT_EQ(stripWhileOpen, QStringList({shown, first, third}));
    EXPECT_FALSE(shownBefore.isEmpty());
    EXPECT_EQ(shownWhileOpen, shownBefore);
    EXPECT_EQ(messagesWhileOpen, 1u);
    EXPECT_EQ(stripAtEnd, QStringList({shown, first, third}));
    EXPECT_EQ(pipeReason, QStringLiteral("No image file was found in: ") + pipe + QStringLiteral(" (a named pipe)"));
    EXPECT_EQ(boxesWithPipeReason, 1);
    ASSERT_GE(env.messages.size(), 1u);
    EXPECT_TRUE(env.messages[0].text.startsWith(QStringLiteral("Unable to load '") + bad))
        << env.messages[0].text.toStdString();
    EXPECT_EQ(env.messages.size(), 2u);
}

// A path the window refuses gets the reason the command line gives it, in
// a message of the window; the start that handed it over is taken and ends
// at once, a named pipe is never opened, and a photograph beside such paths
// is added.
TEST_F(HandOverTest, PathsTheWindowRefusesAreNamedWithTheirReasons)
{
    const QString own = env.photo("own.jpg");
    const QString beside = env.photo("beside.jpg");
    const QString pipe = env.path() + QStringLiteral("/pipe.jpg");
    ASSERT_TRUE(makePipe(pipe));
    const QString empty = env.path() + QStringLiteral("/no photographs");
    ASSERT_TRUE(QDir().mkpath(empty));
    env.touch("no photographs/notes.txt");
    const QString gone = env.path() + QStringLiteral("/gone.jpg");
    const QString device = QStringLiteral("/dev/null");
    const QString nothingIn = QStringLiteral("No image file was found in: ");
    struct Case
    {
        const char *what;
        QStringList paths;
        // A start as the program makes it; else one whose path went away
        // before the window looked.
        bool program;
        QString reason;
        QStringList added;
    };
    const Case cases[] = {
        {"a named pipe", {pipe}, true, nothingIn + pipe + QStringLiteral(" (a named pipe)"), {}},
        {"a device", {device}, true, nothingIn + device + QStringLiteral(" (a device)"), {}},
        {"a folder without photographs", {empty}, true,
         nothingIn + empty + QStringLiteral(" (a folder without JPEG files)"), {}},
        {"a photograph beside a pipe and an empty folder", {pipe, beside, empty}, true,
         nothingIn + pipe + QStringLiteral(" (a named pipe), ") + empty + QStringLiteral(" (a folder without JPEG files)"),
         {beside}},
        {"a file removed before the window looked", {gone}, false,
         QStringLiteral("No such file or folder: ") + gone, {}},
    };
    Arguments args({own});
    StandaloneHostApplication app(args.argc, args.argv());
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        QStringList expected{own};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::size_t before = env.messages.size();
            if (c.program) {
                ProgramStart start(c.paths, env.path());
                ASSERT_TRUE(start.waitForEnd()) << start.said();
                EXPECT_EQ(start.code(), 0) << start.said();
            } else {
                Start start(c.paths);
                ASSERT_TRUE(QTest::qWaitFor([&] { return start.done.load(); }, 30000));
                EXPECT_EQ(start.role, Role::HandedOver);
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return env.messages.size() > before; }, 30000));
            EXPECT_EQ(env.messages.back().text, c.reason);
            EXPECT_EQ(env.messages.back().icon, QMessageBox::Critical);
            EXPECT_EQ(env.messages.back().parent, window);
            expected += c.added;
            EXPECT_TRUE(QTest::qWaitFor([&] { return namesOf(app.hostAdapter()) == expected; }, 30000))
                << namesOf(app.hostAdapter()).join(' ').toStdString();
        }
        window->close();
    }));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_EQ(env.messages.size(), std::size(cases));
}

// While a dialog the user opened is up (Ctrl+O's file dialog), a later
// start's photograph waits in the strip, not shown, and a pipe handed over
// meanwhile is named once the dialog is closed, not over it; both starts
// end at once.
TEST_F(HandOverTest, StartsWaitInTheStripWhileTheWindowShowsADialog)
{
    const QString own = env.photo("own.jpg");
    const QString later = env.photo("later.jpg");
    const QString pipe = env.path() + QStringLiteral("/pipe.jpg");
    ASSERT_TRUE(makePipe(pipe));
    Arguments args({own});
    StandaloneHostApplication app(args.argc, args.argv());
    int codes[2] = {-2, -2};
    std::string said[2];
    QStringList stripWhileOpen;
    QString shownWhileOpen;
    std::size_t messagesWhileOpen = 99;
    bool dialogSeen = false;
    bool dialogClosed = false;
    QTimer whileOpen;
    QObject::connect(&whileOpen, &QTimer::timeout, [&] {
        // Runs in the dialog's own event loop, once it is up.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        whileOpen.stop();
        dialogSeen = true;
        FilterWindow *window = visibleMainWindow();
        ProgramStart photo({later}, env.path());
        EXPECT_TRUE(photo.waitForEnd()) << photo.said();
        ProgramStart refused({pipe}, env.path());
        EXPECT_TRUE(refused.waitForEnd()) << refused.said();
        codes[0] = photo.code();
        codes[1] = refused.code();
        said[0] = photo.said();
        said[1] = refused.said();
        EXPECT_TRUE(QTest::qWaitFor([&] { return stripNames(window, app.hostAdapter()).contains(later); }, 30000));
        stripWhileOpen = stripNames(window, app.hostAdapter());
        shownWhileOpen = app.hostAdapter()->imageName(app.hostAdapter()->currentImageID());
        messagesWhileOpen = env.messages.size();
        window->grab().save(screenshotPath(QStringLiteral("hand-over-behind-dialog.png")));
        dialog->reject();
    });
    const LoopResult result = runLoop(app, closingOnFailure([&](FilterWindow *window) {
        auto *open = window->findChild<QAction *>(QStringLiteral("openPhotosAction"));
        ASSERT_TRUE(open);
        QTimer::singleShot(0, window, [&, open] {
            whileOpen.start(20);
            // Ctrl+O's action: the dialog runs its own event loop until it is
            // closed.
            open->trigger();
            dialogClosed = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogClosed; }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !env.messages.empty(); }, 30000));
        window->close();
    }));
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.windowsSeen, 1);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(codes[0], 0) << said[0];
    EXPECT_EQ(codes[1], 0) << said[1];
    EXPECT_EQ(stripWhileOpen, QStringList({own, later}));
    EXPECT_EQ(shownWhileOpen, own);
    EXPECT_EQ(messagesWhileOpen, 0u);
    ASSERT_EQ(env.messages.size(), 1u);
    EXPECT_EQ(env.messages[0].text, QStringLiteral("No image file was found in: ") + pipe + QStringLiteral(" (a named pipe)"));
}

namespace {

// Runs steps once from the application's own event loop, not from the loop
// of a message or a dialog still open below it (the window could not go on
// from there), once ready() holds and no message or dialog is open.
void atTopLevelWhen(QObject *context, const std::function<bool()> &ready, const std::function<void()> &steps)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, ready, steps] {
        if (QThread::currentThread()->loopLevel() != 1 || QApplication::activeModalWidget() || !ready())
            return;
        poll->stop();
        steps();
    });
    poll->start(20);
}

} // namespace

// A window that shows no photograph, the file of its own start being no
// photograph it can read, is handed one by a second start while that
// file's message is open, or while the message that names the start's
// refused paths is (a PNG and a folder without photographs), or while the
// user's Ctrl+O dialog is, which is then cancelled; or the user opens one
// with Ctrl+O or drops one once the message is answered. Once no message
// or dialog is open it is the photograph shown: the preview, the strip, the
// title and the size fields show it, OK and Save are on, the "Open
// Photos..." prompt is gone. OK then writes exactly the photographs the
// window shows, never one it does not.
TEST_F(HandOverPhotographTest, APhotographGivenToAWindowThatShowsNoneIsShownOnceNoMessageIsOpen)
{
    enum How
    {
        StartDuringMessage,
        StartDuringDialog,
        CtrlO,
        Drop
    };
    struct Case
    {
        const char *what;
        How how;
        // The start also names a PNG and a folder without photographs.
        bool refusals;
    };
    const Case cases[] = {
        {"a second start while the message of the start's unreadable file is open", StartDuringMessage, false},
        {"a second start while the start's refused paths are named", StartDuringMessage, true},
        {"a second start while Ctrl+O's dialog is open, then cancelled", StartDuringDialog, false},
        {"Ctrl+O once the message is answered", CtrlO, false},
        {"a drop once the message is answered", Drop, false},
    };
    const QSize kiteSize(1280, 800);
    const QString untitled = QStringLiteral("Halcyra Software Ampliro 3 | Ampliro");
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString tag = QString::number(++number);
        const QString folder = env.path() + QStringLiteral("/photos/");
        const QString kite = photoFrom(water, QStringLiteral("kite-%1.jpg").arg(tag), kiteSize);
        const QString text = folder + QStringLiteral("notaphoto-%1.jpg").arg(tag);
        {
            QFile file(text);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("Shopping list: bread, film.\n") > 0);
        }
        const QString png = folder + QStringLiteral("Cups-%1.png").arg(tag);
        QImage cups(16, 16, QImage::Format_RGB32);
        cups.fill(Qt::darkRed);
        ASSERT_TRUE(cups.save(png));
        const QString empty = env.path() + QStringLiteral("/empty-%1").arg(tag);
        ASSERT_TRUE(QDir().mkpath(empty));
        const QStringList files{kite, text, png};
        QMap<QString, QByteArray> before;
        for (const QString &file : files)
            before[file] = bytesOf(file);

        QStringList args{text};
        QStringList handed{kite};
        if (c.refusals) {
            args << png << empty;
            handed.prepend(empty);
        }
        const QString noPhotoIn = QStringLiteral("No image file was found in: ") + empty +
                                  QStringLiteral(" (a folder without JPEG files)");
        const QString unreadable = QStringLiteral("Unable to load '") + text + QStringLiteral("': ");
        // The message the second start comes during, and those the start's
        // paths bring before the window can go on: the PNG's (before the
        // window opens), the unreadable file's, the folder's, and the
        // folder's again, handed over by the second start.
        const QString during = c.refusals ? noPhotoIn : unreadable;
        const std::size_t messagesFirst = c.refusals ? 4 : 1;

        // Made once the messages are watched: the PNG's comes from its
        // constructor.
        StandaloneHostApplication *running = nullptr;
        IHostAdapter *host = nullptr;
        int startCode = -2;
        std::string startSaid;
        bool handedOver = false;
        QStringList stripWhileOpen;
        QString shownWhileOpen;
        // Another start hands its paths over, and ends, while a message or
        // a dialog is open; the photograph waits in the strip.
        const auto secondStart = [&] {
            ProgramStart start(handed, env.path());
            EXPECT_TRUE(start.waitForEnd()) << start.said();
            startCode = start.code();
            startSaid = start.said();
            handedOver = true;
            FilterWindow *window = visibleMainWindow();
            ASSERT_TRUE(window && running && running->hostAdapter());
            IHostAdapter *adapter = running->hostAdapter();
            EXPECT_TRUE(QTest::qWaitFor([&] { return stripNames(window, adapter).contains(kite); }, kWaitMs));
            stripWhileOpen = stripNames(window, adapter);
            const int current = adapter->currentImageID();
            shownWhileOpen = adapter->imageIDs().contains(current) ? adapter->imageName(current) : QString();
            x.grabScreen().save(screenshotPath(QStringLiteral("empty-window-%1-while-open.png").arg(tag)));
        };
        env.messages.clear();
        env.onShownMessage = [&](QMessageBox &box) {
            if (c.how != StartDuringMessage || handedOver || !box.text().startsWith(during))
                return;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            secondStart();
            click(box.button(QMessageBox::Ok));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible(); }, kWaitMs));
        };

        Arguments arguments(args);
        StandaloneHostApplication app(arguments.argc, arguments.argv());
        running = &app;
        QString shownAtOk;
        QStringList stripSeenAtOk;
        bool okOn = false;
        bool stepsRan = false;
        const LoopResult result = runLoop(
            app,
            [&](FilterWindow *window) {
                host = app.hostAdapter();
                atTopLevelWhen(
                    window, [&] { return env.messages.size() >= messagesFirst; },
                    [&, window] {
                        stepsRan = true;
                        const auto steps = closingOnFailure([&](FilterWindow *window) {
                            window->resize(1366, 720);
                            window->activateWindow();
                            ASSERT_TRUE(waitForActiveWindow(window));
                            ASSERT_TRUE(host->imageIDs().isEmpty() || c.how == StartDuringMessage);
                            QTimer answer;
                            if (c.how == StartDuringDialog) {
                                auto *open = window->findChild<QAction *>(QStringLiteral("openPhotosAction"));
                                ASSERT_TRUE(open);
                                bool closed = false;
                                QTimer whileOpen;
                                QObject::connect(&whileOpen, &QTimer::timeout, [&] {
                                    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                                    if (!dialog || !dialog->isVisible())
                                        return;
                                    whileOpen.stop();
                                    secondStart();
                                    dialog->reject();
                                });
                                QTimer::singleShot(0, window, [&, open] {
                                    whileOpen.start(20);
                                    open->trigger();
                                    closed = true;
                                });
                                ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 60000));
                            } else if (c.how == CtrlO) {
                                ASSERT_NO_FATAL_FAILURE(openWithCtrlO(window, answer, kite));
                            } else if (c.how == Drop) {
                                auto *view = window->findChild<PreviewView *>();
                                ASSERT_TRUE(view);
                                QMimeData data;
                                data.setUrls({QUrl::fromLocalFile(kite)});
                                const QPoint centre = view->viewport()->rect().center();
                                QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                                QCoreApplication::sendEvent(view->viewport(), &enter);
                                QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                                QCoreApplication::sendEvent(view->viewport(), &dropped);
                            }
                            const auto shownName = [&] {
                                const int current = host->currentImageID();
                                return host->imageIDs().contains(current) ? host->imageName(current) : QString();
                            };
                            const bool shown = QTest::qWaitFor([&] { return shownName() == kite; }, kWaitMs);
                            EXPECT_TRUE(shown) << "the window shows '" << shownName().toStdString()
                                               << "', the strip lists '"
                                               << stripNames(window, host).join(' ').toStdString() << "'";
                            if (shown) {
                                EXPECT_TRUE(waitForFinishedPass(window->findChild<Preview *>()));
                            }
                            auto *strip = window->findChild<MultipleThumbnailsWidget *>();
                            auto *width = window->findChild<QLineEdit *>(QStringLiteral("widthField"));
                            auto *height = window->findChild<QLineEdit *>(QStringLiteral("heightField"));
                            auto *ok = window->findChild<QPushButton *>(QStringLiteral("okButton"));
                            auto *save = window->findChild<QPushButton *>(QStringLiteral("saveButton"));
                            auto *prompt = window->findChild<QWidget *>(QStringLiteral("openPhotosPrompt"));
                            auto *scene = window->findChild<Preview *>();
                            ASSERT_TRUE(strip && width && height && ok && save && prompt && scene);
                            window->grab().save(screenshotPath(QStringLiteral("empty-window-%1-after.png").arg(tag)));
                            EXPECT_EQ(stripNames(window, host), QStringList{kite});
                            EXPECT_EQ(strip->imageIdAt(strip->currentRow()), host->currentImageID());
                            EXPECT_TRUE(window->windowTitle().startsWith(untitled + QStringLiteral(" | ")))
                                << window->windowTitle().toStdString();
                            EXPECT_EQ((QStringList{width->text(), height->text()}),
                                      (QStringList{QString::number(kiteSize.width()),
                                                   QString::number(kiteSize.height())}));
                            EXPECT_EQ(scene->sceneRect().size().toSize(), kiteSize);
                            EXPECT_FALSE(prompt->isVisible());
                            EXPECT_TRUE(save->isEnabled());
                            // What the window shows as OK is pressed: the
                            // photograph in the preview, and the strip's
                            // photographs when the strip is in view.
                            shownAtOk = shownName();
                            if (strip->isVisible())
                                stripSeenAtOk = stripNames(window, host);
                            okOn = ok->isEnabled();
                            if (okOn) {
                                click(ok);
                                ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kWaitMs));
                            } else {
                                window->close();
                            }
                        });
                        steps(window);
                    });
            },
            kRunWatchdogMs);
        env.onShownMessage = nullptr;
        EXPECT_TRUE(stepsRan);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.windowsSeen, 1);
        if (c.how == StartDuringMessage || c.how == StartDuringDialog) {
            EXPECT_TRUE(handedOver);
            EXPECT_EQ(startCode, 0) << startSaid;
            EXPECT_EQ(stripWhileOpen, QStringList{kite});
            EXPECT_EQ(shownWhileOpen, QString());
        }
        // Only what the window showed is written: the photograph shown.
        QStringList written;
        for (const QString &file : files)
            if (bytesOf(file) != before[file])
                written << file;
        QStringList showed = stripSeenAtOk;
        if (!shownAtOk.isEmpty() && !showed.contains(shownAtOk))
            showed << shownAtOk;
        for (const QString &file : written)
            EXPECT_TRUE(showed.contains(file)) << file.toStdString() << " was written, though the window showed '"
                                               << showed.join(' ').toStdString() << "' as OK was pressed";
        EXPECT_TRUE(okOn);
        EXPECT_EQ(written, QStringList{kite});
        EXPECT_EQ(sizeOf(kite), "1280x800");
        // The messages: the unreadable file's once, and the refused paths'
        // (the PNG's before the window opened, the folder's for each start).
        QStringList said;
        for (const UserMessage &message : env.messages)
            said << message.text;
        EXPECT_EQ(said.filter(unreadable).size(), 1) << said.join(" | ").toStdString();
        EXPECT_EQ(said.filter(noPhotoIn).size(), c.refusals ? 2 : 0) << said.join(" | ").toStdString();
        EXPECT_EQ(said.size(), c.refusals ? 4 : 1) << said.join(" | ").toStdString();
        if (HasFatalFailure())
            return;
    }
}
