// The program run without a window on real photographs: the shipped
// enlarging setting makes each photo four times larger in place with its
// metadata, and a damaged file is named, left alone and fails the run.
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "ProgramRunSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

const char *const wallpapers[] = {
    "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg",
    "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg",
};

struct Loaded
{
    Rect bounds;
    QByteArray profile;
};

Loaded load(const QString &path)
{
    ImageIO io;
    io.load(path);
    return {io.image->bounds,
            QByteArray(reinterpret_cast<const char *>(io.iccProfile.get()), int(io.iccProfileSize))};
}

} // namespace

TEST(BatchWithoutWindowProgram, EnlargesPhotosInPlaceAndNamesTheDamagedOne)
{
    for (const char *wallpaper : wallpapers)
        if (!QFileInfo::exists(QString::fromLatin1(wallpaper)))
            GTEST_SKIP() << wallpaper << " is not installed";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *folder : {"config", "data", "common", "runtime", "tmp"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
    QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString a = dir.filePath("a.jpg");
    const QString b = dir.filePath("b.jpg");
    const QString bad = dir.filePath("bad.jpg");
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), a, 640, 400));
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[1]), b, 640, 400));
    const QByteArray aBytes = fixtures::fileBytes(a);
    ASSERT_TRUE(fixtures::writeBytes(bad, aBytes.left(aBytes.size() / 2)));
    const QByteArray badBytes = fixtures::fileBytes(bad);
    const Loaded aBefore = load(a);
    const Loaded bBefore = load(b);
    ASSERT_FALSE(bBefore.profile.isEmpty());
    const QString exiftool = fixtures::exiftoolPath();
    const QString bModel = exiftool.isEmpty() ? QString() : fixtures::exifValue(b, "Model");
    const QString aByteOrder = exiftool.isEmpty() ? QString() : fixtures::exifValue(a, "ExifByteOrder");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TMPDIR", dir.filePath("tmp"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    environment.insert("XDG_DATA_HOME", dir.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    environment.insert("AMPLIRO_APPDATA_DIR", dir.filePath("common"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(AMPLIRO_PROGRAM_PATH),
                  {"-no-ui", "-s:" AMPLIRO_SOURCE_DIR "/resources/settings/Enlarge-400-percent.f1s", "a.jpg", "b.jpg",
                   "bad.jpg"});
    ASSERT_TRUE(program.waitForFinished(180000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    SCOPED_TRACE(errors.toStdString());

    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Unable to load 'bad.jpg'")));
    EXPECT_EQ(fixtures::fileBytes(bad), badBytes);

    const Loaded aAfter = load(a);
    const Loaded bAfter = load(b);
    EXPECT_EQ(aAfter.bounds, Rect(0, 0, 2560, 1600));
    EXPECT_EQ(bAfter.bounds, Rect(0, 0, 2560, 1600));
    EXPECT_EQ(aAfter.profile, aBefore.profile);
    EXPECT_EQ(bAfter.profile, bBefore.profile);
    if (!exiftool.isEmpty()) {
        EXPECT_EQ(fixtures::exifValue(b, "Model"), bModel);
        EXPECT_FALSE(bModel.isEmpty());
        EXPECT_EQ(fixtures::exifValue(a, "ExifByteOrder"), aByteOrder);
        EXPECT_FALSE(aByteOrder.isEmpty());
    }
    // The results replaced their files: nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList({"a.jpg", "b.jpg", "bad.jpg"}));
}
