// ampliro-render run as a program: real photographs enlarged, sizes and
// crops, the file formats, and the refusals with their exit codes.
#include "AddressSpaceLimit.h"
#include "ScopedTmpfs.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "Patience.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const char *const photograph = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

struct ToolRun
{
    int exitCode = -1;
    QString standardError;
};

ToolRun runTool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(AMPLIRO_RENDER_BINARY), arguments);
    ToolRun run;
    if (!process.waitForFinished(patient(300000))) {
        process.kill();
        process.waitForFinished();
        run.standardError = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

std::ostream &operator<<(std::ostream &os, const ToolRun &run)
{
    return os << "exit " << run.exitCode << ", stderr: " << run.standardError.toStdString();
}

// Everything in the folder but the given names: a failed run must leave no
// output and no temporary file behind.
QStringList strayFiles(const QString &folder, const QStringList &expected)
{
    QStringList stray;
    const auto entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : entries)
        if (!expected.contains(name))
            stray.append(name);
    return stray;
}

// A central 640 x 400 part of the photograph, saved as a JPEG of its own.
bool makePhotographCrop(const QString &path)
{
    ImageIO io;
    io.load(QString::fromLatin1(photograph));
    const BFImageBuffer &whole = *io.image;
    const Rect part(960, 600, 1600, 1000);
    boost::shared_ptr<BFImageBuffer> crop(new BFImageBuffer(Rect(0, 0, 640, 400), whole.bytesPerSample, 3));
    for (int y = 0; y < 400; ++y)
        std::memcpy(crop->rowAddress(y), whole.pixelAddress(part.left, part.top + y),
                    std::size_t(640) * std::size_t(whole.bytesPerPixel));
    io.save(QString(), path, FilterParameters(), crop, 0.95f);
    return QFileInfo(path).size() > 0;
}

// Mean of one channel over a rectangle of an 8-bit RGB buffer.
double channelMean(const BFImageBuffer &b, const Rect &r, int channel)
{
    double sum = 0.0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            sum += b.pixelAddress(x, y)[channel];
    return sum / double(r.area());
}

QImage colourBands(int width, int height, QImage::Format format)
{
    // A red left quarter, a green central half and a blue right quarter.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor c = x < width / 4 ? QColor(220, 30, 30)
                                           : (x >= width - width / 4 ? QColor(30, 30, 220) : QColor(30, 200, 30));
            image.setPixelColor(x, y, c);
        }
    return image;
}

class RenderTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_tools";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives until the process ends
        }
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(RenderTool, EnlargesAPhotograph4x)
{
    if (!QFileInfo::exists(QString::fromLatin1(photograph)))
        GTEST_SKIP() << "photograph not installed";
    ASSERT_TRUE(makePhotographCrop(path("photo.jpg")));

    const ToolRun run = runTool({path("photo.jpg"), path("big.jpg"), "--scale", "4"});
    ASSERT_EQ(run.exitCode, 0) << run;
    const QStringList lines = run.standardError.trimmed().split('\n');
    EXPECT_TRUE(lines.last().contains("2560 x 1600")) << run;
    EXPECT_TRUE(lines.last().contains(" s")) << run;

    ImageIO small;
    small.load(path("photo.jpg"));
    ImageIO big;
    big.load(path("big.jpg"));
    ASSERT_EQ(big.image->bounds, Rect(0, 0, 2560, 1600));
    // The enlargement shows the same picture: each region's colour agrees
    // with the same region of the original.
    for (const Rect &r : {Rect(0, 0, 160, 100), Rect(300, 200, 400, 260), Rect(560, 320, 640, 400)}) {
        const Rect scaled(r.left * 4, r.top * 4, r.right * 4, r.bottom * 4);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channelMean(*big.image, scaled, c), channelMean(*small.image, r, c), 4.0)
                << "region at " << r.left << "," << r.top << " channel " << c;
    }
    EXPECT_TRUE(strayFiles(dir.path(), {"photo.jpg", "big.jpg"}).isEmpty());
}

TEST_F(RenderTool, UnreadableInputsFailWithTheirNameAndLeaveNothing)
{
    QFile noise(path("noise.jpg"));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    std::mt19937 random(7);
    QByteArray bytes(20000, '\0');
    for (char &b : bytes)
        b = char(random());
    noise.write(bytes);
    noise.close();
    QFile::copy(path("noise.jpg"), path("noise.png"));
    QFile::copy(path("noise.jpg"), path("noise.tif"));
    QFile::copy(path("noise.jpg"), path("noise.bmp"));

    for (const QString &input : {path("missing.jpg"), path("noise.jpg"), path("noise.png"), path("noise.tif"),
                                 path("noise.bmp"), dir.path()}) {
        const ToolRun run = runTool({input, path("out.jpg"), "--scale", "2"});
        EXPECT_EQ(run.exitCode, 2) << input.toStdString() << ": " << run;
        EXPECT_TRUE(run.standardError.contains(input)) << run;
    }
    EXPECT_EQ(strayFiles(dir.path(), {"noise.jpg", "noise.png", "noise.tif", "noise.bmp"}), QStringList());
}

TEST_F(RenderTool, UsageErrorsExitWith2AndWriteNothing)
{
    ASSERT_TRUE(colourBands(40, 20, QImage::Format_RGB888).save(path("in.png")));
    const QString in = path("in.png");
    const QString out = path("out.png");
    const QList<QStringList> cases = {
        {},
        {in},
        {in, out},                                     // no size
        {in, out, "--scale", "0"},
        {in, out, "--scale", "two"},
        {in, out, "--scale", "2", "--width", "100"},
        {in, out, "--width", "-5"},
        {in, out, "--height"},
        {in, out, "--scale", "2", "--frobnicate"},
        {in, out, "extra", "--scale", "2"},
        {in, out, "--scale", "2", "--param", "Ssgr"},   // no value
        {in, out, "--scale", "2", "--param", "Nope=1"}, // not a parameter
        {in, out, "--scale", "2", "--param", "Ssgr=lots"},
        {in, out, "--scale", "2", "--setting", path("missing.f1s")},
        {in, out, "--scale", "2", "--setting", in}, // not a setting document
        {in, path("out.gif"), "--scale", "2"},
        {in, path("no/such/folder/out.png"), "--scale", "2"},
        {in, path("huge.jpg"), "--width", "70000"}, // beyond JPEG, refused before rendering
    };
    for (const QStringList &arguments : cases) {
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString() << ": " << run;
        EXPECT_FALSE(run.standardError.isEmpty());
    }
    EXPECT_EQ(strayFiles(dir.path(), {"in.png"}), QStringList());

    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help;
}

TEST_F(RenderTool, SizesKeepTheAspectOrCropCentrally)
{
    ASSERT_TRUE(colourBands(200, 100, QImage::Format_RGB888).save(path("bands.png")));

    struct Case
    {
        QStringList size;
        QSize expected;
    };
    const Case cases[] = {
        {{"--scale", "1.5"}, QSize(300, 150)},
        {{"--width", "333"}, QSize(333, 167)},
        {{"--height", "40"}, QSize(80, 40)},
        {{"--width", "150", "--height", "150"}, QSize(150, 150)},
    };
    for (const Case &c : cases) {
        const ToolRun run = runTool(QStringList{path("bands.png"), path("out.png")} + c.size);
        ASSERT_EQ(run.exitCode, 0) << c.size.join(' ').toStdString() << ": " << run;
        const QImage out(path("out.png"));
        EXPECT_EQ(out.size(), c.expected) << c.size.join(' ').toStdString();
    }

    // The square came from the central half, which is green: the red and
    // blue quarters were cropped away, not squeezed in.
    const QImage square(path("out.png"));
    for (const QPoint p : {QPoint(5, 75), QPoint(75, 75), QPoint(144, 75)}) {
        const QColor c = square.pixelColor(p);
        EXPECT_GT(c.green(), 150) << p.x();
        EXPECT_LT(c.red(), 80) << p.x();
        EXPECT_LT(c.blue(), 80) << p.x();
    }
}

TEST_F(RenderTool, FormatsAndDepthsRoundTrip)
{
    // A 16-bit PNG with transparency stays 16-bit with its alpha.
    QImage deep(60, 40, QImage::Format_RGBA64);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(QRgba64::fromRgba64(quint16(x * 1000), 30000,
                                                                               quint16(y * 1500),
                                                                               x < 30 ? 65535 : 0)));
    ASSERT_TRUE(deep.save(path("deep.png")));
    ToolRun run = runTool({path("deep.png"), path("deep-out.png"), "--scale", "2", "--param", "Ssgr=0"});
    ASSERT_EQ(run.exitCode, 0) << run;
    const QImage deepOut(path("deep-out.png"));
    EXPECT_EQ(deepOut.size(), QSize(120, 80));
    EXPECT_EQ(deepOut.depth(), 64);
    EXPECT_TRUE(deepOut.hasAlphaChannel());
    EXPECT_GT(deepOut.pixelColor(10, 40).alpha(), 250);
    EXPECT_LT(deepOut.pixelColor(110, 40).alpha(), 5);

    // The same picture as JPEG and as TIFF (alpha dropped), and back.
    for (const QString &name : {QStringLiteral("deep.jpg"), QStringLiteral("deep.tif")}) {
        run = runTool({path("deep.png"), path(name), "--width", "90", "--param", "SSha=0"});
        ASSERT_EQ(run.exitCode, 0) << name.toStdString() << ": " << run;
        ImageIO io;
        io.load(path(name));
        EXPECT_EQ(io.image->bounds, Rect(0, 0, 90, 60));
        EXPECT_EQ(io.image->bytesPerSample, name.endsWith("tif") ? 2 : 1);

        run = runTool({path(name), path("again.png"), "--height", "30"});
        ASSERT_EQ(run.exitCode, 0) << name.toStdString() << ": " << run;
        EXPECT_EQ(QImage(path("again.png")).size(), QSize(45, 30));
    }
}

// A PNG of any colour type (grey, a palette, with a transparent colour or
// index, 16-bit grey) is read as the RGB or RGBA picture it shows: the tool
// renders it exactly as it renders that picture saved as RGB(A).
TEST_F(RenderTool, EveryColourTypeOfAPngReadsAsThePictureItShows)
{
    QImage grey(48, 32, QImage::Format_Grayscale8);
    QImage deepGrey(48, 32, QImage::Format_Grayscale16);
    QImage palette(48, 32, QImage::Format_Indexed8);
    QVector<QRgb> colours;
    for (int i = 0; i < 16; ++i)
        colours << qRgb(i * 16, 255 - i * 12, (i * 80) % 256);
    palette.setColorTable(colours);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            grey.scanLine(y)[x] = uchar(x * 5 + y * 3);
            reinterpret_cast<quint16 *>(deepGrey.scanLine(y))[x] = quint16(x * 1300 + y * 17);
            palette.scanLine(y)[x] = uchar((x / 3 + y / 4) % 16);
        }
    QImage transparentIndex = palette;
    colours[5] = qRgba(0, 0, 0, 0);
    transparentIndex.setColorTable(colours);
    struct Case
    {
        const char *name;
        QImage picture;
        // PNG's colour type and bit depth of the file the case is about.
        int colourType;
        int depth;
        // The same picture as RGB(A).
        QImage::Format shown;
    };
    const Case cases[] = {
        {"grey.png", grey, 0, 8, QImage::Format_RGB888},
        {"deep-grey.png", deepGrey, 0, 16, QImage::Format_RGBX64},
        {"palette.png", palette, 3, 8, QImage::Format_RGB888},
        {"transparent-index.png", transparentIndex, 3, 8, QImage::Format_ARGB32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.picture.save(path(c.name)));
        const QByteArray header = fixtures::fileBytes(path(c.name)).left(26);
        ASSERT_EQ(header.size(), 26);
        ASSERT_EQ(int(uchar(header[25])), c.colourType);
        ASSERT_EQ(int(uchar(header[24])), c.depth);
        ASSERT_TRUE(c.picture.convertToFormat(c.shown).save(path("shown.png")));
        for (const QString &input : {path(c.name), path("shown.png")}) {
            const ToolRun run = runTool({input, input + ".out.png", "--scale", "2", "--param", "Ssgr=0"});
            ASSERT_EQ(run.exitCode, 0) << run;
        }
        const QImage rendered(path(c.name) + ".out.png");
        EXPECT_FALSE(rendered.isNull());
        EXPECT_EQ(rendered, QImage(path("shown.png.out.png")));
    }
}

TEST_F(RenderTool, SettingFilesAndParametersApply)
{
    ASSERT_TRUE(colourBands(64, 48, QImage::Format_RGB888).save(path("in.png")));
    const QString setting = QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/default-setting.f1s");
    const ToolRun run = runTool({path("in.png"), path("out.png"), "--width", "128", "--setting", setting, "--param",
                                 "Ssgr=0", "--param", "Ssar=50", "--param", "SSha=0"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(QImage(path("out.png")).size(), QSize(128, 96));

    // Without grain the render is the same every time; the seed only moves
    // the grain.
    ASSERT_EQ(runTool({path("in.png"), path("a.png"), "--scale", "2", "--param", "Ssgr=0", "--seed", "1"}).exitCode,
              0);
    ASSERT_EQ(runTool({path("in.png"), path("b.png"), "--scale", "2", "--param", "Ssgr=0", "--seed", "9"}).exitCode,
              0);
    EXPECT_EQ(QImage(path("a.png")), QImage(path("b.png")));
}

namespace {

std::uint32_t crc32(const QByteArray &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBig32(QByteArray &out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

// A PNG whose header declares width x height 16-bit RGBA pixels and whose
// data stops after a few bytes: decoding it would take gigabytes and fail.
QByteArray declaredPng(std::uint32_t width, std::uint32_t height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header("IHDR");
    appendBig32(header, width);
    appendBig32(header, height);
    header.append(char(16)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    appendBig32(png, 13);
    png += header;
    appendBig32(png, crc32(header));
    QByteArray data("IDAT\x78\x9c\x00\x00", 8);
    appendBig32(png, 4);
    png += data;
    appendBig32(png, crc32(data));
    appendBig32(png, 0);
    png += "IEND";
    appendBig32(png, crc32("IEND"));
    return png;
}

// A chunk of a PNG: length, type, data and CRC.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    appendBig32(png, std::uint32_t(data.size()));
    png += typed;
    appendBig32(png, crc32(typed));
}

// A PNG of width x height pixels of bitDepth bits, colour type colourType,
// every sample 0 (the first colour of a palette), with the chunks given
// before its image data; compressed as far as deflate goes, a row at a
// time, so that no row but one is ever held.
QByteArray zeroPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                   const QList<QPair<const char *, QByteArray>> &chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBig32(header, width);
    appendBig32(header, height);
    header.append(char(bitDepth)).append(char(colourType)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", header);
    for (const auto &chunk : chunks)
        appendChunk(png, chunk.first, chunk.second);
    const int samples = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const std::vector<unsigned char> row(1 + (std::size_t(width) * samples * bitDepth + 7) / 8, 0);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    QByteArray data;
    std::vector<unsigned char> out(1 << 16);
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = const_cast<unsigned char *>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<const char *>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace

// A PNG is read as 8-bit RGB or RGBA rows, up to 32 times the bytes of the
// file's own: one of a few hundred KB whose pixels, read so, would take
// gigabytes is refused from its header, at once and with that reason, as
// the README bounds it (2048 bytes for each byte of the file, or 64 MiB),
// under an address space that holds no such rows. Ones within the bound
// that compress as well still render there, below 64 MiB and past it.
// Before, the bound measured the file's own rows, and the two shapes took
// 7 and 9 GB.
TEST_F(RenderTool, APngThatExpandsPastItsBoundIsRefusedAtOnceWithTheReason)
{
    if (addresslimit::prlimit().isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    const QByteArray twoColours("\0\0\0\xff\xff\xff", 6);
    struct Case
    {
        const char *name;
        std::uint32_t width, height;
        int bitDepth, colourType;
        QList<QPair<const char *, QByteArray>> chunks;
        int samplesRead; // of 8 bits, as the tool reads the file
    };
    const Case cases[] = {
        {"grey.png", 131072, 8192, 1, 0, {}, 3},
        {"transparent-palette.png", 65536, 16384, 1, 3, {{"PLTE", twoColours}, {"tRNS", QByteArray(1, '\0')}}, 4},
        {"grey-16.png", 8192, 8192, 16, 0, {}, 6},
        {"small-grey.png", 3000, 2000, 1, 0, {}, 3},
        // Past 64 MiB as read (67,737,600 bytes), within the bound by its
        // bytes: a file of some 66 KB may expand to 134 MB.
        {"rgb-16.png", 3360, 3360, 16, 2, {}, 6},
    };
    // Far less than the rows refused; room enough for the tool and the
    // small file's render.
    const qint64 limitKiB = qint64(1536) << 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::writeBytes(path(c.name), zeroPng(c.width, c.height, c.bitDepth, c.colourType, c.chunks)));
        const qint64 fileBytes = QFileInfo(path(c.name)).size();
        const qint64 read = qint64(c.width) * c.height * c.samplesRead;
        const bool within = read <= std::max<qint64>(qint64(64) << 20, 2048 * fileBytes);
        QElapsedTimer clock;
        clock.start();
        const addresslimit::LimitedRun run =
            addresslimit::run(QStringLiteral(AMPLIRO_RENDER_BINARY), {c.name, "out.png", "--scale", "1"}, limitKiB,
                              QProcessEnvironment::systemEnvironment(), dir.path());
        const std::string said = run.errors.toStdString();
        ASSERT_FALSE(run.bySignal) << said;
        if (within) {
            EXPECT_EQ(run.exitCode, 0) << fileBytes << " bytes: " << said;
            EXPECT_EQ(QImageReader(path("out.png")).size(), QSize(int(c.width), int(c.height))) << said;
            QFile::remove(path("out.png"));
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << said;
        const QString bits = c.bitDepth == 16 ? "16" : "8";
        const QString layout = c.samplesRead / (c.bitDepth == 16 ? 2 : 1) == 4 ? "RGBA" : "RGB";
        EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot read '%1': its %2 x %3 pixels take %4 bytes as %5-bit "
                                                       "%6, more than a PNG file of %7 bytes may expand to")
                                            .arg(QString::fromLatin1(c.name))
                                            .arg(c.width)
                                            .arg(c.height)
                                            .arg(read)
                                            .arg(bits, layout)
                                            .arg(fileBytes)))
            << said;
        EXPECT_FALSE(run.errors.contains("memory")) << said;
        EXPECT_LT(clock.elapsed(), 60000) << said;
        EXPECT_FALSE(QFileInfo::exists(path("out.png")));
    }
}

namespace {

struct MeasuredRun
{
    int exitCode = -1; // -1: ended by a signal, or killed past the deadline
    qint64 peakKiB = 0; // the most memory it held (its peak resident set)
    QString errors;
};

// The tool on arguments in folder, with the most memory it held: a child
// of this process alone, waited for with its resource usage.
MeasuredRun runMeasured(const QStringList &arguments, const QString &folder)
{
    MeasuredRun run;
    QTemporaryFile errors;
    if (!errors.open())
        return run;
    std::vector<QByteArray> words{QByteArray(AMPLIRO_RENDER_BINARY)};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(folder);
    const int errorsFd = errors.handle();
    // The child calls only what is safe between fork and exec.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(where.constData()) == 0 && ::dup2(errorsFd, 2) == 2)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0)
        return run;
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    while ((ended = ::wait4(child, &status, WNOHANG, &usage)) == 0) {
        if (clock.elapsed() > patient(120000)) {
            ::kill(child, SIGKILL);
            ended = ::wait4(child, &status, 0, &usage);
            break;
        }
        QThread::msleep(20);
    }
    if (ended == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.peakKiB = usage.ru_maxrss;
    errors.seek(0);
    run.errors = QString::fromLocal8Bit(errors.readAll());
    return run;
}

// A zTXt or iTXt chunk whose text of 7.9 MB (within libpng's bound of 8 MB
// a chunk) packs into 7.7 KB.
QByteArray packedText(const char *type)
{
    const QByteArray text(7900000, 'a');
    uLongf packedSize = compressBound(uLong(text.size()));
    QByteArray packed(int(packedSize), '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(text.constData()),
              uLong(text.size()), Z_BEST_COMPRESSION);
    packed.resize(int(packedSize));
    const QByteArray head = qstrcmp(type, "zTXt") == 0 ? QByteArray("Comment\0\0", 9) : QByteArray("Comment\0\1\0\0\0", 12);
    return head + packed;
}

// A 64 x 48 PNG of colour bands with count such chunks before its pixels,
// or after them.
QByteArray pngWithTexts(const char *type, int count, bool afterPixels)
{
    QByteArray plain;
    {
        QBuffer buffer(&plain);
        buffer.open(QIODevice::WriteOnly);
        colourBands(64, 48, QImage::Format_RGB888).save(&buffer, "PNG");
    }
    // The chunks after the header (33 bytes with the signature), or before
    // the end (12 bytes).
    QByteArray texts;
    const QByteArray text = packedText(type);
    for (int i = 0; i < count; ++i)
        appendChunk(texts, type, text);
    const int at = afterPixels ? plain.size() - 12 : 33;
    return plain.left(at) + texts + plain.mid(at);
}

} // namespace

// Texts packed into a PNG's chunks (zTXt, iTXt), a thousandfold smaller
// than they are: the tool uses no text of a PNG and reads a photo of 400
// KB or 2.3 MB of them as it reads one without them, its memory within a
// few MB of that one's. Before, it unpacked and kept every text before the
// pixels: the first took 427 MB and 10 s, the second 2.3 GB and more than
// 300 s.
TEST_F(RenderTool, TextsPackedIntoAPngAreNotUnpacked)
{
    ASSERT_TRUE(colourBands(64, 48, QImage::Format_RGB888).save(path("plain.png")));
    const MeasuredRun plain = runMeasured({"plain.png", "out.png", "--scale", "1"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    const QImage expected(path("out.png"));
    struct Case
    {
        const char *name;
        const char *type;
        int count;
        bool afterPixels;
    };
    const Case cases[] = {
        {"ztxt-401k.png", "zTXt", 52, false},
        {"itxt-2300k.png", "iTXt", 300, false},
        {"ztxt-after.png", "zTXt", 52, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::writeBytes(path(c.name), pngWithTexts(c.type, c.count, c.afterPixels)));
        QFile::remove(path("out.png"));
        const MeasuredRun run = runMeasured({c.name, "out.png", "--scale", "1"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        // Room for what the render's threads take on one run and not on
        // another (a few MB, tens under the sanitizers); the texts unpacked
        // took hundreds.
        EXPECT_LT(run.peakKiB, plain.peakKiB + 48 * 1024)
            << QFileInfo(path(c.name)).size() << " bytes of file; " << plain.peakKiB << " KiB without the texts";
        EXPECT_EQ(QImage(path("out.png")), expected);
    }
}

// Values no render can use, in a setting or on the command line, are
// refused by key and value before anything is read or written; the value
// is quoted whole, as it was written or typed.
TEST_F(RenderTool, ValuesNoRenderCanUseAreRefusedByKey)
{
    ASSERT_TRUE(colourBands(40, 20, QImage::Format_RGB888).save(path("in.png")));
    ASSERT_TRUE(colourBands(40, 20, QImage::Format_RGB888).save(path("out.png")));
    const QByteArray before = fixtures::fileBytes(path("out.png"));
    struct Case
    {
        QString parameter; // --param, or a setting's key=value when it starts with "setting:"
        QString named;
    };
    const Case cases[] = {
        {"SSha=10000000", "'SSha' (Sharpen Amount) is '10000000'"},
        {"SSrr=1e30", "'SSrr' (Resized Resolution) is '1e30'"},
        {"SSpw=0e0", "'SSpw' (Resized Width Percentage) is '0e0', not a size above 0 percent"},
        {"SSph= -4e2", "'SSph' (Resized Height Percentage) is ' -4e2', not a size above 0 percent"},
        {"SSru=99", "'SSru' (Resize Unit) is '99'"},
        {"SSru=-1", "'SSru' (Resize Unit) is '-1'"},
        {"SSpw=0", "'SSpw' (Resized Width Percentage) is '0'"},
        {"SSph=-400", "'SSph' (Resized Height Percentage) is '-400'"},
        {"SSrw=-5000", "'SSrw' (Width) is '-5000'"},
        {"Sscl=2", "'Sscl' (Crop Left) is '2'"},
        {"setting:SSpw=nan", "'SSpw' (Resized Width Percentage) is 'nan'"},
        {"setting:SSpw=text", "'SSpw' (Resized Width Percentage) is 'text'"},
        {"setting:SSru=1e30", "'SSru' (Resize Unit) is '1e30'"},
        {"setting:Ssgr=500", "'Ssgr' (Grain Amount) is '500'"},
        {"setting:SSph=NaN", "'SSph' (Resized Height Percentage) is 'NaN', not a number"},
        {"setting:SSph=-INF", "'SSph' (Resized Height Percentage) is '-INF', not a number"},
        {"setting:SSpw=200&#10;abc", "'SSpw' (Resized Width Percentage) is '200\\x0Aabc', not a number"},
        {"setting:SSpw=12&#10;34", "'SSpw' (Resized Width Percentage) is '12\\x0A34', not a number"},
        {"setting:SSpw=a&#13;b", "'SSpw' (Resized Width Percentage) is 'a\\x0Db', not a number"},
        {"setting:SSrw= 1E9 ", "'SSrw' (Width) is ' 1E9 ', not a size from 4 to 300000 pixels"},
        {"setting:Ssgr=5e2", "'Ssgr' (Grain Amount) is '5e2', not a whole number from"},
    };
    for (const Case &c : cases) {
        QStringList arguments = {path("in.png"), path("out.png"), "--scale", "2"};
        if (c.parameter.startsWith("setting:")) {
            const QStringList kv = c.parameter.mid(8).split('=');
            ASSERT_TRUE(fixtures::writeBytes(path("bad.f1s"), fixtures::settingDocument(
                                                                  {{kv[0].toLatin1(), kv[1].toLatin1()}})));
            arguments << "--setting" << path("bad.f1s");
        } else {
            arguments << "--param" << c.parameter;
        }
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << c.parameter.toStdString() << ": " << run;
        EXPECT_TRUE(run.standardError.contains(c.named)) << c.parameter.toStdString() << ": " << run;
        EXPECT_EQ(fixtures::fileBytes(path("out.png")), before) << c.parameter.toStdString();
    }
    QFile::remove(path("bad.f1s"));
    EXPECT_EQ(strayFiles(dir.path(), {"in.png", "out.png"}), QStringList());
}

// An output no file can hold is refused from the input's header: the
// inputs below declare sizes their data does not hold, so decoding them
// would fail (after gigabytes, for the PNG). A PNG whose output would fit
// is refused from its header too, before its pixels take any memory: its
// file is far too short for the size it declares.
TEST_F(RenderTool, OutputSizesPastALimitAreRefusedBeforeDecoding)
{
    ASSERT_TRUE(fixtures::writeBytes(path("declared.png"), declaredPng(16000, 16000)));
    ASSERT_TRUE(colourBands(400, 300, QImage::Format_RGB888).save(path("in.png")));
    struct Case
    {
        QStringList arguments;
        QString named;
    };
    const Case cases[] = {
        {{path("declared.png"), path("out.png"), "--scale", "4"}, "64000 x 64000 pixels is too large"},
        {{path("declared.png"), path("out.tif"), "--scale", "2.1"}, "at most 1073741824 pixels"},
        {{path("in.png"), path("out.jpg"), "--width", "70000"}, "JPEG files are at most 65500 pixels"},
        {{path("declared.png"), path("out.png"), "--scale", "0.5"}, "cannot read '" + path("declared.png") +
                                                                         "': The image may be corrupt."},
    };
    for (const Case &c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString() << ": " << run;
        EXPECT_TRUE(run.standardError.contains(c.named)) << run;
        EXPECT_FALSE(run.standardError.contains("memory")) << run;
    }
    EXPECT_EQ(strayFiles(dir.path(), {"declared.png", "in.png"}), QStringList());
}

// A file that cannot even be started stops the render: the writer's reason
// is the error, and the render never reaches its end.
TEST_F(RenderTool, AnUnwritableFolderStopsTheRenderWithTheWritersError)
{
    // Root writes into any folder its permissions forbid; nobody creates
    // files in /proc.
    QStringList folders{QStringLiteral("/proc")};
    if (::geteuid() != 0) {
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        ASSERT_TRUE(QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        folders.append(path("locked"));
    }
    for (const QString &folder : folders) {
        for (const char *name : {"out.jpg", "out.tif", "out.png"}) {
            const QString output = folder + '/' + QString::fromLatin1(name);
            SCOPED_TRACE(output.toStdString());
            const ToolRun run = runTool({QString::fromLatin1(photograph), output, "--scale", "2"});
            EXPECT_EQ(run.exitCode, 1) << run;
            EXPECT_TRUE(run.standardError.contains(QStringLiteral("cannot write '%1'").arg(output))) << run;
            EXPECT_FALSE(run.standardError.contains("cancelled")) << run;
            EXPECT_FALSE(run.standardError.contains("100%")) << run;
        }
    }
    if (::geteuid() != 0)
        QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The tool writing onto a real disk that fills up: a small tmpfs. Root only.
TEST_F(RenderTool, ADiskThatFillsUpFailsTheWriteAndLeavesNothing)
{
    QString mountPoint;
    {
        ScopedTmpfs disk(8 << 20);
        if (::geteuid() != 0)
            GTEST_SKIP() << disk.failure().toStdString();
        ASSERT_TRUE(disk.isMounted()) << disk.failure().toStdString();
        mountPoint = disk.path();
        // Noise: no file of it compresses into the room left.
        QImage noise(200, 150, QImage::Format_RGB888);
        std::mt19937 random(11);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width() * 3; ++x)
                noise.scanLine(y)[x] = uchar(random());
        ASSERT_TRUE(noise.save(path("in.png")));
        ASSERT_TRUE(noise.save(disk.filePath("kept.png")));
        const QByteArray kept = fixtures::fileBytes(disk.filePath("kept.png"));

        struct Case
        {
            const char *output;
            qint64 room;
        };
        for (const Case c : {Case{"out.tif", 0}, Case{"out.tif", 200 << 10}, Case{"out.jpg", 0},
                             Case{"out.png", 8 << 10}, Case{"kept.png", 8 << 10}}) {
            SCOPED_TRACE(testing::Message() << c.output << " with " << c.room << " bytes free");
            ASSERT_TRUE(disk.leaveRoom(c.room, QStringLiteral("filler")));
            const ToolRun run = runTool({path("in.png"), disk.filePath(c.output), "--scale", "4", "--param", "Ssgr=0"});
            EXPECT_EQ(run.exitCode, 1) << run;
            EXPECT_TRUE(run.standardError.contains("No space left on device")) << run;
            EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", "kept.png"}));
        }
        EXPECT_EQ(fixtures::fileBytes(disk.filePath("kept.png")), kept);
    }
    EXPECT_FALSE(ScopedTmpfs::isMountPoint(mountPoint)) << mountPoint.toStdString();
}
