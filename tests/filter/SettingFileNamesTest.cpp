// Setting file names and paths, the names of presets after their files,
// and the setting files a folder holds.
#include "filter/SettingFileNames.h"
#include "platform/FileNameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SettingFileNames, NamesFromCategoryAndName)
{
    struct Case
    {
        const char *category;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"Portraits", "  Soft light ", "Portraits__Soft light.f1s"},
        {"", "A/B: C?", "A-5-B-2- C-9-.f1s"},
        {"", "Wide   view", "Wide_ view.f1s"},
        {"Prints ", "X", "Prints __X.f1s"},
        {"", "Factory Default", "Factory Default.f1s"},
        {"a\\b", "<c>|\"d\"*'e'", "a-1-b__-3-c-4--6--7-d-7--8--10-e-10-.f1s"},
        {"Two  blanks", "x", "Two_blanks__x.f1s"},
        {"../up", "name", "..-5-up__name.f1s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(settingFileName(QString::fromUtf8(c.category), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SettingFileNames, PathBelowRootAndSubfolder)
{
    EXPECT_EQ(settingFilePath(QString(), QStringLiteral("Factory Default"), QStringLiteral("C:/Data"),
                              QStringLiteral("Ampliro")),
              QStringLiteral("C:/Data/Ampliro/Factory Default.f1s"));
    EXPECT_EQ(settingFilePath(QStringLiteral("Web"), QStringLiteral("Small"), QStringLiteral("/home/u/s"),
                              sizePresetsFolderName()),
              QStringLiteral("/home/u/s/Size-Presets/Web__Small.f1s"));
    // No root, no folder: never a path at the top of the file system.
    EXPECT_TRUE(settingFilePath(QString(), QStringLiteral("X"), QString(), QStringLiteral("Ampliro")).isEmpty());
}

// A preset is named by its file, and the name travels as text (references
// in setting documents and preferences). Whatever the bytes of the file's
// name, its preset's name is text a document holds and a reference keeps
// (no white space but single blanks between words), and it names that
// very file again.
TEST(SettingFileNames, EveryFileNameGivesAPresetNameThatFindsItAgain)
{
    struct Row
    {
        QByteArray file; // the name's bytes on disk
        const char *name;
    };
    const Row rows[] = {
        {"A4.f1s", "A4"},
        {".hidden.f1s", ".hidden"},
        {"Wide_ view.f1s", "Wide_ view"},
        {"a-5-b.f1s", "a-5-b"},
        {"Caf\xc3\xa9.f1s", "Caf\xc3\xa9"},
        {"caf\xe9.f1s", "caf\\xE9"},
        {"\xff\xfe.f1s", "\\xFF\\xFE"},
        {"end\xc3.f1s", "end\\xC3"},
        // What the file-name rules would change, and what a reference
        // would lose, in files another program named.
        {"a:b.f1s", "a\\x3Ab"},
        {"a\\b.f1s", "a\\x5Cb"},
        {"x\\xE9.f1s", "x\\x5CxE9"},
        {"<\"*?|'>.f1s", "\\x3C\\x22\\x2A\\x3F\\x7C\\x27\\x3E"},
        {"two  blanks.f1s", "two\\x20\\x20blanks"},
        {" lead.f1s", "\\x20lead"},
        {"end .f1s", "end\\x20"},
        {"tab\there.f1s", "tab\\x09here"},
        {"line\nbreak.f1s", "line\\x0Abreak"},
        {"no\xc2\xa0" "break.f1s", "no\\xC2\\xA0break"},
        {"\xef\xbf\xbe.f1s", "\\xEF\\xBF\\xBE"},
        {".f1s", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file.toHex().toStdString());
        const QString file = decodeFileName(row.file);
        const QString name = presetNameOfFile(file);
        EXPECT_EQ(name.toStdString(), row.name);
        EXPECT_EQ(encodeFileName(presetFileName(name)), row.file);
        // As a reference reads it back: words joined by single blanks.
        EXPECT_EQ(name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' ')),
                  name);
    }
}

// A name that spells no bytes maps as a setting's name does: the rules of
// settingFileName, the name trimmed. A backslash that does not begin a
// spelling of a byte, or spells a slash or a zero byte, is a character.
TEST(SettingFileNames, APresetNameThatSpellsNoBytesMapsAsASettingsName)
{
    for (const char *name : {"A4", "A/B: C?", "Wide   view", "  Soft light ", "a\\b", "\\x", "\\x4", "\\xZZ",
                             "x\\x2F..\\x2Fy", "x\\x00", "a-1-xE9", "User: A4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(presetFileName(QString::fromUtf8(name)), settingFileName(QString(), QString::fromUtf8(name)));
    }
    // A name typed for a new preset is saved under the rules, and its file
    // gives that name back: no spelling of bytes comes from a typed name.
    const QString typed = QStringLiteral("a\\xE9: b");
    const QString file = settingFileName(QString(), typed);
    EXPECT_EQ(file, QStringLiteral("a-1-xE9-2- b.f1s"));
    EXPECT_EQ(presetNameOfFile(file), QStringLiteral("a-1-xE9-2- b"));
    EXPECT_EQ(presetFileName(presetNameOfFile(file)), file);
}

// The setting files of a folder: every plain file ending in ".f1s", any
// letter case, hidden or not, whatever the bytes of its name, in name
// order; nothing else.
TEST(SettingFileNames, EverySettingFileOfAFolderIsListedWhateverItsBytes)
{
    installFileNameCodec();
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray &name : {QByteArray("plain.f1s"), QByteArray("lat\xe9n.f1s"), QByteArray(".hidden.f1s"),
                                   QByteArray("LOUD.F1S"), QByteArray("\xff.f1s"), QByteArray("notes.txt"),
                                   QByteArray("f1s"), QByteArray("caf\xe9.jpg")}) {
        const int fd = ::open((folder + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
    ASSERT_EQ(::mkdir((folder + "folder\xe9.f1s").constData(), 0700), 0);

    QList<QByteArray> listed;
    for (const QString &name : settingFilesIn(dir.path())) {
        listed << QFile::encodeName(name);
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).isFile()) << shownFileName(name).toStdString();
    }
    EXPECT_EQ(listed, (QList<QByteArray>{".hidden.f1s", "LOUD.F1S", "lat\xe9n.f1s", "plain.f1s", "\xff.f1s"}));
}
