// A run without a window, and the engine tool, stopped the ways a shell
// stops what it runs: Ctrl+C in the terminal of a loop over photos, SIGINT
// or SIGTERM to the loop's process group, timeout's end of a run. The run
// leaves the photo it was at as it was, says so, and ends by the signal, so
// that the loop stops there and the photos after it stay as they were; a
// signal sent to the program and to its group in one instant is one
// request, and a second Ctrl+C ends the run at once.
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace programs;

namespace {

// A program's command line and environment as execve takes them, made
// before a fork: the child of a process with threads may only make calls
// that are safe after it, which allocations are not.
class ExecStrings
{
public:
    ExecStrings(const QStringList &commandLine, const QProcessEnvironment &environment)
    {
        for (const QString &argument : commandLine)
            m_arguments.push_back(QFile::encodeName(argument));
        for (const QString &variable : environment.toStringList())
            m_variables.push_back(variable.toLocal8Bit());
        for (QByteArray &argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        for (QByteArray &variable : m_variables)
            m_envp.push_back(variable.data());
        m_envp.push_back(nullptr);
    }
    ExecStrings(const ExecStrings &) = delete;
    ExecStrings &operator=(const ExecStrings &) = delete;

    const char *program() const { return m_argv.front(); }
    char **argv() { return m_argv.data(); }
    char **envp() { return m_envp.data(); }

private:
    std::vector<QByteArray> m_arguments;
    std::vector<QByteArray> m_variables;
    std::vector<char *> m_argv;
    std::vector<char *> m_envp;
};

// A shell script run in a terminal of its own as a job in the foreground,
// the way a user's interactive shell runs a command line: the session's
// leader (the user's shell) puts the script's process group in front and
// waits for it; what the terminal's keys send goes to that group. The
// leader stays until every program of the job has ended (it takes in those
// the script left behind), as a user's shell stays: its end would hang up
// the terminal on them. The terminal does not echo, so that its output
// holds only what the script and its programs write.
class TerminalJob
{
public:
    TerminalJob(const QString &folder, const QProcessEnvironment &environment, const QString &script)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        termios modes{};
        if (::tcgetattr(m_master, &modes) == 0) {
            modes.c_lflag &= tcflag_t(~(ECHO | ECHOCTL));
            ::tcsetattr(m_master, TCSANOW, &modes);
        }
        // Everything the child needs is made before it is forked: it may
        // only make calls that are safe after a fork of a process with
        // threads.
        const QByteArray terminal = ::ptsname(m_master);
        const QByteArray where = QFile::encodeName(folder);
        ExecStrings bash({QStringLiteral("/bin/bash"), QStringLiteral("-c"), script}, environment);
        m_leader = ::fork();
        if (m_leader != 0)
            return;
        // The session's leader: the terminal becomes its controlling one.
        ::setsid();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        const int slave = ::open(terminal.constData(), O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::chdir(where.constData()) != 0)
            ::_exit(125);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (slave > 2)
                ::close(slave);
            ::execve(bash.program(), bash.argv(), bash.envp());
            ::_exit(127);
        }
        ::setpgid(job, job);
        ::tcsetpgrp(slave, job);
        int scriptStatus = 0;
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, 0);
            if (ended == job)
                scriptStatus = status;
            else if (ended < 0 && errno != EINTR)
                break; // none left
        }
        // The status a shell gives: 128 + the signal that ended the script.
        ::_exit(WIFSIGNALED(scriptStatus) ? 128 + WTERMSIG(scriptStatus) : WEXITSTATUS(scriptStatus));
    }
    ~TerminalJob()
    {
        if (m_leader > 0 && !m_reaped) {
            if (m_job > 0)
                ::kill(-m_job, SIGKILL);
            ::kill(m_leader, SIGKILL);
            ::waitpid(m_leader, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    TerminalJob(const TerminalJob &) = delete;
    TerminalJob &operator=(const TerminalJob &) = delete;

    bool isValid() const { return m_master >= 0 && m_leader > 0; }

    // Reads the terminal until text has come (true) or within milliseconds
    // it has not.
    bool waitFor(const QByteArray &text, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_output.contains(text) && !m_closed && clock.elapsed() < milliseconds)
            read(100);
        return m_output.contains(text);
    }

    // The script's group is in front; the signals of the keys reach it.
    bool waitForJobInFront(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            const pid_t front = ::tcgetpgrp(m_master);
            if (front > 0 && front != m_leader) {
                m_job = front;
                return true;
            }
            read(10);
        }
        return false;
    }

    // A key, as the user types it (Ctrl+C is '\x03').
    void type(char key) { (void)::write(m_master, &key, 1); }
    // A signal to the group in front, as another program (kill -INT -PGID)
    // or a shell's job control sends it.
    void signalFront(int signal) { ::kill(-::tcgetpgrp(m_master), signal); }

    // Reads until everything on the terminal has ended (the script and
    // every program it started), within milliseconds; the leader's status
    // (the script's, as a shell gives it), or -1 when it did not end.
    int finish(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_closed && clock.elapsed() < milliseconds)
            read(100);
        if (!m_closed)
            return -1;
        int status = 0;
        if (::waitpid(m_leader, &status, 0) != m_leader)
            return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const QByteArray &output() const { return m_output; }

private:
    void read(int milliseconds)
    {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0)
            return;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0)
            m_output.append(buffer, int(got));
        else if (got == 0 || errno != EINTR)
            m_closed = true; // EIO: nothing holds the terminal any more
    }

    int m_master = -1;
    pid_t m_leader = -1;
    // The script's process group, once it is in front.
    pid_t m_job = -1;
    bool m_reaped = false;
    bool m_closed = false;
    QByteArray m_output;
};

// A program run with its standard error a pipe that nobody reads: the
// pipe holds a page, all but room bytes of it filled before the run
// starts, so that the run's first line goes in and a later one waits for
// good.
class UnreadRun
{
public:
    UnreadRun(const QString &folder, const QProcessEnvironment &environment, const QString &program,
              const QStringList &arguments, int room)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_read = ends[0];
        const int write = ends[1];
        ::fcntl(write, F_SETPIPE_SZ, 4096);
        const int capacity = ::fcntl(write, F_GETPIPE_SZ);
        m_filled = capacity - room;
        const QByteArray filling(m_filled, 'x');
        if (capacity < room || ::write(write, filling.constData(), std::size_t(m_filled)) != m_filled) {
            ::close(write);
            return;
        }
        const QByteArray where = QFile::encodeName(folder);
        ExecStrings run(QStringList{program} + arguments, environment);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(write, STDERR_FILENO);
            if (::chdir(where.constData()) != 0)
                ::_exit(125);
            ::execve(run.program(), run.argv(), run.envp());
            ::_exit(127);
        }
        ::close(write);
    }
    ~UnreadRun()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_read >= 0)
            ::close(m_read);
    }
    UnreadRun(const UnreadRun &) = delete;
    UnreadRun &operator=(const UnreadRun &) = delete;

    bool isValid() const { return m_read >= 0 && m_pid > 0; }

    // Whether the run has written on standard error within milliseconds.
    bool waitForALine(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        int held = 0;
        while (clock.elapsed() < milliseconds) {
            if (::ioctl(m_read, FIONREAD, &held) == 0 && held > m_filled)
                return true;
            if (ended(10))
                return false;
        }
        return false;
    }

    void signal(int signal) { ::kill(m_pid, signal); }

    // The signal that ended the run, 0 when it ended by itself, -1 when it
    // did not end within milliseconds.
    int endedBy(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (!ended(50) && clock.elapsed() < milliseconds) {
        }
        if (!m_reaped)
            return -1;
        return WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
    }

private:
    // Whether the run has ended, looked at for up to milliseconds.
    bool ended(int milliseconds)
    {
        if (m_reaped)
            return true;
        QElapsedTimer clock;
        clock.start();
        do {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_reaped = true;
                return true;
            }
            ::usleep(1000);
        } while (clock.elapsed() < milliseconds);
        return false;
    }

    int m_read = -1;
    int m_filled = 0;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
};

// How one program is called on a photo (its arguments name it "$f"), and
// what it says of a photo it was stopped at.
struct Program
{
    const char *name;
    QString path;
    QStringList arguments;
    QByteArray started;
    QByteArray stopped;
    QString prefix;

    // The arguments for the photo named.
    QStringList argumentsFor(const QString &photo) const
    {
        QStringList given = arguments;
        given.replaceInStrings(QStringLiteral("$f"), photo);
        return given;
    }
    // The command line of a shell loop over the photos ($f).
    QString command() const
    {
        QString line = QLatin1Char('\'') + path + QLatin1Char('\'');
        for (const QString &argument : arguments)
            line += argument == QLatin1String("$f") ? QStringLiteral(" \"$f\"") : " '" + argument + "'";
        return line;
    }
};

QList<Program> programs()
{
    return {
        {"run without a window", QStringLiteral(AMPLIRO_PROGRAM_PATH), {"-no-ui", "-s:" + enlargeSetting(), "$f"},
         "rendering p1.jpg", "Ampliro: 0 of 1 images saved. Cancelled", QStringLiteral("Ampliro: ")},
        {"engine tool", QStringLiteral(AMPLIRO_RENDER_PATH), {"$f", "$f", "--scale", "4"}, "Rendering p1.jpg",
         "ampliro-render: cannot render 'p1.jpg': the render was cancelled", QStringLiteral("ampliro-render: ")},
    };
}

// The lines of a terminal's output (a progress line rewritten with
// carriage returns counts once for each time it was written).
QStringList terminalLines(const QByteArray &output)
{
    return QString::fromLocal8Bit(output).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

class InterruptedRunProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
            GTEST_SKIP() << "bash is not installed";
        ASSERT_TRUE(sandbox.isValid());
    }

    // Two whole photographs, which take the render long enough to be
    // stopped in.
    void twoPhotos()
    {
        for (int i = 0; i < 2; ++i) {
            const QString photo = sandbox.path(QStringLiteral("p%1.jpg").arg(i + 1));
            QFile::remove(photo);
            ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[i]), photo));
            before[i] = fixtures::fileBytes(photo);
        }
    }

    ProgramSandbox sandbox;
    QByteArray before[2];
};

// The loop over two photos in a terminal: without a request it enlarges
// both; asked to stop during the first photo, the loop ends there and both
// photos stay byte for byte as they were. A request that comes while the
// photo is written leaves it as it was too, and is told as any cancel is,
// not as a failure to save. A run that cannot stop (its save waits on a
// disk that does not answer) is ended after the deadline, or at once when
// the user presses Ctrl+C again (or another signal comes), and the loop
// ends all the same. Whatever the run says begins a line of its own, also
// after its line of progress.
TEST_F(InterruptedRunProgramTest, AStoppedRunEndsTheShellLoopItIsIn)
{
    enum Request { None, CtrlC, SigintToGroup, SigtermToGroup, CtrlCTwice, SigintAndSigtermToGroup };
    struct Case
    {
        const char *what;
        Request request;
        // The failing machine's call (see tests/faults), or none.
        const char *fault;
        // The script's status, as a shell gives it: 128 + the signal.
        int status;
        // What the run says of its end, after the program's name; empty: its
        // own last line of a photo it was stopped at.
        const char *said;
    };
    const char *const late = "Interrupted: the run did not stop within 5 seconds";
    const char *const again = "Interrupted again: the run was ended at once";
    const Case cases[] = {
        {"no request", None, nullptr, 0, ""},
        {"Ctrl+C", CtrlC, nullptr, 128 + SIGINT, ""},
        {"SIGINT to the group in front", SigintToGroup, nullptr, 128 + SIGINT, ""},
        {"SIGTERM to the group in front", SigtermToGroup, nullptr, 128 + SIGTERM, ""},
        {"Ctrl+C while the save waits", CtrlC, "fsync-file:stall", 128 + SIGINT, late},
        {"Ctrl+C twice, a tenth of a second apart, while the save waits", CtrlCTwice, "fsync-file:stall",
         128 + SIGINT, again},
        {"Ctrl+C while the photo is written", CtrlC, "fsync-file:wait", 128 + SIGINT, ""},
        {"SIGTERM to the group while the photo is written", SigtermToGroup, "fsync-file:wait", 128 + SIGTERM, ""},
        // The script's shell ends by SIGTERM at once; the run is asked twice
        // while its line of progress is open.
        {"SIGINT and SIGTERM to the group in one instant, during the render", SigintAndSigtermToGroup, nullptr,
         128 + SIGTERM, again},
    };
    for (const Program &program : programs()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.what);
            twoPhotos();
            QProcessEnvironment environment = sandbox.environment;
            if (c.fault) {
                environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
                environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QString::fromLatin1(c.fault));
            }
            const QString script = QStringLiteral("for f in p1.jpg p2.jpg; do %1; done; echo loop ended by itself")
                                       .arg(program.command());
            TerminalJob job(sandbox.work(), environment, script);
            ASSERT_TRUE(job.isValid());
            ASSERT_TRUE(job.waitForJobInFront(patient(7500))) << job.output().toStdString();
            if (c.request != None) {
                const QByteArray ready = c.fault ? QByteArray("test fault: ") : program.started;
                ASSERT_TRUE(job.waitFor(ready, patient(30000))) << job.output().toStdString();
                switch (c.request) {
                case CtrlC:
                    job.type('\x03');
                    break;
                case SigintToGroup:
                    job.signalFront(SIGINT);
                    break;
                case SigtermToGroup:
                    job.signalFront(SIGTERM);
                    break;
                case CtrlCTwice:
                    job.type('\x03');
                    ::usleep(100000);
                    job.type('\x03');
                    break;
                case SigintAndSigtermToGroup:
                    // In one instant whatever the machine's load: the group
                    // is held while both are sent, and each of its
                    // processes finds both waiting when it goes on, on
                    // whichever of its threads.
                    job.signalFront(SIGSTOP);
                    job.signalFront(SIGINT);
                    job.signalFront(SIGTERM);
                    job.signalFront(SIGCONT);
                    break;
                case None:
                    break;
                }
            }
            const int status = job.finish(180000);
            const std::string said = job.output().toStdString();
            EXPECT_EQ(status, c.status) << said;
            if (c.request == None) {
                EXPECT_TRUE(job.output().contains("loop ended by itself")) << said;
                for (int i = 0; i < 2; ++i)
                    EXPECT_EQ(boundsOf(sandbox.path(QStringLiteral("p%1.jpg").arg(i + 1))), Rect(0, 0, 10240, 6400));
                continue;
            }
            EXPECT_FALSE(job.output().contains("loop ended by itself")) << said;
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("p1.jpg")), before[0]);
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("p2.jpg")), before[1]);
            const QByteArray end = *c.said ? (program.prefix + QLatin1String(c.said)).toLocal8Bit() : program.stopped;
            EXPECT_TRUE(job.output().contains(end)) << said;
            if (!*c.said) {
                EXPECT_FALSE(job.output().contains("Interrupted")) << said;
            }
            // A photo left as it was by the request is no failure.
            EXPECT_FALSE(job.output().contains("Unable to") || job.output().contains("cannot write")) << said;
            // Everything on the terminal is the programs' own, and says so
            // at the start of a line (but for the failing machine's own).
            for (const QString &line : terminalLines(job.output())) {
                EXPECT_TRUE(line.startsWith(program.prefix) || line.startsWith(QLatin1String("test fault: ")))
                    << line.toStdString();
                EXPECT_EQ(line.indexOf(program.prefix, 1), -1) << line.toStdString();
            }
        }
        // Whatever a run left behind is gone with it: only the photos are
        // in the folder.
        EXPECT_EQ(sandbox.workFiles(), QStringList({"p1.jpg", "p2.jpg"}));
    }
}

// A run whose standard error nobody reads (a pipe that is full, as a
// script leaves the pipe of a program it no longer reads from) waits on its
// own lines once it is asked to stop: the deadline ends it all the same,
// by the signal that asked, as does a second request; the line it would
// write cannot keep it. The photo stays as it was.
TEST_F(InterruptedRunProgramTest, ARunWhoseStandardErrorNobodyReadsIsEndedAtTheDeadline)
{
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), sandbox.path("p1.jpg")));
    const QByteArray photo = fixtures::fileBytes(sandbox.path("p1.jpg"));
    struct Case
    {
        const char *what;
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"SIGINT", {SIGINT}},
        {"SIGTERM", {SIGTERM}},
        {"SIGINT twice, a tenth of a second apart", {SIGINT, SIGINT}},
    };
    for (const Program &program : programs()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.what);
            // Room for the first line of progress, not for the next.
            UnreadRun run(sandbox.work(), sandbox.environment, program.path,
                          program.argumentsFor(QStringLiteral("p1.jpg")), 60);
            ASSERT_TRUE(run.isValid());
            ASSERT_TRUE(run.waitForALine(patient(30000)));
            for (std::size_t i = 0; i < c.sent.size(); ++i) {
                if (i > 0)
                    ::usleep(100000);
                run.signal(c.sent[i]);
            }
            EXPECT_EQ(run.endedBy(30000), c.sent.back());
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("p1.jpg")), photo);
        }
    }
}

// GNU timeout ends a run by sending SIGTERM to it and then to its process
// group: one request. Every run ends in order (the photo left as it was,
// the run's own last line) and by the signal, which timeout passes on
// (--preserve-status: 128 + 15). Its end is played by the signal its timer
// gives it (SIGALRM), once the render has begun, so that every run is
// stopped at the same point whatever the machine's load.
TEST_F(InterruptedRunProgramTest, TimeoutsEndIsOneRequest)
{
    const QString timeout = QStandardPaths::findExecutable(QStringLiteral("timeout"));
    if (timeout.isEmpty())
        GTEST_SKIP() << "timeout is not installed";
    ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), sandbox.path("p1.jpg")));
    const QByteArray photo = fixtures::fileBytes(sandbox.path("p1.jpg"));
    const QList<Program> shown = programs();
    const int runs = 20;
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(shown[p].name);
        const QStringList arguments =
            QStringList{"--preserve-status", "600", shown[p].path} + shown[p].argumentsFor(QStringLiteral("p1.jpg"));
        int orderly = 0;
        int endedBySigterm = 0;
        int askedAgain = 0;
        QByteArray lastOdd;
        for (int run = 0; run < runs; ++run) {
            QProcess process;
            process.setProcessEnvironment(sandbox.environment);
            process.setWorkingDirectory(sandbox.work());
            process.setReadChannel(QProcess::StandardError);
            process.start(timeout, arguments);
            QByteArray said;
            while (!said.contains(shown[p].started) && process.waitForReadyRead(patient(120000)))
                said += process.readAllStandardError();
            ASSERT_TRUE(said.contains(shown[p].started)) << said.toStdString();
            ::kill(pid_t(process.processId()), SIGALRM);
            const bool ended = process.waitForFinished(patient(60000));
            if (!ended) {
                process.kill();
                process.waitForFinished(-1);
            }
            said += process.readAllStandardError();
            ASSERT_TRUE(ended) << said.toStdString();
            const bool byOne = said.contains(shown[p].stopped) && !said.contains("Interrupted");
            orderly += byOne ? 1 : 0;
            askedAgain += said.contains("Interrupted again") ? 1 : 0;
            const bool bySigterm =
                process.exitStatus() == QProcess::NormalExit && process.exitCode() == 128 + SIGTERM;
            endedBySigterm += bySigterm ? 1 : 0;
            if (!byOne || !bySigterm)
                lastOdd = said + "(exit code " + QByteArray::number(process.exitCode()) + ")";
            ASSERT_EQ(fixtures::fileBytes(sandbox.path("p1.jpg")), photo) << said.toStdString();
        }
        EXPECT_EQ(orderly, runs) << "asked twice: " << askedAgain << "; the last other end:\n" << lastOdd.toStdString();
        EXPECT_EQ(endedBySigterm, runs) << lastOdd.toStdString();
    }
}

} // namespace

namespace {

// A run of a program with its standard error in a file, and how it ended.
struct StoppedRun
{
    // The signal that ended it, 0 when it ended by itself, -1 when it did
    // not end within the limit.
    int signal = -1;
    int exitCode = -1;
    QString errors;
};

StoppedRun runStopped(const ProgramSandbox &sandbox, const QProcessEnvironment &environment, const QString &program,
                      const QStringList &arguments)
{
    StoppedRun run;
    const QString errorsPath = sandbox.folder("tmp") + QStringLiteral("/stopped-run-errors");
    QFile::remove(errorsPath);
    const QByteArray errorsFile = QFile::encodeName(errorsPath);
    const QByteArray where = QFile::encodeName(sandbox.work());
    ExecStrings exec(QStringList{program} + arguments, environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int errors = ::open(errorsFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0 || ::chdir(where.constData()) != 0)
            ::_exit(125);
        ::execve(exec.program(), exec.argv(), exec.envp());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    // A limit to catch a hang: a run of two tiny photos takes a second.
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 120000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
        ::usleep(10000);
    }
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = QString::fromLocal8Bit(fixtures::fileBytes(errorsPath));
    return run;
}

} // namespace

// A request to stop that comes at any call of a save, of the first photo or
// of the last, is told as what it did (see tests/faults: the request is
// raised on the saving thread right after the call): the photo is either
// as it was or saved whole and counted; a save's calls have one moment
// before which the photo stays and after which it is saved; the last line
// says that the run was cancelled whenever the run ends by the signal, and
// a run that ends by itself (the request came after its end was settled)
// says it saved everything. Photos after the one being saved stay as they
// were, and nothing is left beside them. SIGINT and SIGTERM take turns.
TEST_F(InterruptedRunProgramTest, AStopAtAnyCallOfASaveIsToldAsWhatItDid)
{
    struct Way
    {
        const char *what;
        QString program;
        QStringList arguments;
        int photos;
        // The photo whose save is stopped (from 1).
        int saving;
        // The line that tells what was done, as it begins by whether the
        // photo being saved was stopped before it took its place or after.
        const char *stoppedBefore;
        const char *stoppedAfter;
    };
    const Way ways[] = {
        {"run without a window, the first of two photos", QStringLiteral(AMPLIRO_PROGRAM_PATH),
         {"-no-ui", "-s:" + enlargeSetting(), "p1.jpg", "p2.jpg"}, 2, 1,
         "Ampliro: 0 of 2 images saved.", "Ampliro: 1 of 2 images saved."},
        {"run without a window, the last of two photos", QStringLiteral(AMPLIRO_PROGRAM_PATH),
         {"-no-ui", "-s:" + enlargeSetting(), "p1.jpg", "p2.jpg"}, 2, 2,
         "Ampliro: 1 of 2 images saved.", "Ampliro: 2 of 2 images saved."},
        {"engine tool", QStringLiteral(AMPLIRO_RENDER_PATH), {"p1.jpg", "p1.jpg", "--scale", "4"}, 1, 1,
         "ampliro-render: cannot render 'p1.jpg': the render was cancelled", "ampliro-render: p1.jpg: 256 x 192 pixels"},
    };
    const QString listPath = sandbox.folder("tmp") + QStringLiteral("/calls");
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        QByteArray before[2];
        for (const QString &left : sandbox.workFiles())
            QFile::remove(sandbox.path(left));
        const auto freshPhotos = [&] {
            for (int i = 0; i < way.photos; ++i) {
                const QString photo = sandbox.path(QStringLiteral("p%1.jpg").arg(i + 1));
                QFile::remove(photo);
                ASSERT_TRUE(fixtures::writeJpeg(photo, fixtures::JpegRecipe()));
                before[i] = fixtures::fileBytes(photo);
            }
        };
        // The calls of the save, and of the run after it, named in a run
        // that is not stopped.
        freshPhotos();
        QFile::remove(listPath);
        QProcessEnvironment environment = sandbox.environment;
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
        environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT_LIST"), listPath);
        environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QStringLiteral("save-%1:list").arg(way.saving));
        const StoppedRun plain = runStopped(sandbox, environment, way.program, way.arguments);
        ASSERT_EQ(plain.signal, 0) << plain.errors.toStdString();
        ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
        const QStringList calls =
            QString::fromLatin1(fixtures::fileBytes(listPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_FALSE(calls.isEmpty());
        // Every call of the save, up to a few past its rename; of the first
        // photo no more (the run goes on with the next one), of the last
        // the run's end after it too, every tenth call and the last ones.
        const int rename = int(calls.indexOf(QStringLiteral("renameat")));
        ASSERT_GE(rename, 0) << calls.join(QLatin1Char(' ')).toStdString();
        const int saveCalls = std::min(int(calls.size()), rename + 6);
        const int sweep = way.saving < way.photos ? saveCalls : int(calls.size());
        environment.remove(QStringLiteral("AMPLIRO_TEST_FAULT_LIST"));

        int stoppedBefore = 0;
        int savedAfterwards = 0;
        bool saved = false;
        for (int call = 0; call < sweep; ++call) {
            if (call >= saveCalls && call < sweep - 3 && (call - saveCalls) % 10 != 0)
                continue;
            const int signal = call % 2 == 0 ? SIGTERM : SIGINT;
            SCOPED_TRACE("stopped after call " + std::to_string(call) + " (" + calls.at(call).toStdString() + ") by " +
                         (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
            freshPhotos();
            environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"),
                               QStringLiteral("save-%1:%2:%3")
                                   .arg(way.saving)
                                   .arg(signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT"))
                                   .arg(call));
            const StoppedRun run = runStopped(sandbox, environment, way.program, way.arguments);
            const std::string said = run.errors.toStdString();
            ASSERT_NE(run.signal, -1) << said;
            // Each photo as it was or enlarged whole; those before the one
            // saved are saved, those after it as they were.
            int replaced = 0;
            for (int i = 0; i < way.photos; ++i) {
                const QString photo = sandbox.path(QStringLiteral("p%1.jpg").arg(i + 1));
                const bool same = fixtures::fileBytes(photo) == before[i];
                if (!same) {
                    EXPECT_EQ(boundsOf(photo), Rect(0, 0, 256, 192)) << i + 1 << "\n" << said;
                    ++replaced;
                }
                if (i + 1 < way.saving) {
                    EXPECT_FALSE(same) << i + 1 << "\n" << said;
                }
                if (i + 1 > way.saving) {
                    EXPECT_TRUE(same) << i + 1 << "\n" << said;
                }
            }
            const bool thisSaved = replaced == way.saving;
            // One moment: once saved at a call, saved at every later one.
            EXPECT_FALSE(saved && !thisSaved) << said;
            saved = saved || thisSaved;
            thisSaved ? ++savedAfterwards : ++stoppedBefore;
            // The last line and the end agree.
            QStringList lines = run.errors.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
            ASSERT_FALSE(lines.isEmpty());
            const QString last = lines.last();
            const QLatin1String told(thisSaved ? way.stoppedAfter : way.stoppedBefore);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const QString &line) { return line.startsWith(told); }))
                << said;
            if (run.signal != 0) {
                EXPECT_EQ(run.signal, signal) << said;
                EXPECT_TRUE(last.contains(QLatin1String("Cancelled")) || last.contains(QLatin1String("cancelled")))
                    << said;
            } else {
                // Settled before the request came: as a run without one.
                EXPECT_EQ(run.exitCode, 0) << said;
                EXPECT_TRUE(thisSaved && replaced == way.photos) << said;
                EXPECT_FALSE(run.errors.contains(QLatin1String("ancelled"))) << said;
            }
            EXPECT_FALSE(run.errors.contains(QLatin1String("Interrupted"))) << said;
            EXPECT_FALSE(run.errors.contains(QLatin1String("Unable to")) ||
                         run.errors.contains(QLatin1String("cannot write")))
                << said;
            EXPECT_EQ(sandbox.workFiles().size(), way.photos) << sandbox.workFiles().join(' ').toStdString();
        }
        // The calls crossed the moment: stops before it and after it.
        std::cout << "[          ] " << way.what << ": " << sweep << " calls, the save's " << saveCalls
                  << "; stopped before the save at "
                  << stoppedBefore << ", after it at " << savedAfterwards << std::endl;
        EXPECT_GT(stoppedBefore, 0);
        EXPECT_GT(savedAfterwards, 0);
    }
}
