// The program run without a window on real photographs: the shipped
// enlarging setting makes each photo four times larger in place with its
// metadata, and a damaged file, or one whose metadata no library should
// read, is named, left alone and fails the run; so does every path given
// that holds no photo. Names are reported as they are spelt.
#include "ProgramSandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace programs;

namespace {

// A photo that renders in a moment: 64 x 48 pixels, 256 x 192 once the
// shipped setting has enlarged it.
bool tinyPhoto(const QString &path)
{
    return fixtures::writeJpeg(path, fixtures::JpegRecipe());
}

} // namespace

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

// A path beside the photos that gives none (a named pipe, a device, a
// folder without photos, a file of another type) is named with its reason,
// in the words the window uses, and fails the run: the photos beside it are
// still enlarged, but the run did not do all it was given. The report has
// no empty lines.
TEST(BatchWithoutWindowProgram, EveryPathThatGivesNoPhotoIsNamedAndFailsTheRun)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.path("pipe.jpg")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(sandbox.work()).mkpath("empty/only tiffs"));
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path("empty/only tiffs/a.tif"), "II*"));
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path("notes.txt"), "Shopping list: film.\n"));
    // A folder whose only photo's name is a named pipe's: named once, as
    // the pipe.
    ASSERT_TRUE(QDir(sandbox.work()).mkpath("pipes only"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.path("pipes only/pipe.jpg")).constData(), 0600), 0);
    const QString pipeInFolder = sandbox.path("pipes only/pipe.jpg") + QStringLiteral(" (a named pipe)\n");
    const QString nothing = QStringLiteral("No image file was found in: ");
    // Every line of the message names the program.
    const QString wrongType = QStringLiteral("Cannot process these files, they are in the wrong file format:\nAmpliro: ");
    struct Case
    {
        QStringList paths;
        int exitCode;
        // What standard error says.
        QStringList said;
        bool photoEnlarged;
    };
    const Case cases[] = {
        {{"good.jpg"}, 0, {"1 of 1 images saved."}, true},
        {{"good.jpg", "pipe.jpg"}, 1, {nothing + "pipe.jpg (a named pipe)", "1 of 1 images saved."}, true},
        {{"pipe.jpg", "good.jpg"}, 1, {nothing + "pipe.jpg (a named pipe)"}, true},
        {{"good.jpg", "/dev/null"}, 1, {nothing + "/dev/null (a device)"}, true},
        {{"good.jpg", "empty"}, 1, {nothing + "empty (a folder without JPEG files)"}, true},
        {{"good.jpg", "notes.txt"}, 1, {wrongType + "notes.txt"}, true},
        {{"good.jpg", "pipe.jpg", "/dev/null", "notes.txt"},
         1,
         {nothing + "pipe.jpg (a named pipe), /dev/null (a device)\nAmpliro: " + wrongType + "notes.txt"},
         true},
        {{"pipe.jpg"}, 1, {nothing + "pipe.jpg (a named pipe)"}, false},
        {{"/dev/null"}, 1, {nothing + "/dev/null (a device)"}, false},
        {{"empty"}, 1, {nothing + "empty (a folder without JPEG files)"}, false},
        {{"pipes only"}, 1, {nothing + pipeInFolder}, false},
        {{"good.jpg", "pipes only"}, 1, {nothing + pipeInFolder, "1 of 1 images saved."}, true},
        {{"notes.txt"}, 1, {wrongType + "notes.txt"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paths.join(' ').toStdString());
        ASSERT_TRUE(tinyPhoto(sandbox.path("good.jpg")));
        const ProgramRun run = sandbox.run(QStringList{"-no-ui", "-s:" + enlargeSetting()} + c.paths);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.errors.toStdString();
        for (const QString &text : c.said)
            EXPECT_TRUE(run.errors.contains(text)) << text.toStdString() << " not in:\n" << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains(QStringLiteral("\n\n"))) << run.errors.toStdString();
        EXPECT_EQ(boundsOf(sandbox.path("good.jpg")), c.photoEnlarged ? Rect(0, 0, 256, 192) : Rect(0, 0, 64, 48));
    }
}

// A file name is data: placeholders in it ("%1", "%L1") are never filled
// with the numbers of the message that names it.
TEST(BatchWithoutWindowProgram, NamesWithPlaceholdersAreReportedAsTheyAreSpelt)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    const QStringList names = {"trip %1.jpg", "trip %2 %3.jpg", "trip %L1.jpg"};
    for (const QString &name : names)
        ASSERT_TRUE(tinyPhoto(sandbox.path(name)));
    const ProgramRun run = sandbox.run(QStringList{"-no-ui", "-s:" + enlargeSetting()} + names);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_TRUE(run.errors.contains(QStringLiteral("rendering %1 (%2 of 3)").arg(names[i], QString::number(i + 1))))
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("saved '%1' (256 x 192 pixels)").arg(sandbox.path(names[i]))))
            << run.errors.toStdString();
        EXPECT_EQ(boundsOf(sandbox.path(names[i])), Rect(0, 0, 256, 192));
    }
}

// TIFFs whose XMP packet nests 50,000 and 20,000 levels deep (the XMP
// library's reading ran off the stack on the first, killing the run, and
// took 2 GB for the second) are named with the reason, before the library
// reads them, and left as they were; the photo beside them is enlarged.
TEST(BatchWithoutWindowProgram, PhotosWhoseMetadataNestsTooDeepAreNamedWithTheReason)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    fixtures::TiffRecipe recipe;
    recipe.xmp = fixtures::xmpPacket();
    ASSERT_TRUE(fixtures::writeTiff(sandbox.path("good.tif"), recipe));
    QByteArray before[2];
    const char *const deep[2] = {"deep-50000.tif", "deep-20000.tif"};
    for (int i = 0; i < 2; ++i) {
        recipe.xmp = fixtures::nestedXmpPacket(i == 0 ? 50000 : 20000);
        ASSERT_TRUE(fixtures::writeTiff(sandbox.path(deep[i]), recipe));
        before[i] = fixtures::fileBytes(sandbox.path(deep[i]));
    }

    const ProgramRun run =
        sandbox.run({"-no-ui", "-s:" + enlargeSetting(), "deep-50000.tif", "good.tif", "deep-20000.tif"});
    SCOPED_TRACE(run.errors.toStdString());

    EXPECT_EQ(run.exitCode, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(run.errors.contains(QStringLiteral("Unable to load '%1': The XMP metadata is nested more than "
                                                       "100 levels deep.")
                                            .arg(QLatin1String(deep[i]))))
            << deep[i];
        EXPECT_EQ(fixtures::fileBytes(sandbox.path(deep[i])), before[i]) << deep[i];
    }
    EXPECT_EQ(boundsOf(sandbox.path("good.tif")), Rect(0, 0, recipe.width * 4, recipe.height * 4));
}
