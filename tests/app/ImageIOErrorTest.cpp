// Image files that cannot be read or written: the error table, failed saves
// that must leave the original alone, and damaged or hostile files.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "image/Allocation.h"

#include "ImageFileFixtures.h"
#include "LongFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <limits>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

using namespace fixtures;

namespace {

QString messageOf(int code, const QString &detail = QString())
{
    return ImageIOException(code, detail).message();
}

class ImageIOErrorTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList folderContents() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    QTemporaryDir dir;
};

TEST(ImageIOExceptionTest, MessagesByCode)
{
    EXPECT_EQ(messageOf(0), QStringLiteral("Unsupported image format."));
    EXPECT_EQ(messageOf(1),
              QStringLiteral("Error reading image. Another process may be working on the image."));
    EXPECT_EQ(messageOf(2), QStringLiteral("Image IO Error."));
    EXPECT_EQ(messageOf(3, QStringLiteral("ignored")), QStringLiteral("The image may be corrupt."));
    EXPECT_EQ(messageOf(4), QStringLiteral("Only 3 channel RGB images are supported."));
    EXPECT_EQ(messageOf(5), QStringLiteral("Unsupported bit depth."));
    EXPECT_EQ(messageOf(6), QStringLiteral("Image Compression not supported on this version of "
                                           "Windows. Please update WIC library"));
    EXPECT_EQ(messageOf(7, QStringLiteral("Disk full.")),
              QStringLiteral("Unable to write image. Please make sure it is not open in another "
                             "application. Disk full."));
    EXPECT_EQ(messageOf(8), QStringLiteral("General ImageIO error."));
    EXPECT_EQ(messageOf(-1), QStringLiteral("General ImageIO error."));
    const ImageIOException plain(QStringLiteral("Image may be corrupt."));
    EXPECT_EQ(plain.message(), QStringLiteral("Image may be corrupt."));
    const ImageIOException copy = plain;
    EXPECT_STREQ(copy.what(), "Image may be corrupt.");
}

TEST_F(ImageIOErrorTest, UnsupportedSuffixOnLoadAndSave)
{
    ASSERT_TRUE(writeTiff(path("a.tif"), TiffRecipe()));
    ASSERT_TRUE(QFile::copy(path("a.tif"), path("a.png")));
    ImageIO io;
    EXPECT_EQ(failureOf([&] { io.load(path("a.png")); }), messageOf(0));
    io.load(path("a.tif"));
    EXPECT_EQ(failureOf([&] { io.save(path("a.tif"), path("b.png"), FilterParameters(), io.image, 0.9f); }),
              messageOf(0));
    EXPECT_FALSE(QFile::exists(path("b.png")));
}

// A path longer than the libraries take (32,767 characters, where Qt's file
// names find another name and suffix) is refused with that reason by every
// read and write, never taken for a file of another format or name.
TEST_F(ImageIOErrorTest, PathsLongerThanTheLibrariesTakeAreRefusedWithThatReason)
{
    ASSERT_TRUE(writeJpeg(path("a.jpg"), JpegRecipe()));
    longnames::NestedFolders tree(dir.path(), 135, 250);
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(tree.write(135, "far.jpg", fileBytes(path("a.jpg"))));
    const QString far = tree.filePath(135, "far.jpg");
    const QString farOutput = tree.filePath(135, "out.jpg");
    ASSERT_GT(far.size(), 32767);
    const auto refusal = [](const QString &path) {
        return QStringLiteral("The path is %1 characters long, longer than the 32767 the libraries take.")
            .arg(path.size())
            .toStdString();
    };
    ImageIO io;
    EXPECT_EQ(failureOf([&] { io.load(far); }).toStdString(), refusal(far));
    EXPECT_EQ(failureOf([&] { ImageIO::readImageSize(far); }).toStdString(), refusal(far));
    io.load(path("a.jpg"));
    EXPECT_EQ(
        failureOf([&] { io.save(path("a.jpg"), farOutput, FilterParameters(), io.image, 0.9f); }).toStdString(),
        refusal(farOutput));
    EXPECT_EQ(tree.names(135), QList<QByteArray>{"far.jpg"});
}

// Formats outside three-channel RGB with 8 or 16 unsigned bits.
TEST_F(ImageIOErrorTest, ChannelAndDepthTable)
{
    struct JpegCase
    {
        const char *name;
        int components;
        J_COLOR_SPACE space;
    };
    for (const JpegCase &c : {JpegCase{"grey.jpg", 1, JCS_GRAYSCALE}, JpegCase{"cmyk.jpg", 4, JCS_CMYK}}) {
        JpegRecipe recipe;
        recipe.components = c.components;
        recipe.inSpace = c.space;
        ASSERT_TRUE(writeJpeg(path(c.name), recipe));
        ImageIO io;
        EXPECT_EQ(failureOf([&] { io.load(path(c.name)); }), messageOf(4)) << c.name;
    }
    // A JPEG of 12 bits per channel: the frame header states the precision.
    {
        ASSERT_TRUE(writeJpeg(path("twelve.jpg"), JpegRecipe()));
        QByteArray bytes = fileBytes(path("twelve.jpg"));
        int at = 2;
        while (at + 4 < bytes.size() && !(uchar(bytes[at + 1]) >= 0xC0 && uchar(bytes[at + 1]) <= 0xC2))
            at += 2 + (uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]));
        ASSERT_LT(at + 4, bytes.size()) << "no frame header";
        bytes[at + 4] = char(12);
        ASSERT_TRUE(writeBytes(path("twelve.jpg"), bytes));
        // Read whole, and its header alone (as a run without a window
        // reads it first).
        ImageIO io;
        EXPECT_EQ(failureOf([&] { io.load(path("twelve.jpg")); }), messageOf(5)) << "twelve.jpg";
        EXPECT_EQ(failureOf([&] { ImageIO::readImageSize(path("twelve.jpg")); }), messageOf(5)) << "its header";
    }
    struct TiffCase
    {
        const char *name;
        int samples, bits, format, photometric, code;
    };
    const TiffCase cases[] = {
        {"grey.tif", 1, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 4},
        {"grey16.tif", 1, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 4},
        {"rgba.tif", 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 4},
        {"rgba16.tif", 4, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 4},
        {"cmyk.tif", 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 4},
        {"lab.tif", 3, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_CIELAB, 4},
        {"float.tif", 3, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 5},
        {"signed.tif", 3, 16, SAMPLEFORMAT_INT, PHOTOMETRIC_RGB, 5},
    };
    for (const TiffCase &c : cases) {
        TiffRecipe recipe;
        recipe.samples = c.samples;
        recipe.bits = c.bits;
        recipe.sampleFormat = c.format;
        recipe.photometric = c.photometric;
        ASSERT_TRUE(writeTiff(path(c.name), recipe)) << c.name;
        ImageIO io;
        EXPECT_EQ(failureOf([&] { io.load(path(c.name)); }), messageOf(c.code)) << c.name;
    }
}

TEST_F(ImageIOErrorTest, MissingFileIsRetriedBeforeItFails)
{
    ImageIO io;
    QElapsedTimer timer;
    timer.start();
    // The message names the cause: nothing suggests another process.
    EXPECT_EQ(failureOf([&] { io.load(path("missing.jpg")); }),
              QStringLiteral("Error reading image. No such file or directory."));
    EXPECT_GE(timer.elapsed(), ImageIO::decoderRetryMilliseconds);
}

namespace {

// Loads the file at path with the address space limited to what the
// process holds now and room more; ends the process with 0 on
// std::bad_alloc, 1 (saying why) on ImageIOException, 3 when it loaded.
[[noreturn]] void loadWithRoomFor(const QString &path, qint64 room)
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t size = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(room);
    const rlimit limit{size, size};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    try {
        ImageIO io;
        io.load(path);
        std::fprintf(stderr, "loaded\n");
        std::_Exit(3);
    } catch (const std::bad_alloc &) {
        std::_Exit(0);
    } catch (const ImageIOException &e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(1);
    }
}

} // namespace

// Memory that a decoder's library cannot have (libjpeg: a progressive
// photo's coefficients for the whole picture; libtiff: the compressed data
// of a strip holding all of it), in an address space limited to little more
// than the process holds and the picture needs, as "ulimit -v" leaves it,
// is told as memory: std::bad_alloc, which every caller names "Ran out of
// memory", never "The image may be corrupt.", which would blame a sound
// file.
TEST_F(ImageIOErrorTest, MemoryTheDecoderCannotHaveIsNotDamage)
{
    constexpr int side = 3000;
    constexpr qint64 pictureBytes = qint64(side) * side * 3;
    JpegRecipe jpeg;
    jpeg.width = jpeg.height = side;
    jpeg.progressive = true;
    jpeg.noise = true;
    ASSERT_TRUE(writeJpeg(path("progressive.jpg"), jpeg));
    TiffRecipe tiff;
    tiff.width = tiff.height = side;
    tiff.compression = COMPRESSION_ADOBE_DEFLATE;
    tiff.noise = true;
    tiff.rowsPerStrip = 0;
    ASSERT_TRUE(writeTiff(path("one-strip.tif"), tiff));
    const struct
    {
        const char *file;
        // Room beside what the process holds.
        qint64 room;
    } cases[] = {
        // The file's bytes and the decoder's header, not the 54 MB of
        // coefficients.
        {"progressive.jpg", QFileInfo(path("progressive.jpg")).size() * 2 + (8 << 20)},
        // The picture, not the 27 MB of the strip's compressed data.
        {"one-strip.tif", pictureBytes + (8 << 20)},
    };
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child runs the test program again: under the address sanitizer,
    // its allocator then answers memory it cannot have with null, as the
    // system's does, instead of ending the process.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + "allocator_may_return_null=1");
    for (const auto &c : cases)
        EXPECT_EXIT(loadWithRoomFor(path(QLatin1String(c.file)), c.room), ::testing::ExitedWithCode(0), "") << c.file;
    qputenv("ASAN_OPTIONS", sanitizerOptions);
}

namespace {

// The file a child of the test cuts short at the decoder's first block
// (its picture's buffer: the file is open and its directory read by then,
// its strips and tiles not yet), and whether it did.
QByteArray cutFile;
std::atomic<bool> cutDone{false};

bool cutAtTheFirstBlock(std::size_t)
{
    bool expected = false;
    if (cutDone.compare_exchange_strong(expected, true))
        ::truncate(cutFile.constData(), 4096);
    return false;
}

// In a child of the test: loads each file while another program, played
// by the hook, cuts it to its first page. Ends with 0 when every load
// failed with a message; with 10 + its number when a load gave pixels that
// are no longer there, 20 + its number when its cut never came. A signal
// ends it otherwise.
[[noreturn]] void loadEachCutWhileDecoded(const QStringList &paths)
{
    setAllocationFailureHook(cutAtTheFirstBlock);
    for (int i = 0; i < paths.size(); ++i) {
        cutFile = QFile::encodeName(paths.at(i));
        cutDone = false;
        ImageIO io;
        const QString failure = failureOf([&] { io.load(paths.at(i)); });
        std::fprintf(stderr, "%s: %s\n", cutFile.constData(), failure.toLocal8Bit().constData());
        if (!cutDone.load())
            std::_Exit(20 + i);
        if (failure == QStringLiteral("(no exception)"))
            std::_Exit(10 + i);
    }
    std::_Exit(0);
}

} // namespace

// Another program cuts a TIFF short while it is decoded: the load fails
// with a message and the program goes on. A reader that mapped the file
// would be ended by the system (SIGBUS) at the first page of the mapping
// past the file's new end, without a word.
TEST_F(ImageIOErrorTest, ATiffCutShortWhileItIsDecodedIsAnError)
{
    const struct
    {
        const char *what;
        int compression;
        bool tiled;
        bool planar;
    } rows[] = {
        {"uncompressed strips", COMPRESSION_NONE, false, false},
        {"LZW strips", COMPRESSION_LZW, false, false},
        {"uncompressed tiles", COMPRESSION_NONE, true, false},
        {"ZIP tiles in planes", COMPRESSION_ADOBE_DEFLATE, true, true},
    };
    QStringList files;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TiffRecipe recipe;
        recipe.width = recipe.height = 384;
        recipe.noise = true;
        recipe.rowsPerStrip = 16;
        recipe.compression = row.compression;
        recipe.tiled = row.tiled;
        recipe.planar = row.planar;
        files << path(QStringLiteral("cut-%1.tif").arg(files.size() + 1));
        ASSERT_TRUE(writeTiff(files.last(), recipe));
        // Pixels on many pages past the first.
        ASSERT_GT(QFileInfo(files.last()).size(), 16 * 4096);
    }
    // One child for all: each costs a start of the test program.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(loadEachCutWhileDecoded(files), ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageIOErrorTest, ReadAndWriteFailuresNameTheirCause)
{
    // Only a busy or locked file can be another process's doing.
    EXPECT_EQ(ImageIOException::readFailure(EBUSY).message(), messageOf(1));
    EXPECT_EQ(ImageIOException::readFailure(EACCES).message(), QStringLiteral("Error reading image. Permission denied."));
    EXPECT_EQ(ImageIOException::writeFailure(QStringLiteral("Detail."), ETXTBSY).message(),
              messageOf(7, QStringLiteral("Detail.")));
    EXPECT_EQ(ImageIOException::writeFailure(QStringLiteral("Detail."), ENOSPC).message(),
              QStringLiteral("Unable to write image. Detail."));
}

TEST_F(ImageIOErrorTest, AFolderWithoutWritePermissionIsNamedAsTheCause)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    ImageIO io;
    io.load(path("in.tif"));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString message =
        failureOf([&] { io.save(path("in.tif"), path("locked/out.tif"), FilterParameters(), io.image, 0.9f); });
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    EXPECT_TRUE(message.contains(QStringLiteral("Permission denied"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("another application"))) << message.toStdString();
}

TEST_F(ImageIOErrorTest, BuffersThatCannotBeWritten)
{
    ImageIO io;
    EXPECT_EQ(failureOf([&] { io.save(QString(), path("x.jpg"), FilterParameters(), {}, 0.9f); }),
              messageOf(7, QStringLiteral("There is no image to save.")));
    boost::shared_ptr<BFImageBuffer> floats(new BFImageBuffer(Rect(0, 0, 4, 4), 4, 3));
    EXPECT_EQ(failureOf([&] { io.save(QString(), path("x.tif"), FilterParameters(), floats, 0.9f); }),
              QStringLiteral("Unsupported Bit Depth."));
    boost::shared_ptr<BFImageBuffer> rgb(new BFImageBuffer(Rect(0, 0, 4, 4), 1, 3));
    std::memset(rgb->data, 0, rgb->byteCount());
    EXPECT_TRUE(failureOf([&] { io.save(QString(), path("x.jpg"), FilterParameters(), rgb, 1.5f); })
                    .contains(QStringLiteral("Cannot write property bag for JPEG")));
    boost::shared_ptr<BFImageBuffer> wide(new BFImageBuffer(Rect(0, 0, 70000, 1), 1, 3));
    EXPECT_TRUE(failureOf([&] { io.save(QString(), path("x.jpg"), FilterParameters(), wide, 0.9f); })
                    .contains(QStringLiteral("70000")));
    EXPECT_EQ(folderContents(), QStringList());
}

TEST_F(ImageIOErrorTest, SaveIntoAMissingFolderOrOverAFolderFails)
{
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    const QByteArray original = fileBytes(path("in.tif"));
    ImageIO io;
    io.load(path("in.tif"));
    const QString missing = failureOf(
        [&] { io.save(path("in.tif"), path("no/such/folder/out.tif"), FilterParameters(), io.image, 0.9f); });
    EXPECT_TRUE(missing.contains(QStringLiteral("Cannot create filestream"))) << missing.toStdString();

    // A folder in the way is refused before anything is written.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.tif")));
    const QString taken =
        failureOf([&] { io.save(path("in.tif"), path("taken.tif"), FilterParameters(), io.image, 0.9f); });
    EXPECT_TRUE(taken.contains(QStringLiteral("Is a directory"))) << taken.toStdString();
    EXPECT_TRUE(QFileInfo(path("taken.tif")).isDir());
    EXPECT_EQ(fileBytes(path("in.tif")), original);
    EXPECT_EQ(folderContents(), (QStringList{QStringLiteral("in.tif"), QStringLiteral("taken.tif")}));
}

TEST_F(ImageIOErrorTest, SavedFileKeepsTheOriginalsPermissions)
{
    ASSERT_TRUE(writeTiff(path("in.tif"), TiffRecipe()));
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path("in.tif"), permissions));
    ImageIO io;
    io.load(path("in.tif"));
    io.save(path("in.tif"), path("in.tif"), FilterParameters(), io.image, 0.9f);
    EXPECT_EQ(QFile::permissions(path("in.tif")) & 0x7077, permissions & 0x7077);
}

// Allocations above this size count as an attempt to honour a declared size.
std::atomic<std::size_t> largestRequest{0};
bool recordAndRefuseLarge(std::size_t bytes)
{
    std::size_t seen = largestRequest.load();
    while (bytes > seen && !largestRequest.compare_exchange_weak(seen, bytes)) {
    }
    return bytes > (std::size_t(64) << 20);
}

class HostileFileTest : public ImageIOErrorTest
{
protected:
    void SetUp() override
    {
        largestRequest = 0;
        setAllocationFailureHook(recordAndRefuseLarge);
    }
    void TearDown() override { setAllocationFailureHook(nullptr); }

    // Loads every file; each must fail with an ImageIOException.
    void expectAllRefused(const QStringList &files)
    {
        for (const QString &f : files) {
            ImageIO io;
            const QString message = failureOf([&] { io.load(f); });
            EXPECT_NE(message, QStringLiteral("(no exception)")) << f.toStdString();
            EXPECT_NE(message, QStringLiteral("(other exception)")) << f.toStdString();
        }
        EXPECT_LE(largestRequest.load(), std::size_t(64) << 20);
    }
};

TEST_F(HostileFileTest, TruncatedJpegsAreErrors)
{
    QStringList files;
    for (bool progressive : {false, true}) {
        JpegRecipe recipe;
        recipe.width = 320;
        recipe.height = 240;
        recipe.progressive = progressive;
        recipe.orientation = 6;
        const QString whole = path(progressive ? "p.jpg" : "b.jpg");
        ASSERT_TRUE(writeJpeg(whole, recipe));
        const QByteArray bytes = fileBytes(whole);
        for (double fraction : {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97}) {
            const QString cut = path(QStringLiteral("cut-%1-%2.jpg").arg(progressive).arg(fraction));
            ASSERT_TRUE(writeBytes(cut, bytes.left(int(bytes.size() * fraction))));
            files << cut;
        }
        // Without its end marker the file is cut short too.
        files << path(QStringLiteral("noend-%1.jpg").arg(progressive));
        ASSERT_TRUE(writeBytes(files.last(), bytes.left(bytes.size() - 2)));
    }
    expectAllRefused(files);
}

// Offsets of the entries of a little-endian classic TIFF's first directory.
struct TiffEntry
{
    int offset; // of the 12-byte entry
    int type;
    quint32 count;
    quint32 value;
    int width() const { return type == TIFF_SHORT ? 2 : 4; }
};

quint32 le32(const QByteArray &b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

void putLe32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Element i of an entry's value array (SHORT or LONG, held elsewhere).
quint32 element(const QByteArray &b, const TiffEntry &e, int i)
{
    const int at = int(e.value) + i * e.width();
    return e.width() == 2 ? (quint8(b[at]) | quint8(b[at + 1]) << 8) : le32(b, at);
}

void setElement(QByteArray &b, const TiffEntry &e, int i, quint32 v)
{
    const int at = int(e.value) + i * e.width();
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
    if (e.width() == 4)
        putLe32(b, at, v);
}

bool findEntry(const QByteArray &b, int tag, TiffEntry *e)
{
    const int ifd = int(le32(b, 4));
    const int n = quint8(b[ifd]) | quint8(b[ifd + 1]) << 8;
    for (int i = 0; i < n; ++i) {
        const int at = ifd + 2 + 12 * i;
        if ((quint8(b[at]) | quint8(b[at + 1]) << 8) == tag) {
            e->offset = at;
            e->type = quint8(b[at + 2]) | quint8(b[at + 3]) << 8;
            e->count = le32(b, at + 4);
            e->value = le32(b, at + 8);
            return true;
        }
    }
    return false;
}

TEST_F(HostileFileTest, DamagedTiffsAreErrors)
{
    QStringList files;
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        TiffRecipe recipe;
        recipe.width = 200;
        recipe.height = 40;
        recipe.compression = compression;
        const QString whole = path(QStringLiteral("whole-%1.tif").arg(compression));
        ASSERT_TRUE(writeTiff(whole, recipe));
        const QByteArray bytes = fileBytes(whole);
        TiffEntry offsets{}, counts{};
        ASSERT_TRUE(findEntry(bytes, TIFFTAG_STRIPOFFSETS, &offsets));
        ASSERT_TRUE(findEntry(bytes, TIFFTAG_STRIPBYTECOUNTS, &counts));
        ASSERT_EQ(offsets.count, 20u);
        ASSERT_EQ(counts.count, 20u);

        // A strip that starts far beyond the end of the file.
        QByteArray badOffset = bytes;
        setElement(badOffset, offsets, 7, offsets.width() == 4 ? 0x7FFFFF00u : 0xFFF0u);
        files << path(QStringLiteral("offset-%1.tif").arg(compression));
        ASSERT_TRUE(writeBytes(files.last(), badOffset));

        // The last strip cut short: its data runs out before its rows do.
        QByteArray cut = bytes;
        setElement(cut, counts, 19, element(cut, counts, 19) / 3);
        files << path(QStringLiteral("short-%1.tif").arg(compression));
        ASSERT_TRUE(writeBytes(files.last(), cut));

        // The file ends in the middle of the directory.
        files << path(QStringLiteral("truncated-%1.tif").arg(compression));
        ASSERT_TRUE(writeBytes(files.last(), bytes.left(int(le32(bytes, 4)) + 30)));
    }
    expectAllRefused(files);
}

TEST_F(HostileFileTest, DeclaredSizesBeyondTheDataAreRefusedBeforeAllocating)
{
    // A directory that claims 30000 x 30000 pixels with no data behind it.
    TIFF *tif = TIFFOpen(QFile::encodeName(path("huge.tif")).constData(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 30000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30000);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 30000);
    std::vector<unsigned char> row(30000 * 6, 0);
    TIFFWriteScanline(tif, row.data(), 0, 0);
    TIFFClose(tif);

    // Sides beyond any photograph.
    TiffRecipe wide;
    wide.width = 9;
    wide.height = 3;
    ASSERT_TRUE(writeTiff(path("wide.tif"), wide));
    QByteArray bytes = fileBytes(path("wide.tif"));
    TiffEntry width{};
    ASSERT_TRUE(findEntry(bytes, TIFFTAG_IMAGEWIDTH, &width));
    bytes[width.offset + 2] = char(TIFF_LONG);
    putLe32(bytes, width.offset + 8, 500000);
    ASSERT_TRUE(writeBytes(path("wide-declared.tif"), bytes));

    // A JPEG whose frame header claims 30000 x 30000 pixels.
    ASSERT_TRUE(writeJpeg(path("small.jpg"), JpegRecipe()));
    QByteArray jpeg = fileBytes(path("small.jpg"));
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    for (int at : {sof + 5, sof + 7}) {
        jpeg[at] = char(30000 >> 8);
        jpeg[at + 1] = char(30000 & 0xFF);
    }
    ASSERT_TRUE(writeBytes(path("huge.jpg"), jpeg));

    expectAllRefused({path("huge.tif"), path("wide-declared.tif"), path("huge.jpg")});
    ImageIO io;
    EXPECT_EQ(failureOf([&] { io.load(path("wide-declared.tif")); }),
              QStringLiteral("The image is too large: 500000 x 3 pixels."));
    EXPECT_EQ(failureOf([&] { io.load(path("huge.jpg")); }), messageOf(3));
}

TEST_F(HostileFileTest, RandomBytesAreRefusedFileByFile)
{
    std::mt19937 random(20240611);
    QStringList files;
    const QByteArray headers[] = {QByteArray(), QByteArray("\xFF\xD8\xFF\xE0", 4),
                                  QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08", 7),
                                  QByteArray("II*\0\x08\0\0\0", 8), QByteArray("MM\0*\0\0\0\x08", 8)};
    int n = 0;
    for (const QByteArray &header : headers)
        for (int size : {0, 1, 16, 200, 5000, 100000})
            for (const char *suffix : {"jpg", "tif"}) {
                QByteArray bytes = header;
                for (int i = 0; i < size; ++i)
                    bytes.append(char(random() & 0xFF));
                files << path(QStringLiteral("random-%1.%2").arg(n++).arg(suffix));
                ASSERT_TRUE(writeBytes(files.last(), bytes));
            }
    // Valid files with bytes flipped throughout.
    JpegRecipe jpegRecipe;
    jpegRecipe.width = 200;
    jpegRecipe.height = 100;
    ASSERT_TRUE(writeJpeg(path("good.jpg"), jpegRecipe));
    TiffRecipe tiffRecipe;
    tiffRecipe.compression = COMPRESSION_LZW;
    ASSERT_TRUE(writeTiff(path("good.tif"), tiffRecipe));
    for (const char *name : {"good.jpg", "good.tif"}) {
        const QByteArray good = fileBytes(path(name));
        for (int k = 0; k < 40; ++k) {
            QByteArray bad = good;
            for (int i = 0; i < 12; ++i)
                bad[int(random() % unsigned(bad.size()))] = char(random() & 0xFF);
            const QString f = path(QStringLiteral("flipped-%1-%2").arg(k).arg(name));
            ASSERT_TRUE(writeBytes(f, bad));
            // Flipped bytes may still decode to a (wrong) picture; what
            // matters is that nothing else than ImageIOException escapes.
            ImageIO io;
            EXPECT_NE(failureOf([&] { io.load(f); }), QStringLiteral("(other exception)"));
        }
    }
    expectAllRefused(files);
}

} // namespace
