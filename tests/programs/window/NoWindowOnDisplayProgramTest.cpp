// A run without a window, and the engine tool, started where a display
// answers (a desktop's terminal, a job of a user who is logged in): every
// way such a run can end or fail tells its message on standard error and
// ends with its exit code, within seconds, and no window of it is ever made
// or mapped on that display. Before, the paths that give no photo opened a
// modal box there and the run waited for a click that never came.
#include "programs/ProgramSandbox.h"
#include "VirtualXServer.h"
#include "Patience.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace programs;

namespace {

// Every top-level window made and mapped on an X server from the moment
// the watch starts. Only the program under test and the watch are clients
// of the test's own server, and the watch makes no window: whatever it
// sees is the program's.
class TopLevelWindowWatch
{
public:
    explicit TopLevelWindowWatch(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_change_window_attributes_checked(m_connection, root, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            std::free(error);
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    ~TopLevelWindowWatch()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    TopLevelWindowWatch(const TopLevelWindowWatch &) = delete;
    TopLevelWindowWatch &operator=(const TopLevelWindowWatch &) = delete;

    bool isValid() const { return m_connection != nullptr; }

    // Takes in what the server has reported up to now: a round trip first,
    // so that every event of what happened before is in.
    void collect()
    {
        if (!m_connection)
            return;
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & ~0x80) {
            case XCB_CREATE_NOTIFY:
                ++m_made;
                break;
            case XCB_MAP_NOTIFY:
                ++m_mapped;
                break;
            default:
                break;
            }
            std::free(event);
        }
    }

    int made() const { return m_made; }
    int mapped() const { return m_mapped; }

private:
    xcb_connection_t *m_connection = nullptr;
    int m_made = 0;
    int m_mapped = 0;
};

enum class Photo { Enlarged, AsItWas };

struct Row
{
    const char *what;
    // Makes the row's files in the working folder, beside photo.jpg.
    std::function<bool(ProgramSandbox &)> prepare;
    QStringList arguments;
    // The library's fault (see tests/faults), or none.
    const char *fault;
    // The limit of open files the run starts with, or 0 for the test's.
    int openFiles;
    // Stopped by SIGTERM once the fault has stalled it.
    bool terminated;
    const char *said;
    Photo photo;
};

bool mkfifoAt(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

class NoWindowOnDisplayProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        server.reset(new VirtualXServer("1024x768x24"));
        ASSERT_FALSE(server->display().isEmpty()) << "Xvfb did not start";
    }

    // The sandbox's environment as a desktop's terminal has it: the
    // display set, no platform chosen.
    void onTheDisplay(ProgramSandbox &sandbox) const
    {
        sandbox.environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        sandbox.environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        sandbox.environment.remove(QStringLiteral("XAUTHORITY"));
        sandbox.environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server->display()));
    }

    struct Ending
    {
        bool ended = false;
        bool normalExit = false;
        int exitCode = -1;
        QString errors;
    };

    // Runs program with arguments as the row says and waits, within a
    // bound that only a run waiting for a click would pass, for its end.
    Ending run(ProgramSandbox &sandbox, const QString &program, const Row &row) const
    {
        QProcessEnvironment environment = sandbox.environment;
        if (row.fault) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
            environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QString::fromLatin1(row.fault));
        }
        QString executable = program;
        QStringList arguments = row.arguments;
        if (row.openFiles > 0) {
            arguments = QStringList{QStringLiteral("-c"),
                                    QStringLiteral("ulimit -n %1 && exec \"$0\" \"$@\"").arg(row.openFiles),
                                    program} +
                        arguments;
            executable = QStringLiteral("/bin/sh");
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sandbox.work());
        process.setReadChannel(QProcess::StandardError);
        process.start(executable, arguments);
        Ending ending;
        if (!process.waitForStarted(patient(30000)))
            return ending;
        QByteArray said;
        if (row.terminated) {
            while (!said.contains("test fault: stalled in") && process.waitForReadyRead(patient(60000)))
                said += process.readAllStandardError();
            if (said.contains("test fault: stalled in"))
                ::kill(pid_t(process.processId()), SIGTERM);
        }
        // Seconds for any of these runs, also on a loaded machine.
        ending.ended = process.waitForFinished(patient(60000));
        if (!ending.ended) {
            process.kill();
            process.waitForFinished(-1);
        }
        ending.normalExit = process.exitStatus() == QProcess::NormalExit;
        ending.exitCode = process.exitCode();
        ending.errors = QString::fromLocal8Bit(said + process.readAllStandardError());
        return ending;
    }

    std::unique_ptr<VirtualXServer> server;
};

// The watch sees a window of the program: a start with one, on the same
// kind of server, is seen to make and map it.
TEST_F(NoWindowOnDisplayProgramTest, TheWatchSeesTheWindowOfAStartWithOne)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    onTheDisplay(sandbox);
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    TopLevelWindowWatch watch(server->display());
    ASSERT_TRUE(watch.isValid());
    QProcess program;
    sandbox.start(program, {"photo.jpg"});
    ASSERT_TRUE(program.waitForStarted(patient(30000)));
    QElapsedTimer clock;
    clock.start();
    while (watch.mapped() == 0 && clock.elapsed() < patient(60000) && !program.waitForFinished(100))
        watch.collect();
    EXPECT_GE(watch.made(), 1);
    EXPECT_GE(watch.mapped(), 1) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(-1);
}

TEST_F(NoWindowOnDisplayProgramTest, EveryEndOfARunWithoutAWindowIsToldOnStandardErrorAndNoWindowAppears)
{
    const QString setting = "-s:" + enlargeSetting();
    const auto nothing = [](ProgramSandbox &) { return true; };
    const Row rows[] = {
        {"a named pipe beside the photo", [](ProgramSandbox &s) { return mkfifoAt(s.path("pipe.jpg")); },
         {"-no-ui", setting, "pipe.jpg", "photo.jpg"}, nullptr, 0, false,
         "No image file was found in: pipe.jpg (a named pipe)", Photo::Enlarged},
        {"a folder without photos beside the photo", [](ProgramSandbox &s) { return QDir(s.work()).mkdir("empty"); },
         {"-no-ui", setting, "empty", "photo.jpg"}, nullptr, 0, false,
         "No image file was found in: empty (a folder without JPEG files)", Photo::Enlarged},
        {"a PNG file beside the photo", [](ProgramSandbox &s) { return fixtures::writeBytes(s.path("m.png"), "png"); },
         {"-no-ui", setting, "m.png", "photo.jpg"}, nullptr, 0, false,
         "Cannot process these files, they are in the wrong file format:\nAmpliro: m.png", Photo::Enlarged},
        {"nothing but a named pipe", [](ProgramSandbox &s) { return mkfifoAt(s.path("pipe.jpg")); },
         {"-no-ui", setting, "pipe.jpg"}, nullptr, 0, false, "No image file was found in: pipe.jpg (a named pipe)",
         Photo::AsItWas},
        {"a refused setting",
         [](ProgramSandbox &s) {
             return fixtures::writeBytes(s.path("zero.f1s"),
                                         fixtures::settingDocument({{"SSru", "1"}, {"SSpw", "0"}, {"SSph", "400"}}));
         },
         {"-no-ui", "-s:zero.f1s", "photo.jpg"}, nullptr, 0, false, "'SSpw' (Resized Width Percentage) is '0'",
         Photo::AsItWas},
        {"a damaged photo beside the photo",
         [](ProgramSandbox &s) {
             return fixtures::writeBytes(s.path("bad.jpg"), fixtures::fileBytes(s.path("photo.jpg")).left(300));
         },
         {"-no-ui", setting, "bad.jpg", "photo.jpg"}, nullptr, 0, false, "Unable to load 'bad.jpg'", Photo::Enlarged},
        {"XMP nested too deep beside the photo",
         [](ProgramSandbox &s) {
             fixtures::TiffRecipe recipe;
             recipe.xmp = fixtures::nestedXmpPacket(200);
             return fixtures::writeTiff(s.path("deep.tif"), recipe);
         },
         {"-no-ui", setting, "deep.tif", "photo.jpg"}, nullptr, 0, false,
         "Unable to load 'deep.tif': The XMP metadata is nested more than 100 levels deep.", Photo::Enlarged},
        {"a save the disk fails", nothing, {"-no-ui", setting, "photo.jpg"}, "fsync-file:EIO", 0, false,
         "Unable to save 'photo.jpg'", Photo::AsItWas},
        {"threads the system refuses", nothing, {"-no-ui", setting, "photo.jpg"}, "pthread_create:EAGAIN", 0, false,
         "The render's threads could not be started", Photo::AsItWas},
        {"too few files may be open", nothing, {"-no-ui", setting, "photo.jpg"}, nullptr, 20, false,
         "too few files may be open", Photo::AsItWas},
        {"SIGTERM while a save waits", nothing, {"-no-ui", setting, "photo.jpg"}, "fsync-file:stall", 0, true,
         "Interrupted: the run did not stop within 5 seconds", Photo::AsItWas},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProgramSandbox sandbox;
        ASSERT_TRUE(sandbox.isValid());
        onTheDisplay(sandbox);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        const QByteArray before = fixtures::fileBytes(sandbox.path("photo.jpg"));
        ASSERT_TRUE(row.prepare(sandbox));
        TopLevelWindowWatch watch(server->display());
        ASSERT_TRUE(watch.isValid());

        const Ending ending = run(sandbox, QStringLiteral(AMPLIRO_PROGRAM_PATH), row);
        watch.collect();
        EXPECT_TRUE(ending.ended) << "still running (a box waiting for a click?): " << ending.errors.toStdString();
        // Stopped by SIGTERM, it ends by the signal once it has said so;
        // every other run ends by itself with 1.
        EXPECT_EQ(ending.normalExit, !row.terminated) << ending.errors.toStdString();
        EXPECT_EQ(ending.exitCode, row.terminated ? SIGTERM : 1) << ending.errors.toStdString();
        EXPECT_TRUE(ending.errors.contains(QString::fromUtf8(row.said))) << ending.errors.toStdString();
        EXPECT_EQ(watch.made(), 0);
        EXPECT_EQ(watch.mapped(), 0);
        if (row.photo == Photo::Enlarged) {
            EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
        } else {
            EXPECT_EQ(fixtures::fileBytes(sandbox.path("photo.jpg")), before);
        }
    }
}

// Whatever the environment names: Qt's X platform chosen (which, used,
// makes windows of its own as it connects), a Wayland display named beside
// the X one. The run never uses a display.
TEST_F(NoWindowOnDisplayProgramTest, NoEnvironmentMakesARunWithoutAWindowUseTheDisplay)
{
    struct Environment
    {
        const char *what;
        QList<QPair<QString, QString>> set;
    };
    const Environment environments[] = {
        {"the X platform chosen", {{"QT_QPA_PLATFORM", "xcb"}}},
        {"a Wayland display named as well", {{"WAYLAND_DISPLAY", "wayland-ampliro-test"}}},
    };
    const QString setting = "-s:" + enlargeSetting();
    for (const Environment &environment : environments) {
        SCOPED_TRACE(environment.what);
        ProgramSandbox sandbox;
        ASSERT_TRUE(sandbox.isValid());
        onTheDisplay(sandbox);
        for (const auto &variable : environment.set)
            sandbox.environment.insert(variable.first, variable.second);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        ASSERT_TRUE(mkfifoAt(sandbox.path("pipe.jpg")));
        TopLevelWindowWatch watch(server->display());
        ASSERT_TRUE(watch.isValid());
        const Row row{"", {}, {"-no-ui", setting, "pipe.jpg", "photo.jpg"}, nullptr, 0, false, "", Photo::Enlarged};
        const Ending ending = run(sandbox, QStringLiteral(AMPLIRO_PROGRAM_PATH), row);
        watch.collect();
        EXPECT_TRUE(ending.ended) << ending.errors.toStdString();
        EXPECT_EQ(ending.exitCode, 1) << ending.errors.toStdString();
        EXPECT_TRUE(ending.errors.contains(QStringLiteral("No image file was found in: pipe.jpg (a named pipe)")))
            << ending.errors.toStdString();
        EXPECT_EQ(watch.made(), 0);
        EXPECT_EQ(watch.mapped(), 0);
        EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
    }
}

// Options of Qt's windows on the command line of a run without a window
// (a platform, a display, a geometry, a style) are taken and left unused:
// Qt is never given them, the photo is enlarged, and nothing of the run
// reaches the display. Before they were refused; before that, -platform
// xcb made Qt connect and make its windows there.
TEST_F(NoWindowOnDisplayProgramTest, TheWindowsOptionsChooseNoDisplay)
{
    const QString display = QString::fromLatin1(server->display());
    const QStringList optionSets[] = {
        {"-platform", "xcb"},
        {"-platform", "xcb", "-display", display},
        {"-qwindowgeometry", "300x200+10+10", "-platform", "xcb"},
        {"-platform", "offscreen"},
        {"-style", "fusion"},
    };
    for (const QStringList &options : optionSets) {
        SCOPED_TRACE(options.join(' ').toStdString());
        ProgramSandbox sandbox;
        ASSERT_TRUE(sandbox.isValid());
        onTheDisplay(sandbox);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        TopLevelWindowWatch watch(server->display());
        ASSERT_TRUE(watch.isValid());
        const Row row{"", {}, QStringList{"-no-ui"} + options + QStringList{"-s:" + enlargeSetting(), "photo.jpg"},
                      nullptr, 0, false, "", Photo::Enlarged};
        const Ending ending = run(sandbox, QStringLiteral(AMPLIRO_PROGRAM_PATH), row);
        watch.collect();
        EXPECT_TRUE(ending.ended) << ending.errors.toStdString();
        EXPECT_TRUE(ending.normalExit) << ending.errors.toStdString();
        EXPECT_EQ(ending.exitCode, 0) << ending.errors.toStdString();
        EXPECT_TRUE(ending.errors.contains(QStringLiteral("Ampliro: 1 of 1 images saved.")))
            << ending.errors.toStdString();
        EXPECT_EQ(watch.made(), 0);
        EXPECT_EQ(watch.mapped(), 0);
        EXPECT_EQ(boundsOf(sandbox.path("photo.jpg")), Rect(0, 0, 1280, 800));
    }
}

// The engine tool on the display: its failures and its success are told
// on standard error, and it shows nothing there.
TEST_F(NoWindowOnDisplayProgramTest, TheEngineToolShowsNothingOnTheDisplay)
{
    struct ToolRow
    {
        const char *what;
        QStringList arguments;
        const char *fault;
        int exitCode;
        const char *said;
    };
    const ToolRow rows[] = {
        {"an input that is no image", {"bad.jpg", "out.jpg", "--scale", "2"}, nullptr, 2, "cannot read 'bad.jpg'"},
        {"an output that is a named pipe", {"photo.jpg", "pipe.jpg", "--scale", "2"}, nullptr, 2, "pipe.jpg"},
        {"a save the disk fails", {"photo.jpg", "out.jpg", "--scale", "2"}, "fsync-file:EIO", 1, "out.jpg"},
        {"a render", {"photo.jpg", "out.jpg", "--scale", "2"}, nullptr, 0, "640 x 400 pixels"},
    };
    for (const ToolRow &toolRow : rows) {
        SCOPED_TRACE(toolRow.what);
        ProgramSandbox sandbox;
        ASSERT_TRUE(sandbox.isValid());
        onTheDisplay(sandbox);
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        ASSERT_TRUE(fixtures::writeBytes(sandbox.path("bad.jpg"), "not a photo"));
        ASSERT_TRUE(mkfifoAt(sandbox.path("pipe.jpg")));
        TopLevelWindowWatch watch(server->display());
        ASSERT_TRUE(watch.isValid());
        const Row row{"", {}, toolRow.arguments, toolRow.fault, 0, false, "", Photo::AsItWas};
        const Ending ending = run(sandbox, QStringLiteral(AMPLIRO_RENDER_PATH), row);
        watch.collect();
        EXPECT_TRUE(ending.ended) << ending.errors.toStdString();
        EXPECT_TRUE(ending.normalExit) << ending.errors.toStdString();
        EXPECT_EQ(ending.exitCode, toolRow.exitCode) << ending.errors.toStdString();
        EXPECT_TRUE(ending.errors.contains(QString::fromUtf8(toolRow.said))) << ending.errors.toStdString();
        EXPECT_EQ(watch.made(), 0);
        EXPECT_EQ(watch.mapped(), 0);
    }
}

} // namespace
