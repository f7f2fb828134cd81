// The program run without a window on a machine that fails it: threads the
// system refuses (a library preloaded into the program failing
// pthread_create, or a user limited to a few processes), a run stopped
// while it waits where nothing looks at the request, and attributes and a
// folder that cannot be read or flushed. Each run ends by itself, names the
// photo and the cause, and leaves the photo as it was or says honestly what
// became of it.
#include "ProgramSandbox.h"
#include "ThreadRefusal.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace programs;

namespace {

struct TimedRun
{
    ProgramRun run;
    qint64 milliseconds = 0;
};

class MachineFaultsProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        photo = fixtures::fileBytes(sandbox.path("photo.jpg"));
    }

    QStringList enlarge() const { return {"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"}; }

    // The environment with the library that plays the fault preloaded.
    QProcessEnvironment faulty(const QString &fault) const
    {
        QProcessEnvironment environment = sandbox.environment;
        environment.insert("LD_PRELOAD", QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
        environment.insert("AMPLIRO_TEST_FAULT", fault);
        return environment;
    }

    // Runs program with arguments in the working folder, and how long it
    // took; a run still going after timeout is killed (exit code -1).
    TimedRun runTimed(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      int timeout = 120000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sandbox.work());
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        TimedRun timed;
        if (!process.waitForFinished(timeout)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            timed.run.exitCode = process.exitCode();
        }
        timed.milliseconds = clock.elapsed();
        timed.run.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return timed;
    }

    // The program run as a user allowed `processes` processes and threads
    // in all (which needs root to set up), with the sandbox's folders open
    // to that user and the photo its own.
    TimedRun runLimited(rlim_t processes, const QStringList &arguments)
    {
        for (QString p = sandbox.work(); p.startsWith(QDir::tempPath()) && p != QDir::tempPath();
             p = QFileInfo(p).absolutePath())
            ::chmod(QFile::encodeName(p).constData(), 0777);
        for (const char *folder : {"tmp", "config", "data", "common", "runtime"})
            QProcess::execute("chmod", {"-R", "a+rwX", sandbox.folder(folder)});
        const id_t limited = threadrefusal::idOfThisProcess();
        ::chown(QFile::encodeName(sandbox.path("photo.jpg")).constData(), uid_t(limited), gid_t(limited));
        const QString limit = QStringLiteral("--nproc=%1:%1").arg(processes);
        return runTimed(QStandardPaths::findExecutable("prlimit"),
                        QStringList{limit, "--", QStandardPaths::findExecutable("setpriv"),
                                    QStringLiteral("--reuid=%1").arg(limited),
                                    QStringLiteral("--regid=%1").arg(limited), "--clear-groups", "--",
                                    QStringLiteral(AMPLIRO_PROGRAM_PATH)} +
                            arguments,
                        sandbox.environment);
    }

    QString limitedUnavailable() const
    {
        if (!threadrefusal::unavailable().isEmpty())
            return threadrefusal::unavailable();
        if (QStandardPaths::findExecutable("prlimit").isEmpty() || QStandardPaths::findExecutable("setpriv").isEmpty())
            return QStringLiteral("prlimit or setpriv is not installed");
        return QString();
    }

    ProgramSandbox sandbox;
    QByteArray photo;
};

// A render whose threads the system refuses ends at once with exit code 1
// and a line naming the photo and the system's reason; the photo stays as
// it was and nothing is left beside it. Before, Qt's pool took the work for
// threads that never started and the run waited for it for ever.
TEST_F(MachineFaultsProgramTest, ARenderRefusedItsThreadsEndsAtOnceNamingThePhotoAndTheReason)
{
    const QString reason =
        QStringLiteral("threads could not be started (%1)").arg(QString::fromLocal8Bit(std::strerror(EAGAIN)));
    struct Case
    {
        const char *what;
        bool limitedUser;
    };
    for (const Case c : {Case{"every thread creation failing", false}, Case{"a user allowed one process", true}}) {
        SCOPED_TRACE(c.what);
        TimedRun timed;
        if (c.limitedUser) {
            const QString unavailable = limitedUnavailable();
            if (!unavailable.isEmpty()) {
                std::cout << "skipped: " << c.what << " (" << unavailable.toStdString() << ")\n";
                continue;
            }
            timed = runLimited(1, enlarge());
        } else {
            timed = runTimed(QStringLiteral(AMPLIRO_PROGRAM_PATH), enlarge(), faulty("pthread_create:EAGAIN"));
        }
        const ProgramRun &run = timed.run;
        // The run's own start-up included; before, it never ended.
        EXPECT_LT(timed.milliseconds, 30000);
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("Unable to render '") && run.errors.contains("photo.jpg': The render's " +
                                                                                      reason + "."))
            << run.errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
        EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
    }
}

// The run of the report: a photograph of 1920 x 1080 pixels enlarged four
// times in a small address space ("ulimit -v"), where the system refuses
// threads their stacks and the render its memory. It ends within seconds
// with exit code 1, naming the photo and why, and leaves the photo as it
// was. Before, it waited for ever (at these sizes, on a machine of eight
// cores) for work handed to threads that never started, and SIGTERM did
// not end it.
TEST_F(MachineFaultsProgramTest, AnAddressSpaceTooSmallEndsTheRunWithinSecondsNamingThePhoto)
{
    const QString prlimit = QStandardPaths::findExecutable("prlimit");
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("hd.jpg"), 1920, 1080));
    const QByteArray hd = fixtures::fileBytes(sandbox.path("hd.jpg"));
    for (const int kibibytes : {450000, 550000}) {
        SCOPED_TRACE(kibibytes);
        const QString limit = QStringLiteral("--as=%1").arg(qint64(kibibytes) * 1024);
        const TimedRun timed = runTimed(
            prlimit, {limit, "--", AMPLIRO_PROGRAM_PATH, "-no-ui", "-s:" + enlargeSetting(), "hd.jpg"},
            sandbox.environment);
        const ProgramRun &run = timed.run;
        EXPECT_LT(timed.milliseconds, 60000);
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        const bool named = run.errors.contains("Unable to render '") &&
                           (run.errors.contains("hd.jpg': Ran out of memory.") ||
                            run.errors.contains("hd.jpg': The render's threads could not be started ("));
        EXPECT_TRUE(named) << run.errors.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("hd.jpg")), hd);
        EXPECT_EQ(sandbox.workFiles(), (QStringList{"hd.jpg", "photo.jpg"}));
    }
}

// A user allowed a few threads: the render runs on those it gets, the pool's
// helpers and the writer's bands that the system refuses are done without,
// and the photo is saved; the run ends by itself.
TEST_F(MachineFaultsProgramTest, AUserAllowedAFewThreadsStillHasThePhotoSaved)
{
    const QString unavailable = limitedUnavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    const TimedRun timed = runLimited(3, enlarge());
    EXPECT_LT(timed.milliseconds, 60000);
    EXPECT_EQ(timed.run.exitCode, 0) << timed.run.errors.toStdString();
    EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800)) << timed.run.errors.toStdString();
    EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
}

// SIGTERM ends a run wherever it waits, also where nothing looks at the
// request (here a system call that never returns: the render's first
// thread, after the one that relays standard error, the save's look at
// the attributes, its flush): at the latest
// some seconds after the request, with a line saying so, by the signal;
// the photo stays as it was. Before, such a run waited for ever.
TEST_F(MachineFaultsProgramTest, SigtermEndsARunWhereverItWaits)
{
    for (const char *fault : {"pthread_create:stall:1", "flistxattr:stall", "fsync-file:stall"}) {
        SCOPED_TRACE(fault);
        QProcess program;
        program.setProcessEnvironment(faulty(QLatin1String(fault)));
        program.setWorkingDirectory(sandbox.work());
        program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), enlarge());
        program.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("test fault: stalled in") && program.waitForReadyRead(patient(120000)))
            said += program.readAllStandardError();
        ASSERT_TRUE(said.contains("test fault: stalled in")) << said.toStdString();
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(patient(60000));
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        said += program.readAllStandardError();
        ASSERT_TRUE(ended) << said.toStdString();
        // The deadline is 5 seconds; the rest is room for a loaded machine.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(program.exitCode(), SIGTERM) << said.toStdString();
        EXPECT_TRUE(said.contains("Ampliro: Interrupted: the run did not stop within 5 seconds")) << said.toStdString();
        EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
        EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
    }
}

// The limit of open files lowered under what a running run holds, once it
// has begun to render (prlimit on its process, as an administrator may do):
// the run ends by itself, never by a signal, and a failure names the limit
// ("Too many open files": a photo it could not read or save, or a thread
// of the render it could not start), not a folder moved or a file changed;
// every photo and output is whole, as it was or enlarged. Before, GLib
// ended the run with a trap (exit 133) as soon as the render's pool started
// a thread.
TEST_F(MachineFaultsProgramTest, AnOpenFileLimitLoweredWhileItRunsEndsTheRunWithALine)
{
    const QString limitReached = qt_error_string(EMFILE);
    struct Run
    {
        const char *what;
        QString program;
        QStringList arguments;
        // Whether files are left to read and write after the limit is
        // lowered, so that the run cannot succeed.
        bool mustFail;
        const char *started;
    };
    const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    const Run runs[] = {
        {"a run without a window", QStringLiteral(AMPLIRO_PROGRAM_PATH),
         QStringList{"-no-ui", "-s:" + enlargeSetting()} + names, true, "rendering"},
        {"the engine tool", QStringLiteral(AMPLIRO_RENDER_PATH), {"a.jpg", "out.jpg", "--scale", "4"}, false,
         "Rendering"},
    };
    for (const Run &r : runs) {
        for (const rlim_t limit : {rlim_t(3), rlim_t(10)}) {
            SCOPED_TRACE(std::string(r.what) + ", limit " + std::to_string(limit));
            for (int i = 0; i < names.size(); ++i) {
                ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[i % 2]), sandbox.path(names.at(i)), 640,
                                            400));
            }
            QFile::remove(sandbox.path("out.jpg"));
            QProcess program;
            program.setProcessEnvironment(sandbox.environment);
            program.setWorkingDirectory(sandbox.work());
            program.setReadChannel(QProcess::StandardError);
            program.start(r.program, r.arguments);
            ASSERT_TRUE(program.waitForStarted(patient(30000)));
            QByteArray said;
            while (!said.contains(r.started) && program.waitForReadyRead(patient(60000)))
                said += program.readAllStandardError();
            ASSERT_TRUE(said.contains(r.started)) << said.toStdString();
            const struct rlimit lowered = {limit, limit};
            ASSERT_EQ(::prlimit(pid_t(program.processId()), RLIMIT_NOFILE, &lowered, nullptr), 0)
                << std::strerror(errno);
            const bool ended = program.waitForFinished(patient(120000));
            if (!ended) {
                program.kill();
                program.waitForFinished(-1);
            }
            said += program.readAllStandardError();
            const QString errors = QString::fromLocal8Bit(said);
            ASSERT_TRUE(ended) << errors.toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            if (r.mustFail || program.exitCode() != 0) {
                EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
                EXPECT_TRUE(errors.contains(limitReached)) << errors.toStdString();
            }
            const bool anotherCause = errors.contains(QStringLiteral("moved or replaced")) ||
                                      errors.contains(QStringLiteral("another program"));
            EXPECT_FALSE(anotherCause) << errors.toStdString();
            for (const QString &name : names) {
                const Rect bounds = boundsOf(sandbox.path(name));
                EXPECT_TRUE(bounds == Rect(0, 0, 640, 400) || bounds == Rect(0, 0, 2560, 1600)) << name.toStdString();
            }
            if (QFileInfo::exists(sandbox.path("out.jpg"))) {
                EXPECT_EQ(boundsOf(sandbox.path("out.jpg")), Rect(0, 0, 2560, 1600));
            }
        }
    }
}

// The photo's extended attributes that cannot be listed, or a folder that
// cannot be flushed, fail the save with the cause and exit code 1. Before
// the rename the photo stays as it was, with its attributes; a flush that
// fails only after the rename is said as it is: the new file is in place,
// but the disk did not confirm it. Before, all three were reported as
// saved (the attributes dropped in the first).
TEST_F(MachineFaultsProgramTest, AttributesThatCannotBeListedOrAFolderThatCannotBeFlushedFailTheSave)
{
    const QString io = QString::fromLocal8Bit(std::strerror(EIO));
    struct Case
    {
        const char *fault;
        QString said;
        bool replaced;
    };
    const Case cases[] = {
        {"flistxattr:EIO", "the file's extended attributes could not be listed (" + io + ")", false},
        {"fsync-folder:EIO", "its folder could not be flushed to the disk (" + io + ")", false},
        {"fsync-folder:EIO:1",
         "photo.jpg was written, but the disk did not confirm it: its folder could not be flushed to the disk "
         "after the new content took the file's place (" +
             io + ")",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path("photo.jpg"), photo));
        const QByteArray path = QFile::encodeName(sandbox.path("photo.jpg"));
        ASSERT_EQ(::setxattr(path.constData(), "user.rating", "5", 1, 0), 0) << std::strerror(errno);
        const TimedRun timed = runTimed(QStringLiteral(AMPLIRO_PROGRAM_PATH), enlarge(), faulty(c.fault));
        const ProgramRun &run = timed.run;
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("Unable to save '") && run.errors.contains(c.said)) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains("0 of 1 images saved.")) << run.errors.toStdString();
        if (c.replaced) {
            EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
        } else {
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), photo);
        }
        char value[8] = {};
        EXPECT_EQ(::getxattr(path.constData(), "user.rating", value, sizeof value), 1);
        EXPECT_EQ(value[0], '5');
        EXPECT_EQ(sandbox.workFiles(), QStringList{"photo.jpg"});
    }
}

// A look at a name in an opened folder that fails (a disk error), at
// whichever look of the run it comes: the folders on the path, the photo
// just read (has another program changed it meanwhile?), the file about to
// be replaced, the engine tool's PNG input. The run names the system's
// reason, never a file changed or a folder moved by another program, and
// every file stays whole. The sweep fails the first look of the run and
// every one after it, then from the second on, and so on, until a run has
// none left to fail.
TEST_F(MachineFaultsProgramTest, ALookThatFailsNamesTheSystemsReason)
{
    const QString io = QString::fromLocal8Bit(std::strerror(EIO));
    QImage png(64, 48, QImage::Format_RGB888);
    png.fill(QColor(200, 120, 40));
    ASSERT_TRUE(png.save(sandbox.path("in.png")));
    struct Run
    {
        const char *what;
        QString program;
        QStringList arguments;
        QString file;
        QSize enlarged;
    };
    const Run runs[] = {
        {"a run without a window", QStringLiteral(AMPLIRO_PROGRAM_PATH), enlarge(), "photo.jpg", QSize(1280, 800)},
        {"the engine tool", QStringLiteral(AMPLIRO_RENDER_PATH), {"in.png", "in.png", "--scale", "2"}, "in.png",
         QSize(128, 96)},
    };
    for (const Run &r : runs) {
        const QByteArray original = fixtures::fileBytes(sandbox.path(r.file));
        int failed = 0;
        bool succeeded = false;
        for (int skip = 0; skip < 400 && !succeeded; ++skip) {
            SCOPED_TRACE(std::string(r.what) + ", looks that pass: " + std::to_string(skip));
            ASSERT_TRUE(fixtures::writeBytes(sandbox.path(r.file), original));
            const TimedRun timed =
                runTimed(r.program, r.arguments, faulty(QStringLiteral("fstatat:EIO:%1").arg(skip)));
            const ProgramRun &run = timed.run;
            succeeded = run.exitCode == 0;
            if (succeeded)
                break;
            ++failed;
            EXPECT_GE(run.exitCode, 1) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(io)) << run.errors.toStdString();
            const bool anotherCause = run.errors.contains(QStringLiteral("another program")) ||
                                      run.errors.contains(QStringLiteral("moved or replaced"));
            EXPECT_FALSE(anotherCause) << run.errors.toStdString();
            const QByteArray now = fixtures::fileBytes(sandbox.path(r.file));
            EXPECT_TRUE(now == original || QImage(sandbox.path(r.file)).size() == r.enlarged);
            if (HasFailure())
                return;
        }
        EXPECT_TRUE(succeeded) << r.what << ": every run failed";
        EXPECT_GT(failed, 0) << r.what << ": no look was made";
        EXPECT_EQ(QImage(sandbox.path(r.file)).size(), r.enlarged);
        std::cout << r.what << ": " << failed << " runs failed at a look\n";
    }
}

} // namespace
