// A window left alone uses no processor: the program started on an X server
// of the test's own without files, after its only photograph was refused
// (its message answered), and with a photograph shown, is watched for 20 s
// once it has settled. Before, a window that showed no photograph repainted
// its size table without end, half a core or more busy for as long as the
// window stayed open.
#include "ProgramRunSupport.h"
#include "ScreenshotPath.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

// The stretch watched and the processor time allowed in it: an idle window
// takes a small part of the bound on a loaded machine; a window that keeps
// painting takes more than the bound in its first seconds.
constexpr int kStretchMs = 20000;
constexpr double kAllowedSeconds = 1.0;
// A window settles (lists its photograph, draws its preview, answers its
// start) within this; one that never does is no idle window.
constexpr int kSettleMs = 45000;

// The processor time the process has used so far (user and system, all of
// its threads), in seconds; -1 once it is gone.
double processorSeconds(qint64 pid)
{
    const QByteArray text = fileContents(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = text.lastIndexOf(')');
    if (end < 0)
        return -1;
    // After the name: state (field 3) ... utime (14), stime (15).
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

enum class Given
{
    Nothing,
    RefusedPhoto,
    Photo
};

struct IdleCase
{
    const char *what;
    Given given;
    // What the window's title says once it shows what it was given.
    const char *title;
};

// One program on an X server of its own.
struct IdleRun
{
    explicit IdleRun(const IdleCase &row) : row(row), server(new VirtualXServer("1366x768x24")) {}

    const IdleCase &row;
    std::unique_ptr<VirtualXServer> server;
    std::unique_ptr<XDisplayDriver> driver;
    ProgramFolder folder;
    QProcess program;
    xcb_window_t window = 0;
    // Its start: the message of a refused photograph seen and answered,
    // the processor time at the start of the last whole second and what
    // that second took; then the time used when the stretch began.
    bool messageSeen = false;
    bool answered = false;
    qint64 secondStart = -1;
    double atSecondStart = 0.0;
    double lastSecond = -1.0;
    bool settled = false;
    double atStretchStart = 0.0;

    bool isRunning() const { return program.state() == QProcess::Running; }
    double used() const { return processorSeconds(program.processId()) - atStretchStart; }
};

class IdleWindowProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";
    }

    // Starts the program as the row says and waits for its window.
    static void start(IdleRun &run)
    {
        ASSERT_FALSE(run.server->display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(run.folder.isValid());
        run.driver.reset(new XDisplayDriver(run.server->display()));
        ASSERT_TRUE(run.driver->isValid());
        QStringList files;
        if (run.row.given == Given::Photo) {
            files << run.folder.filePath(QStringLiteral("photo.jpg"));
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), files.last(), 640, 400));
        } else if (run.row.given == Given::RefusedPhoto) {
            // A JPEG cut off after its first bytes, as a download broken off
            // leaves it.
            files << run.folder.filePath(QStringLiteral("broken.jpg"));
            const QString whole = run.folder.filePath(QStringLiteral("whole.jpg"));
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), whole, 640, 400));
            QFile broken(files.last());
            ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
            ASSERT_EQ(broken.write(fileContents(whole).left(600)), 600);
        }
        run.program.setProcessEnvironment(run.folder.environment(run.server->display()));
        run.program.setWorkingDirectory(run.folder.path());
        run.program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), files);
        ASSERT_TRUE(run.program.waitForStarted(patient(10000)));
        run.window = run.driver->waitForWindow(QStringLiteral("Halcyra Software Ampliro 3"));
        ASSERT_NE(run.window, 0u) << run.program.readAllStandardError().toStdString();
    }

    // The message box the window shows over itself ("Ampliro"), or 0.
    static xcb_window_t messageOf(IdleRun &run)
    {
        for (const xcb_window_t window : run.driver->findWindows(QStringLiteral("Ampliro")))
            if (window != run.window && run.driver->title(window) == QLatin1String("Ampliro"))
                return window;
        return 0;
    }

    // One look at a run that has not settled: it has once the window shows
    // what it was given (the message of a refused photograph answered with
    // Return) and has done the work of its start (its processor time grew
    // by less than a tenth of a second in the last second).
    static void lookAt(IdleRun &run, qint64 now)
    {
        if (!run.answered) {
            if (const xcb_window_t message = messageOf(run)) {
                run.messageSeen = true;
                run.driver->focus(message);
                run.driver->typeKey(KeySym::Return);
            } else {
                run.answered = run.messageSeen;
            }
            return;
        }
        if (run.driver->title(run.window) != QLatin1String(run.row.title))
            return;
        if (run.secondStart >= 0 && now - run.secondStart < 1000)
            return;
        const double used = processorSeconds(run.program.processId());
        if (run.secondStart >= 0) {
            run.lastSecond = used - run.atSecondStart;
            if (run.lastSecond < 0.1) {
                run.settled = true;
                return;
            }
        }
        run.secondStart = now;
        run.atSecondStart = used;
    }

    // Waits until every run has settled; one that does not is a failure,
    // and is watched all the same.
    static void settle(std::vector<std::unique_ptr<IdleRun>> &runs)
    {
        for (auto &run : runs)
            run->answered = run->row.given != Given::RefusedPhoto;
        QElapsedTimer clock;
        clock.start();
        bool all = false;
        while (!all && clock.elapsed() < kSettleMs) {
            QThread::msleep(50);
            all = true;
            for (auto &run : runs) {
                if (!run->settled && run->isRunning())
                    lookAt(*run, clock.elapsed());
                all = all && (run->settled || !run->isRunning());
            }
        }
        for (auto &run : runs) {
            if (run->settled)
                continue;
            ADD_FAILURE() << run->row.what << ": not settled in " << kSettleMs / 1000 << " s (title \""
                          << run->driver->title(run->window).toStdString() << "\", message seen " << run->messageSeen
                          << ", answered " << run->answered << ", " << run->lastSecond
                          << " s of processor time in the last second)";
        }
    }
};

TEST_F(IdleWindowProgramTest, AWindowLeftAloneUsesNoProcessor)
{
    const IdleCase rows[] = {
        {"started without files", Given::Nothing, "Halcyra Software Ampliro 3 | Ampliro"},
        {"its only photograph refused", Given::RefusedPhoto, "Halcyra Software Ampliro 3 | Ampliro"},
        {"a photograph shown", Given::Photo, "Halcyra Software Ampliro 3 | Ampliro | Original Size (modified)"},
    };
    // The three run side by side: each is charged only its own processor
    // time.
    std::vector<std::unique_ptr<IdleRun>> runs;
    for (const IdleCase &row : rows) {
        runs.emplace_back(new IdleRun(row));
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(start(*runs.back()));
    }
    settle(runs);
    // Watched to the end of the stretch, or until a window has used more
    // than it may.
    for (auto &run : runs)
        run->atStretchStart = processorSeconds(run->program.processId());
    QElapsedTimer stretch;
    stretch.start();
    bool over = false;
    while (stretch.elapsed() < kStretchMs && !over) {
        QThread::msleep(100);
        for (auto &run : runs)
            over = over || run->used() > kAllowedSeconds;
    }
    const double watched = stretch.elapsed() / 1000.0;
    for (auto &run : runs) {
        SCOPED_TRACE(run->row.what);
        ASSERT_TRUE(run->isRunning()) << run->program.readAllStandardError().toStdString();
        const double used = run->used();
        std::printf("%s: %.2f s of processor time in %.1f s\n", run->row.what, used, watched);
        EXPECT_LE(used, kAllowedSeconds) << used << " s of processor time in " << watched << " s";
        run->driver->grabScreen().save(
            screenshotPath(QStringLiteral("idle-window-%1.png").arg(int(run->row.given))));
        run->driver->focus(run->window);
        run->driver->typeKey(KeySym::Escape);
    }
    for (auto &run : runs) {
        if (!run->program.waitForFinished(patient(30000))) {
            ADD_FAILURE() << run->row.what << ": Escape did not end the run";
            run->program.kill();
            run->program.waitForFinished();
        }
    }
}

} // namespace
