// The import of the previous version's settings: conversion, the report,
// repeated runs, failures, names and encodings.
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "filter/SettingsImport.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"
#include "FileBytes.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace K = ParameterKey;

namespace {

const QString Header = QStringLiteral("<p style=\"font-size : large;\">Results for folder \"Ampliro\":</p>");
const QString Upgraded =
    QStringLiteral("<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>");
const QString FailedFirstRun = QStringLiteral(
    "<p style=\"font-size : large;\">The automated settings upgrader failed on the following settings:</p><br>");
const QString NothingNew = QStringLiteral("<p style=\"font-size : large;\">No new settings were found.</p>");

class SettingsImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(userSettings.isValid());
        userEnv.reset(new ScopedEnvironment("XDG_DATA_HOME", temp.filePath(QStringLiteral("user")).toUtf8()));
        commonEnv.reset(new ScopedEnvironment(AppDataDirVariable, QByteArrayLiteral(AMPLIRO_SOURCE_DIR "/resources/appdata")));
        filter = GeneralFilter::create(nullptr, 0);
        ASSERT_TRUE(filter);
        ASSERT_TRUE(QDir().mkpath(legacyFolder()));
    }
    void TearDown() override { GeneralFilter::destroy(filter); }

    QString legacyFolder() const { return temp.filePath(QStringLiteral("user/Brindle Fox/Ampliro 2/Vastrel")); }
    QString userFolder() const { return temp.filePath(QStringLiteral("user/Brindle Fox/Ampliro 3/Ampliro")); }

    // The two convertible files of the previous version.
    void copyFixtures()
    {
        for (const QString &name : {QStringLiteral("Big Print.f1s"), QStringLiteral("Soft Glow.f1s")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/filter/legacy-settings/") + name,
                                    legacyFolder() + QLatin1Char('/') + name));
    }
    void writeLegacy(const QString &fileName, const QByteArray &bytes)
    {
        ASSERT_TRUE(writeBytes(legacyFolder() + QLatin1Char('/') + fileName, bytes));
    }
    FilterParameters imported(const QString &category, const QString &name)
    {
        FilterParameters set;
        EXPECT_TRUE(readSettingParameters(userFolder() + QLatin1Char('/') + settingFileName(category, name), set))
            << name.toStdString();
        return set;
    }

    QTemporaryDir temp;
    ScopedUserSettings userSettings;
    std::unique_ptr<ScopedEnvironment> userEnv;
    std::unique_ptr<ScopedEnvironment> commonEnv;
    IGeneralFilter *filter = nullptr;
};

} // namespace

TEST_F(SettingsImportTest, ConvertsOnceAndReportsNothingNewTheSecondTime)
{
    copyFixtures();
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + Upgraded + QStringLiteral(" Big Print.f1s<br> Soft Glow.f1s<br><br>"));

    const FilterParameters big = imported(QStringLiteral("Posters"), QStringLiteral("Big Print"));
    EXPECT_EQ(big.doubleValue(K::Width), 3000.0);
    EXPECT_EQ(big.doubleValue(K::Height), 2000.0);
    EXPECT_EQ(big.intValue(K::ResizeUnit), 2);
    EXPECT_EQ(big.value(K::SettingCategory).toString(), QStringLiteral("Posters"));
    const FilterParameters soft = imported(QString(), QStringLiteral("Soft Glow"));
    EXPECT_EQ(soft.intValue(K::SharpenAmount), 24);
    // The neutral setting's own texts stay out of an imported one.
    EXPECT_EQ(soft.value(K::SettingDescription).toString(), QString());
    EXPECT_EQ(soft.value(K::LocalizedNames).toMap().size(), 1);

    // The import marks itself done (as the dialog does); a second run finds
    // both targets there.
    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    const QByteArray before = fileBytes(userFolder() + QStringLiteral("/Soft Glow.f1s"));
    report.clear();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + NothingNew);
    EXPECT_EQ(fileBytes(userFolder() + QStringLiteral("/Soft Glow.f1s")), before);
}

TEST_F(SettingsImportTest, FailedFilesComeFirstAndNamesAreEscaped)
{
    copyFixtures();
    ASSERT_TRUE(QFile::remove(legacyFolder() + QStringLiteral("/Big Print.f1s")));
    writeLegacy(QStringLiteral("<b>x.f1s"), "<setting name=\"x\"><parameters><param keyid=\"abc\">1</param>");
    writeLegacy(QStringLiteral("Huge.f1s"), QByteArray(MaxSettingDocumentSize + 10, ' '));
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + FailedFirstRun +
                          QStringLiteral(" &lt;b&gt;x.f1s (it holds no setting that can be read)<br> Huge.f1s (too "
                                         "large: %1 bytes, the limit is %2)<br><br>")
                              .arg(MaxSettingDocumentSize + 10)
                              .arg(MaxSettingDocumentSize) +
                          Header + Upgraded + QStringLiteral(" Soft Glow.f1s<br><br>"));
}

// Every setting file of the folder is taken whatever the bytes of its name:
// imported, or listed among the failed with why. The report spells such a
// name as messages do; a setting named after its file takes the name in
// the previous version's code page, as its text is read.
TEST_F(SettingsImportTest, FilesWhoseNamesAreNotUtf8AreImportedOrNamed)
{
    installFileNameCodec();
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    writeLegacy(decodeFileName("caf\xe9.f1s"),
                "<setting><parameters><param keyid=\"1397975137\">10</param></parameters></setting>");
    writeLegacy(decodeFileName("lat\xe9n.f1s"), "<setting name=\"Latin\"><parameters></parameters></setting>");
    writeLegacy(decodeFileName("\xff broken.f1s"), "<setting name=\"x\"><parameters><param");
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.toStdString(),
              (Header + FailedFirstRun +
               QStringLiteral(" \\xFF broken.f1s (it holds no setting that can be read)<br><br>") + Header +
               Upgraded + QStringLiteral(" caf\\xE9.f1s<br> lat\\xE9n.f1s<br><br>"))
                  .toStdString());
    EXPECT_EQ(imported(QString(), QStringLiteral("caf\u00e9")).intValue(K::SharpenAmount), 20);
    EXPECT_EQ(imported(QString(), QStringLiteral("caf\u00e9")).value(K::SettingName).toString(),
              QStringLiteral("caf\u00e9"));
    EXPECT_EQ(imported(QString(), QStringLiteral("Latin")).value(K::SettingName).toString(), QStringLiteral("Latin"));
    EXPECT_EQ(QDir(userFolder()).entryList(QDir::Files).size(), 2);
}

TEST_F(SettingsImportTest, NamelessFilesTakeTheirFileNamesAndOldCodePagesAreRead)
{
    writeLegacy(QStringLiteral("Untitled Look.f1s"),
                "<setting><parameters><param keyid=\"1397975137\">10</param></parameters></setting>");
    writeLegacy(QStringLiteral("Second Untitled.f1s"), "<setting category=\"\"><parameters></parameters></setting>");
    writeLegacy(QStringLiteral("Cafe.f1s"), "<setting name=\"Caf\xe9\"><parameters></parameters></setting>");
    writeLegacy(QStringLiteral("Utf8.f1s"), "<setting name=\"Gr\xc3\xbc\xc3\x9f""e\"><parameters></parameters></setting>");
    writeLegacy(QStringLiteral("Marked.f1s"), QByteArray("\xef\xbb\xbf") + "<setting name=\"\xc3\xa9t\xc3\xa9\"></setting>");
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(imported(QString(), QStringLiteral("Untitled Look")).intValue(K::SharpenAmount), 20);
    EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("/Second Untitled.f1s")));
    EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("/Caf\u00e9.f1s")));
    EXPECT_EQ(imported(QString(), QStringLiteral("Caf\u00e9")).value(K::SettingName).toString(), QStringLiteral("Caf\u00e9"));
    EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("/Gr\u00fc\u00dfe.f1s")));
    EXPECT_TRUE(QFileInfo::exists(userFolder() + QStringLiteral("/\u00e9t\u00e9.f1s")));
    EXPECT_FALSE(QFileInfo::exists(userFolder() + QStringLiteral("/.f1s")));
}

// Every setting file of the folder is imported, whatever its name begins
// with.
TEST_F(SettingsImportTest, FilesWhoseNamesBeginWithADotAreImported)
{
    writeLegacy(QStringLiteral(".Dotted.f1s"),
                "<setting name=\".Dotted\"><parameters><param keyid=\"1397975137\">30</param></parameters></setting>");
    writeLegacy(QStringLiteral("...f1s"), "<setting name=\"..\"><parameters></parameters></setting>");
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + Upgraded + QStringLiteral(" ...f1s<br> .Dotted.f1s<br><br>"));
    // The previous version's sharpening of 30 is this version's 60.
    EXPECT_EQ(imported(QString(), QStringLiteral(".Dotted")).intValue(K::SharpenAmount), 60);
    EXPECT_EQ(imported(QString(), QStringLiteral("..")).value(K::SettingName).toString(), QStringLiteral(".."));
}

// Settings whose names would meet in one file are each imported, the later
// in the folder's order named apart: two nameless files named alike in two
// code pages, two settings of one name, and two names that give one file
// name. Each keeps its own values; a second run finds them all there.
TEST_F(SettingsImportTest, SettingsWhoseNamesMeetAreEachImported)
{
    installFileNameCodec();
    if (QTextCodec::codecForLocale()->mibEnum() != -106)
        GTEST_SKIP() << "the locale's encoding is neither UTF-8 nor ASCII";
    const auto legacy = [&](const QByteArray &fileName, const QByteArray &attributes, int sharpen) {
        writeLegacy(decodeFileName(fileName), "<setting" + attributes + "><parameters><param keyid=\"1397975137\">" +
                                                  QByteArray::number(sharpen) + "</param></parameters></setting>");
    };
    legacy("caf\xe9.f1s", "", 10);
    legacy("caf\xc3\xa9.f1s", "", 11);
    legacy("Same one.f1s", " name=\"Same\" category=\"Twins\"", 12);
    legacy("Same two.f1s", " name=\"Same\" category=\"Twins\"", 13);
    legacy("dashes.f1s", " name=\"a-5-b\"", 14);
    legacy("slash.f1s", " name=\"a/b\"", 15);
    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.count(QStringLiteral("<br>")), 6 + 2) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("failed"))) << report.toStdString();

    // Each setting in its file: its name and its sharpening (twice the
    // previous version's), as "name|sharpening".
    QMap<QString, std::string> settings;
    for (const QString &file : QDir(userFolder()).entryList({QStringLiteral("*.f1s")}, QDir::Files)) {
        FilterParameters set;
        EXPECT_TRUE(readSettingParameters(userFolder() + QLatin1Char('/') + file, set)) << file.toStdString();
        settings.insert(file, (set.value(K::SettingName).toString() + QLatin1Char('|') +
                               QString::number(set.intValue(K::SharpenAmount)))
                                  .toStdString());
    }
    EXPECT_EQ(settings.value(QStringLiteral("Twins__Same.f1s")), "Same|24");
    EXPECT_EQ(settings.value(QStringLiteral("Twins__Same 2.f1s")), "Same 2|26");
    EXPECT_EQ(settings.value(QStringLiteral("a-5-b.f1s")), "a-5-b|28");
    EXPECT_EQ(settings.value(QStringLiteral("a-5-b 2.f1s")), "a/b 2|30");
    // Which of the two cafés comes first is the order of their names' bytes.
    const std::set<std::string> cafes = {settings.value(QStringLiteral("caf\u00e9.f1s")),
                                         settings.value(QStringLiteral("caf\u00e9 2.f1s"))};
    EXPECT_TRUE(cafes == std::set<std::string>({"caf\xc3\xa9|20", "caf\xc3\xa9 2|22"}) ||
                cafes == std::set<std::string>({"caf\xc3\xa9|22", "caf\xc3\xa9 2|20"}))
        << *cafes.begin() << ", " << *cafes.rbegin();
    EXPECT_EQ(settings.size(), 6);

    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    report.clear();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + NothingNew);
    EXPECT_EQ(QDir(userFolder()).entryList({QStringLiteral("*.f1s")}, QDir::Files).size(), 6);
}

namespace {

// The settings tree's lines for the user settings folder, as the tree reads
// its files in this process's locale: "name|category", in order.
QStringList treeLines(const QString &folder)
{
    QStringList lines;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name)) {
        QString name, category, description;
        if (readSettingHeader(folder + QLatin1Char('/') + file, QStringLiteral("Ampliro"), name, category,
                              description))
            lines << name + QLatin1Char('|') + category;
    }
    lines.sort();
    return lines;
}

const char *const LocaleStepVariable = "AMPLIRO_IMPORT_LOCALE_STEP";

} // namespace

// One step of ImportKeepsNamesAndCategoriesInEveryLocale, run as a process
// of its own in the locale it is given: imports settings of the previous
// version and prints the lines of the tree.
TEST_F(SettingsImportTest, LocaleStep)
{
    if (qgetenv(LocaleStepVariable).isEmpty())
        GTEST_SKIP() << "a step of ImportKeepsNamesAndCategoriesInEveryLocale, which runs it";
    installFileNameCodec();
    const auto legacy = [&](const char *fileName, const QByteArray &document) {
        writeLegacy(QString::fromUtf8(fileName), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + document);
    };
    legacy("Old__caf\xc3\xa9.f1s", "<setting bfxml_version=\"1\"><languages><lang locale=\"en_US\" "
                                   "name=\"Old caf\xc3\xa9\" category=\"Old\"/></languages><parameters/></setting>");
    legacy("German.f1s", "<setting bfxml_version=\"1\"><languages><lang locale=\"de_DE\" name=\"Alt\" "
                         "category=\"Alte\"/></languages><parameters/></setting>");
    legacy("Both.f1s", "<setting bfxml_version=\"1\"><languages><lang locale=\"de_DE\" name=\"Zwei\" "
                       "category=\"Z\"/><lang locale=\"en_US\" name=\"Two\" category=\"T\"/></languages>"
                       "<parameters/></setting>");
    legacy("Rooted.f1s", "<setting name=\"Root named\" category=\"Roots\"><parameters/></setting>");
    legacy("Plain.f1s", "<setting><parameters/></setting>");
    QString report;
    ASSERT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    for (const QString &line : treeLines(userFolder()))
        std::printf("tree: %s\n", line.toUtf8().constData());
}

// The import brings a setting's own name and category whatever the locale
// it runs in: under C it took an English setting's name from its file and
// left out its category. The tree shows the same under C, C.UTF-8 and
// en_US.UTF-8.
TEST(SettingsImportLocale, ImportKeepsNamesAndCategoriesInEveryLocale)
{
    const QStringList expected = {QStringLiteral("Alt|Alte"), QStringLiteral("Old caf\u00e9|Old"),
                                  QStringLiteral("Plain|"), QStringLiteral("Root named|Roots"),
                                  QStringLiteral("Two|T")};
    for (const char *language : {"C", "C.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(language);
        QProcess step;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANGUAGE"})
            environment.remove(QLatin1String(variable));
        environment.insert(QStringLiteral("LANG"), QLatin1String(language));
        environment.insert(QLatin1String(LocaleStepVariable), QStringLiteral("1"));
        step.setProcessEnvironment(environment);
        step.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                   {QStringLiteral("--gtest_filter=SettingsImportTest.LocaleStep")});
        ASSERT_TRUE(step.waitForFinished(120000));
        const QString output = QString::fromUtf8(step.readAllStandardOutput());
        ASSERT_EQ(step.exitCode(), 0) << output.toStdString();
        QStringList tree;
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("tree: ")))
                tree << line.mid(6);
        EXPECT_EQ(tree.join(QStringLiteral("; ")).toStdString(), expected.join(QStringLiteral("; ")).toStdString());
    }
}

TEST_F(SettingsImportTest, EmptyFirstRunReportsNothing)
{
    QString report;
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_TRUE(report.isEmpty());
    QDir(legacyFolder()).removeRecursively();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_TRUE(report.isEmpty());
}

TEST(LegacySettingText, ByteOrderMarkThenUtf8ThenWindows1252)
{
    const struct
    {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("Caf\xe9"), QStringLiteral("Caf\u00e9")},
        {QByteArray("\x93quoted\x94 \x80"), QStringLiteral("\u201cquoted\u201d \u20ac")},
        {QByteArray("Caf\xc3\xa9"), QStringLiteral("Caf\u00e9")},
        {QByteArray("\xef\xbb\xbf""Caf\xc3\xa9"), QStringLiteral("Caf\u00e9")},
        {QByteArray("\xff\xfe" "C\0a\0", 6), QStringLiteral("Ca")},
        {QByteArray("plain"), QStringLiteral("plain")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeLegacySettingText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}
