// The hand-over between starts of the program, as separate processes on X
// servers of the test's own: one user's and one display's, confirmed by the
// running window; a stopped window or another user's objects cost a start
// nothing but a window of its own.
#include "ConditionWait.h"
#include "LongFileNames.h"
#include "PrivateRoot.h"
#include "ProgramRunSupport.h"
#include "ProcessState.h"
#include "ScreenshotPath.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "app/ImageFileFixtures.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *Title = "Halcyra Software Ampliro 3";
constexpr const char *OpenedLine = "Opening a file handed over by another start: ";
// The user that root's tests give the second start to.
constexpr uid_t OtherUser = 65534;

int modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// One start of the program and what it said on standard error.
struct Program
{
    QProcess process;
    QByteArray errors;

    QByteArray said()
    {
        // Without an event loop, only a wait reads what the pipe holds.
        process.waitForReadyRead(20);
        errors += process.readAllStandardError();
        return errors;
    }
    bool saidLine(const QString &text) { return said().contains(text.toUtf8()); }
    bool running() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }
    // The exit code once it ended by itself within the time; -1 otherwise.
    int endedWith(int milliseconds)
    {
        if (!process.waitForFinished(milliseconds))
            return -1;
        said();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// One X server with a driver to look at it.
struct Display
{
    explicit Display() : server("1024x768x24")
    {
        if (!server.display().isEmpty())
            driver.reset(new XDisplayDriver(server.display()));
    }
    bool isValid() const { return driver && driver->isValid(); }

    // The program's windows, bottom to top, and their processes.
    std::vector<xcb_window_t> windows() { return driver->findWindows(QString::fromLatin1(Title)); }
    xcb_window_t windowOf(qint64 pid)
    {
        for (const xcb_window_t window : windows())
            if (driver->processOf(window) == pid)
                return window;
        return 0;
    }
    bool shows(Program &program, int milliseconds = 30000)
    {
        return waitFor([&] { return windowOf(program.pid()) != 0; }, milliseconds);
    }
    // The screen once a window shows a photograph on it (the fixtures'
    // pure red quadrant), or, with photo false, once anything is drawn (an
    // X server without compositing shows a window black until its program
    // paints it).
    void screenshot(const char *name, bool photo = true)
    {
        QImage screen;
        waitFor(
            [&] {
                screen = driver->grabScreen();
                int hits = 0;
                for (int y = 0; y < screen.height(); y += 2)
                    for (int x = 0; x < screen.width(); x += 2) {
                        const QColor c = screen.pixelColor(x, y);
                        if (photo ? (c.red() > 230 && c.green() < 30 && c.blue() < 30) : c.value() > 32)
                            ++hits;
                    }
                return hits > 20;
            },
            10000);
        EXPECT_TRUE(screen.save(screenshotPath(QString::fromLatin1(name)))) << name;
    }

    VirtualXServer server;
    std::unique_ptr<XDisplayDriver> driver;
};

// What a start said of a window that did not take its files: the time it
// had given that window, and the time that passed meanwhile (more when the
// start itself was held back by the machine); -1 when it said nothing of
// the kind.
struct UnansweredWait
{
    qint64 given = -1;
    qint64 passed = -1;
};

UnansweredWait unansweredWait(Program &program)
{
    static const QRegularExpression line(
        QStringLiteral("did not take this start's files in the (\\d+) ms it was given \\((\\d+) ms passed\\)"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(program.said()));
    UnansweredWait wait;
    if (match.hasMatch()) {
        wait.given = match.captured(1).toLongLong();
        wait.passed = match.captured(2).toLongLong();
    }
    return wait;
}

class HandOverProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g"})
            ASSERT_TRUE(photo(QString::fromLatin1(name)).size() > 0);
    }

    void TearDown() override
    {
        for (const std::unique_ptr<Program> &program : programs) {
            if (program->running()) {
                ::kill(pid_t(program->pid()), SIGCONT);
                program->process.kill();
                program->process.waitForFinished(patient(10000));
            }
        }
    }

    QString photo(const QString &name, const ProgramFolder *in = nullptr)
    {
        const QString path = (in ? in : &folder)->filePath(name + QStringLiteral(".jpg"));
        fixtures::JpegRecipe recipe;
        recipe.width = 64;
        recipe.height = 48;
        EXPECT_TRUE(fixtures::writeJpeg(path, recipe));
        return path;
    }

    // Starts the program on a display with the arguments, in the folder's
    // environment (or the one given), optionally as another user.
    Program &start(const Display &display, const QStringList &arguments,
                   QProcessEnvironment environment = QProcessEnvironment(), uid_t user = 0)
    {
        programs.emplace_back(new Program);
        Program &program = *programs.back();
        if (environment.isEmpty())
            environment = folder.environment(display.server.display());
        program.process.setProcessEnvironment(environment);
        program.process.setWorkingDirectory(folder.path());
        if (user != 0) {
            program.process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                                  QStringList{QStringLiteral("--reuid=%1").arg(user),
                                              QStringLiteral("--regid=%1").arg(user), "--clear-groups",
                                              QStringLiteral(AMPLIRO_PROGRAM_PATH)} +
                                      arguments);
        } else {
            program.process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), arguments);
        }
        EXPECT_TRUE(program.process.waitForStarted(patient(10000)));
        return program;
    }

    ProgramFolder folder;
    std::vector<std::unique_ptr<Program>> programs;
};

} // namespace

// Two displays of one user: each start shows its own window with its own
// file; a later start on the first display hands its file to the window
// there and ends; a start without files on the second brings that window
// forward and ends; the objects the hand-over made are 0700 and 0600.
TEST_F(HandOverProgramTest, EachDisplayHasItsOwnWindow)
{
    Display one, two;
    ASSERT_TRUE(one.isValid() && two.isValid()) << "Xvfb did not start";
    Program &a = start(one, {folder.filePath("a.jpg")});
    ASSERT_TRUE(one.shows(a)) << a.said().constData();
    Program &b = start(two, {folder.filePath("b.jpg")});
    ASSERT_TRUE(two.shows(b)) << b.said().constData();
    EXPECT_EQ(one.windows().size(), 1u);
    EXPECT_TRUE(a.running());

    Program &c = start(one, {"c.jpg"}); // relative: travels absolute
    EXPECT_EQ(c.endedWith(30000), 0) << c.said().constData();
    EXPECT_TRUE(waitFor([&] { return a.saidLine(OpenedLine + folder.filePath("c.jpg")); }, 10000))
        << a.said().constData();
    EXPECT_FALSE(b.saidLine(OpenedLine));
    EXPECT_EQ(one.windows().size(), 1u);

    // Another program's window over the whole screen, which has the
    // keyboard. (Without a window manager the X server lets a program take
    // the keyboard back only at a later time than it was given away, which
    // the running window does not know; that it comes to the top is what is
    // checked here, and the in-process test checks that it is activated.)
    // A dialog the window shows (on a first start, the report of the
    // settings import) comes with it and stays above it, where it can be
    // answered: nothing but the program's own is above the window, and
    // nothing of its own is shown under it.
    const xcb_window_t cover = two.driver->coverScreen();
    two.driver->focus(cover);
    const auto windowOnTop = [&] {
        const std::vector<xcb_window_t> stack = two.driver->topLevelWindows();
        const auto window = std::find(stack.begin(), stack.end(), two.windowOf(b.pid()));
        if (window == stack.end())
            return false;
        for (auto above = window + 1; above != stack.end(); ++above)
            if (two.driver->processOf(*above) != b.pid())
                return false;
        const std::vector<xcb_window_t> shown = two.driver->findWindows(QString());
        for (auto below = shown.begin(); below != shown.end() && *below != *window; ++below)
            if (two.driver->processOf(*below) == b.pid())
                return false;
        return true;
    };
    ASSERT_FALSE(windowOnTop());
    two.screenshot("hand-over-covered.png", false);
    Program &bare = start(two, {});
    EXPECT_EQ(bare.endedWith(30000), 0) << bare.said().constData();
    EXPECT_TRUE(waitFor(windowOnTop, 10000));
    EXPECT_EQ(two.windows().size(), 1u);
    EXPECT_TRUE(b.running());
    one.screenshot("hand-over-display-one.png");
    two.screenshot("hand-over-display-two-raised.png");

    const QDir objects(folder.filePath(QStringLiteral("runtime/Ampliro 3")));
    EXPECT_EQ(modeOf(objects.path()), 0700);
    const QStringList files = objects.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(files.size(), 2) << files.join(' ').toStdString(); // one per display
    for (const QString &name : files)
        EXPECT_EQ(modeOf(objects.filePath(name)), 0600) << name.toStdString();
    // Nothing beside them in the temporary folder.
    EXPECT_TRUE(QDir(folder.filePath("tmp")).entryList({"Ampliro*", "qipc_*"}).isEmpty());
}

// The running window is stopped (SIGSTOP): a start gives it at most five
// seconds, then opens its own window with its file and takes later
// starts; the stopped window, continued, gets none of it. A killed window
// is replaced without a wait.
TEST_F(HandOverProgramTest, AStoppedOrKilledWindowIsReplaced)
{
    Display one;
    ASSERT_TRUE(one.isValid()) << "Xvfb did not start";
    Program &a = start(one, {folder.filePath("a.jpg")});
    ASSERT_TRUE(one.shows(a)) << a.said().constData();
    ASSERT_EQ(::kill(pid_t(a.pid()), SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return processStateOf(a.pid()) == 'T'; }));

    // How long a window takes to come up, and how long the start itself
    // waits, depend on the machine's load; the time the start gave the
    // stopped window does not: five seconds at most, not the longer time a
    // window that keeps running is given.
    Program &d = start(one, {folder.filePath("d.jpg")});
    ASSERT_TRUE(one.shows(d, 60000)) << d.said().constData();
    const UnansweredWait waited = unansweredWait(d);
    EXPECT_GT(waited.given, 0) << d.said().constData();
    EXPECT_LE(waited.given, 5000);
    EXPECT_GE(waited.passed, waited.given);
    EXPECT_TRUE(d.running());
    EXPECT_EQ(one.windows().size(), 2u);
    one.screenshot("hand-over-stopped-window-replaced.png");
    ASSERT_EQ(::kill(pid_t(a.pid()), SIGCONT), 0);

    // A window busy with its photograph may be waited for up to 10 s.
    Program &e = start(one, {folder.filePath("e.jpg")});
    EXPECT_EQ(e.endedWith(60000), 0) << e.said().constData();
    EXPECT_TRUE(waitFor([&] { return d.saidLine(OpenedLine + folder.filePath("e.jpg")); }, 30000))
        << d.said().constData();
    EXPECT_TRUE(a.running());
    EXPECT_FALSE(a.saidLine(OpenedLine)) << a.said().constData();

    // Killed, the window leaves its file behind: the next start must not
    // wait for it at all.
    d.process.kill();
    ASSERT_TRUE(d.process.waitForFinished(patient(10000)));
    Program &f = start(one, {folder.filePath("f.jpg")});
    ASSERT_TRUE(one.shows(f, 60000)) << f.said().constData();
    EXPECT_EQ(unansweredWait(f).given, -1) << f.said().constData();
    Program &g = start(one, {folder.filePath("g.jpg")});
    EXPECT_EQ(g.endedWith(60000), 0) << g.said().constData();
    EXPECT_TRUE(waitFor([&] { return f.saidLine(OpenedLine + folder.filePath("g.jpg")); }, 30000))
        << f.said().constData();
    EXPECT_FALSE(a.saidLine(OpenedLine)) << a.said().constData();
}

// Two users on one display with one temporary folder and no runtime folder.
// The other user made root's folder there first, open to all, with a file
// in it; then runs the program. Root's start opens its own window, leaves
// the other user's objects as they were, and no path crosses.
TEST_F(HandOverProgramTest, AnotherUsersObjectsAreNeitherUsedNorTouched)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "two users need root to start the second one (setpriv)";
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    Display one;
    ASSERT_TRUE(one.isValid()) << "Xvfb did not start";

    // A temporary folder both may write, as /tmp.
    QTemporaryDir sharedFolder;
    ASSERT_TRUE(sharedFolder.isValid());
    const QString shared = sharedFolder.path();
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const auto withoutRuntime = [&](QProcessEnvironment environment) {
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), shared);
        return environment;
    };

    // The other user's own folder for settings, data and photograph.
    ProgramFolder theirs;
    ASSERT_TRUE(theirs.isValid());
    const QString theirPhoto = photo(QStringLiteral("theirs"), &theirs);
    QProcess chown;
    chown.start(QStringLiteral("chown"), {"-R", QStringLiteral("%1:%1").arg(OtherUser), theirs.path()});
    ASSERT_TRUE(chown.waitForFinished(patient(10000)) && chown.exitCode() == 0);
    const QProcessEnvironment theirEnvironment =
        withoutRuntime(theirs.environmentOfAnotherUser(one.server.display()));

    // Root's folder, made by them first, open to all, with a file in it.
    const QString planted = shared + QStringLiteral("/Ampliro 3-0");
    ASSERT_TRUE(QDir().mkpath(planted));
    const QString plantedFile = planted + QStringLiteral("/listening");
    {
        QFile file(plantedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs");
    }
    for (const QString &path : {planted, plantedFile})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), OtherUser, OtherUser), 0);
    ::chmod(QFile::encodeName(planted).constData(), 0777);
    ::chmod(QFile::encodeName(plantedFile).constData(), 0666);

    Program &other = start(one, {theirPhoto}, theirEnvironment, OtherUser);
    ASSERT_TRUE(one.shows(other)) << other.said().constData();
    const QString theirFolder = shared + QStringLiteral("/Ampliro 3-%1").arg(OtherUser);
    EXPECT_EQ(modeOf(theirFolder), 0700);

    Program &mine = start(one, {folder.filePath("a.jpg")}, withoutRuntime(folder.environment(one.server.display())));
    ASSERT_TRUE(one.shows(mine)) << mine.said().constData();
    EXPECT_TRUE(mine.running());
    // A second start of the other user goes to that user's window.
    Program &mineAgain =
        start(one, {folder.filePath("b.jpg")}, withoutRuntime(folder.environment(one.server.display())));
    // Root's folder is not root's to trust: again a window of its own.
    EXPECT_TRUE(one.shows(mineAgain)) << mineAgain.said().constData();
    Program &theirsAgain = start(one, {theirPhoto}, theirEnvironment, OtherUser);
    EXPECT_EQ(theirsAgain.endedWith(30000), 0) << theirsAgain.said().constData();
    EXPECT_TRUE(waitFor([&] { return other.saidLine(OpenedLine + theirPhoto); }, 10000));
    one.screenshot("hand-over-two-users.png");

    EXPECT_FALSE(other.saidLine(folder.filePath("a.jpg")));
    EXPECT_FALSE(other.saidLine(folder.filePath("b.jpg")));
    EXPECT_FALSE(mine.saidLine(OpenedLine));
    EXPECT_TRUE(mine.saidLine(QStringLiteral("belongs to another user or is open to others")))
        << mine.said().constData();
    // The other user's objects are as they made them.
    QFile file(plantedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("theirs"));
    EXPECT_EQ(QDir(planted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"listening"}));
    EXPECT_EQ(modeOf(planted), 0777);
    EXPECT_EQ(modeOf(plantedFile), 0666);
}

// Starts from a working folder the system gives no name, as another user in
// a root of their own with a decoy /x.jpg, beside that user's window: from a
// folder deeper than the system names at once, the start hands the window
// the photo's path by the folder's real name, and the window opens it; from
// a folder removed once the start stood in it, no path names ../x.jpg to
// the window, so the start hands nothing over, says why and ends with 1. So
// does a start from a folder below one its user may not look into (root's,
// mode 0700): the system names that folder, but the name leads nowhere for
// the window, whether the start was given a photo or the folder itself.
TEST_F(HandOverProgramTest, AStartFromAFolderWithoutANameHandsOverTheFileItNames)
{
    if (!privateroot::unavailable().isEmpty())
        GTEST_SKIP() << privateroot::unavailable().toStdString();
    Display one;
    ASSERT_TRUE(one.isValid()) << "Xvfb did not start";
    ProgramFolder theirs;
    ASSERT_TRUE(theirs.isValid());
    const QString theirPhoto = photo(QStringLiteral("theirs"), &theirs);
    longnames::NestedFolders deep(theirs.path(), 18, 244);
    ASSERT_TRUE(deep.isValid());
    ASSERT_TRUE(deep.write(18, "x.jpg", fixtures::fileBytes(theirPhoto)));
    const QString removedAbove = theirs.filePath(QStringLiteral("removed"));
    const QString removed = removedAbove + QStringLiteral("/gone");
    ASSERT_TRUE(QDir().mkpath(removed));
    ASSERT_TRUE(QFile::copy(theirPhoto, removedAbove + QStringLiteral("/x.jpg")));
    const QString closed = theirs.filePath(QStringLiteral("closed"));
    const QString belowClosed = closed + QStringLiteral("/working");
    ASSERT_TRUE(QDir().mkpath(belowClosed));
    ASSERT_TRUE(QFile::copy(theirPhoto, belowClosed + QStringLiteral("/x.jpg")));
    ASSERT_TRUE(privateroot::giveToUser(theirs.path()));
    ASSERT_EQ(::chown(QFile::encodeName(closed).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    privateroot::Root root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(root.put(QStringLiteral("x.jpg"), fixtures::fileBytes(theirPhoto)));
    QProcessEnvironment environment = theirs.environment(one.server.display());
    environment.insert(QStringLiteral("HOME"), theirs.path());

    Program &window = start(one, {theirPhoto}, environment, OtherUser);
    ASSERT_TRUE(one.shows(window)) << window.said().constData();

    const auto startFrom = [&](const QString &folder, bool remove, const QString &given) {
        std::unique_ptr<privateroot::Process> second(new privateroot::Process(root, folder, remove));
        second->setProcessEnvironment(environment);
        second->start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {given});
        EXPECT_TRUE(second->waitForStarted(patient(10000)));
        return second;
    };
    const auto endedWith = [](QProcess &process) {
        if (!process.waitForFinished(patient(30000))) {
            process.kill();
            process.waitForFinished(patient(10000));
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    const std::unique_ptr<privateroot::Process> fromDeep = startFrom(deep.path(18), false, QStringLiteral("x.jpg"));
    EXPECT_EQ(endedWith(*fromDeep), 0) << fromDeep->readAllStandardError().constData();
    EXPECT_TRUE(waitFor([&] { return window.saidLine(OpenedLine + deep.filePath(18, "x.jpg")); }, 10000))
        << window.said().left(2000).constData();

    const std::unique_ptr<privateroot::Process> fromRemoved = startFrom(removed, true, QStringLiteral("../x.jpg"));
    EXPECT_EQ(endedWith(*fromRemoved), 1);
    const QByteArray said = fromRemoved->readAllStandardError();
    EXPECT_TRUE(said.contains("Nothing was handed to the window already open")) << said.constData();
    EXPECT_TRUE(said.contains("../x.jpg")) << said.constData();

    for (const char *given : {"x.jpg", "."}) {
        SCOPED_TRACE(given);
        const std::unique_ptr<privateroot::Process> fromBelowClosed =
            startFrom(belowClosed, false, QLatin1String(given));
        EXPECT_EQ(endedWith(*fromBelowClosed), 1);
        const QByteArray saidBelowClosed = fromBelowClosed->readAllStandardError();
        EXPECT_TRUE(saidBelowClosed.contains("Nothing was handed to the window already open"))
            << saidBelowClosed.constData();
        EXPECT_TRUE(saidBelowClosed.contains("x.jpg")) << saidBelowClosed.constData();
    }
    one.screenshot("hand-over-from-a-folder-without-a-name.png");
    // The window opened nothing of the removed folder's start, nor of the
    // starts below the closed folder, nor any file of the root.
    EXPECT_FALSE(window.saidLine(OpenedLine + removedAbove)) << window.said().left(2000).constData();
    EXPECT_FALSE(window.saidLine(OpenedLine + closed)) << window.said().left(2000).constData();
    EXPECT_FALSE(window.saidLine(belowClosed)) << window.said().left(2000).constData();
    EXPECT_FALSE(window.saidLine(OpenedLine + QStringLiteral("/x.jpg"))) << window.said().left(2000).constData();
    EXPECT_TRUE(window.running());
    EXPECT_EQ(root.read(QStringLiteral("x.jpg")), fixtures::fileBytes(theirPhoto));
}
