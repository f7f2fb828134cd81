// Setting documents: the written form, round trips, the readers' rules, the
// previous version's files and documents that must be refused.
#include "filter/Filter.h"
#include "params/FilterParameters.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"
#include "platform/FileIdentity.h"
#include "ConditionWait.h"
#include "ScopedFileSizeLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace K = ParameterKey;

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The QFile closes when the function returns, so the bytes are there
// for the next reader of the path.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The macro has to be a string literal, since the compiler joins it with the one after it.
QString goldenPath(const char *name)
{
    return QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/") + QLatin1String(name);
}

// A document around the given languages and parameters.
QString document(const QString &languages, const QString &parameters,
                 const QString &settingAttributes = QStringLiteral(
                     "set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\""))
{
    // One arg() call with three texts replaces all places in a single pass. Chained calls would
    // search the inserted texts again, and a value such as "%2x", which one of the tests uses,
    // would be taken for a place to fill.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<setting %1><languages>%2</languages>"
                          "<parameters>%3</parameters></setting>\n")
        .arg(settingAttributes, languages, parameters);
}

// The text goes in as it is, without escaping, so that tests can pass comments, CDATA sections,
// entities and elements as content. It is inserted last, after the number, so a percent sign in it
// is not replaced.
QString param(int key, const QString &text)
{
    return QStringLiteral("<param keyid=\"%1\">%2</param>").arg(key).arg(text);
}

// Equal type and value; doubles bit for bit.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // The types are compared first because QVariant's own comparison may convert: an int 1 and a
    // double 1.0 are not the same value here.
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // Comparing the bytes tells -0.0 from 0.0, which == does not, and accepts no rounding in
        // the last digit.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// A named language for documents whose languages are not what is tested. Without one the parameter
// readers return false even when the parameters were merged.
const QString englishLang = QStringLiteral("<lang locale=\"en_US\" name=\"Soft\" category=\"Portraits\" desc=\"d\"/>");

// Gives each test a live general filter and a folder of its own. The filter has to exist before
// defaults() is called, which reaches it through GeneralFilter::instance().
class SettingDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        live = GeneralFilter::create(nullptr, 0);
        ASSERT_TRUE(live);
        ASSERT_TRUE(temp.isValid());
    }
    // Runs as well when an ASSERT has left the test body early, so the filter made in SetUp() does
    // not live on into the next test.
    void TearDown() override { GeneralFilter::destroy(live); }

    // Starts from an empty set and lets the product filter fill it, so a test sees the registered
    // defaults, for example 50 for the texture amount and 15 for grain.
    FilterParameters defaults() const
    {
        FilterParameters set;
        GeneralFilter::instance()->filter()->fillDefaults(set);
        return set;
    }

    QString path(const char *name) const { return temp.filePath(QLatin1String(name)); }

    IGeneralFilter *live = nullptr;
    // Removed with its content when the fixture goes. googletest makes a new fixture for each
    // test, so tests can use the same file names.
    QTemporaryDir temp;
};

} // namespace

TEST_F(SettingDocumentTest, DefaultSetMatchesTheReferenceDocuments)
{
    const FilterParameters set = defaults();
    ASSERT_TRUE(writeSettingFile(path("default.f1s"), set, QStringLiteral("Ampliro")));
    const QByteArray written = readAll(path("default.f1s"));
    // Compared byte for byte, so indentation, order of parameters and comments are part of the
    // format as much as the values are.
    EXPECT_EQ(written, readAll(goldenPath("default-setting.f1s"))) << written.constData();

    QString text;
    // The string form has a reference document of its own, because the two forms do not carry the
    // same parameters; the file form leaves out the modified and user setting marks.
    ASSERT_TRUE(writeSettingToString(text, set));
    EXPECT_EQ(text.toUtf8(), readAll(goldenPath("default-setting-string.xml"))) << text.toStdString();
}

TEST_F(SettingDocumentTest, EveryValueTypeSurvivesBothForms)
{
    FilterParameters set = defaults();
    set.setValue(K::AutoRotate, false);
    set.setValue(K::SizeDisclosure, true);
    set.setValue(K::SharpenAmount, -7);
    set.setValue(K::RetargetMethod, RetargetMethod::Stretch);
    // These doubles need up to 17 significant digits or an exponent in the text. A writer that
    // rounds to fewer digits brings back another bit pattern, which sameValue() reports.
    set.setValue(K::Width, 0.1);
    set.setValue(K::Height, 1e-300);
    set.setValue(K::ResizedResolution, 12345.678901234567);
    // Reads back as equal to 0.0 under ==, so only the comparison of the bytes notices when the
    // sign is lost.
    set.setValue(K::CropRight, -0.0);
    // Each part breaks a careless writer: the markup characters, a "]]>" in plain text, blanks at
    // the ends, and a character beyond 16 bits. An XML reader turns a raw carriage return and line
    // feed into one line feed, so the carriage return has to be written as a reference.
    set.setValue(K::DocumentSize, QStringLiteral("  Black & White <\"quoted\"> 'x' ]]> \t tab\r\nline \U0001F600 "));
    set.setValue(K::SettingDescription, QStringLiteral("Weich\r\nund warm"));
    QVariantMap names, categories, descriptions;
    // Names stand in attributes of the lang elements, where an XML reader turns raw line breaks
    // into blanks. They survive only when written as character references.
    names.insert(QStringLiteral("de_DE"), QStringLiteral("Weich & \"warm\"\n"));
    names.insert(QStringLiteral("en_US"), QStringLiteral("Soft\r"));
    categories.insert(QStringLiteral("de_DE"), QStringLiteral("Portr\u00e4ts"));
    categories.insert(QStringLiteral("en_US"), QStringLiteral("Portraits"));
    descriptions.insert(QStringLiteral("de_DE"), QStringLiteral("Weich\r\nund warm"));
    descriptions.insert(QStringLiteral("en_US"), QStringLiteral("Soft and warm"));
    set.setValue(K::LocalizedNames, names);
    set.setValue(K::LocalizedCategories, categories);
    set.setValue(K::LocalizedDescriptions, descriptions);
    // Both marks are true here and false by default, which lets the loop below tell a param that
    // was written from one left out.
    set.setValue(K::SettingModified, true);
    set.setValue(K::IsUserSetting, true);

    // The chosen texts come from the German entries in both directions.
    FilterParameters expected = set;
    // Done for the expected set and for each set read, with the same locale. The readers choose
    // texts as well, and the comparison must not depend on which language they picked.
    ASSERT_TRUE(chooseLocalizedTexts(expected, QStringLiteral("de_DE")));

    for (const bool fileForm : {true, false}) {
        SCOPED_TRACE(fileForm ? "file form" : "string form");
        // Starts from defaults, so a changed value the writer lost shows up as the default instead
        // of as a key that is not there.
        FilterParameters read = defaults();
        if (fileForm) {
            ASSERT_TRUE(writeSettingFile(path("all.f1s"), set, QStringLiteral("Ampliro")));
            ASSERT_TRUE(readSettingParameters(path("all.f1s"), read));
        } else {
            QString text;
            writeSettingToString(text, set);
            ASSERT_TRUE(readSettingParametersFromString(text, read));
        }
        ASSERT_TRUE(chooseLocalizedTexts(read, QStringLiteral("de_DE")));
        // Goes through all keys of the set, also those that are never saved. They compare equal
        // because both sets began with the same defaults and the test leaves them alone.
        for (const int key : expected.values().keys()) {
            SCOPED_TRACE(key);
            // The set written held true for both, so false after reading proves that the file had
            // no param for them.
            const bool droppedByFileForm = key == K::SettingModified || key == K::IsUserSetting;
            if (fileForm && droppedByFileForm)
                EXPECT_EQ(read.value(key), QVariant(false)); // the defaults stay
            else
                EXPECT_TRUE(sameValue(read.value(key), expected.value(key)))
                    << read.value(key).toString().toStdString() << " / "
                    << expected.value(key).toString().toStdString();
        }
    }
}

TEST_F(SettingDocumentTest, WhatTheWriterLeavesOut)
{
    FilterParameters set = defaults();
    const int unregistered = fourCC("Zunr");
    set.setValue(unregistered, 5);
    set.setValue(K::TextureAmount, 77);
    set.setValue(K::DocumentSize, QString()); // empty text: a param without characters
    QVariantMap names = set.value(K::LocalizedNames).toMap();
    // A locale whose name is empty does not come back: after the round trip en_US is the one key
    // left in the map.
    names.insert(QStringLiteral("fr_FR"), QString()); // unnamed locale
    names.insert(QStringLiteral("en_US"), QStringLiteral("Soft"));
    set.setValue(K::LocalizedNames, names);

    QString text;
    writeSettingToString(text, set);
    // An unregistered key is written, without a comment.
    EXPECT_TRUE(text.contains(QStringLiteral("<!--Texture Amount-->\n        <param keyid=\"%1\">77</param>")
                                  .arg(K::TextureAmount)));
    // A registered key has its display name in a comment on the line above its param. Here no
    // comment may end right before the param, while the next check makes sure that the param
    // itself is there.
    EXPECT_FALSE(text.contains(QStringLiteral("-->\n        <param keyid=\"%1\">5</param>").arg(unregistered)));
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"%1\">5</param>").arg(unregistered)));
    EXPECT_TRUE(text.contains(QStringLiteral("<param keyid=\"%1\"></param>").arg(K::DocumentSize)));
    // Never-saved keys, and the maps and chosen texts, have no param.
    for (const int key : {K::OriginalWidth, K::CreateNewLayer, K::SettingName, K::SettingCategory,
                          K::LocalizedNames, K::LocalizedCategories, K::LocalizedDescriptions})
        EXPECT_FALSE(text.contains(QStringLiteral("keyid=\"%1\"").arg(key))) << key;
    // The description has a param although the other two chosen texts have none. The modified mark
    // is there as well, but in the string form only, as the checks of the file below show.
    EXPECT_TRUE(text.contains(QStringLiteral("keyid=\"%1\"").arg(K::SettingDescription)));
    EXPECT_TRUE(text.contains(QStringLiteral("keyid=\"%1\"").arg(K::SettingModified)));

    FilterParameters read = defaults();
    // Something other than empty, so that an empty param which was passed over would leave "kept"
    // behind. The empty text has to replace it.
    read.setValue(K::DocumentSize, QStringLiteral("kept"));
    ASSERT_TRUE(readSettingParametersFromString(text, read));
    // Writing and reading differ here: the writer puts out a key it does not know, the reader
    // drops it.
    EXPECT_FALSE(read.contains(unregistered));
    // Read back as written: the empty text is the param's value.
    EXPECT_EQ(read.value(K::DocumentSize), QVariant(QString()));
    EXPECT_EQ(read.value(K::TextureAmount), QVariant(77));
    EXPECT_EQ(read.value(K::LocalizedNames).toMap().keys(), QStringList(QStringLiteral("en_US")));

    ASSERT_TRUE(writeSettingFile(path("file.f1s"), set, QStringLiteral("Ampliro")));
    const QByteArray file = readAll(path("file.f1s"));
    // The same set as above. What differs between the two forms is the modified and user setting
    // marks, which a file does not carry.
    EXPECT_FALSE(file.contains(QByteArray("keyid=\"") + QByteArray::number(K::SettingModified)));
    EXPECT_FALSE(file.contains(QByteArray("keyid=\"") + QByteArray::number(K::IsUserSetting)));
    EXPECT_TRUE(file.contains(QByteArray("keyid=\"") + QByteArray::number(K::SettingDescription)));
}

TEST_F(SettingDocumentTest, ModeFlagLeavesOutKeysCarryingIt)
{
    const int key = fourCC("Zmod");
    const int mode = fourCC("Mode");
    // Nothing removes this flag again, so it stays for the tests that run later in the same
    // process. That is why the registry tests count flags of registered keys only.
    addParameterFlag(key, mode);
    FilterParameters set = defaults();
    set.setValue(key, 1);
    // The value names a flag code, and the writer leaves out the keys that carry this code.
    set.setValue(K::ModeFlag, mode);
    QString with;
    writeSettingToString(with, set);
    EXPECT_FALSE(with.contains(QStringLiteral("keyid=\"%1\"").arg(key)));
    // The key keeps its flag but is written again, so it is the set's mode that leaves it out and
    // not the flag alone.
    set.remove(K::ModeFlag);
    QString without;
    writeSettingToString(without, set);
    EXPECT_TRUE(without.contains(QStringLiteral("keyid=\"%1\"").arg(key)));
}

TEST_F(SettingDocumentTest, WriterDropsCharactersXmlCannotHold)
{
    FilterParameters set = defaults();
    // Two control characters, a code point XML excludes and two halves of surrogate pairs. The "b"
    // stands between the halves, so they cannot join into a valid character, and "abc" is what has
    // to remain.
    const QString bad = QStringLiteral("a") + QChar(0x01) + QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("b") +
                        QChar(0xDC00) + QChar(0x1F) + QStringLiteral("c");
    set.setValue(K::DocumentSize, bad);
    QVariantMap names;
    names.insert(QStringLiteral("en_US") + QChar(0x02), bad);
    set.setValue(K::LocalizedNames, names);
    // The filter name takes a control character too. The header check at the end passes only if it
    // was dropped, because it compares the name with "Ampliro".
    ASSERT_TRUE(writeSettingFile(path("bad.f1s"), set, QStringLiteral("Amp") + QChar(0x03) + QStringLiteral("liro")));
    FilterParameters read = defaults();
    ASSERT_TRUE(readSettingParameters(path("bad.f1s"), read));
    EXPECT_EQ(read.value(K::DocumentSize), QVariant(QStringLiteral("abc")));
    EXPECT_EQ(read.value(K::SettingName), QVariant(QStringLiteral("abc")));
    QString name, category, description;
    EXPECT_TRUE(readSettingHeader(path("bad.f1s"), QStringLiteral("Ampliro"), name, category, description));
}

TEST_F(SettingDocumentTest, WriteFailuresAreReportedAndKeepTheOldFile)
{
    const FilterParameters set = defaults();
    // No folders are created.
    EXPECT_FALSE(writeSettingFile(path("missing/x.f1s"), set, QStringLiteral("Ampliro")));
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
    EXPECT_FALSE(writeSettingFile(QString(), set, QStringLiteral("Ampliro")));

    // A target that cannot be replaced: the write fails and leaves it as it was.
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("taken/inner")));
    // The target is a folder that holds another folder, which a file cannot take the place of.
    EXPECT_FALSE(writeSettingFile(path("taken"), set, QStringLiteral("Ampliro")));
    EXPECT_TRUE(QFileInfo(path("taken/inner")).isDir());
    // Hidden entries are listed too, so a temporary file that the failed write left behind would
    // be found. The folder "missing" would show up here as well.
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList(QStringLiteral("taken")));

    // Replacing an existing setting.
    ASSERT_TRUE(writeBytes(path("old.f1s"), "old"));
    ASSERT_TRUE(writeSettingFile(path("old.f1s"), set, QStringLiteral("Ampliro")));
    EXPECT_EQ(readAll(path("old.f1s")), readAll(goldenPath("default-setting.f1s")));
}

// A failed write says why, in the system's words; a file that another
// program changed since it was looked at is left alone.
TEST_F(SettingDocumentTest, WriteFailuresSayWhy)
{
    const FilterParameters set = defaults();
    ASSERT_TRUE(writeBytes(path("changed.f1s"), "first"));
    // Taken before the second write, so it describes a file that is no longer there in that state.
    const FileIdentity looked = FileIdentity::ofPath(path("changed.f1s"));
    // Of another length than "first", so the two states differ in more than their time stamps.
    ASSERT_TRUE(writeBytes(path("changed.f1s"), "second, longer"));
    ASSERT_TRUE(QDir(temp.path()).mkpath(QStringLiteral("folder.f1s")));
    // The long name has 304 characters, above the 255 bytes that common Linux file systems allow.
    // The first four reasons are the system's texts for the error, the last is the writer's own
    // wording.
    const struct
    {
        const char *what;
        QString path;
        FileIdentity expected;
        QString why;
    } cases[] = {
        {"no path", QString(), FileIdentity(), QStringLiteral("No such file or directory")},
        {"missing folder", path("missing/x.f1s"), FileIdentity(), QStringLiteral("No such file or directory")},
        {"name too long", temp.filePath(QString(300, QLatin1Char('n')) + QStringLiteral(".f1s")), FileIdentity(),
         QStringLiteral("File name too long")},
        {"a folder there", path("folder.f1s"), FileIdentity(), QStringLiteral("Is a directory")},
        {"changed since", path("changed.f1s"), looked, QStringLiteral("the file was changed by another program")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_FALSE(writeSettingFile(c.path, set, QStringLiteral("Ampliro"), &why, c.expected));
        EXPECT_EQ(why, c.why);
    }
    // The refused write must have left the other program's content alone.
    EXPECT_EQ(readAll(path("changed.f1s")), QByteArray("second, longer"));
    {
        // Cuts writing off long before the document is complete. The inner block ends the limit
        // before the next write, which needs the whole document to go through.
        ScopedFileSizeLimit full(100);
        QString why;
        EXPECT_FALSE(writeSettingFile(path("large.f1s"), set, QStringLiteral("Ampliro"), &why));
        EXPECT_EQ(why, QStringLiteral("File too large"));
    }
    // Unchanged since it was looked at: replaced.
    EXPECT_TRUE(writeSettingFile(path("changed.f1s"), set, QStringLiteral("Ampliro"), nullptr,
                                 FileIdentity::ofPath(path("changed.f1s"))));
    EXPECT_EQ(readAll(path("changed.f1s")), readAll(goldenPath("default-setting.f1s")));
}

// The new setting took the old one's place, but the flush of its folder
// after that failed: the file there is the new one, so the write counts,
// and says that the disk did not confirm it. The failing disk is played by
// the fault library preloaded into a run of this test by itself.
TEST_F(SettingDocumentTest, AWriteTheDiskDidNotConfirmCountsWithTheReason)
{
    // Has to match the name of this test. It is the filter for the second run, and after a
    // renaming that run would find no test.
    const char *const name = "SettingDocumentTest.AWriteTheDiskDidNotConfirmCountsWithTheReason";
    // True in the second run only, which does the real check and returns. Without this return it
    // would start another run of itself, and that one the next.
    if (qEnvironmentVariableIsSet("AMPLIRO_TEST_FAULT")) {
        ASSERT_TRUE(writeBytes(path("old.f1s"), "old"));
        QString why;
        // Success with a reason. A caller that looks only at the result takes the setting as
        // saved, and one that wants to warn has to look at the text as well.
        EXPECT_TRUE(writeSettingFile(path("old.f1s"), defaults(), QStringLiteral("Ampliro"), &why));
        EXPECT_EQ(why.toStdString(), "its folder could not be flushed to the disk after the new content took the "
                                     "file's place (" +
                                         std::string(std::strerror(EIO)) +
                                         "); after a crash the file may be found as it was before");
        EXPECT_EQ(readAll(path("old.f1s")), readAll(goldenPath("default-setting.f1s")));
        return;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The loader reads this variable when a program starts, so setting it in the running process
    // would have no effect. That is why the test needs a second process.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(AMPLIRO_TEST_FAULTS_LIBRARY));
    // The flush before the rename passes, the one after it fails.
    environment.insert(QStringLiteral("AMPLIRO_TEST_FAULT"), QStringLiteral("fsync-folder:EIO:1"));
    // A sanitized build takes the library ahead of its runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    run.setProcessEnvironment(environment);
    // Joins both output channels, so that the text shown on a failure holds whatever the second
    // run printed.
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The link leads to the running test program, so the second run uses the same binary wherever
    // it was built.
    run.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
              {QStringLiteral("--gtest_filter=") + QLatin1String(name)});
    ASSERT_TRUE(run.waitForFinished(patient(60000)));
    const QByteArray said = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    // The exit code is not enough: googletest by default also ends with 0 when the filter matches
    // no test. This line shows that one test ran and passed.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test.")) << said.toStdString();
}

// The header of what is not a regular file is not read, and a named pipe
// is never waited on: the trees and questions read headers of whatever a
// folder holds.
TEST_F(SettingDocumentTest, HeaderReaderNeverWaitsOnAPipe)
{
    const QString pipe = path("pipe.f1s");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Written by the reader's thread while this one polls it, hence atomic. The plain bool below
    // needs no such care, since it is looked at only after join().
    std::atomic<bool> done{false};
    // Begins as true, so that false at the end can come only from the reader.
    bool read = true;
    std::thread reader([&] {
        QString name, category, description;
        read = readSettingHeader(pipe, QStringLiteral("Ampliro"), name, category, description);
        done = true;
    });
    // Gives up after a while instead of waiting for good, so a reader stuck on the pipe becomes a
    // failed check.
    const bool returned = waitFor([&] { return done.load(); });
    // Opening a pipe for reading waits until someone opens it for writing. Without this help
    // join() would hang the whole test run after the failure had been noticed.
    if (!returned) {
        // Lets a reader that waits go: a writer comes and goes.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
    // Comes before the checks, because the thread uses local variables of this test by reference.
    reader.join();
    EXPECT_TRUE(returned) << "the reader waited on the pipe";
    EXPECT_FALSE(read);
}

TEST_F(SettingDocumentTest, ParameterTextsByRegisteredType)
{
    struct Case
    {
        int key;
        const char *text;
        QVariant expected; // invalid: passed over, the old value stays
    };
    const Case cases[] = {
        // Whole numbers for an int key, in any form a number takes; a
        // fraction is no whole number, and is not cut to one.
        {K::TextureAmount, "27", 27},
        {K::TextureAmount, "2.0", 2},
        {K::TextureAmount, " 25 ", 25},
        {K::TextureAmount, "1e3", 1000},
        {K::TextureAmount, "2.7", QVariant()},
        {K::TextureAmount, "-2.7", QVariant()},
        {K::TextureAmount, "abc", QVariant()},
        {K::TextureAmount, "1e20", QVariant()}, // no int holds it
        {K::TextureAmount, "nan", QVariant()},
        {K::Width, "abc", QVariant()},
        {K::Width, "0.5", 0.5},
        {K::AutoRotate, "true", true},
        {K::AutoRotate, " false ", false},
        {K::AutoRotate, "True", QVariant()},
        {K::AutoRotate, "0", QVariant()},
        {K::DocumentSize, " spaced ", QStringLiteral(" spaced ")},
        {K::DocumentSize, "a &amp; b &#13;<![CDATA[<c>]]>", QStringLiteral("a & b \r<c>")},
        {fourCC("Zunr"), "5", QVariant()}, // not registered
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FilterParameters set = defaults();
        const QVariant before = set.value(c.key);
        // The read succeeds also for the rows whose value is passed over. A bad value costs its
        // own parameter, not the document.
        ASSERT_TRUE(readSettingParametersFromString(
            document(englishLang, param(c.key, QString::fromUtf8(c.text))), set));
        // For a value passed over the set keeps what it had: "2.7" leaves the texture amount at
        // its default of 50 and does not make it 2.
        EXPECT_EQ(set.value(c.key), c.expected.isValid() ? c.expected : before);
    }
}

// A value is its param's whole character content as XML has it: text and
// CDATA sections joined across comments and processing instructions. One
// that is no value of its key's type (an element, nothing where a number or
// a truth value belongs, a fraction where only whole numbers mean
// something, text a user mistyped) is passed over and listed with its text,
// never read as something it does not say; the text of one read is kept as
// XML has it, for the messages that quote it.
TEST_F(SettingDocumentTest, AValueIsItsParamsWholeCharacterContent)
{
    struct Row
    {
        int key;
        const char *content;
        QVariant read;       // invalid: passed over
        // Raw line ends are joined as XML asks, so "200\r\n" is kept as "200\n", while a carriage
        // return written as a reference stays. Elements are written out again, so "<v/>" comes
        // back as "<v></v>".
        const char *written; // the text as XML reads it: listed when passed over, kept when read
    };
    const Row rows[] = {
        {K::WidthPercentage, "200", 200.0, "200"},
        {K::WidthPercentage, "2<!-- -->00", 200.0, "200"},
        {K::WidthPercentage, "2<?x y?>00", 200.0, "200"},
        {K::WidthPercentage, "<!--x-->200", 200.0, "200"},
        {K::WidthPercentage, "<?x?>200<!--x-->", 200.0, "200"},
        {K::WidthPercentage, "9<!-- -->0000", 90000.0, "90000"},
        {K::WidthPercentage, "<![CDATA[200]]>", 200.0, "200"},
        {K::WidthPercentage, "2<![CDATA[0]]><!-- -->0", 200.0, "200"},
        {K::WidthPercentage, "2&#48;0", 200.0, "200"},
        {K::WidthPercentage, " 200 ", 200.0, " 200 "},
        {K::WidthPercentage, "\n\t\t200\n\t", 200.0, "\n\t\t200\n\t"},
        {K::WidthPercentage, "200.0", 200.0, "200.0"},
        {K::WidthPercentage, "2e2", 200.0, "2e2"},
        {K::WidthPercentage, "200\r\n", 200.0, "200\n"},
        {K::WidthPercentage, "200&#13;", 200.0, "200\r"},
        {K::WidthPercentage, "<v>200</v>", QVariant(), "<v>200</v>"},
        {K::WidthPercentage, "2<v/>00", QVariant(), "2<v></v>00"},
        {K::WidthPercentage, "", QVariant(), ""},
        {K::WidthPercentage, "<!--200-->", QVariant(), ""},
        {K::WidthPercentage, "200 %", QVariant(), "200 %"},
        {K::WidthPercentage, "2 00", QVariant(), "2 00"},
        {K::WidthPercentage, "2,5", QVariant(), "2,5"},
        {K::ResizeUnit, "1", 1, "1"},
        {K::ResizeUnit, "1.0", 1, "1.0"},
        {K::ResizeUnit, " 1\n", 1, " 1\n"},
        {K::ResizeUnit, "<!-- percent -->1", 1, "1"},
        {K::ResizeUnit, "1.5", QVariant(), "1.5"},
        {K::ResizeUnit, "0.9999", QVariant(), "0.9999"},
        {K::ResizeUnit, "", QVariant(), ""},
        {K::ResizeUnit, "one", QVariant(), "one"},
        {K::AutoRotate, "true", true, "true"},
        {K::AutoRotate, "fal<!-- -->se", false, "false"},
        {K::AutoRotate, "", QVariant(), ""},
        {K::AutoRotate, "yes", QVariant(), "yes"},
        // Text keys take any text, none too; not an element.
        {K::DocumentSize, "User: A<!-- -->4", QStringLiteral("User: A4"), "User: A4"},
        {K::DocumentSize, "", QString(), ""},
        {K::DocumentSize, "<b>A4</b>", QVariant(), "<b>A4</b>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(parameterKeyText(row.key).toStdString() + " holding " + row.content);
        FilterParameters set = defaults();
        const QVariant before = set.value(row.key);
        SettingValueTexts texts;
        // A second param follows the one under test. It shows that the reader finds its place
        // again after an element or an empty value; 33 differs from the default of 15.
        QXmlStreamReader reader(document(englishLang, param(row.key, QString::fromUtf8(row.content)) +
                                                          param(K::GrainAmount, QStringLiteral("33"))));
        EXPECT_TRUE(readSettingParametersXml(reader, set, &texts));
        // The param after it is read as ever.
        EXPECT_EQ(set.intValue(K::GrainAmount), 33);
        EXPECT_EQ(texts.read.value(K::GrainAmount).toStdString(), "33");
        if (row.read.isValid()) {
            // The type has to be right as well as the value: "200" becomes a double for the
            // percentage, and "1.0" an int for the unit.
            EXPECT_TRUE(sameValue(set.value(row.key), row.read)) << set.value(row.key).toString().toStdString();
            EXPECT_TRUE(texts.passedOver.isEmpty());
            EXPECT_EQ(texts.read.value(row.key).toStdString(), row.written);
        } else {
            EXPECT_EQ(set.value(row.key), before);
            // An ASSERT, because first() must not be called on an empty list.
            ASSERT_EQ(texts.passedOver.size(), 1);
            EXPECT_EQ(texts.passedOver.first().first, row.key);
            EXPECT_EQ(texts.passedOver.first().second.toStdString(), row.written);
            // A key is listed in one of the two places, not in both.
            EXPECT_FALSE(texts.read.contains(row.key));
        }
    }

    // An empty-element param is no value either, but for a text.
    for (const int key : {int(K::WidthPercentage), int(K::DocumentSize)}) {
        FilterParameters set = defaults();
        SettingValueTexts texts;
        // The element closes itself and holds no content at all. For a percentage this is passed
        // over, for a text key it is the empty text.
        QXmlStreamReader reader(document(englishLang, QStringLiteral("<param keyid=\"%1\"/>").arg(key)));
        EXPECT_TRUE(readSettingParametersXml(reader, set, &texts));
        EXPECT_EQ(texts.passedOver.size(), key == K::DocumentSize ? 0 : 1) << parameterKeyText(key).toStdString();
    }
}

TEST_F(SettingDocumentTest, ParameterReaderRules)
{
    // 80 differs from the default of 50, so a parameter that was read can be told from one that
    // was not.
    const QString textureParam = param(K::TextureAmount, QStringLiteral("80"));
    {
        SCOPED_TRACE("format version");
        // These replace all attributes of the root element, so the parameter readers accept a
        // document that names neither program nor filter. The header reader is stricter.
        for (const char *attributes : {"bfxml_version=\"1\"", "bfxml_version=\"1.0\""}) {
            FilterParameters set = defaults();
            EXPECT_TRUE(readSettingParametersFromString(
                document(englishLang, textureParam, QString::fromLatin1(attributes)), set));
            EXPECT_EQ(set.intValue(K::TextureAmount), 80);
        }
        // Another version, an empty one and none at all. The refusal comes before anything is
        // merged, so the set stays as it was.
        for (const char *attributes : {"bfxml_version=\"2\"", "bfxml_version=\"\"", "set=\"Ampliro 3\""}) {
            FilterParameters set = defaults();
            const FilterParameters before = set;
            EXPECT_FALSE(readSettingParametersFromString(
                document(englishLang, textureParam, QString::fromLatin1(attributes)), set));
            EXPECT_EQ(set, before);
        }
    }
    {
        SCOPED_TRACE("a keyid that is not a number empties the set");
        // Unlike the other refusals this one does not leave the set alone. Two good params come
        // before the bad one, and still the set is empty afterwards, its defaults gone too. A
        // caller that needs the old values has to read into a copy.
        FilterParameters set = defaults();
        EXPECT_FALSE(readSettingParametersFromString(
            document(englishLang, textureParam + param(K::Width, QStringLiteral("5")) +
                                      QStringLiteral("<param keyid=\"12ab\">1</param>")),
            set));
        EXPECT_EQ(set.count(), 0);
    }
    {
        SCOPED_TRACE("without a usable language the parameters are still merged");
        // False does not mean that nothing changed: the texture amount has become 80 although the
        // result is false.
        FilterParameters set = defaults();
        EXPECT_FALSE(readSettingParametersFromString(
            document(QStringLiteral("<lang locale=\"en_US\" name=\"\"/>"), textureParam), set));
        EXPECT_EQ(set.intValue(K::TextureAmount), 80);
    }
    {
        SCOPED_TRACE("merging keeps what the document does not mention");
        FilterParameters set = defaults();
        // Neither value is in the document. The second key is not even registered, and still the
        // reader leaves it in the set.
        set.setValue(K::GrainAmount, 33);
        set.setValue(K::NameForTitle, QStringLiteral("host"));
        EXPECT_TRUE(readSettingParametersFromString(document(englishLang, textureParam), set));
        EXPECT_EQ(set.intValue(K::GrainAmount), 33);
        EXPECT_EQ(set.value(K::NameForTitle), QVariant(QStringLiteral("host")));
        EXPECT_EQ(set.value(K::SettingName), QVariant(QStringLiteral("Soft")));
    }
}

TEST_F(SettingDocumentTest, ChoiceOfLocalizedTexts)
{
    // Makes a set with the same locales in all three maps. Each text contains its locale, so a
    // name taken from one language and a category from another would be noticed.
    auto setWith = [](const std::vector<const char *> &locales) {
        FilterParameters set;
        QVariantMap names, categories, descriptions;
        for (const char *l : locales) {
            const QString locale = QString::fromLatin1(l);
            names.insert(locale, QStringLiteral("name ") + locale);
            categories.insert(locale, QStringLiteral("category ") + locale);
            descriptions.insert(locale, QStringLiteral("description ") + locale);
        }
        set.setValue(K::LocalizedNames, names);
        set.setValue(K::LocalizedCategories, categories);
        set.setValue(K::LocalizedDescriptions, descriptions);
        // Put there to show what happens when no language can be chosen: name and category are
        // then empty, but the old description stays.
        set.setValue(K::SettingDescription, QStringLiteral("stale"));
        return set;
    };
    struct Case
    {
        std::vector<const char *> locales;
        const char *chosen; // null: none
    };
    // The wanted locale wins, then en_US. In the two rows that have neither, the locale chosen is
    // the first key of the map, which QVariantMap keeps sorted: de_CH comes before fr_FR although
    // it was added later.
    const Case cases[] = {
        {{"fr_FR", "de_DE", "en_US"}, "de_DE"},
        {{"fr_FR", "en_US"}, "en_US"},
        {{"fr_FR", "de_CH"}, "de_CH"},
        {{"en_us", "fr_FR"}, "en_us"}, // locale names match exactly
        {{}, nullptr},
    };
    for (const Case &c : cases) {
        FilterParameters set = setWith(c.locales);
        const bool chosen = chooseLocalizedTexts(set, QStringLiteral("de_DE"));
        EXPECT_EQ(chosen, c.chosen != nullptr);
        // The row without a choice passes a null pointer, from which fromLatin1() makes a null
        // string.
        const QString locale = QString::fromLatin1(c.chosen);
        SCOPED_TRACE(locale.toStdString());
        EXPECT_EQ(set.value(K::SettingName).toString(), chosen ? QStringLiteral("name ") + locale : QString());
        EXPECT_EQ(set.value(K::SettingCategory).toString(),
                  chosen ? QStringLiteral("category ") + locale : QString());
        EXPECT_EQ(set.value(K::SettingDescription).toString(),
                  chosen ? QStringLiteral("description ") + locale : QStringLiteral("stale"));
    }
}

TEST_F(SettingDocumentTest, HeaderReader)
{
    // The French entry has a category but no name. It must not take the place of the named English
    // one.
    const QString languages = englishLang + QStringLiteral("<lang locale=\"fr_FR\" name=\"\" category=\"x\"/>");
    struct Case
    {
        const char *what;
        QString text;
        QString expected; // expected filter
        bool ok;
        const char *name;
        const char *category;
    };
    // Refusals differ in what they leave in the outputs. Another version leaves name and category
    // untouched, while another filter, another program or no named language empties them.
    const Case cases[] = {
        {"good", document(languages, QString()), QStringLiteral("Ampliro"), true, "Soft", "Portraits"},
        {"other filter", document(languages, QString()), QStringLiteral("Size-Presets"), false, "", ""},
        {"other program",
         document(languages, QString(), QStringLiteral("set=\"Other\" filter=\"Ampliro\" bfxml_version=\"1\"")),
         QStringLiteral("Ampliro"), false, "", ""},
        {"other version",
         document(languages, QString(), QStringLiteral("set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"2\"")),
         QStringLiteral("Ampliro"), false, "untouched", "untouched"},
        {"no named language", document(QStringLiteral("<lang locale=\"en_US\" name=\"\"/>"), QString()),
         QStringLiteral("Ampliro"), false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(path("h.f1s"), c.text.toUtf8()));
        // Filled beforehand, so that outputs that were emptied can be told from outputs that were
        // not touched.
        QString name = QStringLiteral("untouched"), category = QStringLiteral("untouched"), description;
        EXPECT_EQ(readSettingHeader(path("h.f1s"), c.expected, name, category, description), c.ok);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(category, QString::fromLatin1(c.category));
        if (c.ok) {
            EXPECT_EQ(description, QStringLiteral("d"));
        }
    }
    // A file that does not exist counts among the cases that leave the name as it was.
    QString name = QStringLiteral("untouched"), category, description;
    EXPECT_FALSE(readSettingHeader(path("none.f1s"), QStringLiteral("Ampliro"), name, category, description));
    EXPECT_EQ(name, QStringLiteral("untouched"));
}

TEST_F(SettingDocumentTest, HostileDocumentsAreRefusedAndChangeNothing)
{
    const QString body = document(englishLang, param(K::TextureAmount, QStringLiteral("80")));
    // Ten entities, each after the first made of ten uses of the one before. "a" has 10
    // characters, "b" 100, and "j", the one the param uses, would have 10,000,000,000.
    QString bomb = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE setting [\n<!ENTITY a \"aaaaaaaaaa\">\n");
    for (int i = 1; i < 10; ++i)
        bomb += QStringLiteral("<!ENTITY %1 \"%2\">\n")
                    .arg(QChar('a' + i))
                    .arg(QStringLiteral("&%1;").arg(QChar('a' + i - 1)).repeated(10));
    bomb += QStringLiteral("]>\n<setting set=\"Ampliro 3\" filter=\"Ampliro\" bfxml_version=\"1\">") + englishLang +
            QStringLiteral("<parameters>") +
            QStringLiteral("<param keyid=\"%1\">&j;</param>").arg(K::DocumentSize) + param(K::TextureAmount, QStringLiteral("80")) +
            QStringLiteral("</parameters></setting>\n");
    // A well-formed setting with a comment of 10,485,760 characters in it, ten times the limit of
    // 1,048,576, so its size is the only thing that speaks against it.
    QString huge = body;
    huge.insert(huge.indexOf(QStringLiteral("<parameters>")),
                QStringLiteral("<!-- %1 -->").arg(QString(10 * 1024 * 1024, QLatin1Char('x'))));
    struct Case
    {
        const char *what;
        QString text;
    };
    // Where something is put before the root element, the first line is cut off, because an XML
    // declaration may stand only at the very start of a document.
    const Case cases[] = {
        {"entity bomb", bomb},
        {"plain document type", QStringLiteral("<!DOCTYPE setting>") + body.mid(body.indexOf(QLatin1Char('\n')) + 1)},
        {"wrong root", QStringLiteral("<other>") + body.mid(body.indexOf(QLatin1Char('\n')) + 1) + QStringLiteral("</other>")},
        {"no element", QStringLiteral("<?xml version=\"1.0\"?>\n")},
        {"empty", QString()},
        {"truncated", body.left(body.indexOf(QStringLiteral("</parameters>")))},
        {"undeclared entity", document(englishLang, param(K::TextureAmount, QStringLiteral("80")) +
                                                        param(K::DocumentSize, QStringLiteral("&nope;")))},
        {"ten megabytes", huge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters set = defaults();
        // In some of these documents a good texture amount of 80 comes before the error. An
        // unchanged set shows that the readers do not merge values before they know that the
        // document is well-formed.
        const FilterParameters before = set;

        EXPECT_FALSE(readSettingParametersFromString(c.text, set));
        EXPECT_EQ(set, before);

        ASSERT_TRUE(writeBytes(path("hostile.f1s"), c.text.toUtf8()));
        EXPECT_FALSE(readSettingParameters(path("hostile.f1s"), set));
        EXPECT_EQ(set, before);

        // Here the caller makes the XML reader itself, so the function is tried on a document that
        // did not come through the other two entry points.
        QXmlStreamReader reader(c.text);
        EXPECT_FALSE(readSettingParametersXml(reader, set));
        EXPECT_EQ(set, before);

        QString name = QStringLiteral("n"), category = QStringLiteral("c"), description = QStringLiteral("d");
        EXPECT_FALSE(readSettingHeader(path("hostile.f1s"), QStringLiteral("Ampliro"), name, category, description));
        // Joins the three texts to check at once that none of them was emptied or replaced.
        EXPECT_EQ(name + category + description, QStringLiteral("ncd"));

        QString messages;
        EXPECT_FALSE(GeneralFilter::instance()->filter()->readSettingXml(c.text, set, messages));
        EXPECT_EQ(set, before);
        // This reader tells what went wrong through the messages, each ended by a line break, so
        // that further ones can be added after them.
        EXPECT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.endsWith(QLatin1Char('\n')));
    }
}

// A setting file chosen that cannot be read says why, at once also for a
// named pipe, and changes nothing; one that reads is read. A setting padded
// past the size limit says its size.
TEST_F(SettingDocumentTest, ASettingFileThatCannotBeReadSaysWhy)
{
    ASSERT_TRUE(writeBytes(path("fine.f1s"), document(englishLang, param(K::TextureAmount, QStringLiteral("80"))).toUtf8()));
    QByteArray padded = readAll(path("fine.f1s"));
    // The comment alone is as long as the limit, so the document around it takes the file past it.
    // It stays well-formed, and its size is the one reason to refuse it.
    padded.insert(padded.indexOf("<parameters>"), "<!--" + QByteArray(int(MaxSettingDocumentSize), ' ') + "-->");
    ASSERT_TRUE(writeBytes(path("padded.f1s"), padded));
    // Exactly as large as allowed, filled up with blanks after the root element, where XML permits
    // them. The limit itself is still accepted.
    ASSERT_TRUE(writeBytes(path("at the limit.f1s"), readAll(path("fine.f1s")).leftJustified(int(MaxSettingDocumentSize), ' ')));
    ASSERT_TRUE(writeBytes(path("garbage.f1s"), QByteArray("<setting bfxml_version=\"1\"><parameters>")));
    ASSERT_TRUE(QDir().mkpath(path("folder.f1s")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.f1s")).constData(), 0600), 0);
    ASSERT_TRUE(writeBytes(path("locked.f1s"), readAll(path("fine.f1s"))));
    // Takes all rights from the file. The temporary folder can still be cleared, since removing a
    // file needs rights to its folder and not to the file.
    ASSERT_TRUE(QFile::setPermissions(path("locked.f1s"), {}));
    struct Case
    {
        const char *file;
        QString why;
    };
    const Case cases[] = {
        {"fine.f1s", QString()},
        {"missing.f1s", QStringLiteral("No such file or directory")},
        {"garbage.f1s", QStringLiteral("it holds no setting that can be read")},
        {"folder.f1s", QStringLiteral("it is a folder, not a file")},
        {"pipe.f1s", QStringLiteral("it is a named pipe (FIFO), not a file")},
        {"/dev/zero", QStringLiteral("it is a device, not a file")},
        {"padded.f1s", QStringLiteral("too large: %1 bytes, the limit is 1048576").arg(padded.size())},
        {"at the limit.f1s", QString()},
        // Root reads it all the same.
        {"locked.f1s", ::geteuid() == 0 ? QString() : QStringLiteral("Permission denied")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        FilterParameters set = defaults();
        const FilterParameters before = set;
        QString why;
        // An absolute name such as /dev/zero is used as it stands, the others lie in the temporary
        // folder.
        const QString file = c.file[0] == '/' ? QString::fromLatin1(c.file) : path(c.file);
        // An empty reason and a successful read have to go together, in both directions.
        EXPECT_EQ(readSettingFile(file, set, why), c.why.isEmpty());
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(c.why.isEmpty() ? set.intValue(K::TextureAmount) == 80 : set == before);
    }
}

// Another program swaps the setting's path between a setting and a named
// pipe while the program reads it, as often as it can: every read ends at
// once, with the setting read or the pipe named, whichever the one open
// found; none waits for a writer to come to the pipe. Each reader of
// setting files is tried.
TEST_F(SettingDocumentTest, ASettingSwappedForAPipeIsNeverWaitedOn)
{
    const QByteArray setting = document(englishLang, param(K::TextureAmount, QStringLiteral("80"))).toUtf8();
    ASSERT_TRUE(writeBytes(path("setting"), setting));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const QByteArray swapped = QFile::encodeName(path("swapped.f1s"));
    // A hard link, so the name exists before the first reader starts and refers to the same file
    // as "setting".
    ASSERT_EQ(::link(QFile::encodeName(path("setting")).constData(), swapped.constData()), 0);

    // The swapper: the name always names one of the two, by a rename.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const QByteArray next = QFile::encodeName(path("next"));
        // link() cannot replace a name that exists, so the new link is made beside it and rename()
        // puts it in place in one step. The alternation matters as well: renaming one link over
        // another of the same file does nothing and leaves "next" behind, and then the following
        // link() fails.
        for (int i = 0; !stop.load(); ++i) {
            const QString source = path(i % 2 ? "setting" : "pipe");
            if (::link(QFile::encodeName(source).constData(), next.constData()) == 0)
                ::rename(next.constData(), swapped.constData());
        }
    });

    // What a read found: "setting", "pipe", or what else happened.
    const QString pipeNamed = QStringLiteral("it is a named pipe (FIFO), not a file");
    // Turns a read into one word to count. A read that succeeded with other content than the
    // setting's becomes a failure of its own, and so does any reason but the pipe's.
    const auto outcome = [&](bool read, bool right, const QString &why) {
        if (read)
            return right ? QStringLiteral("setting") : QStringLiteral("a setting read wrong");
        return why == pipeNamed ? QStringLiteral("pipe") : why;
    };
    // Made once, before the threads start. Each read works on its own copy.
    const FilterParameters base = defaults();
    const std::vector<std::pair<const char *, std::function<QString()>>> readers = {
        {"readSettingFile",
         [&] {
             FilterParameters set = base;
             QString why;
             const bool read = readSettingFile(path("swapped.f1s"), set, why);
             return outcome(read, set.intValue(K::TextureAmount) == 80, why);
         }},
        {"readSettingParameters",
         [&] {
             FilterParameters set = base;
             SettingFileProblem problem;
             const bool read = readSettingParameters(path("swapped.f1s"), set, nullptr, &problem);
             return outcome(read, set.intValue(K::TextureAmount) == 80, problem.text());
         }},
        {"readSettingHeader",
         [&] {
             QString name, category, description;
             const bool read =
                 readSettingHeader(path("swapped.f1s"), QStringLiteral("Ampliro"), name, category, description);
             // The header reader gives no reason: a header not read is the
             // pipe's, the only other thing the name ever names.
             return outcome(read, name == QStringLiteral("Soft"), pipeNamed);
         }},
        {"readSettingDocumentBytes",
         [&] {
             QByteArray bytes;
             SettingFileProblem problem;
             const bool read = readSettingDocumentBytes(path("swapped.f1s"), bytes, &problem);
             return outcome(read, bytes == setting, problem.text());
         }},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.first);
        int hung = 0;
        int settings = 0;
        int pipes = 0;
        // 400 rounds at least, and on until both were met.
        for (int round = 0; round < 20000 && hung == 0 && (round < 400 || settings == 0 || pipes == 0); ++round) {
            // These belong to one round and are used by the worker by reference, so each way out
            // of the round has to join the worker first.
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            QString found;
            std::thread worker([&] {
                // The read runs without the lock, which is taken only to hand over the result.
                // Otherwise a read that hangs would hold the lock, and the wait below could not
                // return when its time is up.
                const QString said = reader.second();
                std::lock_guard<std::mutex> lock(mutex);
                found = said;
                done = true;
                ended.notify_all();
            });
            // If the worker is done before this point, nobody hears its notification. The wait
            // then finds the flag already set and returns at once.
            std::unique_lock<std::mutex> lock(mutex);
            // Far longer than any read of a small file, on a loaded machine.
            if (!ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
                ++hung;
                // The worker needs the lock to hand over its result, so joining it with the lock
                // held would block both threads.
                lock.unlock();
                // A writer that comes and goes frees the reader that waits.
                const int writer = ::open(QFile::encodeName(path("pipe")).constData(), O_WRONLY | O_NONBLOCK);
                // Opened without blocking, so that this thread does not get stuck in turn: with no
                // reader on the pipe the open fails at once. "pipe" and the swapped name are links
                // to the same pipe, so a reader is freed through either.
                if (writer >= 0)
                    ::close(writer);
                worker.join();
                break;
            }
            lock.unlock();
            worker.join();
            if (found == QStringLiteral("setting"))
                ++settings;
            else if (found == QStringLiteral("pipe"))
                ++pipes;
            else
                ADD_FAILURE() << "neither the setting nor the pipe: " << found.toStdString();
        }
        EXPECT_EQ(hung, 0) << "a read waited on the pipe";
        // Without both counts above zero the rounds would prove nothing, because a reader that met
        // just one of the two files was not exposed to the swap.
        EXPECT_GT(settings, 0) << "the setting was never read";
        EXPECT_GT(pipes, 0) << "the pipe was never met";
    }
    // From the start of the swapper to here there are no ASSERTs, since returning early would
    // destroy a thread that was not joined, and that ends the whole program.
    stop.store(true);
    swapper.join();
}

TEST_F(SettingDocumentTest, DeclarationsAndCrowdedElementsAreRefusedBeforeAnythingIsRead)
{
    // A setting whose document type uses a parameter entity of its own
    // 68,000 times (each use a declaration of 4,000 characters, some 270
    // million characters in all), and one with an element of 60,000
    // attributes, both within the size a setting may have: each reader of
    // settings refuses them at once, without expanding or comparing
    // anything.
    const QString body = document(englishLang, param(K::TextureAmount, QStringLiteral("80")));
    // The document without its XML declaration, because the document type has to stand between the
    // two.
    const QString afterDeclaration = body.mid(body.indexOf(QLatin1Char('\n')) + 1);
    QString declared = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE setting [<!ENTITY % p \"<!ENTITY b '") +
                       QString(4000, QLatin1Char('A')) + QStringLiteral("'>\">");
    while (declared.size() < 200 * 1024)
        declared += QStringLiteral("%p;");
    declared += QStringLiteral("]>\n") + afterDeclaration;
    // The names all differ, as repeated attributes would be an error by themselves. They come to
    // about 589,000 characters, well below the limit of 1,048,576.
    QString attributes;
    for (int i = 0; i < 60000; ++i)
        attributes += QStringLiteral(" a%1=\"\"").arg(i);
    QString crowded = body;
    crowded.replace(QStringLiteral("<parameters>"), QStringLiteral("<parameters%1>").arg(attributes));
    // Makes sure that the document is not refused for its size, which would leave the check of the
    // attributes untested.
    ASSERT_LT(crowded.toUtf8().size(), MaxSettingDocumentSize);
    const struct
    {
        const char *what;
        QString text;
        // Only the beginning of the message is compared, since for the attributes a number
        // follows.
        const char *message; // of the previous version's reader
    } cases[] = {
        {"parameter entities", declared, "A setting must not contain a document type declaration\n"},
        {"60,000 attributes", crowded, "An element of the setting has more than "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeBytes(path("hostile.f1s"), c.text.toUtf8()));
        FilterParameters set = defaults();
        const FilterParameters before = set;
        QString name, category, description;
        QString messages;
        // The functions use the set, the texts and the document of this round by reference, so the
        // table is built anew for each case.
        const struct
        {
            const char *reader;
            std::function<bool()> read;
        } readers[] = {
            {"text", [&] { return readSettingParametersFromString(c.text, set); }},
            {"file", [&] { return readSettingParameters(path("hostile.f1s"), set); }},
            {"header", [&] { return readSettingHeader(path("hostile.f1s"), QStringLiteral("Ampliro"), name, category,
                                                      description); }},
            {"previous version",
             [&] { return GeneralFilter::instance()->filter()->readSettingXml(c.text, set, messages); }},
        };
        for (const auto &r : readers) {
            SCOPED_TRACE(r.reader);
            QElapsedTimer clock;
            clock.start();
            EXPECT_FALSE(r.read());
            // Far more than a refusal takes. The limit is there to catch a reader that starts to
            // expand the entities or to compare the attributes.
            EXPECT_LT(clock.elapsed(), 5000);
            EXPECT_EQ(set, before);
        }
        // Only the last of the four readers writes messages, so they are looked at after all have
        // run.
        EXPECT_TRUE(messages.startsWith(QLatin1String(c.message))) << messages.toStdString();
    }
}

TEST_F(SettingDocumentTest, PreviousVersionReaderMessages)
{
    const auto filter = GeneralFilter::instance()->filter();
    const QString grain = param(K::GrainAmount, QStringLiteral("10")); // read before any error
    struct Case
    {
        const char *what;
        QString parameters;
        bool ok;
        QString messages;
    };
    // An empty text is an error for this reader, though the current one accepts it for a text key.
    // A key it does not know is reported, but the read still succeeds.
    const Case cases[] = {
        {"bad keyid", grain + QStringLiteral("<param keyid=\"12ab\">1</param>"), false,
         QStringLiteral("keyid \"12ab\" was not a number\n")},
        {"unknown key", grain + param(fourCC("Zunk"), QStringLiteral("1")), true,
         QStringLiteral("keyid %1 does not exist in the new settings\n").arg(fourCC("Zunk"))},
        {"empty text", grain + param(K::DocumentSize, QString()), false,
         QStringLiteral("There were no characters for keyid \"%1\" \n").arg(K::DocumentSize)},
        {"an element", grain + param(K::Width, QStringLiteral("<v>150</v>")), false,
         QStringLiteral("There were no characters for keyid \"%1\" \n").arg(K::Width)},
        {"bad int", grain + param(K::ResizeUnit, QStringLiteral("x")), false,
         QStringLiteral("could not convert \"x\" to int for key %1\n").arg(K::ResizeUnit)},
        {"int beyond range", grain + param(K::ResizeUnit, QStringLiteral("1e20")), false,
         QStringLiteral("could not convert \"1e20\" to int for key %1\n").arg(K::ResizeUnit)},
        {"bad double", grain + param(K::Width, QStringLiteral("%2x")), false,
         QStringLiteral("could not convert \"%2x\" to double for key %1\n").arg(K::Width)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed read of this kind leaves what it had read so far in the set: grain is then 10,
        // neither its default of 15 nor the doubled 20.
        FilterParameters set = defaults();
        // Text that was there before, to show that the reader adds its messages instead of
        // replacing them.
        QString messages = QStringLiteral("earlier\n");
        EXPECT_EQ(filter->readSettingXml(document(englishLang, c.parameters), set, messages), c.ok);
        EXPECT_EQ(messages, QStringLiteral("earlier\n") + c.messages);
        // Read before the error, and doubled only when the read succeeds.
        EXPECT_EQ(set.intValue(K::GrainAmount), c.ok ? 20 : 10);
    }
}

TEST_F(SettingDocumentTest, PreviousVersionValueTexts)
{
    const auto filter = GeneralFilter::instance()->filter();
    struct Case
    {
        int key;
        const char *text;
        QVariant expected;
    };
    // More lenient than the current reader: "True", "yes" and "0" count as truth values, and a
    // fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. The widths come through
    // unscaled because the unit is pixels by default.
    const Case cases[] = {
        {K::AutoRotate, "True", true},   {K::AutoRotate, "yes", true},  {K::AutoRotate, "0", false},
        {K::AutoRotate, "FALSE", false}, {K::SizeDisclosure, "1", true}, {K::ResizeUnit, "2.9", 2},
        {K::ResizeUnit, "-2.9", -2},     {K::Width, "1e3", 1000.0},     {K::DocumentSize, " a ", QStringLiteral(" a ")},
        // The whole text, across comments and processing instructions.
        {K::Width, "1<!-- -->5<?x?>0", 150.0},
        {K::DocumentSize, "<!--x-->a<![CDATA[b]]>", QStringLiteral("ab")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FilterParameters set = defaults();
        QString messages;
        EXPECT_TRUE(filter->readSettingXml(document(englishLang, param(c.key, QString::fromLatin1(c.text))), set,
                                           messages));
        EXPECT_EQ(set.value(c.key), c.expected);
        EXPECT_TRUE(messages.isEmpty());
    }

    // The oldest files name the setting on the root element.
    FilterParameters set = defaults();
    QString messages;
    // A root element without a version attribute gives its name and category to the system's
    // locale, without any lang element.
    EXPECT_TRUE(filter->readSettingXml(
        document(QString(), QString(), QStringLiteral("name=\"Old\" category=\"\"")), set, messages));
    const QString locale = QLocale::system().name();
    EXPECT_EQ(set.value(K::LocalizedNames).toMap().value(locale), QVariant(QStringLiteral("Old")));
    EXPECT_EQ(set.value(K::LocalizedCategories).toMap().value(locale), QVariant(QString()));
    EXPECT_TRUE(set.value(K::SettingName).toString().isEmpty()); // this reader chooses no texts

    // Starts afresh, because the read before has already put a name into the map.
    set = defaults();
    EXPECT_TRUE(filter->readSettingXml(
        document(QString(), QString(), QStringLiteral("name=\"Old\" bfxml_version=\"7\"")), set, messages));
    // With a version attribute the name on the root element is not used, although the read still
    // succeeds.
    EXPECT_TRUE(set.value(K::LocalizedNames).toMap().isEmpty());
}

TEST_F(SettingDocumentTest, PreviousVersionValueTranslation)
{
    const auto filter = GeneralFilter::instance()->filter();
    // Takes exactly four characters and the closing zero, and gives the number as files hold it:
    // "SSrm" becomes "1397977709".
    auto code = [](const char (&s)[5]) { return QString::number(fourCC(s)); };
    struct Case
    {
        const char *what;
        QString parameters;
        int key;
        QVariant expected;
    };
    // Lengths in inches are divided by 72 and multiplied by the resolution: 720 / 72 * 300 = 3000
    // and 36 / 72 * 200 = 100. With percent as the unit, width and height go to the percentage
    // keys. Sharpening is doubled and held between limits, so 12 becomes 24, 60 gives 100, not
    // 120, and a grain of -4 gives 0.
    const Case cases[] = {
        {"no sharpening", param(K::OutputSharpeningMethod, code("SSmn")), K::OutputSharpeningMethod, 0},
        {"screen", param(K::OutputSharpeningMethod, code("SSms")), K::OutputSharpeningMethod, 1},
        {"matte", param(K::OutputSharpeningMethod, code("SSmm")), K::OutputSharpeningMethod, 2},
        {"luster", param(K::OutputSharpeningMethod, code("SSml")), K::OutputSharpeningMethod, 3},
        {"glossy", param(K::OutputSharpeningMethod, code("SSmg")), K::OutputSharpeningMethod, 4},
        {"custom", param(K::OutputSharpeningMethod, code("SScu")), K::OutputSharpeningMethod, 5},
        {"device not a code", param(K::OutputSharpeningMethod, QStringLiteral("3")), K::OutputSharpeningMethod, 3},
        {"low", param(K::OutputSharpeningAmount, code("SSlo")), K::OutputSharpeningAmount, 0},
        {"medium", param(K::OutputSharpeningAmount, code("SSmd")), K::OutputSharpeningAmount, 1},
        {"high", param(K::OutputSharpeningAmount, code("SShi")), K::OutputSharpeningAmount, 2},
        {"pixels", param(K::ResizeUnit, code("#Pxl")), K::ResizeUnit, 0},
        {"percent", param(K::ResizeUnit, code("#Prc")), K::ResizeUnit, 1},
        {"percent width", param(K::ResizeUnit, code("#Prc")) + param(K::Width, QStringLiteral("150")),
         K::WidthPercentage, 150.0},
        {"percent height", param(K::ResizeUnit, code("#Prc")) + param(K::Height, QStringLiteral("40")),
         K::HeightPercentage, 40.0},
        {"inches", param(K::ResizeUnit, code("#Rlt")), K::ResizeUnit, 2},
        {"inches width",
         param(K::ResizeUnit, code("#Rlt")) + param(K::Width, QStringLiteral("720")) +
             param(K::ResizedResolution, QStringLiteral("300")),
         K::Width, 3000.0},
        {"inches height",
         param(K::ResizeUnit, code("#Rlt")) + param(K::Height, QStringLiteral("36")) +
             param(K::ResizedResolution, QStringLiteral("200")),
         K::Height, 100.0},
        {"proportional kept", param(K::RetargetMethod, code("SSrt")) + param(K::PreviousConstrainProportions, "1"),
         K::RetargetMethod, RetargetMethod::Proportional},
        {"crop made proportional",
         param(K::RetargetMethod, code("SSrm")) + param(K::PreviousConstrainProportions, "1"), K::RetargetMethod,
         RetargetMethod::Proportional},
        {"proportional without flag", param(K::RetargetMethod, code("SSrt")), K::RetargetMethod,
         RetargetMethod::CropAndResize},
        {"stretch stays", param(K::RetargetMethod, code("SSrs")), K::RetargetMethod, RetargetMethod::Stretch},
        {"sharpen doubled", param(K::SharpenAmount, QStringLiteral("12")), K::SharpenAmount, 24},
        {"sharpen capped", param(K::SharpenAmount, QStringLiteral("60")), K::SharpenAmount, 100},
        {"grain zero", param(K::GrainAmount, QStringLiteral("0")), K::GrainAmount, 0},
        {"grain below zero", param(K::GrainAmount, QStringLiteral("-4")), K::GrainAmount, 0},
        {"texture reset", param(K::TextureAmount, QStringLiteral("10")), K::TextureAmount, 50},
        {"repair reset", param(K::JpegRepairAmount, QStringLiteral("70")), K::JpegRepairAmount, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FilterParameters set = defaults();
        QString messages;
        ASSERT_TRUE(filter->readSettingXml(document(englishLang, c.parameters), set, messages));
        EXPECT_EQ(set.value(c.key), c.expected);
        // The old flag is needed only to choose the retarget method and must not stay in the
        // translated set.
        EXPECT_FALSE(set.contains(K::PreviousConstrainProportions));
        EXPECT_TRUE(messages.isEmpty()) << messages.toStdString();
    }

    // A set holding the amount as a double reads halves.
    FilterParameters set = defaults();
    // The type of the value already in the set decides how the text is read. As a double, 12.5 is
    // doubled to 25; as an int it would first be cut to 12 and give 24.
    set.setValue(K::SharpenAmount, 0.0);
    QString messages;
    ASSERT_TRUE(filter->readSettingXml(document(englishLang, param(K::SharpenAmount, QStringLiteral("12.5"))), set,
                                       messages));
    EXPECT_EQ(set.value(K::SharpenAmount), QVariant(25));
}
