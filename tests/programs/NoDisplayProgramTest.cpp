// The program started where there is no display (a server reached over
// SSH, a cron job, a container): the run without a window enlarges the
// photograph, a start with a window ends with a message, and neither
// aborts. A platform the user set is used as it stands. A display that
// answers the program's look and is gone when Qt connects ends the start
// with the message too.
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// An X server on a display of its own (an abstract socket, so nothing is
// left in /tmp/.X11-unix) that completes the first connection's set-up and
// drops every later one: a display that goes away between the program's
// look and Qt's connection, as a server that is killed, or one that resets
// and drops the connections being set up once its last client has left.
class VanishingXServer
{
public:
    VanishingXServer()
    {
        for (int n = 150; n < 250 && m_listener < 0; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
            std::memcpy(address.sun_path + 1, path.constData(), std::size_t(path.size()));
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(path.size()));
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 8) == 0) {
                m_listener = fd;
                m_display = ":" + QByteArray::number(n);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (m_listener >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~VanishingXServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    QByteArray display() const { return m_display; }
    // Every connection made to it.
    int connections() const { return m_connections; }
    // The first connection got a complete set-up.
    bool answered() const { return m_answered; }
    // Connections dropped after the first, and of them those that came
    // while the first was still open.
    int dropped() const { return m_dropped; }
    int droppedWhileFirstOpen() const { return m_droppedWhileFirstOpen; }

private:
    // Reads exactly size bytes; false at the end of the stream or after 10 s.
    static bool readAll(int fd, unsigned char *data, std::size_t size)
    {
        while (size > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1)
                return false;
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0)
                return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }

    // The client's set-up request, then a success with no screen: all that
    // a client needs to count the display as there.
    bool answer(int fd)
    {
        unsigned char request[12];
        if (!readAll(fd, request, sizeof request) || request[0] != 'l')
            return false;
        const auto word = [&request](int at) { return request[at] | (request[at + 1] << 8); };
        const auto padded = [](int n) { return (n + 3) & ~3; };
        std::vector<unsigned char> authorisation(std::size_t(padded(word(6)) + padded(word(8))));
        if (!authorisation.empty() && !readAll(fd, authorisation.data(), authorisation.size()))
            return false;
        unsigned char reply[40] = {1, 0, 11, 0, 0, 0, 8, 0};
        const std::uint32_t idBase = 0x00200000, idMask = 0x001fffff;
        std::memcpy(reply + 12, &idBase, 4);
        std::memcpy(reply + 16, &idMask, 4);
        reply[26] = 0xff; // longest request
        reply[27] = 0xff;
        reply[34] = 32;   // scanline unit and pad
        reply[35] = 32;
        reply[36] = 8;    // keycodes
        reply[37] = 255;
        return ::write(fd, reply, sizeof reply) == ssize_t(sizeof reply);
    }

    void serve()
    {
        int first = -1;
        while (!m_stop) {
            pollfd p[2] = {{m_listener, POLLIN, 0}, {first, POLLIN, 0}};
            if (::poll(p, first >= 0 ? 2 : 1, 50) <= 0)
                continue;
            if (first >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                char byte;
                if (::read(first, &byte, 1) <= 0) {
                    ::close(first);
                    first = -2; // closed; later connections are dropped all the same
                }
            }
            if (!(p[0].revents & POLLIN))
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_connections;
            if (first == -1) {
                m_answered = answer(fd);
                first = fd;
            } else {
                ++m_dropped;
                if (first >= 0)
                    ++m_droppedWhileFirstOpen;
                ::close(fd);
            }
        }
        if (first >= 0)
            ::close(first);
    }

    int m_listener = -1;
    QByteArray m_display;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_answered{false};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_droppedWhileFirstOpen{0};
};

struct Session
{
    const char *what;
    // Environment variables set; DISPLAY, WAYLAND_DISPLAY and
    // QT_QPA_PLATFORM are removed otherwise.
    QList<QPair<QString, QString>> set;
    // The platform was chosen by the user: a start with a window opens it.
    bool windowOpens;
};

// photo.jpg in the sandbox, a 320 x 200 cut of a wallpaper: its bytes, or
// none where it could not be made.
QByteArray writePhoto(const ProgramSandbox &sandbox)
{
    if (!sandbox.isValid() ||
        !writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200))
        return QByteArray();
    return fixtures::fileBytes(sandbox.path("photo.jpg"));
}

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
    ASSERT_TRUE(program.waitForStarted(patient(10000)));
    if (GetParam().windowOpens) {
        // The window waits for its user; it neither ends nor complains.
        EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished(patient(10000));
        EXPECT_FALSE(program.readAllStandardError().contains("display is needed"));
    } else {
        ASSERT_TRUE(program.waitForFinished(patient(60000)));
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

// A windowing platform chosen in the environment (as a shell profile may
// set it) whose display cannot be reached: a start with a window ends with
// exit code 1 and a line that names the variable, before Qt's own report,
// not with Qt's abort and its advice to reinstall, and no photo is touched;
// every line it writes, Qt's own too, begins with the program's name, and
// none is empty. A run without a window, which never uses a display,
// renders as anywhere.
class ChosenPlatformProgramTest : public ::testing::TestWithParam<QList<QPair<QString, QString>>>
{
};

TEST_P(ChosenPlatformProgramTest, APlatformThatCannotStartEndsTheStartWithALineNamingIt)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        sandbox.environment.remove(QString::fromLatin1(name));
    for (const auto &variable : GetParam())
        sandbox.environment.insert(variable.first, variable.second);
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    const QByteArray before = fixtures::fileBytes(sandbox.path("photo.jpg"));
    const ProgramRun run = sandbox.run({"photo.jpg"});
    EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Ampliro: the windowing platform chosen by QT_QPA_PLATFORM")))
        << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("Reinstalling"))) << run.errors.toStdString();
    EXPECT_EQ(linesWithoutName(run.errors, QStringLiteral("Ampliro: ")), QStringList()) << run.errors.toStdString();
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);

    const ProgramRun withoutWindow = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "photo.jpg"});
    EXPECT_EQ(withoutWindow.exitCode, 0) << withoutWindow.errors.toStdString();
    EXPECT_FALSE(withoutWindow.errors.contains(QStringLiteral("QT_QPA_PLATFORM"))) << withoutWindow.errors.toStdString();
    EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
}

INSTANTIATE_TEST_SUITE_P(Environments, ChosenPlatformProgramTest,
                         ::testing::Values(QList<QPair<QString, QString>>{{"QT_QPA_PLATFORM", "xcb"}},
                                           QList<QPair<QString, QString>>{{"QT_QPA_PLATFORM", "xcb"},
                                                                          {"DISPLAY", deadDisplay()}},
                                           QList<QPair<QString, QString>>{{"QT_QPA_PLATFORM", "wayland"}}));

// The display answers the program's look and is gone when Qt connects:
// the start ends with 1 and the line saying that a display is needed,
// followed by Qt's own report (each of its lines begun by the program's
// name), not with Qt's abort, and the photo stays as it was. The look's connection is
// still open when Qt connects, so that a server that resets once its last
// client leaves cannot drop Qt's connection because of the look.
TEST(DisplayGoneProgramTest, AStartWhoseDisplayGoesAwayEndsWithTheMessageNotAnAbort)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    ProgramSandbox sandbox;
    const QByteArray before = writePhoto(sandbox);
    ASSERT_FALSE(before.isEmpty());
    VanishingXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no free display number";
    for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        sandbox.environment.remove(QString::fromLatin1(name));
    sandbox.environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));

    QProcess program;
    sandbox.start(program, {"photo.jpg"});
    ASSERT_TRUE(program.waitForFinished(patient(60000)));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    ASSERT_TRUE(server.answered()) << "the program's look at the display did not get its answer";
    ASSERT_GE(server.dropped(), 1) << "Qt did not connect";
    EXPECT_EQ(server.droppedWhileFirstOpen(), server.dropped()) << "the look's connection was closed before Qt's";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("a display is needed")) && errors.contains(QStringLiteral("-no-ui")))
        << errors.toStdString();
    // Qt's own report of what failed follows ours, whole.
    const int ours = errors.indexOf(QStringLiteral("the window could not be opened"));
    const int qts = errors.indexOf(QStringLiteral("no Qt platform plugin could be initialized"));
    EXPECT_GE(ours, 0) << errors.toStdString();
    EXPECT_GT(qts, ours) << errors.toStdString();
    EXPECT_EQ(linesWithoutName(errors, QStringLiteral("Ampliro: ")), QStringList()) << errors.toStdString();
    EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
}

// Qt takes a platform, a display, a window's geometry and more from the
// command line it is given. The run without a window takes those options as
// Qt would (scripts give -platform offscreen or -style fusion to every Qt
// program they run), leaves them unused and renders the photo, exit code 0,
// without a connection to the display, where one answers (here one that
// answers the first connection) and where none does. A word Qt would not
// take stays a path, which names no file. Before, every such option was
// refused; before that, -platform xcb connected to the display, and where
// none answered Qt aborted the run.
TEST(WindowOptionsProgramTest, ARunWithoutAWindowTakesQtsOptionsAndLeavesThemUnused)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    ProgramSandbox sandbox;
    ASSERT_FALSE(writePhoto(sandbox).isEmpty());
    VanishingXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no free display number";
    const QString answering = QString::fromLatin1(server.display());
    const QString dead = deadDisplay();
    struct Row
    {
        QStringList options;
        int exitCode;
        // What the run says of the photo, after the program's name.
        const char *said;
    };
    const char *const saved = "1 of 1 images saved.";
    const Row rows[] = {
        {{"-platform", "offscreen"}, 0, saved},
        {{"-platform", "xcb"}, 0, saved},
        {{"--platform", "xcb"}, 0, saved},
        {{"-platform", "xcb:display=" + answering}, 0, saved},
        {{"-display", answering}, 0, saved},
        {{"-qwindowgeometry", "640x480+0+0", "-qwindowtitle", "Enlarging"}, 0, saved},
        {{"-style", "fusion", "-platform", "xcb"}, 0, saved},
        {{"-style=fusion", "-reverse"}, 0, saved},
        // No option of Qt's.
        {{"--platform=xcb"}, 1, "No such file or folder: --platform=xcb"},
    };
    for (const QString &display : {answering, dead}) {
        for (const Row &row : rows) {
            SCOPED_TRACE((display + QLatin1Char(' ') + row.options.join(QLatin1Char(' '))).toStdString());
            const QByteArray before = writePhoto(sandbox);
            ASSERT_FALSE(before.isEmpty());
            sandbox.environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            sandbox.environment.remove(QStringLiteral("XAUTHORITY"));
            sandbox.environment.insert(QStringLiteral("DISPLAY"), display);
            const ProgramRun run =
                sandbox.run(QStringList{"-no-ui"} + row.options + QStringList{"-s:" + enlargeSetting(), "photo.jpg"});
            EXPECT_EQ(run.exitCode, row.exitCode) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(QStringLiteral("Ampliro: ") + QLatin1String(row.said)))
                << run.errors.toStdString();
            EXPECT_EQ(server.connections(), 0);
            if (row.exitCode == 0) {
                EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
            } else {
                EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
            }
        }
    }
}

} // namespace
