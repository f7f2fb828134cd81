// Photos, paths and settings named with bytes that are not UTF-8, given to
// a run without a window under the locales users run it in (C, C.UTF-8,
// en_US.UTF-8): every line names them as they are spelt (a byte as \xFF),
// never with a '?' that would spell another file's name, and the photo is
// read and written under its own bytes.
#include "ProgramSandbox.h"
#include "platform/FileNameCodec.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace programs;

namespace {

const char *const locales[] = {"C", "C.UTF-8", "en_US.UTF-8"};

// What a run wrote to standard error, as bytes.
struct ByteRun
{
    int exitCode = -1;
    QByteArray errors;
};

// Whether bytes are UTF-8 throughout: a byte of a name written as it is
// would show on a terminal as '?' or U+FFFD, which spell other names.
bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

class NamesOfAnyBytesProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!wallpapersInstalled())
            GTEST_SKIP() << "the photographs are not installed";
        installFileNameCodec();
        ASSERT_TRUE(sandbox.isValid());
        ASSERT_TRUE(writeCentreCrop(QString::fromLatin1(wallpapers[0]), sandbox.folder("tmp") + "/crop.jpg", 64, 40));
        crop = fixtures::fileBytes(sandbox.folder("tmp") + "/crop.jpg");
    }

    ByteRun run(const QStringList &arguments, const char *locale, const QString &fault = QString()) const
    {
        QProcessEnvironment environment = sandbox.environment;
        environment.insert("LANG", QString::fromLatin1(locale));
        environment.insert("LC_ALL", QString::fromLatin1(locale));
        if (!fault.isEmpty()) {
            environment.insert("LD_PRELOAD", QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
            environment.insert("AMPLIRO_TEST_FAULT", fault);
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(sandbox.work());
        process.start(QStringLiteral(AMPLIRO_PROGRAM_PATH), arguments);
        ByteRun result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        } else if (process.exitStatus() == QProcess::NormalExit) {
            result.exitCode = process.exitCode();
        }
        result.errors = process.readAllStandardError();
        return result;
    }

    ProgramSandbox sandbox;
    QByteArray crop;
};

} // namespace

TEST_F(NamesOfAnyBytesProgramTest, EveryLineNamesTheFileAsItIsSpelt)
{
    const QString photo = decodeFileName("bad\xff\xfename.jpg");
    const QString notAPhoto = decodeFileName("bro\xff\xfeken.jpg");
    const QString pipe = decodeFileName("pi\xffpe.jpg");
    const QString wrongKind = decodeFileName("no\xfftes.png");
    const QString setting = decodeFileName("se\xe9tting.f1s");
    const QString enlarge = "-s:" + enlargeSetting();
    const QByteArray work = QFile::encodeName(sandbox.work());
    ASSERT_EQ(::mkfifo(QFile::encodeName(sandbox.path(pipe)).constData(), 0600), 0);
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path(wrongKind), crop));
    ASSERT_TRUE(fixtures::writeBytes(sandbox.path(notAPhoto), "Shopping list: bread, film.\n"));

    struct Case
    {
        const char *what;
        QStringList arguments;
        // Said, in these words, on standard error.
        QList<QByteArray> said;
        // The photo's pixel size afterwards: enlarged, or left as it was.
        Rect photoBounds;
        // AMPLIRO_TEST_FAULT for the run, if any.
        QString fault;
    };
    const Case cases[] = {
        {"a photo and a file that is no photo",
         {"-no-ui", enlarge, photo, notAPhoto},
         {"rendering bad\\xFF\\xFEname.jpg (1 of 2)", "saved '" + work + "/bad\\xFF\\xFEname.jpg' (256 x 160 pixels)",
          "Unable to load 'bro\\xFF\\xFEken.jpg': The image may be corrupt."},
         Rect(0, 0, 256, 160),
         {}},
        {"a named pipe and a file of another type beside the photo",
         {"-no-ui", enlarge, photo, pipe, wrongKind},
         {"No image file was found in: pi\\xFFpe.jpg (a named pipe)",
          "Cannot process these files, they are in the wrong file format:", "no\\xFFtes.png",
          "saved '" + work + "/bad\\xFF\\xFEname.jpg'"},
         Rect(0, 0, 256, 160),
         {}},
        {"a path that names nothing",
         {"-no-ui", enlarge, photo, decodeFileName("go\xffne.jpg")},
         {"No such file or folder: go\\xFFne.jpg"},
         Rect(0, 0, 64, 40),
         {}},
        {"a setting that is not there", {"-no-ui", "-s:" + setting, photo}, {"cannot read setting 'se\\xE9tting.f1s'"},
         Rect(0, 0, 64, 40),
         {}},
        {"a save that fails",
         {"-no-ui", enlarge, photo},
         {"Unable to save 'bad\\xFF\\xFEname.jpg': "},
         Rect(0, 0, 64, 40),
         "fsync-file:EIO"},
        {"a save the disk did not confirm",
         {"-no-ui", enlarge, photo},
         {"bad\\xFF\\xFEname.jpg was written, but the disk did not confirm it"},
         Rect(0, 0, 256, 160),
         "fsync-folder:EIO:1"},
    };
    for (const char *locale : locales) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " under LANG=" + locale);
            ASSERT_TRUE(fixtures::writeBytes(sandbox.path(photo), crop));
            const ByteRun result = run(c.arguments, locale, c.fault);
            const std::string shown = result.errors.toStdString();
            EXPECT_EQ(result.exitCode, 1) << shown;
            for (const QByteArray &text : c.said)
                EXPECT_TRUE(result.errors.contains(text)) << text.toStdString() << " not in: " << shown;
            EXPECT_FALSE(result.errors.contains('?')) << shown;
            EXPECT_TRUE(isUtf8(result.errors)) << shown;
            // Read and written under its own bytes.
            EXPECT_EQ(boundsOf(sandbox.path(photo)), c.photoBounds) << shown;
        }
    }
}
