// A server-mode start whose connection name cannot be a connection's, on a
// display whose X server resets when its last client leaves (a bare server,
// as on a kiosk or a test machine): the start names the name on standard
// error, spelt so that nothing of it acts on the terminal, and shows the
// box of its failure, which OK ends; it never ends by a signal. Before, the
// box connected while the server reset after the start's own connection
// had gone, and Qt aborted the process (exit code 134) after "could not
// connect to display".
#include "ProgramRunSupport.h"
#include "ConditionWait.h"
#include "Patience.h"
#include "VirtualXServer.h"
#include "ScreenshotPath.h"
#include "XDisplayDriver.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// The title of the box of a failed start.
const char *const boxTitle = "Halcyra Software";

struct Start
{
    std::unique_ptr<VirtualXServer> server;
    ProgramFolder folder;
    QProcess program;
    QElapsedTimer clock;
    qint64 killAt = 0;
};

// count starts with the bad name, each on an X server of its own that
// resets when its last client leaves, started together; empty when there
// is no Xvfb.
std::vector<std::unique_ptr<Start>> startTogether(int count)
{
    std::vector<std::unique_ptr<Start>> starts;
    for (int i = 0; i < count; ++i) {
        auto start = std::make_unique<Start>();
        start->server.reset(new VirtualXServer("640x480x24", VirtualXServer::LastClient::ResetsTheServer));
        if (start->server->display().isEmpty() || !start->folder.isValid())
            return {};
        QProcessEnvironment environment = start->folder.environment(start->server->display());
        // The session's own platform, the one a desktop gives: none set.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        start->program.setProcessEnvironment(environment);
        start->program.setWorkingDirectory(start->folder.path());
        starts.push_back(std::move(start));
    }
    for (auto &start : starts) {
        start->program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {QStringLiteral("-server:a\x1b[31mRED")});
        start->clock.start();
    }
    return starts;
}

// What the start says first, spelt: the name refused.
QString refusalLine()
{
    return QStringLiteral("Ampliro: %1: The connection name \"a\\x1B[31mRED\" is not valid").arg(QLatin1String(boxTitle));
}

// Whether the box shows on the display, looked at through a connection of
// its own that is closed again at once: a connection kept open would keep
// the server from ever resetting.
bool boxShows(const QByteArray &display)
{
    XDisplayDriver look(display);
    return look.isValid() && look.findWindow(QString::fromLatin1(boxTitle)) != 0;
}

TEST(ServerModeRefusedProgramTest, ABadNameOnAServerThatResetsIsNamedAndNeverEndsTheStartBySignal)
{
    // Starts this many at a time, each on its own server, for rounds: the
    // moment of the reset falls differently in each.
    const int together = 4;
    const int rounds = 6;
    int boxes = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<Start>> starts = startTogether(together);
        if (starts.empty())
            GTEST_SKIP() << "no Xvfb to run an X server";
        for (auto &start : starts) {
            QProcess &program = start->program;
            const QByteArray &display = start->server->display();
            SCOPED_TRACE(display.toStdString());
            // The start ends, or shows its box: OK then ends it. The display
            // is looked at only once the start has said why it failed: a look
            // before would make the server reset as the start itself looks.
            QByteArray said;
            const auto over = [&] {
                const bool finished = program.state() == QProcess::NotRunning || program.waitForFinished(0);
                said += program.readAllStandardError();
                return finished;
            };
            bool shown = false;
            const bool settled =
                waitFor([&] { return over() || said.contains("is not valid"); }, 120000) &&
                waitFor([&] { return over() || (shown = boxShows(display)); }, 120000);
            if (shown) {
                ++boxes;
                XDisplayDriver driver(display);
                ASSERT_TRUE(driver.isValid());
                const xcb_window_t box = driver.findWindow(QString::fromLatin1(boxTitle));
                ASSERT_NE(box, 0u);
                if (boxes == 1) {
                    // The first box, once drawn, for the eye: the name it
                    // quotes spelt as on the terminal.
                    QImage shot;
                    waitFor(
                        [&] {
                            shot = driver.grabScreen();
                            return !shot.isNull() && shot.convertToFormat(QImage::Format_Indexed8).colorCount() > 2;
                        },
                        10000);
                    shot.save(screenshotPath(QStringLiteral("server-mode-refused-box.png")));
                }
                driver.focus(box);
                driver.typeKey(KeySym::Return);
            }
            const bool ended =
                settled && (program.state() == QProcess::NotRunning || program.waitForFinished(patient(60000)));
            if (!ended) {
                program.kill();
                program.waitForFinished(patient(30000));
            }
            said += program.readAllStandardError();
            const QString errors = QString::fromLocal8Bit(said);
            EXPECT_TRUE(ended) << "the start did not end: " << errors.toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << errors.toStdString();
            EXPECT_NE(program.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(errors.startsWith(refusalLine())) << errors.toStdString();
            EXPECT_FALSE(errors.contains(QLatin1Char('\x1b'))) << errors.toStdString();
        }
    }
    std::cout << boxes << " of " << together * rounds << " starts showed their box\n";
}

// The server dies at some moment of such a start: before it looks at the
// display, while Qt connects for the start or for the box, while the box is
// made or once it shows. Each start ends by itself, never by a signal, with
// the refusal or the line that a display is needed.
TEST(ServerModeRefusedProgramTest, AServerDyingAtAnyMomentOfTheRefusalNeverEndsTheStartBySignal)
{
    const int together = 4;
    const int rounds = 4;
    // How long until a start here has said why it failed and shows its
    // box, four at a time.
    qint64 shown = 0;
    {
        std::vector<std::unique_ptr<Start>> starts = startTogether(together);
        if (starts.empty())
            GTEST_SKIP() << "no Xvfb to run an X server";
        for (auto &start : starts) {
            QByteArray said;
            ASSERT_TRUE(waitFor(
                [&] {
                    start->program.waitForReadyRead(0);
                    said += start->program.readAllStandardError();
                    return said.contains("is not valid");
                },
                120000))
                << said.toStdString();
            ASSERT_TRUE(waitFor([&] { return boxShows(start->server->display()); }, 120000));
            shown = std::max(shown, start->clock.elapsed());
            start->program.kill();
            start->program.waitForFinished(patient(30000));
        }
    }
    std::cout << "the box shows " << shown << " ms after the start, " << together << " starts at a time\n";

    const int total = together * rounds;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<Start>> starts = startTogether(together);
        ASSERT_FALSE(starts.empty());
        for (int i = 0; i < together; ++i) {
            const int k = round * together + i;
            starts[std::size_t(i)]->killAt = qint64(1.2 * double(shown) * k / (total - 1));
        }
        std::vector<Start *> byMoment;
        for (auto &start : starts)
            byMoment.push_back(start.get());
        std::sort(byMoment.begin(), byMoment.end(), [](Start *a, Start *b) { return a->killAt < b->killAt; });
        for (Start *start : byMoment) {
            // The moment itself is what is tried; nothing is waited for.
            waitFor([start] { return start->clock.elapsed() >= start->killAt; }, int(start->killAt) + 1000);
            start->server->kill(SIGKILL);
        }
        for (auto &start : starts) {
            SCOPED_TRACE(QStringLiteral("server killed %1 ms after the start").arg(start->killAt).toStdString());
            QProcess &program = start->program;
            const bool ended = program.waitForFinished(patient(120000)) || program.state() == QProcess::NotRunning;
            if (!ended) {
                program.kill();
                program.waitForFinished(patient(30000));
            }
            const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
            EXPECT_TRUE(ended) << "the start did not end: " << errors.toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << errors.toStdString();
            EXPECT_NE(program.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(errors.startsWith(refusalLine()) || errors.contains(QLatin1String("a display is needed")))
                << errors.toStdString();
            EXPECT_FALSE(errors.contains(QLatin1Char('\x1b'))) << errors.toStdString();
        }
    }
}

} // namespace
