// The window of a start that passed its checks, on a machine that refuses it
// threads or memory afterwards: pthread_create failing from the moment the
// photo shows (the preloaded fault library, armed by a file), the address
// space limited at the start (ulimit -v) or on the running window (prlimit
// --as), and the user's limit of processes used up by another program of
// that user once the photo shows. Typed at through the X server as a user
// types: a width and OK save the photo at that width or name the cause, and
// Cancel ends the run; every run ends by itself within a bound that only a
// hang reaches. Before, the preview's passes and scaling waited for work
// handed to threads the system had refused: typing a width froze the
// window, and OK or Cancel left the process waiting for ever, the photo
// unchanged and nothing said.
#include "ProgramRunSupport.h"
#include "ScreenshotPath.h"
#include "ThreadRefusal.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";
// What the window's title holds.
const char *const windowTitle = "Halcyra Software Ampliro 3";

// The window program's user, whose limit of processes counts the threads
// of all its processes on the machine: an id no other process running now
// uses.
const id_t windowUser = threadrefusal::idOfThisProcess();
// Processes and threads that user may have: room for the start's check of
// its threads, all of which another program of the user then takes.
constexpr int windowUserProcesses = 200;

enum class Refusal
{
    ThreadsOnceShown,      // pthread_create fails from the photo's showing on
    AddressSpaceAtStart,   // ulimit -v kib
    AddressSpaceOnceShown, // prlimit --as: kib above the use when the photo shows
    ProcessesTakenOnceShown,
};

struct Row
{
    const char *what;
    Refusal refusal;
    long kib;
};

// How a run ended.
struct Outcome
{
    bool ended = false;
    int exitCode = -1;
    QString errors;
    int boxesClosed = 0;
};

// Pixels of clear colour: the photograph's, where the window is grey.
int colouredPixels(const QImage &screen)
{
    int count = 0;
    for (int y = 0; y < screen.height(); y += 2) {
        const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); x += 2) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40)
                ++count;
        }
    }
    return count;
}

long vmSizeKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLong();
    return 0;
}

class WindowRefusedAfterStartProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";
        prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (prlimit.isEmpty())
            GTEST_SKIP() << "prlimit is not installed";
        server.reset(new VirtualXServer("1280x1024x24"));
        ASSERT_FALSE(server->display().isEmpty()) << "Xvfb did not start";
        driver.reset(new XDisplayDriver(server->display()));
        ASSERT_TRUE(driver->isValid());
    }

    // Why the row cannot be played here; empty when it can.
    QString unavailable(const Row &row) const
    {
        if (row.refusal != Refusal::ProcessesTakenOnceShown)
            return QString();
        const QString reason = threadrefusal::unavailable();
        if (!reason.isEmpty())
            return reason;
        return setpriv.isEmpty() ? QStringLiteral("setpriv is not installed") : QString();
    }

    // The command that runs program as the limited user with the limited
    // number of processes.
    QStringList asLimitedUser(const QString &program) const
    {
        return {prlimit,
                QStringLiteral("--nproc=%1:%1").arg(windowUserProcesses),
                QStringLiteral("--"),
                setpriv,
                QStringLiteral("--reuid=%1").arg(windowUser),
                QStringLiteral("--regid=%1").arg(windowUser),
                QStringLiteral("--clear-groups"),
                QStringLiteral("--"),
                program};
    }

    // How a start went.
    enum class Start
    {
        Shown,   // the window shows the photo
        Refused, // the start's check refused it (too few threads on this machine under the row's limit)
        Failed,  // a failure was added
    };

    // Starts the program on the photo as the row says and waits until its
    // window shows the photo, steady.
    Start start(const Row &row, ProgramFolder &folder, QProcess &program, const QString &photo)
    {
        QProcessEnvironment environment = folder.environment(server->display());
        QStringList command{QStringLiteral(AMPLIRO_PROGRAM_PATH), photo};
        switch (row.refusal) {
        case Refusal::ThreadsOnceShown:
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
            environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QStringLiteral("pthread_create:EAGAIN"));
            environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT_ARMED"), folder.filePath(QStringLiteral("armed")));
            break;
        case Refusal::AddressSpaceAtStart:
            command = QStringList{prlimit, QStringLiteral("--as=%1").arg(row.kib * 1024), QStringLiteral("--")} +
                      command;
            break;
        case Refusal::AddressSpaceOnceShown:
            break;
        case Refusal::ProcessesTakenOnceShown:
            // The folder and everything in it the user's; the folders above
            // it open to that user.
            for (QString p = folder.path(); p.startsWith(QDir::tempPath()) && p != QDir::tempPath();
                 p = QFileInfo(p).absolutePath())
                ::chmod(QFile::encodeName(p).constData(), 0777);
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(windowUser), folder.path()});
            environment = folder.environmentOfAnotherUser(server->display());
            command = asLimitedUser(command.takeFirst()) + command;
            break;
        }
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(folder.path());
        program.start(command.takeFirst(), command);
        if (!program.waitForStarted(patient(10000))) {
            ADD_FAILURE() << "the program did not start";
            return Start::Failed;
        }
        window = 0;
        QElapsedTimer started;
        started.start();
        while (window == 0 && started.elapsed() < patient(60000) && !program.waitForFinished(100))
            window = driver->findWindow(QString::fromLatin1(windowTitle));
        if (window == 0) {
            // A machine of many cores needs more stacks at once than the
            // limit holds: the start says so and ends.
            if (program.state() == QProcess::NotRunning && program.exitCode() == 1 &&
                errorsSoFar(program).contains(QStringLiteral("too few threads can be started")))
                return Start::Refused;
            ADD_FAILURE() << "no window: " << errorsSoFar(program).toStdString();
            return Start::Failed;
        }
        // The photo in the navigator and the preview, and nothing moving
        // any more: two looks a moment apart alike.
        QElapsedTimer clock;
        clock.start();
        QImage last;
        while (clock.elapsed() < patient(60000)) {
            const QImage screen = driver->grabScreen();
            if (!screen.isNull() && screen == last && colouredPixels(screen) > 2000)
                return Start::Shown;
            last = screen;
            QThread::msleep(200);
        }
        const QString shot = screenshotPath(QStringLiteral("refused-after-start-not-shown.png"));
        last.save(shot);
        ADD_FAILURE() << "the photo was not shown (" << shot.toStdString()
                      << "): " << errorsSoFar(program).toStdString();
        return Start::Failed;
    }

    // What the row takes from the running window once the photo shows;
    // false (a failure added) when it could not be done.
    bool refuseNow(const Row &row, ProgramFolder &folder, QProcess &program)
    {
        switch (row.refusal) {
        case Refusal::ThreadsOnceShown: {
            QFile armed(folder.filePath(QStringLiteral("armed")));
            if (!armed.open(QIODevice::WriteOnly)) {
                ADD_FAILURE() << "the fault could not be armed";
                return false;
            }
            return true;
        }
        case Refusal::AddressSpaceAtStart:
            return true;
        case Refusal::AddressSpaceOnceShown: {
            const long used = vmSizeKib(program.processId());
            if (used <= 0) {
                ADD_FAILURE() << "the window's address space is not known";
                return false;
            }
            const int result = QProcess::execute(prlimit, {QStringLiteral("--pid"), QString::number(program.processId()),
                                                           QStringLiteral("--as=%1").arg((used + row.kib) * 1024)});
            EXPECT_EQ(result, 0) << "prlimit --as on the window";
            return result == 0;
        }
        case Refusal::ProcessesTakenOnceShown: {
            QStringList command = asLimitedUser(QStringLiteral(AMPLIRO_TEST_THREAD_HOLDER));
            holder.reset(new QProcess);
            holder->start(command.takeFirst(), command);
            if (!holder->waitForStarted(patient(10000))) {
                ADD_FAILURE() << "the thread holder did not start";
                return false;
            }
            QElapsedTimer clock;
            clock.start();
            while (!holder->canReadLine() && clock.elapsed() < patient(60000))
                holder->waitForReadyRead(1000);
            const QString said = QString::fromLocal8Bit(holder->readLine()).trimmed();
            std::cout << "the user's other program: " << said.toStdString() << "\n";
            if (!said.startsWith(QStringLiteral("holding "))) {
                ADD_FAILURE() << "the thread holder said: " << said.toStdString()
                              << holder->readAllStandardError().toStdString();
                return false;
            }
            return true;
        }
        }
        return false;
    }

    // Types 1000 into the width field and ends the entry, then takes the
    // keyboard back to the preview, where Return is OK and Escape Cancel:
    // from the window's first focus Tab reaches the mode switch, the size
    // menu, the two turn buttons and then the width field; after the width
    // field's Tab (which takes the value) six Shift+Tabs lead back.
    void typeWidth()
    {
        driver->focus(window);
        for (int i = 0; i < 6; ++i)
            driver->typeKey(KeySym::Tab);
        driver->typeText(QStringLiteral("1000"));
        driver->typeKey(KeySym::Tab);
        for (int i = 0; i < 6; ++i)
            driver->typeKeyWithShift(KeySym::Tab);
    }

    // The program's standard error so far.
    const QString &errorsSoFar(QProcess &program)
    {
        errors += QString::fromLocal8Bit(program.readAllStandardError());
        return errors;
    }

    // Closes with Escape each message box or report the program shows: its
    // windows on the X server that are modal, as every box it waits on an
    // answer from is; each shot first, and waited for until it has gone.
    // The render's progress window is not modal and is left alone, however
    // long a busy machine keeps it open: Escape there cancels the render.
    // Standard error tells nothing of what is shown: a library's complaint
    // ("Ampliro: Fontconfig error: ...") reads like a message's line.
    void closeBoxes(QProcess &program, const std::string &shotName, int &closed)
    {
        const qint64 pid = program.processId();
        // The top one first: the box shown last.
        const std::vector<xcb_window_t> boxes = driver->modalWindowsOf(pid);
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
            const xcb_window_t box = *it;
            driver->grabScreen().save(
                screenshotPath(QString::fromStdString(shotName + "-box-" + std::to_string(closed + 1) + ".png")));
            driver->focus(box);
            driver->typeKey(KeySym::Escape);
            QElapsedTimer clock;
            clock.start();
            bool gone = false;
            while (!gone && clock.elapsed() < patient(10000)) {
                const std::vector<xcb_window_t> shown = driver->modalWindowsOf(pid);
                gone = std::find(shown.begin(), shown.end(), box) == shown.end();
                if (!gone)
                    QThread::msleep(50);
            }
            if (gone)
                ++closed;
            else
                ADD_FAILURE() << "a box of the program's did not close on Escape: "
                              << errorsSoFar(program).toStdString();
        }
    }

    // Waits for the run to end, closing every box and report the program
    // shows meanwhile; a run still going after the bound is killed.
    Outcome finish(QProcess &program, const std::string &shotName, int boxesBefore)
    {
        Outcome outcome;
        outcome.boxesClosed = boxesBefore;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < patient(120000)) {
            if (program.waitForFinished(200)) {
                outcome.ended = true;
                break;
            }
            closeBoxes(program, shotName, outcome.boxesClosed);
        }
        if (!outcome.ended) {
            program.kill();
            program.waitForFinished();
        } else if (program.exitStatus() == QProcess::NormalExit) {
            outcome.exitCode = program.exitCode();
        }
        outcome.errors = errorsSoFar(program);
        errors.clear();
        return outcome;
    }

    void endHolder()
    {
        if (!holder)
            return;
        holder->closeWriteChannel();
        if (!holder->waitForFinished(patient(30000))) {
            holder->kill();
            holder->waitForFinished();
        }
        holder.reset();
    }

    void TearDown() override { endHolder(); }

    QString prlimit;
    QString setpriv;
    std::unique_ptr<VirtualXServer> server;
    std::unique_ptr<XDisplayDriver> driver;
    std::unique_ptr<QProcess> holder;
    xcb_window_t window = 0;
    QString errors;
};

} // namespace

TEST_F(WindowRefusedAfterStartProgramTest, OkSavesTheTypedWidthOrNamesTheCauseAndCancelEnds)
{
    const Row rows[] = {
        {"pthread_create refused once the photo shows", Refusal::ThreadsOnceShown, 0},
        {"ulimit -v 400000", Refusal::AddressSpaceAtStart, 400000},
        {"ulimit -v 600000", Refusal::AddressSpaceAtStart, 600000},
        {"ulimit -v 800000", Refusal::AddressSpaceAtStart, 800000},
        {"prlimit --as 50 MB above the use once the photo shows", Refusal::AddressSpaceOnceShown, 50000},
        {"the user's processes taken by another of the user's programs once the photo shows",
         Refusal::ProcessesTakenOnceShown, 0},
    };
    int index = 0;
    for (const Row &row : rows) {
        ++index;
        const QString reason = unavailable(row);
        if (!reason.isEmpty()) {
            std::cout << "skipped: " << row.what << " (" << reason.toStdString() << ")\n";
            continue;
        }
        for (const bool ok : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (ok ? ", OK" : ", Cancel"));
            const std::string shot = "refused-after-start-" + std::to_string(index) + (ok ? "-ok" : "-cancel");
            ProgramFolder folder;
            ASSERT_TRUE(folder.isValid());
            const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), photo, 640, 400));
            const QByteArray before = fileContents(photo);
            QProcess program;
            const Start begun = start(row, folder, program, photo);
            if (begun == Start::Refused) {
                std::cout << "skipped: " << row.what << " (the start's check refused it on this machine: "
                          << errors.toStdString() << ")\n";
                errors.clear();
                break;
            }
            const bool started = begun == Start::Shown && refuseNow(row, folder, program);
            int boxes = 0;
            if (started) {
                closeBoxes(program, shot, boxes);
                typeWidth();
                driver->grabScreen().save(screenshotPath(QString::fromStdString(shot + "-typed.png")));
                driver->focus(window);
                driver->typeKey(ok ? KeySym::Return : KeySym::Escape);
            }
            const Outcome outcome = finish(program, shot, boxes);
            endHolder();
            if (!started)
                continue;
            EXPECT_TRUE(outcome.ended) << "still running 120 s after " << (ok ? "OK" : "Cancel") << ": "
                                       << outcome.errors.toStdString();
            if (!outcome.ended)
                continue;
            // The window found the machine's fonts as any user's does.
            EXPECT_FALSE(outcome.errors.contains(QStringLiteral("Fontconfig error")))
                << outcome.errors.toStdString();
            const QSize saved = QImageReader(photo).size();
            if (!ok) {
                EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
                EXPECT_EQ(fileContents(photo), before);
                continue;
            }
            if (outcome.exitCode == 0) {
                std::cout << row.what << ": saved " << saved.width() << " x " << saved.height() << "\n";
                EXPECT_EQ(saved, QSize(1000, 400)) << outcome.errors.toStdString();
            } else {
                // Not saved: said so, with the photo's name and the cause.
                std::cout << row.what << ": exit " << outcome.exitCode << ", " << outcome.boxesClosed
                          << " boxes closed\n"
                          << outcome.errors.toStdString() << "\n";
                EXPECT_EQ(outcome.exitCode, 1) << outcome.errors.toStdString();
                EXPECT_EQ(fileContents(photo), before);
                const QString unable = QStringLiteral("Unable to render '%1': ").arg(photo);
                EXPECT_TRUE(outcome.errors.contains(unable + QStringLiteral("Ran out of memory.")) ||
                            outcome.errors.contains(unable + QStringLiteral("The render's threads could not be "
                                                                            "started")))
                    << outcome.errors.toStdString();
                EXPECT_GE(outcome.boxesClosed, 1) << "nothing was shown";
            }
        }
    }
}
