// The program run without a window on real photographs: the shipped
// enlarging setting makes each photo four times larger in place with its
// metadata, and a damaged file is named, left alone and fails the run.
#include "ProgramSandbox.h"

#include <gtest/gtest.h>

using namespace programs;

TEST(BatchWithoutWindowProgram, EnlargesPhotosInPlaceAndNamesTheDamagedOne)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());

    const QString a = sandbox.path("a.jpg");
    const QString b = sandbox.path("b.jpg");
    const QString bad = sandbox.path("bad.jpg");
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), a, 640, 400));
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[1]), b, 640, 400));
    const QByteArray aBytes = fixtures::fileBytes(a);
    ASSERT_TRUE(fixtures::writeBytes(bad, aBytes.left(aBytes.size() / 2)));
    const QByteArray badBytes = fixtures::fileBytes(bad);
    const LoadedPhoto aBefore = loadPhoto(a);
    const LoadedPhoto bBefore = loadPhoto(b);
    ASSERT_FALSE(bBefore.profile.isEmpty());
    const QString exiftool = fixtures::exiftoolPath();
    const QString bModel = exiftool.isEmpty() ? QString() : fixtures::exifValue(b, "Model");
    const QString aByteOrder = exiftool.isEmpty() ? QString() : fixtures::exifValue(a, "ExifByteOrder");

    const ProgramRun run = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "a.jpg", "b.jpg", "bad.jpg"});
    SCOPED_TRACE(run.errors.toStdString());

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Unable to load 'bad.jpg'")));
    EXPECT_EQ(fixtures::fileBytes(bad), badBytes);

    const LoadedPhoto aAfter = loadPhoto(a);
    const LoadedPhoto bAfter = loadPhoto(b);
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
    EXPECT_EQ(sandbox.workFiles(), QStringList({"a.jpg", "b.jpg", "bad.jpg"}));
}

TEST(BatchWithoutWindowProgram, PathsThatYieldNoImageFailTheRunAndNameThePaths)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(QDir(sandbox.work()).mkdir("empty"));
    const ProgramRun empty = sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "empty"});
    EXPECT_EQ(empty.exitCode, 1) << empty.errors.toStdString();
    EXPECT_TRUE(empty.errors.contains(QStringLiteral("No image file was found in: empty"))) << empty.errors.toStdString();
    // Nothing to do is no failure.
    const ProgramRun nothing = sandbox.run({"-no-ui"});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.errors.toStdString();
}
