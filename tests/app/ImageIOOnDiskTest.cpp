// Saving against what is on the disk now: a file another program changed
// after it was read, pipes and devices in place of a photo, names that are
// no UTF-8, and the TIFF fields a save keeps.
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "platform/FileNameCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// Each test gets its own temporary directory, which goes away with the fixture. Several tests list
// that directory after a save and count the files, so it must hold nothing but what the test
// itself put there.
class ImageIOOnDisk : public ::testing::Test
{
protected:
    // A QTemporaryDir that could not be created only says so through isValid(). A fatal failure
    // here keeps the test body from running on a useless path.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// The photo is read, rendered (here: its own pixels), and meanwhile another
// program writes it: the save leaves what that program wrote.
TEST_F(ImageIOOnDisk, AFileChangedAfterItWasReadIsLeftAsTheOtherProgramWroteIt)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &)> change;
    };
    // Three ways a file can differ from what was read: a new file under the old name, the same
    // file with one byte overwritten, and the same file cut to 100 bytes.
    const Case cases[] = {
        {"replaced",
         [](const QString &p) {
             // The new content is written beside the photo and renamed over it, so the name then
             // leads to a different file. The rename also uses up the ".part" name, which the file
             // count after the save relies on.
             writeBytes(p + ".part", "another program's photo");
             ::rename(QFile::encodeName(p + ".part").constData(), QFile::encodeName(p).constData());
         }},
        {"edited in place",
         [](const QString &p) {
             QFile file(p);
             // ReadWrite keeps the existing content, where WriteOnly alone would truncate it. The
             // one byte at offset 200 leaves the length of a longer file as it was. It reaches the
             // disk at the latest when the QFile closes at the end of the lambda.
             file.open(QIODevice::ReadWrite);
             file.seek(200);
             file.write("x");
         }},
        {"truncated", [](const QString &p) { ::truncate(QFile::encodeName(p).constData(), 100); }},
    };
    {
        // Its own earlier save is no change by another program.
        const QString photo = path("twice.jpg");
        ASSERT_TRUE(writeJpeg(photo, JpegRecipe()));
        ImageIO io;
        io.load(photo);
        io.save(photo, photo, FilterParameters(), io.image, 0.9f);
        // There is no load between the two saves, so the second one has to measure the file
        // against what the first left, not against what was first read.
        EXPECT_EQ(failureOf([&] { io.save(photo, photo, FilterParameters(), io.image, 0.5f); }),
                  QStringLiteral("(no exception)"));
        QFile::remove(photo);
    }
    for (const char *suffix : {"jpg", "tif"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + suffix);
            const QString photo = dir.filePath(QStringLiteral("photo.%1").arg(QLatin1String(suffix)));
            TiffRecipe tiff;
            tiff.width = 64;
            tiff.height = 48;
            ASSERT_TRUE(QLatin1String(suffix) == QLatin1String("jpg") ? writeJpeg(photo, JpegRecipe())
                                                                       : writeTiff(photo, tiff));
            // In the past, so that a change within the same clock tick shows.
            const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
            // This has to come after the writing and before the load, so that the old time is the
            // one in place when the photo is read. The edit in place depends on it most, as it
            // need not alter the size.
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), past, 0), 0);
            ImageIO io;
            io.load(photo);
            c.change(photo);
            // Taken after the change and before the save, so the later comparison shows whether
            // the save touched a single byte.
            const QByteArray theirs = fileBytes(photo);
            const QString failure = failureOf([&] { io.save(photo, photo, FilterParameters(), io.image, 0.9f); });
            EXPECT_EQ(failure, QStringLiteral("photo.%1 was changed by another program while it was being "
                                              "enlarged; it was left as it is.")
                                   .arg(QLatin1String(suffix)));
            EXPECT_EQ(fileBytes(photo), theirs);
            // Hidden files are counted too, so a temporary file left behind by the refused save
            // would show up.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            QFile::remove(photo);
        }
    }
}

TEST_F(ImageIOOnDisk, PipesAndDevicesAreRefusedAtOnceWithWhatTheyAre)
{
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. The
    // second name is a link to a device that never reaches its end, so the check has to look at
    // what the link leads to.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path("zero.tif")).constData()), 0);
    QElapsedTimer clock;
    clock.start();
    for (const char *name : {"pipe.jpg", "zero.tif"}) {
        SCOPED_TRACE(name);
        ImageIO io;
        const QString loaded = failureOf([&] { io.load(path(name)); });
        // Reading only the size is a separate way in, and it must refuse the same names as a full
        // load.
        const QString sized = failureOf([&] { ImageIO::readImageSize(path(name)); });
        for (const QString &failure : {loaded, sized})
            EXPECT_TRUE(failure.contains(QStringLiteral("not a regular file"))) << failure.toStdString();
    }
    // Well below the retry for busy files; a blocked open would never end.
    EXPECT_LT(clock.elapsed(), ImageIO::decoderRetryMilliseconds);
}

TEST_F(ImageIOOnDisk, ANameThatIsNotUtf8LoadsAndSavesUnderItsOwnBytes)
{
    // Needed before the names below are converted, since neither 0xff nor 0xfe can occur in valid
    // UTF-8.
    installFileNameCodec();
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/\xff\xfe.jpg";
    const QString name = decodeFileName(bytes);
    ASSERT_EQ(QFile::encodeName(name), bytes);
    ASSERT_TRUE(writeJpeg(name, JpegRecipe()));
    // Asks the system with the raw bytes, past any conversion by Qt. A name garbled the same way
    // on writing and on reading would otherwise go unnoticed.
    ASSERT_EQ(::access(bytes.constData(), F_OK), 0);
    const QByteArray before = fileBytes(name);

    ImageIO io;
    io.load(name);
    io.save(name, name, FilterParameters(), io.image, 0.5f);
    EXPECT_NE(fileBytes(name), before);
    // One entry under the same name: the save made no second file with a converted spelling.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
}

// Fields of a TIFF that describe the picture, not how it is stored: read
// back with libtiff after a save over the file, pixels included (fill
// order 2 reverses the bits of every stored byte).
TEST_F(ImageIOOnDisk, ATiffKeepsItsColourAndPageFields)
{
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        SCOPED_TRACE(compression);
        const QString photo = path("fields.tif");
        const float white[2] = {0.3127f, 0.329f};
        const float primaries[6] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
        const float blackWhite[6] = {0, 255, 0, 255, 0, 255};
        std::vector<std::uint16_t> curve(256);
        for (int i = 0; i < 256; ++i)
            curve[std::size_t(i)] = std::uint16_t(i * 257);
        {
            TIFF *tif = TIFFOpen(QFile::encodeName(photo).constData(), "w");
            ASSERT_TRUE(tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
            TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
            TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
            TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, blackWhite);
            // libtiff takes the number and length of the curves from the samples and bits per
            // sample, so those fields must be set first. Three samples of 8 bits mean three curves
            // of 256 entries.
            TIFFSetField(tif, TIFFTAG_TRANSFERFUNCTION, curve.data(), curve.data(), curve.data());
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, 2, 5);
            TIFFSetField(tif, TIFFTAG_PAGENAME, "second page");
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "a scanner");
            // 30 rows make four strips of 8, 8, 8 and 6 rows, so the last one is short.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
            std::vector<unsigned char> row(40 * 3);
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x)
                    for (int c = 0; c < 3; ++c)
                        row[std::size_t(x * 3 + c)] = static_cast<unsigned char>(patternValue(x, y, c, 8));
                ASSERT_GE(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0), 0);
            }
            // Closing writes out the remaining data and the directory with the fields; before that
            // the file is not ready to load.
            TIFFClose(tif);
        }
        ImageIO io;
        io.load(photo);
        const boost::shared_ptr<BFImageBuffer> pixels = io.image;
        io.save(photo, photo, FilterParameters(), pixels, 0.9f);

        TIFF *tif = TIFFOpen(QFile::encodeName(photo).constData(), "r");
        ASSERT_TRUE(tif);
        // libtiff fills these with pointers into its own memory, so they are to be read before
        // TIFFClose.
        float *w = nullptr, *p = nullptr, *rbw = nullptr;
        std::uint16_t fill = 0, page = 0, pages = 0;
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        char *pageName = nullptr, *software = nullptr;
        // Fatal checks, because a missing field would leave its pointer null and the comparisons
        // below would follow it.
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_WHITEPOINT, &w));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &p));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_REFERENCEBLACKWHITE, &rbw));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_FILLORDER, &fill));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &r, &g, &b));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENAME, &pageName));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SOFTWARE, &software));
        for (int i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ(w[i], white[i]);
        for (int i = 0; i < 6; ++i) {
            // TIFF stores these as fractions, so they are compared as floats with a small
            // tolerance.
            EXPECT_FLOAT_EQ(p[i], primaries[i]);
            EXPECT_FLOAT_EQ(rbw[i], blackWhite[i]);
        }
        EXPECT_EQ(fill, FILLORDER_LSB2MSB);
        EXPECT_EQ(page, 2);
        EXPECT_EQ(pages, 5);
        EXPECT_EQ(r[255], 65535);
        EXPECT_EQ(QByteArray(pageName), QByteArray("second page"));
        EXPECT_EQ(QByteArray(software), QByteArray("a scanner"));
        TIFFClose(tif);

        // The pixels read back as they were written at first.
        ImageIO again;
        again.load(photo);
        // Fatal, since the loops below index 40 by 30 pixels of three samples and would run
        // outside a smaller image.
        ASSERT_EQ(again.image->bounds, Rect(0, 0, 40, 30));
        // Mismatches are counted, so a broken image gives one failure with a number instead of up
        // to 3600 messages.
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += again.image->rowAddress(y)[x * 3 + c] != patternValue(x, y, c, 8);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
