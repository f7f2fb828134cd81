// Photographs whose XMP is a standard packet and an extended part, each
// within the limits a photograph is read with and past one only once
// merged, saved by the window's Finish Batch twice: every save states the
// new size in the XMP, where exiftool reads it.
#include "BatchScenesFixture.h"
#include "app/ImageFileFixtures.h"

#ifdef AMPLIRO_TEST_HAVE_XTEST

// Two such photographs of 64 x 48 pixels (990 namespaces in each half, and
// 1,990 fields on the description in each) take "Web 1000" and Finish
// Batch, then a width typed and Finish Batch again: after each run the
// XMP's pixel size is the one the JPEG holds, a new one each time, and the
// part's label is still read. Before, both were saved stating 64 x 48.
TEST_F(BatchScenesTest, PhotosWhoseXmpPassesALimitMergedStateTheirNewSize)
{
    if (fixtures::exiftoolPath().isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    QStringList photos;
    for (const fixtures::MergedExcess excess : {fixtures::MergedExcess::Namespaces, fixtures::MergedExcess::Fields}) {
        photos << env.path() + QStringLiteral("/photos/split-%1.jpg").arg(photos.size() + 1);
        ASSERT_TRUE(fixtures::writeSplitXmpJpeg(photos.last(), fixtures::mergedPastALimit(excess, false)));
    }
    const auto xmpSizeOf = [](const QString &path) {
        return (fixtures::exifValue(path, QStringLiteral("XMP-exif:ExifImageWidth")) + QLatin1Char('x') +
                fixtures::exifValue(path, QStringLiteral("XMP-exif:ExifImageHeight")))
            .toStdString();
    };
    std::string before = "64x48";
    for (const int pass : {1, 2}) {
        SCOPED_TRACE(pass);
        const int code = run(photos, [&](FilterWindow *window, IHostAdapter *) {
            if (pass == 1)
                clickUserSetting(window, QStringLiteral("Web 1000"));
            else
                typeWidth(window, QStringLiteral("1200"));
            ASSERT_EQ(selectedRows(window), (QList<int>{0, 1}));
            finish(window, QStringLiteral("split-xmp-finish-batch-%1.png").arg(pass));
        });
        ASSERT_EQ(code, 0);
        for (const QString &photo : photos) {
            SCOPED_TRACE(photo.toStdString());
            EXPECT_NE(sizeOf(photo), before);
            EXPECT_EQ(xmpSizeOf(photo), sizeOf(photo));
            EXPECT_EQ(fixtures::exifValue(photo, QStringLiteral("XMP-xmp:Label")), QStringLiteral("lighthouse"));
        }
        before = sizeOf(photos.first());
    }
    EXPECT_EQ(before, "1200x900");
}

#endif
