// Saves that fail part way: a disk that fills up at any byte of the file,
// a flush or close that fails. Every one must fail with its cause, leave
// the original byte for byte and leave no temporary file behind.
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "platform/ReplacementFile.h"

#include "DescriptorsTaken.h"
#include "ImageFileFixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include <unistd.h>

using namespace fixtures;

namespace {

// How the disk under the output fails.
struct DiskFault
{
    // Bytes the file may hold: a write that ends past them writes up to
    // them and fails with ENOSPC, as write(2) on a full disk does, while
    // writes within them succeed (a header rewritten at offset 0 after the
    // disk filled up).
    qint64 room = std::numeric_limits<qint64>::max();
    int syncError = 0;  // fsync fails with this
    int closeError = 0; // close fails with this
};

class FaultyReplacementFile : public ReplacementFile
{
public:
    FaultyReplacementFile(const FileLocation &target, const DiskFault &fault, qint64 *largest)
        : ReplacementFile(target), m_fault(fault), m_largest(largest)
    {
    }

protected:
    ssize_t systemWrite(int fd, const char *data, size_t size) override
    {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        const qint64 end = qint64(at) + qint64(size);
        if (end > *m_largest)
            *m_largest = end;
        if (end <= m_fault.room)
            return ::write(fd, data, size);
        if (at < m_fault.room)
            return ::write(fd, data, size_t(m_fault.room - at));
        errno = ENOSPC;
        return -1;
    }
    int systemSync(int fd) override
    {
        if (m_fault.syncError) {
            errno = m_fault.syncError;
            return -1;
        }
        return ReplacementFile::systemSync(fd);
    }
    int systemClose(int fd) override
    {
        const int r = ReplacementFile::systemClose(fd);
        if (m_fault.closeError) {
            errno = m_fault.closeError;
            return -1;
        }
        return r;
    }

private:
    DiskFault m_fault;
    qint64 *m_largest;
};

class FaultyDiskImageIO : public ImageIO
{
public:
    DiskFault fault;
    // The size of the largest file a save wrote (or tried to).
    qint64 largest = 0;

protected:
    std::unique_ptr<ReplacementFile> openOutputFile(const FileLocation &target) override
    {
        return std::make_unique<FaultyReplacementFile>(target, fault, &largest);
    }
};

struct Variant
{
    const char *name;
    bool tiff;
    int bits;
    int compression; // TIFF only
    bool metadata;   // profile, EXIF or tags, XMP packet
};

void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.name;
}

class WriteFailureSweep : public ::testing::TestWithParam<Variant>
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QStringList folderContents() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The original of the variant, 40 x 30 pixels.
    QString makeOriginal()
    {
        const Variant v = GetParam();
        const QString file = path(v.tiff ? "photo.tif" : "photo.jpg");
        if (v.tiff) {
            TiffRecipe recipe;
            recipe.width = 40;
            recipe.height = 30;
            recipe.bits = v.bits;
            recipe.compression = v.compression;
            if (v.metadata) {
                recipe.icc = fakeProfile();
                recipe.make = "Acme";
                recipe.dpi = 240;
                recipe.xmp = xmpPacket();
            }
            EXPECT_TRUE(writeTiff(file, recipe));
        } else {
            JpegRecipe recipe;
            recipe.width = 40;
            recipe.height = 30;
            if (v.metadata) {
                recipe.icc = fakeProfile();
                recipe.orientation = 6;
                recipe.dpi = 240;
                recipe.xmp = xmpPacket();
            }
            EXPECT_TRUE(writeJpeg(file, recipe));
        }
        return file;
    }

    // What the save writes: the loaded pixels, or for a JPEG of the 16-bit
    // variant the same pixels in 16 bits (a 16-bit result saved as JPEG).
    boost::shared_ptr<BFImageBuffer> pixelsToSave(const ImageIO &io) const
    {
        const Variant v = GetParam();
        if (v.tiff || v.bits == 8)
            return io.image;
        const BFImageBuffer &eight = *io.image;
        boost::shared_ptr<BFImageBuffer> deep(new BFImageBuffer(eight.bounds, 2, 3));
        for (int y = 0; y < eight.bounds.height(); ++y)
            for (int x = 0; x < eight.bounds.width() * 3; ++x)
                reinterpret_cast<unsigned short *>(deep->rowAddress(y))[x] =
                    static_cast<unsigned short>(eight.rowAddress(y)[x] * 32768 / 255);
        return deep;
    }

    QTemporaryDir dir;
};

TEST_P(WriteFailureSweep, EveryByteAtWhichTheDiskFillsUpFailsTheSaveAndKeepsTheOriginal)
{
    const QString original = makeOriginal();
    const QByteArray originalBytes = fileBytes(original);
    const QStringList before = folderContents();
    FilterParameters parameters;
    parameters.setValue(ParameterKey::ResizedResolution, 300.0);

    // The size of the whole file, from a save with room enough.
    FaultyDiskImageIO probe;
    probe.load(original);
    const QString probePath = path(QStringLiteral("probe.") + QFileInfo(original).suffix());
    probe.save(original, probePath, parameters, pixelsToSave(probe), 0.9f);
    const qint64 size = QFileInfo(probePath).size();
    ASSERT_GT(size, 0);
    ASSERT_TRUE(QFile::remove(probePath));
    EXPECT_EQ(probe.largest, size);

    // Every byte of the headers and the end of the file, and the bytes
    // between them at a stride prime to every block size an encoder uses.
    QVector<qint64> rooms;
    for (qint64 n = 0; n < size; n += (n < 700 || n > size - 700) ? 1 : 37)
        rooms.append(n);
    int failures = 0;
    for (const qint64 room : rooms) {
        FaultyDiskImageIO io;
        io.fault.room = room;
        io.load(original);
        const QString message = failureOf([&] { io.save(original, original, parameters, pixelsToSave(io), 0.9f); });
        const bool ok = message.startsWith(QStringLiteral("Unable to write image. ")) &&
                        message.contains(QStringLiteral("No space left on device")) &&
                        !message.contains(QStringLiteral("another application"));
        EXPECT_TRUE(ok) << "room " << room << " of " << size << ": " << message.toStdString();
        EXPECT_EQ(fileBytes(original), originalBytes) << "room " << room;
        EXPECT_EQ(folderContents(), before) << "room " << room;
        if (!ok || HasFailure())
            if (++failures > 5)
                FAIL() << "stopping after repeated failures";
    }

    // With exactly the room the file needs, the save goes through.
    FaultyDiskImageIO io;
    io.fault.room = size;
    io.load(original);
    io.save(original, original, parameters, pixelsToSave(io), 0.9f);
    EXPECT_EQ(fileBytes(original).size(), size);
    EXPECT_EQ(folderContents(), before);
}

TEST_P(WriteFailureSweep, AFlushOrCloseThatFailsFailsTheSave)
{
    const QString original = makeOriginal();
    const QByteArray originalBytes = fileBytes(original);
    const QStringList before = folderContents();
    struct Case
    {
        int syncError;
        int closeError;
        const char *cause;
    };
    for (const Case c : {Case{EIO, 0, "Input/output error"}, Case{ENOSPC, 0, "No space left on device"},
                         Case{0, EIO, "Input/output error"}, Case{0, EDQUOT, "Disk quota exceeded"}}) {
        FaultyDiskImageIO io;
        io.fault.syncError = c.syncError;
        io.fault.closeError = c.closeError;
        io.load(original);
        const QString message =
            failureOf([&] { io.save(original, original, FilterParameters(), pixelsToSave(io), 0.9f); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to write image. ")) &&
                    message.contains(QString::fromLatin1(c.cause)))
            << c.cause << ": " << message.toStdString();
        EXPECT_EQ(fileBytes(original), originalBytes) << c.cause;
        EXPECT_EQ(folderContents(), before) << c.cause;
    }
}

// A save that meets the limit of open files (lowered while the program
// ran), at whichever of its steps that happens: it fails with that limit
// as the reason ("Too many open files") and no other, such as a folder
// moved or a file changed by another program, and the original stays as it
// was; with descriptors enough left it goes through.
TEST_P(WriteFailureSweep, MeetingTheOpenFileLimitAtAnyStepNamesTheLimit)
{
    const QString original = makeOriginal();
    const QByteArray originalBytes = fileBytes(original);
    const QStringList before = folderContents();
    const QString limit = qt_error_string(EMFILE);
    // A build with the undefined-behaviour checks looks up the type of an
    // object it meets for the first time through a pipe, which a process
    // at its descriptor limit cannot make: it would report the exception
    // made at the limit as an object of no type. One save that goes through
    // and one that fails on a full disk first show it the objects of both.
    {
        ImageIO io;
        io.load(original);
        const QString copy = path(QStringLiteral("copy.") + QFileInfo(original).suffix());
        io.save(original, copy, FilterParameters(), pixelsToSave(io), 0.9f);
        ASSERT_TRUE(QFile::remove(copy));
    }
    {
        FaultyDiskImageIO full;
        full.fault.room = 0;
        full.load(original);
        const QString message =
            failureOf([&] { full.save(original, original, FilterParameters(), pixelsToSave(full), 0.9f); });
        ASSERT_TRUE(message.contains(QStringLiteral("No space left on device"))) << message.toStdString();
        ASSERT_EQ(fileBytes(original), originalBytes);
    }
    int failures = 0;
    bool saved = false;
    for (int left = 0; left <= 16 && !saved; ++left) {
        SCOPED_TRACE(left);
        ImageIO io;
        io.load(original);
        QString message;
        {
            const DescriptorsTaken taken(left);
            ASSERT_TRUE(taken.isFull());
            message = failureOf([&] { io.save(original, original, FilterParameters(), pixelsToSave(io), 0.9f); });
        }
        saved = message == QStringLiteral("(no exception)");
        if (saved)
            break;
        ++failures;
        EXPECT_TRUE(message.contains(limit)) << message.toStdString();
        const bool anotherCause = message.contains(QStringLiteral("moved or replaced")) ||
                                  message.contains(QStringLiteral("another program"));
        EXPECT_FALSE(anotherCause) << message.toStdString();
        EXPECT_EQ(fileBytes(original), originalBytes);
        EXPECT_EQ(folderContents(), before);
    }
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(saved) << "no save went through with up to 16 descriptors left";
}

INSTANTIATE_TEST_SUITE_P(Files, WriteFailureSweep,
                         ::testing::Values(Variant{"jpeg", false, 8, 0, false},
                                           Variant{"jpeg_metadata", false, 8, 0, true},
                                           Variant{"jpeg_from_16_bits_metadata", false, 16, 0, true},
                                           Variant{"tiff8", true, 8, COMPRESSION_NONE, false},
                                           Variant{"tiff8_metadata", true, 8, COMPRESSION_NONE, true},
                                           Variant{"tiff16", true, 16, COMPRESSION_NONE, false},
                                           Variant{"tiff16_lzw_metadata", true, 16, COMPRESSION_LZW, true},
                                           Variant{"tiff8_zip_metadata", true, 8, COMPRESSION_ADOBE_DEFLATE, true}),
                         [](const ::testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

} // namespace
