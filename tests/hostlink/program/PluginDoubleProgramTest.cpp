// Server mode proved with real processes: the plug-in double starts the
// program and plays each scenario; starts the plug-in did not prepare end by
// themselves and leave nothing behind.
#include "ProgramRunSupport.h"
#include "plugin-double/ProgramRun.h"
#include "platform/SharedMemory.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// A connection name of this test process alone.
std::string connectionName(const char *what)
{
    static int count = 0;
    return std::string("P") + std::to_string(::getpid()) + what + std::to_string(count++);
}

class PluginDouble : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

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
            process.waitForFinished(10000);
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

TEST_F(PluginDouble, ConnectionNameThatCannotBeANameIsRefused)
{
    StandIn plugin;
    QString errors;
    const int code =
        run(QStringLiteral(AMPLIRO_PROGRAM_PATH), {"-server:a/b", QStringLiteral("-clientpid:%1").arg(plugin.pid())},
            60000, errors);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "did not end by itself";
    EXPECT_TRUE(errors.contains(QStringLiteral("a/b"))) << errors.toStdString();
    EXPECT_TRUE(SharedMemory::objectNamesContaining("bfipcreqa").empty());
}
