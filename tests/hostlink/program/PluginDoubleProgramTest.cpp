// Server mode proved with real processes: the plug-in double starts the
// program and plays each scenario; starts the plug-in did not prepare end by
// themselves and leave nothing behind.
#include "ActingCharacters.h"
#include "ProgramRunSupport.h"
#include "plugin-double/ProgramRun.h"
#include "platform/SharedMemory.h"
#include "Patience.h"

#include <QImage>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// A connection name of this test process alone.
std::string connectionName(const char *what)
{
    static int count = 0;
    return std::string("P") + std::to_string(::getpid()) + what + std::to_string(count++);
}

const char *const photo = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

class PluginDouble : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The smallest tiles the machine's memory allows: renders of the
        // photograph take more than one tile, and the first comes soon.
        QSettings settings(folder.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Favor Speed Factor"), 0);
    }

    // Runs a program to its end; its exit code (-1 when it did not end
    // within timeoutMs or crashed), standard error in errors.
    int run(const QString &program, const QStringList &arguments, int timeoutMs, QString &errors)
    {
        QProcess process;
        process.setProcessEnvironment(folder.environment());
        process.setWorkingDirectory(folder.path());
        process.start(program, arguments);
        const bool finished = process.waitForFinished(timeoutMs);
        if (!finished) {
            process.kill();
            process.waitForFinished(patient(10000));
        }
        errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (!finished || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // The double plays the scenario; its reason is shown when it fails.
    void play(const char *scenario, const QStringList &more = {})
    {
        const std::string name = connectionName("s");
        QString errors;
        const int code = run(QStringLiteral(AMPLIRO_PLUGIN_DOUBLE_PATH),
                             QStringList{"--program", AMPLIRO_PROGRAM_PATH, "--name", QString::fromStdString(name),
                                         "--scenario", scenario} +
                                 more,
                             240000, errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_TRUE(SharedMemory::objectNamesContaining(name).empty());
    }

    ProgramFolder folder;
};

} // namespace

TEST_F(PluginDouble, Handshake)
{
    play("handshake");
}

TEST_F(PluginDouble, Deadline)
{
    play("deadline");
}

TEST_F(PluginDouble, PluginDiesWhileTheProgramWaits)
{
    play("die-idle");
}

TEST_F(PluginDouble, StartWithoutThePluginsQueuesEndsByItself)
{
    StandIn plugin;
    const std::string name = connectionName("q");
    QString errors;
    const int code = run(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                         {QString::fromStdString("-server:" + name), QStringLiteral("-clientpid:%1").arg(plugin.pid())},
                         60000, errors);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "did not end by itself";
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot open NamedMutex"))) << errors.toStdString();
    EXPECT_TRUE(SharedMemory::objectNamesContaining(name).empty());
}

// A name that cannot be a connection's is refused before anything is made,
// and the line quotes it as every value from an argument is quoted: whole on
// one line, no byte of it acting on the terminal, no character hidden, so
// that no two names read alike; a long one cut with "…".
TEST_F(PluginDouble, ConnectionNameThatCannotBeANameIsRefused)
{
    struct Row
    {
        QString name;
        QString shown;
    };
    QList<Row> rows{{QStringLiteral("a/b"), QStringLiteral("a/b")},
                    {QStringLiteral("\x1b[31mRED"), QStringLiteral("\\x1B[31mRED")},
                    {QStringLiteral("ab "), QStringLiteral("ab ")},
                    {QString(300, QLatin1Char('x')), QString(99, QLatin1Char('x')) + QChar(0x2026)}};
    for (const ActingCharacter &c : actingCharacters())
        rows << Row{QStringLiteral("a") + c.character + QStringLiteral("b"), QStringLiteral("a") + c.shown + QStringLiteral("b")};
    StandIn plugin;
    // All at once: each start is on its own.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const Row &row : rows) {
        runs.emplace_back(new QProcess);
        QProcess &process = *runs.back();
        process.setProcessEnvironment(folder.environment());
        process.setWorkingDirectory(folder.path());
        process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                      {QStringLiteral("-server:") + row.name, QStringLiteral("-clientpid:%1").arg(plugin.pid())});
    }
    QList<QByteArray> quotedLines;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        QProcess &process = *runs.at(std::size_t(i));
        SCOPED_TRACE(row.shown.toStdString());
        ASSERT_TRUE(process.waitForFinished(patient(120000))) << "did not end by itself";
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_NE(process.exitCode(), 0) << errors.toStdString();
        const QByteArray quoted = "The connection name \"" + row.shown.toUtf8() + "\" is not valid";
        QByteArray line;
        for (const QByteArray &candidate : errors.split('\n'))
            if (candidate.contains(quoted))
                line = candidate;
        EXPECT_TRUE(line.startsWith("Ampliro")) << errors.toStdString();
        EXPECT_FALSE(holdsActingCharacter(errors)) << errors.toStdString();
        EXPECT_FALSE(quotedLines.contains(line)) << line.toStdString();
        quotedLines << line;
    }
    EXPECT_TRUE(SharedMemory::objectNamesContaining("bfipcreqa").empty());
}

TEST_F(PluginDouble, RenderOfAPhotographEqualsTheEngineTools)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    const QString fromHost = folder.filePath("double.png");
    const QString fromTool = folder.filePath("tool.png");
    play("render", {"--input", photo, "--output", fromHost, "--scale", "2"});
    QString errors;
    ASSERT_EQ(run(QStringLiteral(AMPLIRO_RENDER_PATH), {photo, fromTool, "--scale", "2", "--seed", "10075"}, 240000,
                  errors),
              0)
        << errors.toStdString();
    const QImage host = QImage(fromHost).convertToFormat(QImage::Format_RGB888);
    const QImage tool = QImage(fromTool).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(host.size(), QSize(5120, 3200));
    ASSERT_EQ(tool.size(), host.size());
    for (int y = 0; y < host.height(); ++y)
        ASSERT_EQ(std::memcmp(host.constScanLine(y), tool.constScanLine(y), std::size_t(host.width()) * 3), 0)
            << "row " << y;
}

TEST_F(PluginDouble, RenderEndsAtTheHostsCancel)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("refuse-first-tile", {"--input", photo, "--scale", "2"});
    play("cancel-fetch", {"--input", photo, "--scale", "2"});
}

TEST_F(PluginDouble, PluginDiesDuringARender)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("die-mid-render", {"--input", photo, "--scale", "2"});
}

// The plug-in's process dies while the program waits for it: for room in a
// queue (for an answer, a report, a request for pixels, or a tile of a large
// output that the plug-in stopped reading), for the answer to a request for
// pixels, for a tile's acknowledgement. The program ends as when the plug-in
// dies while it is idle: within seconds (not when its wait runs out), exit
// code 0, the end message alone, nothing left behind.
TEST_F(PluginDouble, PluginDiesWhileTheProgramWaitsForIt)
{
    for (const char *scenario : {"die-awaiting-room-for-answer", "die-awaiting-room-for-report",
                                 "die-awaiting-room-for-request", "die-awaiting-cell-answer",
                                 "die-awaiting-tile-answer"}) {
        SCOPED_TRACE(scenario);
        play(scenario);
    }
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("die-awaiting-room-for-tile", {"--input", photo, "--scale", "2"});
}

// The plug-in asks the program to end during a render: once the first tile
// came, while the last tile waits for its answer, while the program's
// request for pixels is unanswered, right behind the render request (before
// any cell is asked for), while the engine computes, and while the finished
// tile goes into the output buffer. Nothing reaches the plug-in after that,
// and the program ends at once.
TEST_F(PluginDouble, ExitDuringARenderStopsIt)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    for (const char *scenario : {"exit-mid-render", "exit-at-last-tile", "exit-during-fetch",
                                 "exit-behind-render-request", "exit-mid-computation", "exit-at-tile-copy"}) {
        SCOPED_TRACE(scenario);
        play(scenario, {"--input", photo, "--scale", "2"});
    }
}

TEST_F(PluginDouble, ShowRequestFetchesThePhotographForTheWindow)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("show", {"--input", photo});
}

// Server mode's lines, whoever writes them: fontconfig's, where the fonts'
// configuration is missing, as the shown window draws its first text; Qt's
// and GLib's, where the limit of open files is lowered once the program has
// started, leaving it one descriptor, so that its render can make no pipe for
// a thread. Every line begins with the program's name. Before, the libraries'
// lines came out bare. Under that limit the program ends with its own line
// and exit code 1, taking its shared objects with it (the double checks);
// before, GLib's trap ended it and left them. With no descriptor left at all
// the host's parameters cannot be read: the program says so, refuses the
// render and ends when asked.
TEST_F(PluginDouble, TheLibrariesLinesNameTheProgramToo)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    struct Case
    {
        const char *scenario;
        QStringList arguments;
        // A variable the double and the program are started with.
        QString variable;
        QString value;
        // A line the program writes, or empty.
        const char *said;
        // Whether the double finds everything as it must be at its end.
        bool doubleContent;
    };
    const Case cases[] = {
        {"show", {"--input", photo}, "FONTCONFIG_FILE", folder.filePath("no-such-fonts.conf"),
         "Ampliro: Fontconfig error", true},
        {"open-files-lowered", {"--input", photo, "--scale", "2"}, "", "", "Too many open files", true},
        {"open-files-none-left", {"--input", photo, "--scale", "2"}, "", "",
         "Ampliro: The host's parameter buffer could not be read", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer build checks an object's type the first time it
        // meets it through a pipe of its own; with no descriptor left it
        // takes the object for a bad one and ends the program with its
        // report (exit code 1), before the program can do anything: the
        // release build's run is these rows'.
        if (QLatin1String(c.scenario).startsWith(QLatin1String("open-files-")))
            continue;
#endif
        const QString errorsPath = folder.filePath(QStringLiteral("errors-%1.txt").arg(QLatin1String(c.scenario)));
        QProcessEnvironment environment = folder.environment();
        if (!c.variable.isEmpty())
            environment.insert(c.variable, c.value);
        const std::string name = connectionName("l");
        QProcess double_;
        double_.setProcessEnvironment(environment);
        double_.setWorkingDirectory(folder.path());
        double_.start(QStringLiteral(AMPLIRO_PLUGIN_DOUBLE_PATH),
                      QStringList{"--program", AMPLIRO_PROGRAM_PATH, "--name", QString::fromStdString(name),
                                  "--scenario", c.scenario, "--errors", errorsPath} +
                          c.arguments);
        const bool finished = double_.waitForFinished(patient(240000));
        if (!finished) {
            double_.kill();
            double_.waitForFinished(patient(10000));
        }
        const std::string doubleSaid = double_.readAllStandardError().toStdString();
        ASSERT_TRUE(finished) << doubleSaid;
        if (c.doubleContent) {
            EXPECT_EQ(double_.exitCode(), 0) << doubleSaid;
        }
        QFile file(errorsPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << doubleSaid;
        const QString errors = QString::fromLocal8Bit(file.readAll());
        EXPECT_FALSE(errors.isEmpty()) << doubleSaid;
        for (const QString &line : errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_TRUE(line.startsWith(QLatin1String("Ampliro: "))) << line.toStdString() << "\nin:\n"
                                                                    << errors.toStdString() << doubleSaid;
        if (*c.said) {
            EXPECT_TRUE(errors.contains(QLatin1String(c.said))) << errors.toStdString() << doubleSaid;
        }
        EXPECT_TRUE(SharedMemory::objectNamesContaining(name).empty()) << doubleSaid;
    }
}

// What a hostile plug-in describes or asks for is refused with an error,
// and the program goes on serving it.
TEST_F(PluginDouble, RecordsNoRenderCanUseAreRefused)
{
    for (const char *scenario : {"bad-records", "bad-sizes", "huge-output", "show-twice"}) {
        SCOPED_TRACE(scenario);
        play(scenario);
    }
}

// Seeded random records after a valid start, show-window requests and
// renders among them: the program takes a record at each turn of its poll,
// so a few hundred here; the adapter alone takes 2,000 in test_hostlink.
TEST_F(PluginDouble, RandomRecordsAfterAValidStart)
{
    play("fuzz", {"--records", "300", "--seed", "20261213"});
}

// A plug-in that shrinks what it shares, or hangs on or dies with a lock of
// its queues: the program neither crashes nor waits for good, and leaves
// nothing behind.
TEST_F(PluginDouble, PluginThatBreaksTheSharedObjects)
{
    for (const char *scenario : {"held-lock-then-death", "lock-holder-dies"}) {
        SCOPED_TRACE(scenario);
        play(scenario);
    }
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("shrink-input", {"--input", photo, "--scale", "1.25"});
}

// The plug-in shrinks a buffer of the window's colour correction (the pixels
// to correct, or the corrected ones) while the window is shown: the run ends
// as every failed link ends it, a line saying which buffer, the end message,
// exit code 0; an exception out of the window's painting would end it another
// way.
TEST_F(PluginDouble, ColourBufferShrunkWhileTheWindowIsShown)
{
    for (const char *scenario : {"shrink-colour-source", "shrink-colour-result"}) {
        SCOPED_TRACE(scenario);
        play(scenario);
    }
}

// A process of the plug-in takes the lock of the program's incoming queue
// and stops (SIGSTOP) while the plug-in lives on: with the exit request
// stored before, the program ends within a second as asked; with the exit
// held up behind the lock, it ends as with a plug-in gone once the lock has
// been held for its limit (shortened by the scenario), whether it was idle,
// awaited a cell's answer, rendered, copied a tile or showed the window.
// Nothing reaches the plug-in after the exit.
TEST_F(PluginDouble, ExitBehindALockOfAStoppedProcess)
{
    for (const char *scenario : {"exit-then-stopped-lock", "stopped-lock-then-exit"}) {
        SCOPED_TRACE(scenario);
        play(scenario);
    }
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    for (const char *scenario : {"stopped-lock-at-cell-then-exit", "exit-then-stopped-lock-mid-render",
                                 "stopped-lock-then-exit-mid-render", "stopped-lock-at-tile-copy-then-exit",
                                 "stopped-lock-with-window-then-exit"}) {
        SCOPED_TRACE(scenario);
        play(scenario, {"--input", photo, "--scale", "2"});
    }
}

// A stopped process of the plug-in holds the lock of the program's own
// request queue while the program fetches pixels, renders or copies a tile,
// the lock of its response queue while it awaits a cell's answer, or the
// lock of the plug-in's response queue while it answers a ping: once the
// lock has been held for its limit the run ends as with a plug-in gone, in
// every phase alike: exit code 0, a line naming the lock held too long, the
// end message, and nothing sent after the lock was taken.
TEST_F(PluginDouble, LockHeldTooLongEndsTheRunAlikeInEveryPhase)
{
    play("stopped-reply-lock-at-ping");
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    for (const char *scenario : {"stopped-own-lock-at-cell", "stopped-own-lock-mid-render",
                                 "stopped-own-lock-at-tile-copy", "stopped-answer-lock-at-cell"}) {
        SCOPED_TRACE(scenario);
        play(scenario, {"--input", photo, "--scale", "2"});
    }
}

// A plug-in that the machine holds back while it holds a queue's lock ends
// no session: for 8 s at the first tile, and for 20 s at the last, whose
// answer waits as long; the render waits, finishes, and its image comes
// back whole.
TEST_F(PluginDouble, PluginHeldBackWhileItHoldsALockIsWaitedFor)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    for (const char *scenario : {"held-back-lock-holder", "held-back-at-last-tile"}) {
        SCOPED_TRACE(scenario);
        play(scenario, {"--input", photo, "--scale", "2"});
    }
}

// A plug-in that the machine holds back for 15 s while the tiles wait for
// room in the program's queue ends no session: the ten seconds without room
// count only while the plug-in runs; once it goes on, the render finishes
// and every tile comes back.
TEST_F(PluginDouble, PluginHeldBackWhileTilesWaitForRoomIsWaitedFor)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    play("held-back-awaiting-room-for-tile", {"--input", photo, "--scale", "2"});
}

// Lab, HSB and 16-bit images come back whole, as the engine renders them.
TEST_F(PluginDouble, RenderOfOtherColourModesAndDepths)
{
    if (!QFileInfo::exists(QString::fromLatin1(photo)))
        GTEST_SKIP() << photo << " is not installed";
    for (const char *scenario : {"render-lab", "render-hsb", "render-16bit"}) {
        SCOPED_TRACE(scenario);
        play(scenario, {"--input", photo, "--scale", "1.25"});
    }
}
