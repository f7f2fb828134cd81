// The XMP packet and EXIF blocks of saved files, read back with exiftool as
// an independent reader.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include "ColorProfileFixtures.h"
#include "ImageFileFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// Every tag exiftool reads (-G1: with the group it comes from), without
// the file system's and exiftool's own.
QVariantMap allTags(const QString &path)
{
    const QString json = exiftool({QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G1"),
                                   QStringLiteral("-n"), QStringLiteral("-b"), path});
    QVariantMap tags = QJsonDocument::fromJson(json.toUtf8()).toVariant().toList().value(0).toMap();
    for (auto it = tags.begin(); it != tags.end();) {
        const QString group = it.key().section(QLatin1Char(':'), 0, 0);
        if (group == QLatin1String("System") || group == QLatin1String("ExifTool") ||
            group == QLatin1String("File") || group == QLatin1String("Composite") ||
            it.key() == QLatin1String("SourceFile"))
            it = tags.erase(it);
        else
            ++it;
    }
    return tags;
}

// What a photographer's camera and catalogue put into a file.
const char *const cameraTags[] = {
    "-DateTimeOriginal=2023:05:01 10:00:00", "-CreateDate=2023:05:01 10:00:00",
    "-ModifyDate=2023:05:02 18:30:00",       "-SubSecTimeOriginal=042",
    "-OffsetTimeOriginal=+02:00",            "-Make=Acme Optical",
    "-Model=Field 7",                        "-LensModel=Acme 35mm f/1.4",
    "-Artist=Jo Lens",                       "-Copyright=(c) 2023 Jo Lens",
    "-GPSLatitude=51.5074",                  "-GPSLatitudeRef=N",
    "-GPSLongitude=0.1278",                  "-GPSLongitudeRef=W",
    "-XMP-dc:Subject=harbour",               "-XMP-dc:Subject=evening",
    "-XMP-xmp:Rating=4",                     "-Orientation#=6",
    "-XResolution=240",                      "-YResolution=240",
    "-ExifImageWidth=64",                    "-ExifImageHeight=48"};

// Tags whose values may change in an enlarged file: the pixel size, the
// orientation (the pixels are turned upright), the resolution the setting
// chose, the creator tool and the tool that wrote the packet.
bool mayChange(const QString &tag)
{
    static const QStringList names = {"ImageWidth",   "ImageHeight",    "ExifImageWidth", "ExifImageHeight",
                                      "Orientation",  "XResolution",    "YResolution",    "ResolutionUnit",
                                      "CreatorTool",  "XMPToolkit"};
    return names.contains(tag.section(QLatin1Char(':'), 1));
}

// Loaded, enlarged and saved over itself as the batch does: every tag but
// those that describe the new pixels is equal before and after.
TEST_F(ImageIOMetadataTest, EveryTagOfAPhotographSurvivesAnEnlargementInPlace)
{
    const QByteArray profile = colorfixtures::wideGamutProfile();
    ASSERT_FALSE(profile.isEmpty());
    JpegRecipe jpeg;
    jpeg.icc = profile;
    // An editor's resources: a keyword and the resolution it prints at.
    jpeg.markers.append(qMakePair(JPEG_APP0 + 13, photoshopResources(240)));
    ASSERT_TRUE(writeJpeg(path("photo.jpg"), jpeg));
    TiffRecipe tiff;
    tiff.width = 64;
    tiff.height = 48;
    tiff.bits = 16;
    tiff.compression = COMPRESSION_LZW;
    tiff.icc = profile;
    ASSERT_TRUE(writeTiff(path("photo.tif"), tiff));

    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0);
    for (const char *name : {"photo.jpg", "photo.tif"}) {
        SCOPED_TRACE(name);
        const QString file = path(name);
        QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-overwrite_original")};
        for (const char *tag : cameraTags)
            arguments << QString::fromLatin1(tag);
        // Some cameras state the size in a JPEG's IFD0 too.
        if (QString::fromLatin1(name).endsWith(QLatin1String("jpg")))
            arguments << QStringLiteral("-IFD0:ImageWidth=64") << QStringLiteral("-IFD0:ImageHeight=48");
        exiftool(arguments << file);
        const QVariantMap before = allTags(file);
        ASSERT_EQ(before.value("ExifIFD:DateTimeOriginal").toString(), QStringLiteral("2023:05:01 10:00:00"));
        ASSERT_EQ(before.value("IFD0:Orientation").toInt(), 6);
        ASSERT_TRUE(before.contains("GPS:GPSLatitude"));
        ASSERT_TRUE(before.contains("ICC_Profile:ProfileDescription"));
        ASSERT_GT(before.size(), 60);

        ImageIO io;
        io.load(file);
        const Rect upright = io.image->bounds;
        boost::shared_ptr<BFImageBuffer> big(
            new BFImageBuffer(Rect(0, 0, upright.width() * 2, upright.height() * 2), io.image->bytesPerSample, 3));
        std::fill(big->data, big->data + big->byteCount(), 100);
        io.save(file, file, parameters, big, 0.9f);

        const QVariantMap after = allTags(file);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (mayChange(it.key()))
                continue;
            // The container's own layout of the pixels is the encoder's.
            const QString group = it.key().section(QLatin1Char(':'), 0, 0);
            if (QString::fromLatin1(name).endsWith("tif") && group == QLatin1String("IFD0") &&
                !QStringList({"Make", "Model", "ModifyDate", "Artist", "Copyright"})
                     .contains(it.key().section(QLatin1Char(':'), 1)))
                continue;
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1);
        EXPECT_EQ(after.value("XMP-tiff:Orientation").toInt(), 1);
        EXPECT_EQ(after.value("IFD0:XResolution").toDouble(), 300.0);
        // A reader finds one resolution: the editor's record states it too.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (it.key().endsWith(QLatin1String(":XResolution")) || it.key().endsWith(QLatin1String(":YResolution")))
                EXPECT_EQ(it.value().toDouble(), 300.0) << it.key().toStdString();
        EXPECT_EQ(after.value("XMP-xmp:CreatorTool").toString(), QStringLiteral("Halcyra Software Ampliro 3"));
        EXPECT_EQ(after.value("ExifIFD:ExifImageWidth").toInt(), upright.width() * 2);
        // And one size, wherever the photo states it.
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const QString tag = it.key().section(QLatin1Char(':'), 1);
            if (tag == QLatin1String("ImageWidth") || tag == QLatin1String("ExifImageWidth"))
                EXPECT_EQ(it.value().toInt(), upright.width() * 2) << it.key().toStdString();
            if (tag == QLatin1String("ImageHeight") || tag == QLatin1String("ExifImageHeight"))
                EXPECT_EQ(it.value().toInt(), upright.height() * 2) << it.key().toStdString();
        }
        // No tag appears that the original did not have, but for the packet's
        // own record of the enlargement.
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!mayChange(it.key()) && !it.key().startsWith(QLatin1String("XMP-tiff:")) &&
                !it.key().startsWith(QLatin1String("IFD0:"))) {
                EXPECT_TRUE(before.contains(it.key())) << "new tag " << it.key().toStdString();
            }
        }
    }
}

// A TIFF original saved as JPEG and the other way round (the engine tool
// converts): the camera data moves into the other container.
TEST_F(ImageIOMetadataTest, CameraDataMovesBetweenContainers)
{
    ASSERT_TRUE(writeJpeg(path("photo.jpg"), JpegRecipe()));
    ASSERT_TRUE(writeTiff(path("photo.tif"), TiffRecipe()));
    for (const char *name : {"photo.jpg", "photo.tif"}) {
        QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-overwrite_original")};
        for (const char *tag : cameraTags)
            arguments << QString::fromLatin1(tag);
        exiftool(arguments << path(name));
    }
    const QStringList compared = {"ExifIFD:DateTimeOriginal", "ExifIFD:SubSecTimeOriginal", "ExifIFD:LensModel",
                                  "GPS:GPSLatitude",          "GPS:GPSLongitudeRef",        "IFD0:Make",
                                  "IFD0:Copyright",           "XMP-dc:Subject"};
    for (const auto &pair : {qMakePair(QStringLiteral("photo.jpg"), QStringLiteral("out.tif")),
                             qMakePair(QStringLiteral("photo.tif"), QStringLiteral("out.jpg"))}) {
        ImageIO io;
        io.load(path(pair.first));
        io.save(path(pair.first), path(pair.second), FilterParameters(), io.image, 0.9f);
        const QVariantMap before = allTags(path(pair.first));
        const QVariantMap after = allTags(path(pair.second));
        for (const QString &tag : compared)
            EXPECT_EQ(after.value(tag), before.value(tag)) << pair.second.toStdString() << " " << tag.toStdString();
        EXPECT_EQ(after.value("IFD0:Orientation").toInt(), 1) << pair.second.toStdString();
    }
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
    // A TIFF gets the camera data in its own tags.
    EXPECT_EQ(exifValue(path("cups.tif"), QStringLiteral("IFD0:Model")), model);
    EXPECT_EQ(exifValue(path("cups.tif"), QStringLiteral("ExifIFD:DateTimeOriginal")), date);
    EXPECT_EQ(exifValue(path("cups.tif"), QStringLiteral("ICC_Profile:ProfileDescription")),
              QStringLiteral("sRGB"));
}

// The payloads of the APP1 markers that hold a JPEG file's EXIF block: the
// first whose payload begins with "Exif\0\0", and those right after it
// that begin so too (a block larger than one marker holds).
QVector<QByteArray> exifMarkers(const QByteArray &file)
{
    QVector<QByteArray> markers;
    for (int pos = 2; pos + 4 <= file.size();) {
        const int code = quint8(file[pos + 1]);
        const int length = (quint8(file[pos + 2]) << 8) | quint8(file[pos + 3]);
        if (quint8(file[pos]) != 0xFF || code == 0xDA)
            break;
        const QByteArray payload = file.mid(pos + 4, length - 2);
        const bool exif = code == 0xE1 && payload.startsWith(QByteArray("Exif\0\0", 6));
        if (exif)
            markers.append(payload);
        else if (!markers.isEmpty())
            break;
        pos += 2 + length;
    }
    return markers;
}

// exiftool's warnings about a file, one per line.
QStringList exiftoolWarnings(const QString &path)
{
    return exiftool({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-s"), QStringLiteral("-s"),
                     QStringLiteral("-Warning"), path})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// EXIF larger than one JPEG marker holds, as exiftool writes it: a user
// comment of 65,420 bytes and a position (GPS) make two APP1 markers, the
// second continuing the first. Saved over itself the block comes back in
// the same two markers, right after each other and byte for byte; saved
// enlarged, or as a TIFF, the comment and the position come along whole,
// and exiftool finds nothing wrong that it did not find in the original.
// Before, the XMP packet went between the two markers and exiftool found
// the position and the comment gone ("Illegal GPS directory size", "Bad
// offset for ExifIFD UserComment").
TEST_F(ImageIOMetadataTest, ExifOfTwoMarkersIsWrittenBackAsItWasRead)
{
    JpegRecipe recipe;
    recipe.orientation = 1;
    ASSERT_TRUE(writeJpeg(path("photo.jpg"), recipe));
    {
        QFile comment(path("comment.txt"));
        ASSERT_TRUE(comment.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int i = 0; text.size() < 65420; ++i)
            text += QByteArray::number(i % 10);
        comment.write(text.left(65420));
    }
    exiftool({QStringLiteral("-q"), QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
              QStringLiteral("-UserComment<=") + path("comment.txt"), QStringLiteral("-GPSLatitude=48.8583"),
              QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=2.2945"),
              QStringLiteral("-GPSLongitudeRef=E"), path("photo.jpg")});
    const QByteArray original = fileBytes(path("photo.jpg"));
    const QVector<QByteArray> markers = exifMarkers(original);
    ASSERT_EQ(markers.size(), 2) << "exiftool wrote the block in " << markers.size() << " markers";
    const QString latitude = exifValue(path("photo.jpg"), QStringLiteral("GPS:GPSLatitude"));
    const QString comment = exifValue(path("photo.jpg"), QStringLiteral("ExifIFD:UserComment"));
    ASSERT_FALSE(latitude.isEmpty());
    ASSERT_EQ(comment.size(), 65420);
    const QStringList warnings = exiftoolWarnings(path("photo.jpg"));

    struct Case
    {
        const char *what;
        const char *output;
        int scale;
    };
    for (const Case c : {Case{"saved over itself", "photo.jpg", 1}, Case{"enlarged", "big.jpg", 2},
                         Case{"saved as a TIFF", "photo.tif", 1}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(path("photo.jpg"), original));
        ImageIO io;
        io.load(path("photo.jpg"));
        boost::shared_ptr<BFImageBuffer> pixels = io.image;
        if (c.scale != 1) {
            pixels.reset(new BFImageBuffer(Rect(0, 0, 64 * c.scale, 48 * c.scale), 1, 3));
            std::fill(pixels->data, pixels->data + pixels->byteCount(), 100);
        }
        io.save(path("photo.jpg"), path(c.output), FilterParameters(), pixels, 0.9f);
        const QString saved = path(c.output);
        const QVector<QByteArray> written = exifMarkers(fileBytes(saved));
        if (c.scale == 1 && saved.endsWith(QLatin1String(".jpg"))) {
            EXPECT_TRUE(written == markers) << "the block came back in " << written.size() << " markers";
        } else if (saved.endsWith(QLatin1String(".jpg"))) {
            EXPECT_EQ(written.size(), 2);
        }
        EXPECT_EQ(exifValue(saved, QStringLiteral("GPS:GPSLatitude")).toStdString(), latitude.toStdString());
        EXPECT_EQ(exifValue(saved, QStringLiteral("GPS:GPSLongitudeRef")).toStdString(), "E");
        EXPECT_TRUE(exifValue(saved, QStringLiteral("ExifIFD:UserComment")) == comment);
        // A TIFF holds the block in directories of its own: not in markers.
        const QStringList expected = saved.endsWith(QLatin1String(".jpg")) ? warnings : QStringList();
        EXPECT_EQ(exiftoolWarnings(saved).join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}


// The value of one tag as exiftool reads it, byte for byte (-b).
QByteArray rawValue(const QString &path, const QString &tag)
{
    QProcess p;
    p.start(exiftoolPath(), {QStringLiteral("-b"), QStringLiteral("-") + tag, path});
    return p.waitForFinished(patient(30000)) ? p.readAllStandardOutput() : QByteArray();
}

// A log of about that many bytes.
QByteArray logOf(int bytes)
{
    QByteArray text;
    for (int day = 0; text.size() < bytes; ++day)
        text += "day " + QByteArray::number(day) + ": the lamp lit at dusk; ";
    return text.left(bytes);
}

struct LargePacket
{
    const char *what;
    // Writes a 64 x 48 JPEG at path whose XMP states 64 x 48 and holds the
    // log as its description.
    std::function<bool(const QString &path, const QByteArray &log)> write;
};

void PrintTo(const LargePacket &c, std::ostream *os)
{
    *os << c.what;
}

const LargePacket largePackets[] = {
    // What the save adds takes it past a marker.
    {"a standard packet of 65,400 bytes",
     [](const QString &path, const QByteArray &log) {
         const QByteArray head =
             "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" exif:PixelXDimension=\"64\" exif:PixelYDimension=\"48\">"
             "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">";
         const QByteArray tail = "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
                                 "<?xpacket end=\"w\"?>";
         JpegRecipe recipe;
         recipe.xmp = head + log.left(65400 - head.size() - tail.size()) + tail;
         return recipe.xmp.size() == 65400 && writeJpeg(path, recipe);
     }},
    // exiftool keeps the size in the standard packet and moves the
    // description into the extended part.
    {"extended XMP as exiftool writes it",
     [](const QString &path, const QByteArray &log) {
         if (!writeJpeg(path, JpegRecipe()) || !writeBytes(path + QStringLiteral(".txt"), log))
             return false;
         exiftool({QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                   QStringLiteral("-XMP-dc:Description<=") + path + QStringLiteral(".txt"),
                   QStringLiteral("-XMP-exif:ExifImageWidth=64"), QStringLiteral("-XMP-exif:ExifImageHeight=48"),
                   path});
         return !exifValue(path, QStringLiteral("XMP-xmpNote:HasExtendedXMP")).isEmpty();
     }},
};

class ImageIOLargeXmpTest : public ImageIOMetadataTest, public ::testing::WithParamInterface<LargePacket>
{
};

// A photo whose XMP is larger than one marker holds, enlarged to 200 % and
// saved over itself three times: exiftool and the program read the real
// size after each save, the description whole, and exiftool finds nothing
// wrong. Before, the second and third saves left the first one's size.
TEST_P(ImageIOLargeXmpTest, EverySaveStatesTheRealSize)
{
    const QString file = path(QStringLiteral("photo.jpg"));
    const QByteArray log = logOf(70000);
    ASSERT_TRUE(GetParam().write(file, log));
    const QByteArray description = rawValue(file, QStringLiteral("XMP-dc:Description"));
    ASSERT_TRUE(log.startsWith(description) && description.size() > 60000) << description.size();
    ASSERT_EQ(exifValue(file, QStringLiteral("XMP-exif:ExifImageWidth")).toStdString(), "64");
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        const int width = 64 << save, height = 48 << save;
        ImageIO io;
        io.load(file);
        boost::shared_ptr<BFImageBuffer> big(new BFImageBuffer(Rect(0, 0, width, height), 1, 3));
        std::fill(big->data, big->data + big->byteCount(), 100);
        io.save(file, file, FilterParameters(), big, 0.9f);
        EXPECT_EQ(exifValue(file, QStringLiteral("File:ImageWidth")).toStdString(), std::to_string(width));
        EXPECT_EQ(exifValue(file, QStringLiteral("XMP-exif:ExifImageWidth")).toStdString(), std::to_string(width));
        EXPECT_EQ(exifValue(file, QStringLiteral("XMP-exif:ExifImageHeight")).toStdString(), std::to_string(height));
        EXPECT_TRUE(rawValue(file, QStringLiteral("XMP-dc:Description")) == description);
        EXPECT_EQ(exiftoolWarnings(file).join(" | ").toStdString(), "");
        ImageIO again;
        again.load(file);
        int x = 0, y = 0;
        EXPECT_TRUE(again.xmp.intProperty(XmpPacket::exifSchema(), "PixelXDimension", &x));
        EXPECT_TRUE(again.xmp.intProperty(XmpPacket::exifSchema(), "PixelYDimension", &y));
        EXPECT_EQ(x, width);
        EXPECT_EQ(y, height);
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, ImageIOLargeXmpTest, ::testing::ValuesIn(largePackets));

// Characters of XMP text written as references, and the ones that were
// kept before beside them: DEL and C1 controls became spaces in a save.
// Saved twice, each reads as itself, with exiftool and with the program,
// in an element's text and in an attribute.
TEST_F(ImageIOMetadataTest, CharactersWrittenAsReferencesSurviveSaves)
{
    struct Character
    {
        const char *written;
        const char *read; // UTF-8
    };
    const Character characters[] = {
        {"&#x7F;", "\x7F"},         {"&#x80;", "\xC2\x80"},         {"&#x85;", "\xC2\x85"},
        {"&#x9F;", "\xC2\x9F"},     {"&#x9f;", "\xC2\x9F"},         {"&#xE9;", "\xC3\xA9"},
        {"&#xA0;", "\xC2\xA0"},     {"&#127;", "\x7F"},             {"\x7F", "\x7F"},
        {"\xC2\x85", "\xC2\x85"},   {"&#x9;", "\t"},                {"&#xD;", "\r"},
        {"\xE2\x80\xA8", "\xE2\x80\xA8"}, {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    };
    QByteArray written = "[", read = "[";
    for (const Character &c : characters) {
        written += QByteArray(c.written) + "|";
        read += QByteArray(c.read) + "|";
    }
    written += "]";
    read += "]";
    const QByteArray packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Label=\"" +
        written + "\"><dc:source>" + written +
        "</dc:source></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    JpegRecipe jpeg;
    jpeg.xmp = packet;
    ASSERT_TRUE(writeJpeg(path("photo.jpg"), jpeg));
    TiffRecipe tiff;
    tiff.xmp = packet;
    ASSERT_TRUE(writeTiff(path("photo.tif"), tiff));
    for (const char *name : {"photo.jpg", "photo.tif"}) {
        for (int save = 1; save <= 2; ++save) {
            SCOPED_TRACE(std::string(name) + " save " + std::to_string(save));
            ImageIO io;
            io.load(path(name));
            io.save(path(name), path(name), FilterParameters(), io.image, 0.9f);
            for (const char *tag : {"XMP-dc:Source", "XMP-xmp:Label"})
                EXPECT_EQ(rawValue(path(name), QLatin1String(tag)).toHex(' ').toStdString(),
                          read.toHex(' ').toStdString())
                    << tag;
            ImageIO again;
            again.load(path(name));
            EXPECT_EQ(again.xmp.property("http://purl.org/dc/elements/1.1/", "source").toUtf8().toHex(' ').toStdString(),
                      read.toHex(' ').toStdString());
            EXPECT_EQ(again.xmp.property(XmpPacket::xmpSchema(), "Label").toUtf8().toHex(' ').toStdString(),
                      read.toHex(' ').toStdString());
        }
    }
}

} // namespace
