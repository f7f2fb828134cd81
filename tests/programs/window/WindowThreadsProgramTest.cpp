// A start with a window on a machine that refuses the program its threads
// (a library preloaded into it failing pthread_create, or a user limited to
// a few processes, as in a container): it ends at once with exit code 1 and
// a line saying which limit to raise, the photograph as it was. Before, Qt
// waited for ever for a thread of its own the system had refused (the
// session bus's, its pool's): no window, or one never drawn, and no word.
// A user whose limit leaves room gets the window as ever.
#include "ProgramRunSupport.h"
#include "ThreadRefusal.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
const char *const windowTitle = "Halcyra Software Ampliro 3";

struct Start
{
    const char *what;
    // The library's fault (pthread_create failing after the first skip
    // threads), or empty for none.
    const char *fault;
    // The processes the user may have in all, or 0 for root's own start.
    int processes;
    // Whether the start is refused; else the window opens.
    bool refused;
};

class WindowThreadsProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";
        server.reset(new VirtualXServer("1280x1024x24"));
        ASSERT_FALSE(server->display().isEmpty()) << "Xvfb did not start";
        driver.reset(new XDisplayDriver(server->display()));
        ASSERT_TRUE(driver->isValid());
    }

    // Starts the program on a photograph of a folder of its own as the row
    // says; the row is skipped (false, a line said why) where it cannot be
    // played here.
    bool start(const Start &row, ProgramFolder &folder, QProcess &program, QString &photo)
    {
        photo = folder.filePath(QStringLiteral("photo.jpg"));
        if (!writeCentreCrop(QString::fromLatin1(wallpaper), photo, 320, 200)) {
            ADD_FAILURE() << "the photograph could not be written";
            return false;
        }
        // A limited user is another user than the test's.
        QProcessEnvironment environment = row.processes > 0 ? folder.environmentOfAnotherUser(server->display())
                                                            : folder.environment(server->display());
        QString executable = QStringLiteral(AMPLIRO_PROGRAM_PATH);
        QStringList arguments{photo};
        if (row.fault) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
            environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QString::fromLatin1(row.fault));
        }
        if (row.processes > 0) {
            const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
            const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            QString unavailable = threadrefusal::unavailable();
            if (unavailable.isEmpty() && (prlimit.isEmpty() || setpriv.isEmpty()))
                unavailable = QStringLiteral("prlimit or setpriv is not installed");
            if (!unavailable.isEmpty()) {
                std::cout << "skipped: " << row.what << " (" << unavailable.toStdString() << ")\n";
                return false;
            }
            // The folder and everything in it the limited user's; the
            // folders above it open to that user.
            for (QString p = folder.path(); p.startsWith(QDir::tempPath()) && p != QDir::tempPath();
                 p = QFileInfo(p).absolutePath())
                ::chmod(QFile::encodeName(p).constData(), 0777);
            // A user of this test process's own: the limit counts the
            // user's threads across the machine.
            const id_t limited = threadrefusal::idOfThisProcess();
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"),
                                                        QStringLiteral("%1:%1").arg(limited),
                                                        folder.path()});
            arguments = QStringList{QStringLiteral("--nproc=%1:%1").arg(row.processes),
                                    "--",
                                    setpriv,
                                    QStringLiteral("--reuid=%1").arg(limited),
                                    QStringLiteral("--regid=%1").arg(limited),
                                    "--clear-groups",
                                    "--",
                                    executable} +
                        arguments;
            executable = prlimit;
        }
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(executable, arguments);
        if (!program.waitForStarted(patient(10000))) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        return true;
    }

    std::unique_ptr<VirtualXServer> server;
    std::unique_ptr<XDisplayDriver> driver;
};

TEST_F(WindowThreadsProgramTest, AStartRefusedItsThreadsEndsAtOnceNamingTheLimit)
{
    const Start rows[] = {
        {"every thread refused", "pthread_create:EAGAIN", 0, true},
        {"threads refused after the sixth", "pthread_create:EAGAIN:6", 0, true},
        {"a user allowed 8 processes", nullptr, 8, true},
        {"a user allowed 400 processes", nullptr, 400, false},
    };
    for (const Start &row : rows) {
        SCOPED_TRACE(row.what);
        ProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        QProcess program;
        QString photo;
        if (!start(row, folder, program, photo))
            continue;
        const QByteArray before = fileContents(photo);
        QString errors;
        if (row.refused) {
            QElapsedTimer clock;
            clock.start();
            // Before, the start never ended by itself.
            const bool ended = program.waitForFinished(patient(60000));
            if (!ended) {
                program.kill();
                program.waitForFinished();
            }
            errors = QString::fromLocal8Bit(program.readAllStandardError());
            EXPECT_TRUE(ended) << "still running 60 s after its start: " << errors.toStdString();
            if (!ended)
                continue;
            EXPECT_LT(clock.elapsed(), 30000);
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QStringLiteral("Ampliro: too few threads can be started: ")) &&
                        errors.contains(QStringLiteral("a window needs ran (Resource temporarily unavailable)")) &&
                        errors.contains(QStringLiteral("(ulimit -u)")) && errors.contains(QStringLiteral("-no-ui")))
                << errors.toStdString();
            EXPECT_EQ(driver->findWindow(QString::fromLatin1(windowTitle)), 0u);
        } else {
            // The try's threads are gone before the window starts its own:
            // a limit that leaves room lets the window open and end as ever.
            const xcb_window_t window = driver->waitForWindow(QString::fromLatin1(windowTitle));
            ASSERT_NE(window, 0u) << program.readAllStandardError().toStdString();
            // Escape ends the run once the window takes keys: typed until
            // it does.
            bool ended = false;
            for (int tries = 0; tries < 60 && !ended; ++tries) {
                driver->focus(window);
                driver->typeKey(KeySym::Escape);
                ended = program.waitForFinished(1000);
            }
            if (!ended) {
                program.kill();
                program.waitForFinished();
            }
            errors = QString::fromLocal8Bit(program.readAllStandardError());
            ASSERT_TRUE(ended) << errors.toStdString();
            EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
            EXPECT_FALSE(errors.contains(QStringLiteral("too few threads"))) << errors.toStdString();
            // The window found the machine's fonts, as any user's does.
            EXPECT_FALSE(errors.contains(QStringLiteral("Fontconfig error"))) << errors.toStdString();
        }
        EXPECT_EQ(fileContents(photo), before);
    }
}

} // namespace
