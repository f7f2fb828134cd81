// The program with its window on an X server of the test's own, on a real
// photograph, driven from the keyboard as a user drives it: Escape leaves
// the photograph alone, Return renders it and saves it over itself.
#include "app/ImageIO.h"
#include "ConditionWait.h"
#include "ProgramRunSupport.h"
#include "ScreenshotPath.h"
#include "VirtualXServer.h"
#include "XDisplayDriver.h"
#include "Patience.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const char *const wallpaper = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

class WindowRunProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";
        server.reset(new VirtualXServer("1280x1024x24"));
        ASSERT_FALSE(server->display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(folder.isValid());
        photo = folder.filePath(QStringLiteral("photo.jpg"));
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpaper), photo, 640, 400));
        driver.reset(new XDisplayDriver(server->display()));
        ASSERT_TRUE(driver->isValid());
    }

    // Starts the program on the photograph and waits for its window, which
    // gets the keyboard; in the folder's own environment unless the test set
    // one.
    void start(bool ownEnvironment = true)
    {
        if (ownEnvironment)
            program.setProcessEnvironment(folder.environment(server->display()));
        program.setWorkingDirectory(folder.path());
        program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {photo});
        ASSERT_TRUE(program.waitForStarted(patient(10000)));
        window = driver->waitForWindow(QStringLiteral("Halcyra Software Ampliro 3"));
        ASSERT_NE(window, 0u) << program.readAllStandardError().toStdString();
        // The window lists its photo once its event loop turns, and names the
        // photo's setting in its title then ("... | Ampliro | Original Size"):
        // a key typed before would act on a window without a photo.
        ASSERT_TRUE(waitFor([&] { return driver->title(window).count(QStringLiteral(" | ")) >= 2; }, 30000))
            << driver->title(window).toStdString();
        driver->focus(window);
    }

    // The exit code once the run has ended; -1 when it does not end.
    int finish()
    {
        if (!program.waitForFinished(patient(120000))) {
            program.kill();
            program.waitForFinished();
            return -1;
        }
        errors = QString::fromLocal8Bit(program.readAllStandardError());
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    QSettings childSettings() const { return QSettings(folder.settingsFile(), QSettings::NativeFormat); }

    std::unique_ptr<VirtualXServer> server;
    std::unique_ptr<XDisplayDriver> driver;
    ProgramFolder folder;
    QString photo;
    QProcess program;
    xcb_window_t window = 0;
    QString errors;
};

Rect imageBounds(const QString &path)
{
    ImageIO io;
    io.load(path);
    return io.image->bounds;
}

// The most selected thumbnails side by side on one row of the screen: the
// top edges of their frames, runs of the selection's blue at least 30
// pixels long.
int selectedThumbnails(const QImage &screen)
{
    const QColor frame(40, 100, 175);
    const auto isFrame = [&](QRgb pixel) {
        return std::abs(qRed(pixel) - frame.red()) <= 8 && std::abs(qGreen(pixel) - frame.green()) <= 8 &&
               std::abs(qBlue(pixel) - frame.blue()) <= 8;
    };
    int most = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        int runs = 0;
        int length = 0;
        for (int x = 0; x <= screen.width(); ++x) {
            if (x < screen.width() && isFrame(row[x])) {
                ++length;
                continue;
            }
            if (length >= 30)
                ++runs;
            length = 0;
        }
        most = std::max(most, runs);
    }
    return most;
}

} // namespace

TEST_F(WindowRunProgramTest, EscapeLeavesThePhotographAlone)
{
    const QByteArray before = fileContents(photo);
    start();
    // A first run imports the previous version's settings (none here) once
    // its window has settled; Escape before that leaves the import to the
    // next start. Wait until the run has recorded it.
    EXPECT_TRUE(waitFor([&] {
        return childSettings().value(QStringLiteral("FilterDialog/User Settings Imported")).toBool();
    }));
    driver->typeKey(KeySym::Escape);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
    EXPECT_EQ(fileContents(photo), before);
    // A cancelled run keeps the window's place but no parameters.
    QSettings settings = childSettings();
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/geometry")));
    EXPECT_TRUE(settings.contains(QStringLiteral("FilterDialog/screens")));
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Ampliro/last used")));
    EXPECT_FALSE(settings.contains(QStringLiteral("FilterDialog/Last Mode")));
    // The first run imported the previous version's settings (none here).
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/User Settings Imported")), QVariant(true));
}

TEST_F(WindowRunProgramTest, ReturnRendersThePhotographOverItself)
{
    const QByteArray before = fileContents(photo);
    start();
    driver->typeKey(KeySym::Return);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
    const QByteArray after = fileContents(photo);
    EXPECT_NE(after, before);
    EXPECT_EQ(imageBounds(photo), Rect(0, 0, 640, 400));
    QSettings settings = childSettings();
    EXPECT_EQ(settings.value(QStringLiteral("FilterDialog/Last Mode")).toString(), QStringLiteral("Ampliro"));
    EXPECT_FALSE(settings.value(QStringLiteral("FilterDialog/Ampliro/last used")).toString().isEmpty());
}

TEST_F(WindowRunProgramTest, CtrlSOpensTheSettingPropertiesAndACancelledRunKeepsThePanes)
{
    start();
    driver->typeKey(KeySym::Letter('s'), true);
    const xcb_window_t properties = driver->waitForWindow(QStringLiteral("Settings Properties"), patient(5000));
    ASSERT_NE(properties, 0u);
    driver->focus(properties);
    driver->typeKey(KeySym::Escape);
    ASSERT_TRUE(driver->waitForWindowGone(QStringLiteral("Settings Properties")));
    driver->focus(window);
    driver->typeKey(KeySym::Escape);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
    QSettings settings = childSettings();
    for (const char *key : {"FilterDialog/mainSplit", "FilterDialog/SettingsTabSplitter",
                            "FilterDialog/Ampliro/split mode", "FilterDialog/Ampliro/last tab"})
        EXPECT_TRUE(settings.contains(QLatin1String(key))) << key;
}

TEST_F(WindowRunProgramTest, F1OpensTheDocumentationAndCtrlKThePreferences)
{
    // A stand-in for the desktop's handler of web addresses, first on PATH.
    const QString bin = folder.filePath(QStringLiteral("bin"));
    const QString record = folder.filePath(QStringLiteral("opened.txt"));
    QDir().mkpath(bin);
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = folder.environment(server->display());
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    program.setProcessEnvironment(environment);

    start(false);
    driver->typeKey(KeySym::F1);
    // The stand-in makes the file before it writes the line: wait for the
    // line's end, not for the file.
    waitFor([&] { return fileContents(record).endsWith('\n'); });
    // The README in the shared data folder the run was given.
    const QUrl opened(QString::fromUtf8(fileContents(record)).trimmed());
    EXPECT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
    EXPECT_EQ(opened.toLocalFile(), folder.filePath(QStringLiteral("common/Brindle Fox/Ampliro 3/README.md")));

    driver->typeKey(KeySym::Letter('k'), true);
    const xcb_window_t preferences = driver->waitForWindow(QStringLiteral("Preferences"), patient(5000));
    ASSERT_NE(preferences, 0u);
    driver->focus(preferences);
    driver->typeKey(KeySym::Escape);
    ASSERT_TRUE(driver->waitForWindowGone(QStringLiteral("Preferences")));
    // The main window goes on.
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_NE(driver->findWindow(QStringLiteral("Halcyra Software Ampliro 3")), 0u);
    driver->focus(window);
    driver->typeKey(KeySym::Escape);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
}

TEST_F(WindowRunProgramTest, AStartFromTheBuildTreeFindsTheShippedSettings)
{
    QProcessEnvironment environment = folder.environment(server->display());
    environment.remove(QStringLiteral("AMPLIRO_APPDATA_DIR"));
    program.setProcessEnvironment(environment);
    start(false);
    // The first start loads the neutral factory setting, which names the
    // image's size and is marked modified once the photo is shown (the
    // window may come up before it is read, naming nothing).
    EXPECT_NE(driver->waitForWindow(QStringLiteral("Ampliro | Original Size (modified)")), 0u)
        << driver->title(window).toStdString();
    driver->typeKey(KeySym::Escape);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
}

TEST_F(WindowRunProgramTest, TwoPhotographsOpenAndReturnSavesBoth)
{
    const QString second = folder.filePath(QStringLiteral("second.jpg"));
    ASSERT_TRUE(writeCentreCrop(QStringLiteral("/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg"),
                                second, 640, 400));
    const QByteArray firstBefore = fileContents(photo);
    const QByteArray secondBefore = fileContents(second);
    program.setProcessEnvironment(folder.environment(server->display()));
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), {photo, second});
    ASSERT_TRUE(program.waitForStarted(patient(10000)));
    window = driver->waitForWindow(QStringLiteral("Halcyra Software Ampliro 3"));
    ASSERT_NE(window, 0u);
    // Return before the second photograph is listed would save the first
    // only: wait until the batch strip shows both, selected.
    QImage screen;
    QElapsedTimer clock;
    clock.start();
    while (selectedThumbnails(screen = driver->grabScreen()) < 2 && clock.elapsed() < patient(30000))
        QThread::msleep(100);
    EXPECT_EQ(selectedThumbnails(screen), 2);
    EXPECT_TRUE(screen.save(screenshotPath(QStringLiteral("program-two-photographs.png"))));
    driver->focus(window);
    driver->typeKey(KeySym::Return);
    EXPECT_EQ(finish(), 0) << errors.toStdString();
    EXPECT_NE(fileContents(photo), firstBefore);
    EXPECT_NE(fileContents(second), secondBefore);
    EXPECT_EQ(imageBounds(second), Rect(0, 0, 640, 400));
}
