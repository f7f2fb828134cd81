// Every line the run without a window and the engine tool write on
// standard error begins with the program's name ("Ampliro: ",
// "ampliro-render: "), whatever the run meets: a script that keeps a
// program's lines (grep '^Ampliro:') keeps all of them, the second of two
// files that cannot be read too. (The lines of a run that is stopped are
// read in InterruptedRunProgramTest.)
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace programs;

namespace {

struct Row
{
    const char *what;
    // Makes the row's files in the working folder, beside photo.jpg.
    std::function<bool(ProgramSandbox &)> prepare;
    QString program;
    QStringList arguments;
    int exitCode;
    // A line of standard error, after the program's name.
    const char *said;
};

bool damaged(ProgramSandbox &sandbox, const char *name)
{
    return fixtures::writeBytes(sandbox.path(QString::fromLatin1(name)),
                                fixtures::fileBytes(sandbox.path("photo.jpg")).left(300));
}

// A PNG of noise (so that its pixels fill most of the file), as its bytes.
QByteArray noisePng()
{
    QImage noise(64, 48, QImage::Format_RGB888);
    quint32 state = 7;
    for (int y = 0; y < noise.height(); ++y) {
        uchar *row = noise.scanLine(y);
        for (int i = 0; i < noise.width() * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            row[i] = uchar(state >> 24);
        }
    }
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    noise.save(&bytes, "PNG");
    return bytes.data();
}

// The PNG with its bytes from..from+length changed.
QByteArray changed(QByteArray png, int from, int length)
{
    for (int i = from; i < from + length; ++i)
        png[i] = char(png[i] ^ 0x5a);
    return png;
}

} // namespace

TEST(StandardErrorLinesProgram, EveryLineNamesTheProgram)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    const QString ampliro = QStringLiteral(AMPLIRO_PROGRAM_PATH);
    const QString tool = QStringLiteral(AMPLIRO_RENDER_PATH);
    const QString setting = "-s:" + enlargeSetting();
    const auto nothing = [](ProgramSandbox &) { return true; };
    const Row rows[] = {
        {"a photo enlarged", nothing, ampliro, {"-no-ui", setting, "photo.jpg"}, 0, "1 of 1 images saved."},
        {"two photos that cannot be read",
         [](ProgramSandbox &s) { return damaged(s, "bad1.jpg") && damaged(s, "bad2.jpg"); }, ampliro,
         {"-no-ui", setting, "bad1.jpg", "bad2.jpg"}, 1, "Unable to load 'bad2.jpg'"},
        {"no files", nothing, ampliro, {"-no-ui"}, 0, "No image files were given; nothing was rendered."},
        {"a path that names nothing", nothing, ampliro, {"-no-ui", setting, "gone.jpg"}, 1,
         "No such file or folder: gone.jpg"},
        {"paths that hold no photo",
         [](ProgramSandbox &s) {
             return ::mkfifo(QFile::encodeName(s.path("pipe.jpg")).constData(), 0600) == 0 &&
                    fixtures::writeBytes(s.path("notes.txt"), "film\n");
         },
         ampliro, {"-no-ui", setting, "pipe.jpg", "notes.txt", "photo.jpg"}, 1, "notes.txt"},
        {"a refused setting",
         [](ProgramSandbox &s) {
             return fixtures::writeBytes(s.path("zero.f1s"),
                                         fixtures::settingDocument({{"SSru", "1"}, {"SSpw", "0"}, {"SSph", "400"}}));
         },
         ampliro, {"-no-ui", "-s:zero.f1s", "photo.jpg"}, 1, "cannot use setting 'zero.f1s'"},
        {"two settings for one photo", nothing, ampliro, {"-no-ui", setting, setting, "photo.jpg"}, 1,
         "2 values of -s: do not match 1 files."},
        {"an option of the window", nothing, ampliro, {"-no-ui", "-platform", "xcb", setting, "photo.jpg"}, 1,
         "-platform is an option of the window"},
        {"the tool without arguments", nothing, tool, {}, 2, "Try 'ampliro-render --help'."},
        {"the tool on a file that cannot be read", [](ProgramSandbox &s) { return damaged(s, "bad.jpg"); }, tool,
         {"bad.jpg", "out.jpg", "--scale", "2"}, 2, "cannot read 'bad.jpg'"},
        // The PNG reader's own library would write its own line.
        {"the tool on a JPEG named .png",
         [](ProgramSandbox &s) { return QFile::copy(s.path("photo.jpg"), s.path("pic.png")); }, tool,
         {"pic.png", "out.png", "--scale", "1.5"}, 2,
         "cannot read 'pic.png': not a PNG image (it does not begin with a PNG's signature)"},
        {"the tool on a PNG cut short",
         [](ProgramSandbox &s) {
             const QByteArray png = noisePng();
             return fixtures::writeBytes(s.path("cut.png"), png.left(png.size() * 3 / 5));
         },
         tool, {"cut.png", "out.png", "--scale", "1.5"}, 2,
         "cannot read 'cut.png': a damaged PNG image (the file ends before the image does)"},
        {"the tool on a PNG whose header is damaged",
         [](ProgramSandbox &s) { return fixtures::writeBytes(s.path("crc.png"), changed(noisePng(), 20, 2)); },
         tool, {"crc.png", "out.png", "--scale", "1.5"}, 2, "cannot read 'crc.png': a damaged PNG image (IHDR: CRC error)"},
        {"the tool's render", nothing, tool, {"photo.jpg", "out.jpg", "--scale", "2"}, 0, "out.jpg: 640 x 400 pixels"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ProgramSandbox sandbox;
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
        ASSERT_TRUE(row.prepare(sandbox));
        QProcess process;
        process.setProcessEnvironment(sandbox.environment);
        process.setWorkingDirectory(sandbox.work());
        process.start(row.program, row.arguments);
        ASSERT_TRUE(process.waitForFinished(patient(180000)));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(process.exitCode(), row.exitCode) << errors.toStdString();
        const QString name = row.program == tool ? QStringLiteral("ampliro-render: ") : QStringLiteral("Ampliro: ");
        const QStringList lines = errors.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
        EXPECT_FALSE(lines.isEmpty());
        for (const QString &line : lines)
            EXPECT_TRUE(line.startsWith(name)) << line.toStdString() << "\nin:\n" << errors.toStdString();
        EXPECT_TRUE(errors.contains(name + QString::fromUtf8(row.said))) << errors.toStdString();
    }
}
