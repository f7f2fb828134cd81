// ampliro-render run as a program: real photographs enlarged, sizes and
// crops, the file formats, and the refusals with their exit codes.
#include "RenderToolSupport.h"
#include "ScopedTmpfs.h"
#include "app/ImageFileFixtures.h"
#include "app/ImageIO.h"
#include "params/FilterParameters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include <unistd.h>

namespace {

const char *const photograph = "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg";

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

} // namespace

using namespace rendertool;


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

} // namespace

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
