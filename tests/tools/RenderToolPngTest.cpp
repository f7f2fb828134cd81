// ampliro-render reading PNG files: every colour type as the picture it
// shows, the bound of what a file's pixels may take as read, and the chunks
// it passes over unread.
#include "AddressSpaceLimit.h"
#include "RenderToolSupport.h"
#include "app/ImageFileFixtures.h"
#include "Patience.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace rendertool;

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

namespace {

using Chunks = QList<QPair<const char *, QByteArray>>;

// A PNG of width x height pixels of bitDepth bits, colour type colourType,
// every sample 0 (the first colour of a palette), with the chunks given
// before its image data and after it; compressed as far as deflate goes, a
// row at a time, so that no row but one is ever held. Its image data is
// one chunk, or chunks of idatSize bytes, as most writers split it.
QByteArray zeroPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, const Chunks &chunks,
                   const Chunks &after = {}, int idatSize = 0)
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
    const int step = idatSize > 0 ? idatSize : data.size();
    for (int at = 0; at < data.size(); at += step)
        appendChunk(png, "IDAT", data.mid(at, step));
    for (const auto &chunk : after)
        appendChunk(png, chunk.first, chunk.second);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// A chunk of about size bytes that the tool passes over: a text (tEXt), a
// packed text (zTXt), an international one (iTXt), or one of a private
// kind no reader knows. Its words are random letters, so that packed they
// still take most of their length.
QPair<const char *, QByteArray> passedOver(const char *type, int size)
{
    std::mt19937 random{std::uint32_t(size)};
    QByteArray words(size, 'a');
    for (char &c : words)
        c = char('a' + random() % 26);
    if (qstrcmp(type, "tEXt") == 0)
        return {type, QByteArray("Comment\0", 8) + words};
    if (qstrcmp(type, "iTXt") == 0)
        return {type, QByteArray("Comment\0\0\0\0\0", 12) + words};
    if (qstrcmp(type, "zTXt") == 0) {
        uLongf packedSize = compressBound(uLong(words.size()));
        QByteArray packed(int(packedSize), '\0');
        compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef *>(words.constData()), uLong(words.size()), Z_BEST_COMPRESSION);
        packed.resize(int(packedSize));
        return {type, QByteArray("Comment\0\0", 9) + packed};
    }
    return {type, words};
}

// The bytes of the chunks of a file the tool passes over, each with its
// length, type and CRC: all but the header, palette, transparency, image
// data and end.
qint64 bytesPassedOver(const Chunks &chunks)
{
    qint64 bytes = 0;
    for (const auto &chunk : chunks)
        if (qstrcmp(chunk.first, "PLTE") != 0 && qstrcmp(chunk.first, "tRNS") != 0)
            bytes += 12 + chunk.second.size();
    return bytes;
}

} // namespace

// A PNG is read as 8-bit RGB or RGBA rows, up to 32 times the bytes of the
// file's own: one of a few hundred KB whose pixels, read so, would take
// gigabytes is refused from its header, at once and with that reason, as
// the README bounds it (2048 bytes for each byte the tool reads of the
// file, or 64 MiB), under an address space that holds no such rows. Ones
// within the bound that compress as well still render there, below 64 MiB
// and past it. Before, the bound measured the file's own rows, and the two
// shapes took 7 and 9 GB.
//
// The bytes read are the file but the chunks passed over: texts, packed or
// not, and chunks of kinds no reader knows, before the pixels or after
// them, and whatever follows the file's end, give a file no room. Before,
// they counted: 60 KB of text let 100 MB of pixels through, and a file of
// 400 KB, most of it text, took 2.8 GB.
TEST_F(RenderTool, APngThatExpandsPastItsBoundIsRefusedAtOnceWithTheReason)
{
    if (addresslimit::prlimit().isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    const QByteArray twoColours("\0\0\0\xff\xff\xff", 6);
    const Chunks besides = {passedOver("tEXt", 3000), passedOver("zTXt", 3000), passedOver("iTXt", 3000),
                            passedOver("prIv", 3000)};
    struct Case
    {
        const char *name;
        std::uint32_t width, height;
        int bitDepth, colourType;
        Chunks chunks;
        int samplesRead; // of 8 bits, as the tool reads the file
        Chunks after;
        int idatSize; // of the image data's chunks; 0: one chunk
        Chunks past;  // after its end
    };
    const Case cases[] = {
        {"grey.png", 131072, 8192, 1, 0, {}, 3, {}, 0},
        {"transparent-palette.png", 65536, 16384, 1, 3, {{"PLTE", twoColours}, {"tRNS", QByteArray(1, '\0')}}, 4,
         {}, 0},
        {"grey-16.png", 8192, 8192, 16, 0, {}, 6, {}, 0},
        {"small-grey.png", 3000, 2000, 1, 0, {}, 3, {}, 0},
        // Past 64 MiB as read (67,737,600 bytes), within the bound by its
        // bytes: a file of some 66 KB may expand to 134 MB.
        {"rgb-16.png", 3360, 3360, 16, 2, {}, 6, {}, 0},
        // The same with texts and a private chunk before its pixels and
        // after them, its pixels in chunks of 8 KB: within by the bytes
        // read, as without them.
        {"rgb-16-besides.png", 3360, 3360, 16, 2, besides, 6, besides, 8192},
        // 100,663,296 bytes as read, from some 4 KB of file: past the
        // bound, with 60 KB of text before its pixels or of texts and a
        // private chunk after them as without.
        {"grey-100m.png", 8192, 4096, 1, 0, {}, 3, {}, 0},
        {"grey-100m-text.png", 8192, 4096, 1, 0, {passedOver("tEXt", 60000)}, 3, {}, 0},
        {"grey-100m-after.png", 8192, 4096, 1, 0, {}, 3,
         {passedOver("zTXt", 20000), passedOver("iTXt", 20000), passedOver("prIv", 20000)}, 0},
        // And with 60 KB after its end, in a chunk named as image data.
        {"grey-100m-past-end.png", 8192, 4096, 1, 0, {}, 3, {}, 0, {{"IDAT", passedOver("prIv", 60000).second}}},
    };
    // Far less than the rows refused; room enough for the tool and the
    // small file's render.
    const qint64 limitKiB = qint64(1536) << 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray png = zeroPng(c.width, c.height, c.bitDepth, c.colourType, c.chunks, c.after, c.idatSize);
        for (const auto &chunk : c.past)
            appendChunk(png, chunk.first, chunk.second);
        ASSERT_TRUE(fixtures::writeBytes(path(c.name), png));
        const qint64 fileBytes = QFileInfo(path(c.name)).size();
        const qint64 bytesRead =
            fileBytes - bytesPassedOver(c.chunks) - bytesPassedOver(c.after) - bytesPassedOver(c.past);
        const qint64 read = qint64(c.width) * c.height * c.samplesRead;
        const bool within = read <= std::max<qint64>(qint64(64) << 20, 2048 * bytesRead);
        // A file past the bound only by the bytes read shows what counts.
        if (bytesRead < fileBytes && !within) {
            ASSERT_LE(read, 2048 * fileBytes) << "the file alone would be within the bound";
        }
        QElapsedTimer clock;
        clock.start();
        const addresslimit::LimitedRun run =
            addresslimit::run(QStringLiteral(AMPLIRO_RENDER_BINARY), {c.name, "out.png", "--scale", "1"}, limitKiB,
                              QProcessEnvironment::systemEnvironment(), dir.path());
        const std::string said = run.errors.toStdString();
        ASSERT_FALSE(run.bySignal) << said;
        if (within) {
            EXPECT_EQ(run.exitCode, 0) << bytesRead << " bytes read of " << fileBytes << ": " << said;
            EXPECT_EQ(QImageReader(path("out.png")).size(), QSize(int(c.width), int(c.height))) << said;
            QFile::remove(path("out.png"));
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << said;
        const QString bits = c.bitDepth == 16 ? "16" : "8";
        const QString layout = c.samplesRead / (c.bitDepth == 16 ? 2 : 1) == 4 ? "RGBA" : "RGB";
        const QString bytes =
            bytesRead == fileBytes
                ? QStringLiteral("a PNG file of %1 bytes").arg(fileBytes)
                : QStringLiteral("the %1 bytes read of a PNG file of %2 bytes").arg(bytesRead).arg(fileBytes);
        EXPECT_TRUE(run.errors.contains(QStringLiteral("cannot read '%1': its %2 x %3 pixels take %4 bytes as %5-bit "
                                                       "%6, more than %7 may expand to")
                                            .arg(QString::fromLatin1(c.name))
                                            .arg(c.width)
                                            .arg(c.height)
                                            .arg(read)
                                            .arg(bits, layout, bytes)))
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
