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
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <memory>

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
