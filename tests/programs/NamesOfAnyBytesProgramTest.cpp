// Photos, paths and settings named with bytes that are not UTF-8, given to
// a run without a window under the locales users run it in (C, C.UTF-8,
// en_US.UTF-8): every line names them as they are spelt (a byte as \xFF),
// never with a '?' that would spell another file's name, and the photo is
// read and written under its own bytes.
#include "ActingCharacters.h"
#include "AnyBytesTree.h"
#include "ProgramSandbox.h"
#include "platform/FileNameCodec.h"
#include "Patience.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include <algorithm>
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
        if (!process.waitForFinished(patient(120000))) {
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

// A folder gives every photograph in it and in its sub-folders, whatever
// the bytes of their names, under every locale; what is named as a
// photograph but is none (a damaged file, a named pipe) is named with its
// reason, as a file of a UTF-8 name is. The count and the exit code say
// what was saved: a damaged photograph is one not saved, a named pipe one
// more path that held no image.
TEST_F(NamesOfAnyBytesProgramTest, AFolderGivesEveryPhotoWhateverTheBytesOfItsName)
{
    struct Row
    {
        const char *what;
        // Photographs, below the folder.
        QList<QByteArray> photos;
        // Files named as photographs that are none, and named pipes.
        QList<QByteArray> damaged;
        QList<QByteArray> pipes;
        const char *count;
        int exitCode;
    };
    const Row rows[] = {
        {"UTF-8 names only", {"plain.jpg", "sub/inner.jpg"}, {}, {}, "2 of 2 images saved.", 0},
        {"names that are not UTF-8 beside UTF-8 ones",
         {"plain.jpg", "caf\xe9.jpg", "M\xfcnchen.JPG", "\xe9t\xe9/inner.jpg"},
         {},
         {},
         "4 of 4 images saved.",
         0},
        {"only a name that is not UTF-8", {"caf\xe9.jpg"}, {}, {}, "1 of 1 images saved.", 0},
        {"a sub-folder so named", {"\xe9t\xe9/\xff\xfe.jpeg"}, {}, {}, "1 of 1 images saved.", 0},
        {"a damaged photograph and a named pipe so named",
         {"caf\xe9.jpg"},
         {"bro\xffken.jpg"},
         {"pi\xffpe.jpg"},
         "1 of 2 images saved. Paths given that held no image to render: 1 (named above).",
         1},
    };
    const QString enlarge = "-s:" + enlargeSetting();
    int number = 0;
    for (const char *locale : locales) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + " under LANG=" + locale);
            const QString folder = sandbox.path(QStringLiteral("card%1").arg(++number));
            const RemovedTreeOfAnyNames removed(folder);
            const QByteArray bytes = QFile::encodeName(folder);
            const auto made = [&](const QByteArray &name) {
                const QString path = QFile::decodeName(bytes + '/' + name);
                QDir().mkpath(QFileInfo(path).absolutePath());
                return path;
            };
            for (const QByteArray &name : row.photos)
                ASSERT_TRUE(fixtures::writeBytes(made(name), crop));
            for (const QByteArray &name : row.damaged)
                ASSERT_TRUE(fixtures::writeBytes(made(name), "Shopping list: bread, film.\n"));
            for (const QByteArray &name : row.pipes)
                ASSERT_EQ(::mkfifo(QFile::encodeName(made(name)).constData(), 0600), 0);

            const ByteRun result = run({"-no-ui", enlarge, folder}, locale);
            const std::string said = result.errors.toStdString();
            EXPECT_EQ(result.exitCode, row.exitCode) << said;
            EXPECT_TRUE(result.errors.contains(row.count)) << said;
            for (const QByteArray &name : row.photos) {
                EXPECT_TRUE(result.errors.contains("saved '" + shownFileName(made(name)).toUtf8() + "'")) << said;
                EXPECT_EQ(boundsOf(made(name)), Rect(0, 0, 256, 160)) << name.toStdString();
            }
            for (const QByteArray &name : row.damaged)
                EXPECT_TRUE(result.errors.contains("Unable to load '" + shownFileName(made(name)).toUtf8() +
                                                   "': The image may be corrupt."))
                    << said;
            QStringList pipes;
            for (const QByteArray &name : row.pipes)
                pipes << shownFileName(made(name)) + QStringLiteral(" (a named pipe)");
            EXPECT_EQ(result.errors.contains("No image file was found in: " + pipes.join(", ").toUtf8() + '\n'),
                      !pipes.isEmpty())
                << said;
            EXPECT_FALSE(result.errors.contains('?')) << said;
            EXPECT_TRUE(isUtf8(result.errors)) << said;
        }
    }
}

// Names holding characters that would act on the terminal (set its title,
// its colours, overwrite or split a line, turn the text around) or hide:
// every line names each photograph on one line, spelt so that none of them
// reaches the terminal, and the name without the character reads apart.
// A setting's value is quoted the same way, whole and as the file holds it.
TEST_F(NamesOfAnyBytesProgramTest, NamesHoldingControlsAreSpeltOnOneLine)
{
    QStringList photos{sandbox.path(QStringLiteral("ab.jpg"))};
    QList<QByteArray> shownNames{"ab.jpg"};
    for (const ActingCharacter &c : actingCharacters()) {
        photos << sandbox.path(QStringLiteral("a") + c.character + QStringLiteral("b.jpg"));
        shownNames << "a" + c.shown.toUtf8() + "b.jpg";
    }
    // An ESC sequence that would set the terminal's title.
    photos << sandbox.path(QStringLiteral("esc\x1b]0;TITLE\x07x.jpg"));
    shownNames << "esc\\x1B]0;TITLE\\x07x.jpg";
    const QByteArray work = QFile::encodeName(sandbox.work());

    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        for (const QString &photo : photos)
            ASSERT_TRUE(fixtures::writeBytes(photo, crop));
        const ByteRun result = run(QStringList{"-no-ui", "-s:" + enlargeSetting()} + photos, locale);
        const std::string said = result.errors.toStdString();
        EXPECT_EQ(result.exitCode, 0) << said;
        EXPECT_FALSE(holdsActingCharacter(result.errors)) << said;
        // Each name whole on one line, and each line its own name.
        const QList<QByteArray> lines = result.errors.split('\n');
        for (int i = 0; i < shownNames.size(); ++i) {
            SCOPED_TRACE(shownNames.at(i).toStdString());
            const QByteArray saved = "saved '" + work + '/' + shownNames.at(i) + "' (256 x 160 pixels)";
            const QByteArray rendering = "rendering " + shownNames.at(i) + " (" + QByteArray::number(i + 1) + " of ";
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.endsWith(saved); }), 1)
                << said;
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.contains(rendering); }))
                << said;
            EXPECT_EQ(boundsOf(photos.at(i)), Rect(0, 0, 256, 160));
        }
    }

    // A setting's value as the file holds it, spelt whole: an invisible
    // character before the number, a line break inside (a character
    // reference or written as it is), a number that is none, a number
    // written another way than a number is shown.
    const struct
    {
        const char *content; // the param's content in the file, UTF-8
        const char *quoted;  // what the message says after "is "
    } values[] = {{"\u200B200", "'\\u200B200', not a number"},
                  {"\uFEFF200", "'\\uFEFF200', not a number"},
                  {"\u202E200", "'\\u202E200', not a number"},
                  {"200&#10;abc", "'200\\x0Aabc', not a number"},
                  {"200\nabc", "'200\\x0Aabc', not a number"},
                  {"200\rdef", "'200\\x0Adef', not a number"},
                  {"a&#13;b", "'a\\x0Db', not a number"},
                  {"12&#10;34", "'12\\x0A34', not a number"},
                  {"NaN", "'NaN', not a number"},
                  {"-Inf", "'-Inf', not a number"},
                  {" -2e2 ", "' -2e2 ', not a size above 0 percent"},
                  {"1e-9", "'1e-9', not a percentage from 6.3 to 468750, which give this photo's width of 64 pixels"},
                  {"5E5", "'5E5', not a percentage from 6.3 to 468750,"}};
    for (const auto &value : values) {
        SCOPED_TRACE(value.quoted);
        // Bytes put in as they are (a decoder would drop the U+FEFF).
        QByteArray text = fixtures::fileBytes(enlargeSetting());
        const QByteArray keyed = "<param keyid=\"1397977207\">";
        ASSERT_TRUE(text.contains(keyed + "400"));
        text.replace(keyed + "400", keyed + value.content);
        const QString setting = sandbox.path(QStringLiteral("hidden.f1s"));
        ASSERT_TRUE(fixtures::writeBytes(setting, text));
        ASSERT_TRUE(fixtures::writeBytes(photos.first(), crop));
        const ByteRun result = run({"-no-ui", "-s:" + setting, photos.first()}, "C.UTF-8");
        EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.contains("'SSpw' (Resized Width Percentage) is " + QByteArray(value.quoted)))
            << result.errors.toStdString();
        EXPECT_FALSE(holdsActingCharacter(result.errors)) << result.errors.toStdString();
        EXPECT_EQ(boundsOf(photos.first()), Rect(0, 0, 64, 40));
    }
}
