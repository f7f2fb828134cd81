// A start with a window whose X server dies at some moment of the start:
// before the program looks at the display, while Qt connects, while the
// window is made and shown, or once it is shown. Each start ends with exit
// code 1 and the line saying that a display is needed, never with a signal,
// and the photograph it was given stays as it was.
#include "ProgramRunSupport.h"
#include "ConditionWait.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
const char *const windowTitle = "Halcyra Software Ampliro 3";

// One start of the program on an X server of its own.
struct Start
{
    std::unique_ptr<VirtualXServer> server;
    ProgramFolder folder;
    QProcess program;
    QElapsedTimer clock;
    // When the server dies, in milliseconds after the program started; and
    // how (SIGKILL drops the clients at once, SIGTERM lets the server close
    // them).
    qint64 killAt = 0;
    int signal = SIGKILL;
    // How long the window took to show (calibration only).
    qint64 shownAfter = -1;
};

class DisplayDiesProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";
        ASSERT_TRUE(photoFolder.isValid());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), photoFolder.filePath("photo.jpg"), 640, 400));
        photo = fileContents(photoFolder.filePath("photo.jpg"));
        ASSERT_FALSE(photo.isEmpty());
    }

    // count starts, each with its own server, folder and copy of the photo,
    // started together as a desktop's session might start several; with
    // the platform the user chose in QT_QPA_PLATFORM, or none.
    std::vector<std::unique_ptr<Start>> startTogether(int count, const QString &chosenPlatform = QString())
    {
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = 0; i < count; ++i) {
            auto start = std::make_unique<Start>();
            start->server.reset(new VirtualXServer("1024x768x24"));
            EXPECT_FALSE(start->server->display().isEmpty()) << "Xvfb did not start";
            EXPECT_TRUE(start->folder.isValid());
            QFile file(start->folder.filePath("photo.jpg"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(photo) == photo.size());
            starts.push_back(std::move(start));
        }
        for (auto &start : starts) {
            // The session's own platform, the one a desktop gives: none set.
            QProcessEnvironment environment = start->folder.environment(start->server->display());
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            if (!chosenPlatform.isEmpty())
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), chosenPlatform);
            start->program.setProcessEnvironment(environment);
            start->program.setWorkingDirectory(start->folder.path());
            start->program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {start->folder.filePath("photo.jpg")});
            start->clock.start();
        }
        return starts;
    }

    ProgramFolder photoFolder;
    QByteArray photo;
};

TEST_F(DisplayDiesProgramTest, AStartWhoseXServerDiesEndsWithExitOneAndTheMessageNeverASignal)
{
    // Starts run this many at a time, as on a busy desktop; the moments
    // below are measured on starts run the same way.
    const int together = 6;
    const int rounds = 9;

    // How long a start takes here until its window shows.
    qint64 shown = 0;
    {
        std::vector<std::unique_ptr<Start>> starts = startTogether(together);
        for (auto &start : starts) {
            XDisplayDriver driver(start->server->display());
            ASSERT_TRUE(driver.isValid());
            ASSERT_NE(driver.waitForWindow(QString::fromLatin1(windowTitle), patient(30000)), 0u)
                << start->program.readAllStandardError().toStdString();
            start->shownAfter = start->clock.elapsed();
            // Drawn without OpenGL, the window leaves Qt's OpenGL
            // integration unloaded, with the system's GL driver that would
            // take part in making the window.
            QFile maps(QStringLiteral("/proc/%1/maps").arg(start->program.processId()));
            ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
            EXPECT_FALSE(maps.readAll().contains("xcbglintegrations"));
        }
        for (auto &start : starts) {
            shown = std::max(shown, start->shownAfter);
            start->program.kill();
            start->program.waitForFinished(patient(30000));
        }
    }
    std::cout << "a window shows " << shown << " ms after its start, " << together << " starts at a time\n";

    // The moments of the deaths spread over the whole start and a little
    // after, more of them where the window is made and shown.
    std::vector<qint64> moments;
    const int total = together * rounds;
    for (int k = 0; k < total; ++k) {
        const double at = k % 2 == 0 ? 1.5 * k / (total - 2) : 0.5 + 0.6 * k / (total - 1);
        moments.push_back(qint64(at * double(shown)));
    }

    int ended = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<Start>> starts = startTogether(together);
        for (int i = 0; i < together; ++i) {
            starts[std::size_t(i)]->killAt = moments[std::size_t(round * together + i)];
            starts[std::size_t(i)]->signal = i % 2 == 0 ? SIGKILL : SIGTERM;
        }
        std::vector<Start *> byMoment;
        for (auto &start : starts)
            byMoment.push_back(start.get());
        std::sort(byMoment.begin(), byMoment.end(), [](Start *a, Start *b) { return a->killAt < b->killAt; });
        for (Start *start : byMoment) {
            // The moment itself is what is tried; nothing is waited for.
            waitFor([start] { return start->clock.elapsed() >= start->killAt; }, int(start->killAt) + 1000);
            start->server->kill(start->signal);
        }
        for (auto &start : starts) {
            SCOPED_TRACE(QStringLiteral("server killed (signal %1) %2 ms after the start")
                             .arg(start->signal)
                             .arg(start->killAt)
                             .toStdString());
            const bool finished = start->program.waitForFinished(patient(120000));
            if (!finished) {
                start->program.kill();
                start->program.waitForFinished(patient(30000));
            }
            const QString errors = QString::fromLocal8Bit(start->program.readAllStandardError());
            EXPECT_TRUE(finished) << "the start did not end: " << errors.toStdString();
            EXPECT_EQ(start->program.exitStatus(), QProcess::NormalExit)
                << "ended by a signal: " << errors.toStdString();
            EXPECT_EQ(start->program.exitCode(), 1) << errors.toStdString();
            const bool saysADisplayIsNeeded = errors.contains(QLatin1String("a display is needed")) &&
                                              errors.contains(QLatin1String("-no-ui"));
            EXPECT_TRUE(saysADisplayIsNeeded) << errors.toStdString();
            EXPECT_EQ(fileContents(start->folder.filePath("photo.jpg")), photo);
            ended += finished && start->program.exitStatus() == QProcess::NormalExit ? 1 : 0;
        }
    }
    std::cout << ended << " of " << total << " starts ended by themselves\n";
}

// A user who sets QT_QPA_PLATFORM=xcb (as many desktops' profiles do) and
// whose X server dies once the window is shown is told that a display is
// needed, as without the variable: the platform chosen did start, and
// unsetting the variable would change nothing.
TEST_F(DisplayDiesProgramTest, AChosenXPlatformWhoseServerDiesOnceTheWindowShowsSaysADisplayIsNeeded)
{
    std::vector<std::unique_ptr<Start>> starts = startTogether(2, QStringLiteral("xcb"));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        Start &start = *starts[i];
        start.signal = i == 0 ? SIGKILL : SIGTERM;
        SCOPED_TRACE(
            QStringLiteral("server killed by signal %1 once the window showed").arg(start.signal).toStdString());
        XDisplayDriver driver(start.server->display());
        ASSERT_TRUE(driver.isValid());
        ASSERT_NE(driver.waitForWindow(QString::fromLatin1(windowTitle), patient(30000)), 0u)
            << start.program.readAllStandardError().toStdString();
        start.server->kill(start.signal);
        const bool finished = start.program.waitForFinished(patient(30000));
        if (!finished) {
            start.program.kill();
            start.program.waitForFinished(patient(30000));
        }
        const QString errors = QString::fromLocal8Bit(start.program.readAllStandardError());
        EXPECT_TRUE(finished) << errors.toStdString();
        EXPECT_EQ(start.program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(start.program.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String("a display is needed to show the window")))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String("did not start"))) << errors.toStdString();
        EXPECT_FALSE(errors.contains(QLatin1String("unset QT_QPA_PLATFORM"))) << errors.toStdString();
        EXPECT_EQ(fileContents(start.folder.filePath("photo.jpg")), photo);
    }
}

} // namespace
