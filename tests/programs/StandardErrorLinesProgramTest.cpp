// Every line the run without a window and the engine tool write on
// standard error begins with the program's name ("Ampliro: ",
// "ampliro-render: "), whatever the run meets: a script that keeps a
// program's lines (grep '^Ampliro:') keeps all of them, the second of two
// files that cannot be read too, and those that the libraries under the
// program write themselves (the XMP library's complaints about a packet, Qt's
// about a pipe it could not make, fontconfig's). (The lines of a run that is
// stopped are read in InterruptedRunProgramTest; those of server mode in
// PluginDoubleProgramTest.)
#include "ProgramSandbox.h"
#include "Patience.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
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

// An XMP packet whose description holds body.
QByteArray xmpWith(const QByteArray &body)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">" +
           body + "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Packets the XMP library complains about as it reads them, and goes on;
// the program keeps those complaints off standard error.
QByteArray repeatedProperty()
{
    return xmpWith("<xmp:Rating>4</xmp:Rating><xmp:Rating>5</xmp:Rating>");
}
QByteArray parseTypeLiteral()
{
    return xmpWith("<xmp:Label rdf:parseType=\"Literal\"><b>red</b></xmp:Label>");
}
QByteArray brokenPacket()
{
    return xmpWith("<xmp:Label>red</xmp:Lable>");
}

bool jpegWithXmp(ProgramSandbox &sandbox, const char *name, const QByteArray &packet)
{
    fixtures::JpegRecipe recipe;
    recipe.xmp = packet;
    return fixtures::writeJpeg(sandbox.path(QString::fromLatin1(name)), recipe);
}

// photo.jpg with bytes of its coded data changed: it decodes, with the
// JPEG library's warnings.
bool corruptJpeg(ProgramSandbox &sandbox, const char *name)
{
    QByteArray bytes = fixtures::fileBytes(sandbox.path("photo.jpg"));
    for (int i = bytes.size() / 2; i < bytes.size() / 2 + 40; i += 3)
        bytes[i] = char(bytes[i] ^ 0x33);
    return fixtures::writeBytes(sandbox.path(QString::fromLatin1(name)), bytes);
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
        {"options of Qt's windows", nothing, ampliro,
         {"-no-ui", "-platform", "offscreen", "-style", "fusion", setting, "photo.jpg"}, 0, "1 of 1 images saved."},
        {"an option of Qt's windows without its value", nothing, ampliro, {"-no-ui", "-style", setting, "photo.jpg"},
         1, "-style (an option of Qt's windows, which a run without a window leaves unused) is missing its value"},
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

// Files that make a library under the program speak on standard error
// itself, through every program that reads them: the library's line comes
// out begun by the program's name too, and so does every other. Before,
// the XMP library's complaints came out bare, before the program's lines;
// now they are kept back, and the program's own lines are all there is.
TEST(StandardErrorLinesProgram, TheLibrariesLinesNameTheProgramToo)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    const QString ampliro = QStringLiteral(AMPLIRO_PROGRAM_PATH);
    const QString tool = QStringLiteral(AMPLIRO_RENDER_PATH);
    const QString setting = "-s:" + enlargeSetting();
    struct File
    {
        const char *what;
        const char *name;
        std::function<bool(ProgramSandbox &, const char *)> make;
        // What the library says, after the program's name; empty where it
        // may say nothing (its complaint is the program's to tell). The XMP
        // library's complaints about a packet ("Duplicate property or field
        // node", "XML parsing failure") are kept from standard error: the
        // packet is carried as it was, which is all there is to tell.
        const char *said;
        // The exit codes of the run without a window and of the engine tool.
        int runCode;
        int toolCode;
    };
    const File files[] = {
        {"a JPEG whose XMP states a property twice", "twice.jpg",
         [](ProgramSandbox &s, const char *n) { return jpegWithXmp(s, n, repeatedProperty()); },
         "", 0, 0},
        {"a JPEG whose XMP holds a literal", "literal.jpg",
         [](ProgramSandbox &s, const char *n) { return jpegWithXmp(s, n, parseTypeLiteral()); },
         "", 0, 0},
        {"a JPEG whose XMP packet is broken", "broken.jpg",
         [](ProgramSandbox &s, const char *n) { return jpegWithXmp(s, n, brokenPacket()); }, "", 0, 0},
        {"a TIFF whose XMP states a property twice", "twice.tif",
         [](ProgramSandbox &s, const char *n) {
             fixtures::TiffRecipe recipe;
             recipe.xmp = repeatedProperty();
             return fixtures::writeTiff(s.path(QString::fromLatin1(n)), recipe);
         },
         "", 0, 0},
        {"a damaged JPEG", "damaged.jpg", [](ProgramSandbox &s, const char *n) { return corruptJpeg(s, n); }, "", 0,
         0},
        {"a TIFF cut short", "cut.tif",
         [](ProgramSandbox &s, const char *n) {
             fixtures::TiffRecipe recipe;
             recipe.width = 64;
             recipe.height = 48;
             const QString path = s.path(QString::fromLatin1(n));
             return fixtures::writeTiff(path, recipe) &&
                    fixtures::writeBytes(path, fixtures::fileBytes(path).left(3000));
         },
         "", 1, 2},
        // The PNG library's warnings and errors go to the reader's own
        // handlers; a run without a window takes no PNG.
        {"a PNG whose data is damaged", "damaged.png",
         [](ProgramSandbox &s, const char *n) {
             const QByteArray png = noisePng();
             return fixtures::writeBytes(s.path(QString::fromLatin1(n)), changed(png, png.size() / 2, 4));
         },
         "", 1, 2},
    };
    for (const File &file : files) {
        for (const bool byTool : {false, true}) {
            SCOPED_TRACE(std::string(file.what) + (byTool ? ", the engine tool" : ", a run without a window"));
            ProgramSandbox sandbox;
            ASSERT_TRUE(sandbox.isValid());
            ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
            ASSERT_TRUE(file.make(sandbox, file.name));
            const QString name = QString::fromLatin1(file.name);
            const QString output = "out." + QFileInfo(name).suffix();
            QProcess process;
            process.setProcessEnvironment(sandbox.environment);
            process.setWorkingDirectory(sandbox.work());
            process.start(byTool ? tool : ampliro,
                          byTool ? QStringList{name, output, "--scale", "2"} : QStringList{"-no-ui", setting, name});
            ASSERT_TRUE(process.waitForFinished(patient(180000)));
            const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(process.exitCode(), byTool ? file.toolCode : file.runCode) << errors.toStdString();
            const QString prefix = byTool ? QStringLiteral("ampliro-render: ") : QStringLiteral("Ampliro: ");
            const QStringList lines = errors.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
            EXPECT_FALSE(lines.isEmpty());
            for (const QString &line : lines)
                EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString() << "\nin:\n" << errors.toStdString();
            if (*file.said) {
                EXPECT_TRUE(errors.contains(prefix + QString::fromLatin1(file.said))) << errors.toStdString();
            }
        }
    }
}

// A limit of open files lowered while a run renders (prlimit on the running
// program, as a user's shell may lower it): Qt cannot make the pipe a new
// thread needs and says so itself, then the run ends with its own line.
// Every line, Qt's too, begins with the program's name. Before, Qt's
// "QThreadPipe: Unable to create pipe" came out bare.
TEST(StandardErrorLinesProgram, ALimitOfOpenFilesLoweredWhileARunRendersIsToldInNamedLines)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    struct Run
    {
        const char *what;
        QString program;
        QStringList arguments;
        QByteArray started;
        QString prefix;
    };
    const Run runs[] = {
        {"a run without a window", QStringLiteral(AMPLIRO_PROGRAM_PATH),
         {"-no-ui", "-s:" + enlargeSetting(), "a.jpg", "b.jpg"}, "rendering", QStringLiteral("Ampliro: ")},
        {"the engine tool", QStringLiteral(AMPLIRO_RENDER_PATH), {"a.jpg", "out.jpg", "--scale", "4"}, "Rendering",
         QStringLiteral("ampliro-render: ")},
    };
    for (const Run &r : runs) {
        for (const rlim_t limit : {rlim_t(3), rlim_t(10)}) {
            SCOPED_TRACE(std::string(r.what) + ", limit " + std::to_string(limit));
            ProgramSandbox sandbox;
            ASSERT_TRUE(sandbox.isValid());
            for (const char *name : {"a.jpg", "b.jpg"})
                ASSERT_TRUE(QFile::copy(QString::fromLatin1(wallpapers[0]), sandbox.path(QString::fromLatin1(name))));
            QProcess program;
            program.setProcessEnvironment(sandbox.environment);
            program.setWorkingDirectory(sandbox.work());
            program.setReadChannel(QProcess::StandardError);
            program.start(r.program, r.arguments);
            ASSERT_TRUE(program.waitForStarted(patient(30000)));
            QByteArray said;
            while (!said.contains(r.started) && program.waitForReadyRead(patient(120000)))
                said += program.readAllStandardError();
            ASSERT_TRUE(said.contains(r.started)) << said.toStdString();
            const struct rlimit lowered = {limit, limit};
            ASSERT_EQ(::prlimit(pid_t(program.processId()), RLIMIT_NOFILE, &lowered, nullptr), 0)
                << std::strerror(errno);
            const bool ended = program.waitForFinished(patient(120000));
            if (!ended) {
                program.kill();
                program.waitForFinished(-1);
            }
            said += program.readAllStandardError();
            const QString errors = QString::fromLocal8Bit(said);
            ASSERT_TRUE(ended) << errors.toStdString();
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            for (const QString &line : errors.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
                EXPECT_TRUE(line.startsWith(r.prefix)) << line.toStdString() << "\nin:\n" << errors.toStdString();
        }
    }
}

// The window, where the fonts' configuration is missing: fontconfig's
// complaint, written as the window draws its first text, begins with the
// program's name like Qt's warnings. Before, it came out bare.
TEST(StandardErrorLinesProgram, TheWindowsLibraryLinesNameTheProgram)
{
    if (!wallpapersInstalled())
        GTEST_SKIP() << "the photographs are not installed";
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.path("photo.jpg"), 320, 200));
    sandbox.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    sandbox.environment.insert(QStringLiteral("FONTCONFIG_FILE"), sandbox.path("no-such-fonts.conf"));
    QProcess program;
    sandbox.start(program, {"photo.jpg"});
    program.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(program.waitForStarted(patient(30000)));
    QByteArray said;
    while (!said.contains("Fontconfig error") && program.waitForReadyRead(patient(60000)))
        said += program.readAllStandardError();
    program.terminate();
    if (!program.waitForFinished(patient(30000))) {
        program.kill();
        program.waitForFinished(-1);
    }
    const QString errors = QString::fromLocal8Bit(said);
    EXPECT_TRUE(errors.contains(QStringLiteral("Ampliro: Fontconfig error"))) << errors.toStdString();
    EXPECT_EQ(linesWithoutName(errors, QStringLiteral("Ampliro: ")), QStringList()) << errors.toStdString();
}
