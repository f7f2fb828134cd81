// The program started where there is no display (a server reached over
// SSH, a cron job, a container): the run without a window enlarges the
// photograph, a start with a window ends with a message, and neither
// aborts. A platform the user set is used as it stands.
#include "ProgramSandbox.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace programs;

namespace {

// An X display number with no server behind it.
QString deadDisplay()
{
    for (int n = 99; n < 200; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    return QStringLiteral(":199");
}

struct Session
{
    const char *what;
    // Environment variables set; DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM are removed otherwise.
    QList<QPair<QString, QString>> set;
    // The platform was chosen by the user: a start with a window opens it.
    bool windowOpens;
};

class NoDisplayProgramTest : public ::testing::TestWithParam<Session>
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        ASSERT_TRUE(sandbox.isValid());
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            sandbox.environment.remove(QString::fromLatin1(name));
        for (const auto &variable : GetParam().set)
            sandbox.environment.insert(variable.first, variable.second);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    }

    ProgramSandbox sandbox;
};

TEST_P(NoDisplayProgramTest, TheRunWithoutAWindowNeedsNoDisplay)
{
    const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
    EXPECT_FALSE(run.errors.contains(QStringLiteral("display is needed"))) << run.errors.toStdString();
}

TEST_P(NoDisplayProgramTest, AStartWithAWindowEndsWithAMessageOrOpensTheChosenPlatform)
{
    const QByteArray before = fixtures::fileBytes(sandbox.path("photo.jpg"));
    QProcess program;
    sandbox.start(program, {"photo.jpg"});
    ASSERT_TRUE(program.waitForStarted(10000));
    if (GetParam().windowOpens) {
        // The window waits for its user; it neither ends nor complains.
        EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished(10000);
        EXPECT_FALSE(program.readAllStandardError().contains("display is needed"));
    } else {
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        // Ended by itself: no abort, no core dump.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
        const QStringList lines = errors.trimmed().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("a display is needed")) &&
                    lines.first().contains(QStringLiteral("-no-ui")))
            << errors.toStdString();
    }
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, NoDisplayProgramTest,
    ::testing::Values(Session{"no_display", {}, false},
                      Session{"display_without_a_server", {{"DISPLAY", deadDisplay()}}, false},
                      Session{"wayland_only", {{"WAYLAND_DISPLAY", "wayland-99"}}, false},
                      Session{"offscreen_chosen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
                      Session{"offscreen_chosen_without_a_server",
                              {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", deadDisplay()}},
                              true}),
    [](const ::testing::TestParamInfo<Session> &info) { return std::string(info.param.what); });

} // namespace
