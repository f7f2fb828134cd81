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
#include "VirtualXServer.h"
#include "XDisplayDriver.h"

#include <gtest/gtest.h>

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
};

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
        std::vector<std::unique_ptr<Start>> starts;
        for (int i = 0; i < together; ++i) {
            auto start = std::make_unique<Start>();
            start->server.reset(new VirtualXServer("640x480x24", VirtualXServer::LastClient::ResetsTheServer));
            if (start->server->display().isEmpty())
                GTEST_SKIP() << "no Xvfb to run an X server";
            ASSERT_TRUE(start->folder.isValid());
            QProcessEnvironment environment = start->folder.environment(start->server->display());
            // The session's own platform, the one a desktop gives: none set.
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            start->program.setProcessEnvironment(environment);
            start->program.setWorkingDirectory(start->folder.path());
            starts.push_back(std::move(start));
        }
        for (auto &start : starts)
            start->program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {QStringLiteral("-server:a\x1b[31mRED")});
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
                driver.focus(box);
                driver.typeKey(KeySym::Return);
            }
            const bool ended =
                settled && (program.state() == QProcess::NotRunning || program.waitForFinished(60000));
            if (!ended) {
                program.kill();
                program.waitForFinished(30000);
            }
            said += program.readAllStandardError();
            const QString errors = QString::fromLocal8Bit(said);
            EXPECT_TRUE(ended) << "the start did not end: " << errors.toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << errors.toStdString();
            EXPECT_NE(program.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(errors.startsWith(QStringLiteral("Ampliro: ") + boxTitle +
                                          QStringLiteral(": The connection name \"a\\x1B[31mRED\" is not valid")))
                << errors.toStdString();
            EXPECT_FALSE(errors.contains(QLatin1Char('\x1b'))) << errors.toStdString();
        }
    }
    std::cout << boxes << " of " << together * rounds << " starts showed their box\n";
}

} // namespace
