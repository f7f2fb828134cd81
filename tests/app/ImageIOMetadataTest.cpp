// The XMP packet and EXIF blocks of saved files, read back with exiftool as
// an independent reader.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include "ImageFileFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class ImageIOMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (exiftoolPath().isEmpty())
            GTEST_SKIP() << "exiftool is not installed";
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(ImageIOMetadataTest, SavedPacketCarriesCreatorToolOrientationAndResizedResolution)
{
    ASSERT_TRUE(writeJpeg(path("in.jpg"), JpegRecipe()));
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0f);
    for (const char *name : {"in.jpg", "in.tif"}) {
        ImageIO io;
        io.load(path(name));
        io.save(path(name), path(name), parameters, io.image, 0.9f);
        EXPECT_EQ(exifValue(path(name), QStringLiteral("XMP-xmp:CreatorTool")),
                  QStringLiteral("Halcyra Software Ampliro 3"))
            << name;
        EXPECT_EQ(exifValue(path(name), QStringLiteral("XMP-tiff:Orientation")), QStringLiteral("1"));
        EXPECT_EQ(exifValue(path(name), QStringLiteral("XMP-tiff:ResolutionUnit")), QStringLiteral("2"));
        const QString packet = exiftool({QStringLiteral("-b"), QStringLiteral("-XMP"), path(name)});
        EXPECT_TRUE(packet.contains(QStringLiteral("3000000/10000"))) << packet.toStdString();
        // The container's own resolution says the same.
        ImageIO back;
        back.load(path(name));
        EXPECT_NEAR(back.dpiX, 300.0, 1e-3) << name;
        EXPECT_NEAR(back.dpiY, 300.0, 1e-3) << name;
        // The save changed nothing of the object.
        EXPECT_TRUE(io.xmp.property(XmpPacket::xmpSchema(), "CreatorTool").isEmpty());
    }
}

TEST_F(ImageIOMetadataTest, ResolutionOfThePacketStaysWithoutResizedResolution)
{
    JpegRecipe recipe;
    recipe.dpi = 150;
    ASSERT_TRUE(writeJpeg(path("in.jpg"), recipe));
    ImageIO io;
    io.load(path("in.jpg"));
    ASSERT_TRUE(io.xmp.setProperty(XmpPacket::tiffSchema(), "XResolution", QStringLiteral("1500000/10000")));
    io.save(path("in.jpg"), path("out.jpg"), FilterParameters(), io.image, 0.9f);
    const QString packet = exiftool({QStringLiteral("-b"), QStringLiteral("-XMP"), path("out.jpg")});
    EXPECT_TRUE(packet.contains(QStringLiteral("1500000/10000"))) << packet.toStdString();
    EXPECT_EQ(exifValue(path("out.jpg"), QStringLiteral("JFIF:XResolution")), QStringLiteral("150"));
}

TEST_F(ImageIOMetadataTest, TurnedJpegIsSavedUprightAndMirroredOneKeepsItsCode)
{
    struct Case
    {
        int code;
        int written;
    };
    for (const Case c : {Case{6, 1}, Case{8, 1}, Case{3, 1}, Case{2, 2}}) {
        JpegRecipe recipe;
        recipe.orientation = c.code;
        const QString file = path(QStringLiteral("o%1.jpg").arg(c.code));
        ASSERT_TRUE(writeJpeg(file, recipe));
        ImageIO io;
        io.load(file);
        // Saved over itself: the EXIF block of the original comes along.
        io.save(file, file, FilterParameters(), io.image, 0.9f);
        const QString written = QString::number(c.written);
        EXPECT_EQ(exifValue(file, QStringLiteral("XMP-tiff:Orientation")), written) << c.code;
        EXPECT_EQ(exifValue(file, QStringLiteral("IFD0:Orientation")), written) << c.code;
        EXPECT_EQ(exifValue(file, QStringLiteral("IFD0:Make")), QStringLiteral("Acm"));
        // Loading the result again does not turn it a second time.
        ImageIO again;
        again.load(file);
        EXPECT_EQ(again.image->bounds, io.image->bounds) << c.code;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(ImageIOMetadataTest, TurnedTiffIsSavedWithOrientationOneEverywhere)
{
    TiffRecipe recipe;
    recipe.orientation = 6;
    ASSERT_TRUE(writeTiff(path("in.tif"), recipe));
    ImageIO io;
    io.load(path("in.tif"));
    io.save(path("in.tif"), path("in.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_EQ(exifValue(path("in.tif"), QStringLiteral("IFD0:Orientation")), QStringLiteral("1"));
    EXPECT_EQ(exifValue(path("in.tif"), QStringLiteral("XMP-tiff:Orientation")), QStringLiteral("1"));
}

TEST_F(ImageIOMetadataTest, EnlargedJpegStatesItsNewSizeInItsExif)
{
    ASSERT_TRUE(writeJpeg(path("in.jpg"), JpegRecipe()));
    exiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-ExifImageWidth=16"),
              QStringLiteral("-ExifImageHeight=12"), path("in.jpg")});
    ASSERT_EQ(exifValue(path("in.jpg"), QStringLiteral("ExifIFD:ExifImageWidth")), QStringLiteral("16"));
    ImageIO io;
    io.load(path("in.jpg"));
    boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, 64, 48), 1, 3));
    std::fill(big->data, big->data + big->byteCount(), 128);
    io.save(path("in.jpg"), path("out.jpg"), FilterParameters(), big, 0.9f);
    EXPECT_EQ(exifValue(path("out.jpg"), QStringLiteral("ExifIFD:ExifImageWidth")), QStringLiteral("64"));
    EXPECT_EQ(exifValue(path("out.jpg"), QStringLiteral("ExifIFD:ExifImageHeight")), QStringLiteral("48"));
}

TEST_F(ImageIOMetadataTest, CameraMetadataOfAPhotographSurvives)
{
    const QString source =
        QStringLiteral("/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg");
    if (!QFile::exists(source))
        GTEST_SKIP() << "photograph not installed";
    ASSERT_TRUE(QFile::copy(source, path("cups.jpg")));
    const QString model = exifValue(path("cups.jpg"), QStringLiteral("IFD0:Model"));
    const QString date = exifValue(path("cups.jpg"), QStringLiteral("ExifIFD:DateTimeOriginal"));
    ASSERT_FALSE(model.isEmpty());
    ImageIO io;
    io.load(path("cups.jpg"));
    io.save(path("cups.jpg"), path("cups.jpg"), FilterParameters(), io.image, 0.9f);
    io.save(path("cups.jpg"), path("cups.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_EQ(exifValue(path("cups.jpg"), QStringLiteral("IFD0:Model")), model);
    EXPECT_EQ(exifValue(path("cups.jpg"), QStringLiteral("ExifIFD:DateTimeOriginal")), date);
    EXPECT_EQ(exifValue(path("cups.jpg"), QStringLiteral("ICC_Profile:ProfileDescription")),
              QStringLiteral("sRGB"));
    // A TIFF gets the camera data through the packet.
    EXPECT_EQ(exifValue(path("cups.tif"), QStringLiteral("XMP-tiff:Model")), model);
    EXPECT_EQ(exifValue(path("cups.tif"), QStringLiteral("ICC_Profile:ProfileDescription")),
              QStringLiteral("sRGB"));
}

} // namespace
