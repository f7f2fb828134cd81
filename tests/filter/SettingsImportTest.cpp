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
#include "Patience.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace K = ParameterKey;

namespace {

const QString Header = QStringLiteral("<p style=\"font-size : large;\">Results for folder \"Ampliro\":</p>");
const QString Upgraded =
    QStringLiteral("<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>");
const QString FailedFirstRun = QStringLiteral(
    "<p style=\"font-size : large;\">The automated settings upgrader failed on the following settings:</p><br>");
const QString NothingNew = QStringLiteral("<p style=\"font-size : large;\">No new settings were found.</p>");
// A file of the user's folder that holds no setting, as the folder's lines
// show it.
const QString Spoilt = QStringLiteral("(no setting)");
const QString FailedRepeat =
    QStringLiteral("<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>");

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
    // A setting of the previous version named on its root element, with
    // its sharpening (which this version doubles).
    void writeNamedLegacy(const QString &fileName, const QString &name, const QString &category, int sharpen)
    {
        writeLegacy(fileName, QStringLiteral("<setting name=\"%1\" category=\"%2\"><parameters><param "
                                             "keyid=\"1397975137\">%3</param></parameters></setting>")
                                  .arg(name, category)
                                  .arg(sharpen)
                                  .toUtf8());
    }
    // A setting the user saved in this version: its file in the user's
    // folder, holding its name, category and sharpening.
    void writeOwn(const QString &category, const QString &name, int sharpen)
    {
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        ASSERT_TRUE(writeBytes(userFolder() + QLatin1Char('/') + ownFileName(category, name),
                               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><setting set=\"Ampliro 3\" "
                                              "filter=\"Ampliro\" bfxml_version=\"1\"><languages><lang "
                                              "locale=\"en_US\" name=\"%1\" category=\"%2\" desc=\"\"/>"
                                              "</languages><parameters><param keyid=\"1397975137\">%3</param>"
                                              "</parameters></setting>")
                                   .arg(name, category)
                                   .arg(sharpen)
                                   .toUtf8()));
    }
    // Renames a setting of the user's folder as the settings tree does:
    // its file read, written under the new name, then removed.
    void renameOwn(const QString &file, const QString &category, const QString &name)
    {
        FilterParameters set;
        ASSERT_TRUE(readSettingParameters(userFolder() + QLatin1Char('/') + file, set));
        set.setValue(K::SettingName, name);
        set.setValue(K::SettingCategory, category);
        QVariantMap names = set.value(K::LocalizedNames).toMap();
        QVariantMap categories = set.value(K::LocalizedCategories).toMap();
        for (auto it = names.begin(); it != names.end(); ++it) {
            it.value() = name;
            categories.insert(it.key(), category);
        }
        set.setValue(K::LocalizedNames, names);
        set.setValue(K::LocalizedCategories, categories);
        ASSERT_TRUE(writeSettingFile(userFolder() + QLatin1Char('/') + ownFileName(category, name), set,
                                     QStringLiteral("Ampliro")));
        ASSERT_TRUE(QFile::remove(userFolder() + QLatin1Char('/') + file));
    }
    // The file name of a plain name: "Category__Name.f1s", or "Name.f1s".
    static QString ownFileName(const QString &category, const QString &name)
    {
        return (category.isEmpty() ? name : category + QStringLiteral("__") + name) + QStringLiteral(".f1s");
    }
    // Each setting of the user's folder as "name|category|sharpening", by
    // its file's name; a file that holds none as Spoilt.
    QMap<QString, QString> userSettingsFolder() const
    {
        QMap<QString, QString> settings;
        for (const QString &file : QDir(userFolder()).entryList(QDir::Files | QDir::Hidden)) {
            FilterParameters set;
            if (!readSettingParameters(userFolder() + QLatin1Char('/') + file, set)) {
                settings.insert(file, Spoilt);
                continue;
            }
            settings.insert(file, set.value(K::SettingName).toString() + QLatin1Char('|') +
                                      set.value(K::SettingCategory).toString() + QLatin1Char('|') +
                                      QString::number(set.intValue(K::SharpenAmount)));
        }
        return settings;
    }
    static std::string lines(const QMap<QString, QString> &settings)
    {
        std::string text;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            text += (it.key() + QStringLiteral(": ") + it.value() + QLatin1Char('\n')).toStdString();
        return text;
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
// its files in this process's locale: "name|category", and "|description"
// where there is one, in order.
QStringList treeLines(const QString &folder)
{
    QStringList lines;
    for (const QString &file : QDir(folder).entryList({QStringLiteral("*.f1s")}, QDir::Files, QDir::Name)) {
        QString name, category, description;
        if (readSettingHeader(folder + QLatin1Char('/') + file, QStringLiteral("Ampliro"), name, category,
                              description))
            lines << name + QLatin1Char('|') + category +
                         (description.isEmpty() ? QString() : QLatin1Char('|') + description);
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
    // Named in no language, yet with a category and a description.
    legacy("Quad.f1s", "<setting bfxml_version=\"1\"><languages><lang locale=\"en_US\" category=\"Old\" "
                       "desc=\"Four times as wide\"/></languages><parameters/></setting>");
    QString report;
    ASSERT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    for (const QString &line : treeLines(userFolder()))
        std::printf("tree: %s\n", line.toUtf8().constData());
}

// The import brings a setting's own name and category whatever the locale
// it runs in: under C it took an English setting's name from its file and
// left out its category. One that holds no name is named after its file and
// keeps the category and description it holds. The tree shows the same
// under C, C.UTF-8 and en_US.UTF-8.
TEST(SettingsImportLocale, ImportKeepsNamesAndCategoriesInEveryLocale)
{
    const QStringList expected = {QStringLiteral("Alt|Alte"), QStringLiteral("Old caf\u00e9|Old"),
                                  QStringLiteral("Plain|"), QStringLiteral("Quad|Old|Four times as wide"),
                                  QStringLiteral("Root named|Roots"), QStringLiteral("Two|T")};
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
        ASSERT_TRUE(step.waitForFinished(patient(120000)));
        const QString output = QString::fromUtf8(step.readAllStandardOutput());
        ASSERT_EQ(step.exitCode(), 0) << output.toStdString();
        QStringList tree;
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("tree: ")))
                tree << line.mid(6);
        EXPECT_EQ(tree.join(QStringLiteral("; ")).toStdString(), expected.join(QStringLiteral("; ")).toStdString());
    }
}

// Every entry of the previous version's folder whose name ends in ".f1s"
// is imported or named with why, whatever it is; nothing is waited on.
TEST_F(SettingsImportTest, EveryEntryItDoesNotTakeIsNamedWithWhy)
{
    const QString folder = legacyFolder();
    const auto at = [&](const char *name) { return QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)); };
    const auto link = [&](const char *target) {
        return [&, target](const char *name) { return ::symlink(target, at(name).constData()) == 0; };
    };
    const auto setting = [&](const char *name) {
        return writeBytes(QString::fromUtf8(at(name)),
                          "<setting name=\"" + QFileInfo(QString::fromUtf8(name)).completeBaseName().toUtf8() +
                              "\"><parameters></parameters></setting>");
    };
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/notes.txt"), "not a setting"));
    ASSERT_TRUE(writeBytes(temp.filePath(QStringLiteral("elsewhere.xml")),
                           "<setting name=\"Linked\"><parameters></parameters></setting>"));
    const struct
    {
        const char *fileName;
        std::function<bool(const char *)> make;
        const char *why; // null: imported
    } entries[] = {
        {"Pipe.f1s", [&](const char *name) { return ::mkfifo(at(name).constData(), 0600) == 0; },
         "it is a named pipe (FIFO), not a file"},
        {"Nowhere.f1s", link("gone.f1s"), "it is a link that leads nowhere"},
        {"Past a file.f1s", link("notes.txt/inner.f1s"), "it is a link that leads nowhere"},
        {"Loop.f1s", link("Loop.f1s"), "it is a link that leads round in a loop, or through too many links"},
        {"Ring.f1s", link("Round.f1s"), "it is a link that leads round in a loop, or through too many links"},
        {"Round.f1s", link("Ring.f1s"), "it is a link that leads round in a loop, or through too many links"},
        {"Null.f1s", link("/dev/null"), "it is a device, not a file"},
        {"Sub.f1s", [&](const char *name) { return ::mkdir(at(name).constData(), 0700) == 0; },
         "it is a folder, not a file"},
        {"Empty.f1s", [&](const char *name) { return writeBytes(QString::fromUtf8(at(name)), QByteArray()); },
         "it is empty"},
        {"Shouting.F1S", setting, nullptr},
        {"Linked.f1s", link("../../../../elsewhere.xml"), nullptr},
        {"Good.f1s", setting, nullptr},
    };
    QStringList failed, upgraded;
    for (const auto &entry : entries) {
        ASSERT_TRUE(entry.make(entry.fileName)) << entry.fileName;
        if (entry.why)
            failed << QStringLiteral(" %1 (%2)<br>").arg(QLatin1String(entry.fileName), QLatin1String(entry.why));
        else
            upgraded << QStringLiteral(" %1<br>").arg(QLatin1String(entry.fileName));
    }
    // The report lists by file name, the failed first.
    failed.sort();
    upgraded.sort();

    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.toStdString(), (Header + FailedFirstRun + failed.join(QString()) + QStringLiteral("<br>") +
                                     Header + Upgraded + upgraded.join(QString()) + QStringLiteral("<br>"))
                                        .toStdString());
    EXPECT_EQ(userSettingsFolder().keys(),
              QStringList({QStringLiteral("Good.f1s"), QStringLiteral("Linked.f1s"), QStringLiteral("Shouting.f1s")}));

    // A later import names them again: none was taken.
    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    report.clear();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.toStdString(), (Header + FailedRepeat + failed.join(QString()) + QStringLiteral("<br>") +
                                     Header + NothingNew)
                                        .toStdString());
}

// A previous version's folder that is there but cannot be listed is named
// with why; a missing one holds nothing to import.
TEST_F(SettingsImportTest, AFolderThatCannotBeListedIsNamed)
{
    const QByteArray folder = QFile::encodeName(legacyFolder());
    const struct
    {
        const char *what;
        std::function<bool()> make;
        std::function<void()> undo;
        QString why;
    } cases[] = {
        {"a file in its place",
         [&] { return QDir(legacyFolder()).removeRecursively() && writeBytes(legacyFolder(), "x"); },
         [&] { QFile::remove(legacyFolder()); }, QString::fromLocal8Bit(std::strerror(ENOTDIR))},
        {"a folder the user may not read", [&] { return ::geteuid() != 0 && ::chmod(folder.constData(), 0300) == 0; },
         [&] { ::chmod(folder.constData(), 0700); }, QString::fromLocal8Bit(std::strerror(EACCES))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(legacyFolder()));
        writeNamedLegacy(QStringLiteral("Kept.f1s"), QStringLiteral("Kept"), QString(), 1);
        if (!c.make()) {
            c.undo();
            continue; // root reads every folder
        }
        QString report;
        EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
        c.undo();
        EXPECT_EQ(report.toStdString(),
                  (Header + FailedFirstRun + QLatin1Char(' ') + legacyFolder() + QStringLiteral(" (%1)<br><br>").arg(c.why))
                      .toStdString());
    }
}

namespace {

// A setting to import: its file in the previous version's folder, the name
// and category it holds, its sharpening there.
struct LegacySetting
{
    QString fileName;
    QString name;
    QString category;
    int sharpen;
};

// The names the README promises, worked out on file names alone: in the
// order of their file names each setting takes its own name unless a file
// of the user's folder or an earlier setting of this import has it; then
// its name followed by the first number from 2 whose name no file has, no
// setting of this import holds as its own, and none was given. Returns the
// name given to each, by file name; adds the files to taken.
QMap<QString, QString> namesGiven(QList<LegacySetting> settings, QSet<QString> &taken,
                                  const std::function<QString(const QString &, const QString &)> &fileOf)
{
    std::sort(settings.begin(), settings.end(),
              [](const LegacySetting &a, const LegacySetting &b) { return a.fileName < b.fileName; });
    QSet<QString> own;
    for (const LegacySetting &setting : settings)
        own.insert(fileOf(setting.category, setting.name));
    QMap<QString, QString> given;
    for (const LegacySetting &setting : settings) {
        QString name = setting.name;
        if (taken.contains(fileOf(setting.category, name))) {
            int n = 2;
            while (taken.contains(fileOf(setting.category, setting.name + QStringLiteral(" %1").arg(n))) ||
                   own.contains(fileOf(setting.category, setting.name + QStringLiteral(" %1").arg(n))))
                ++n;
            name = setting.name + QStringLiteral(" %1").arg(n);
        }
        taken.insert(fileOf(setting.category, name));
        given.insert(setting.fileName, name);
    }
    return given;
}

} // namespace

// A setting keeps its own name where no file has it and no earlier setting
// of the import took it; one that meets another is numbered, never left
// out, and the report says under which name it came. The user's own
// settings stay as they were, and a later import brings nothing again.
TEST_F(SettingsImportTest, EachSettingKeepsItsOwnNameWhereFreeAndIsNumberedWhereItMeetsAnother)
{
    const QList<LegacySetting> legacy = {
        // Two "Same" beside the user's own "Same 2".
        {QStringLiteral("m1.f1s"), QStringLiteral("Same"), QStringLiteral("Mine"), 1},
        {QStringLiteral("m2.f1s"), QStringLiteral("Same"), QStringLiteral("Mine"), 2},
        // Two "Same" and the previous version's own "Same 2", after them.
        {QStringLiteral("t1.f1s"), QStringLiteral("Same"), QStringLiteral("Theirs"), 3},
        {QStringLiteral("t2.f1s"), QStringLiteral("Same"), QStringLiteral("Theirs"), 4},
        {QStringLiteral("t3.f1s"), QStringLiteral("Same 2"), QStringLiteral("Theirs"), 5},
        // A setting whose name the user has taken.
        {QStringLiteral("u1.f1s"), QStringLiteral("Taken"), QString(), 6},
        // Free names.
        {QStringLiteral("z1.f1s"), QStringLiteral("Alone"), QString(), 7},
        {QStringLiteral("z2.f1s"), QStringLiteral("Same 2"), QString(), 8},
    };
    const struct
    {
        QString category;
        QString name;
        int sharpen;
    } own[] = {{QStringLiteral("Mine"), QStringLiteral("Same 2"), 90}, {QString(), QStringLiteral("Taken"), 91}};

    QMap<QString, QString> expected;
    QSet<QString> taken;
    for (const auto &setting : own) {
        writeOwn(setting.category, setting.name, setting.sharpen);
        taken.insert(ownFileName(setting.category, setting.name));
        expected.insert(ownFileName(setting.category, setting.name),
                        setting.name + QLatin1Char('|') + setting.category + QLatin1Char('|') +
                            QString::number(setting.sharpen));
    }
    for (const LegacySetting &setting : legacy)
        writeNamedLegacy(setting.fileName, setting.name, setting.category, setting.sharpen);
    const QMap<QString, QString> given = namesGiven(legacy, taken, ownFileName);
    QString list;
    for (const LegacySetting &setting : legacy) {
        const QString name = given.value(setting.fileName);
        expected.insert(ownFileName(setting.category, name),
                        name + QLatin1Char('|') + setting.category + QLatin1Char('|') +
                            QString::number(2 * setting.sharpen));
        list += name == setting.name
                    ? QStringLiteral(" %1<br>").arg(setting.fileName)
                    : QStringLiteral(" %1 (named '%2', as '%3' is taken)<br>").arg(setting.fileName, name, setting.name);
    }
    // The rule's own words, for the cases the import is known for.
    EXPECT_EQ(given.value(QStringLiteral("m2.f1s")), QStringLiteral("Same 3"));
    EXPECT_EQ(given.value(QStringLiteral("t2.f1s")), QStringLiteral("Same 3"));
    EXPECT_EQ(given.value(QStringLiteral("t3.f1s")), QStringLiteral("Same 2"));
    EXPECT_EQ(given.value(QStringLiteral("u1.f1s")), QStringLiteral("Taken 2"));

    QString report;
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.toStdString(), (Header + Upgraded + list + QStringLiteral("<br>")).toStdString());
    EXPECT_EQ(lines(userSettingsFolder()), lines(expected));

    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    report.clear();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + NothingNew);
    EXPECT_EQ(lines(userSettingsFolder()), lines(expected));
}

namespace {

const QString UpgradedRepeat =
    QStringLiteral("<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>");

// A setting of the user's own, or a file of the user's folder.
struct OwnSetting
{
    QString category;
    QString name;
    int sharpen;
};

} // namespace

// An import's scenarios, each with what was in the user's folder before
// it, and for some what became of the imported settings before a later
// import: what that import lists (with the reason a setting was named
// apart) and what the folder then holds. A further import brings nothing.
TEST_F(SettingsImportTest, ImportScenarios)
{
    // Two settings of one name and a third, imported as "Same" (twice the
    // previous version's sharpening: 2), "Same 2" (4) and "Keep" (6).
    const QList<LegacySetting> twinsAndKeep = {{QStringLiteral("a.f1s"), QStringLiteral("Same"), QString(), 1},
                                               {QStringLiteral("b.f1s"), QStringLiteral("Same"), QString(), 2},
                                               {QStringLiteral("c.f1s"), QStringLiteral("Keep"), QString(), 3}};
    const QStringList imported = {QStringLiteral("Keep.f1s: Keep||6"), QStringLiteral("Same 2.f1s: Same 2||4"),
                                  QStringLiteral("Same.f1s: Same||2")};
    const auto without = [&](const QString &line) {
        QStringList lines = imported;
        lines.removeOne(line);
        return lines;
    };
    const auto remove = [&](const QString &file) {
        return [this, file] { ASSERT_TRUE(QFile::remove(userFolder() + QLatin1Char('/') + file)); };
    };
    // What the record of an earlier release held: the files it took, not
    // the settings they gave; before it, no record at all.
    const auto recordOfTheReleaseBefore = [] {
        QSettings().remove(QStringLiteral("FilterDialog/Imported Settings Given"));
    };
    const auto noRecord = [] {
        QSettings().clear();
        UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    };
    const struct
    {
        const char *what;
        QList<OwnSetting> own; // the user's folder before the first import
        QList<LegacySetting> legacy;
        // What became of the settings before a second import, whose report
        // is checked; none: the first import's is.
        std::function<void()> since;
        QString listed; // the report's list; empty: "No new settings were found."
        QStringList folder;
    } scenarios[] = {
        {"a setting deleted since is imported again and listed", {}, twinsAndKeep, remove(QStringLiteral("Keep.f1s")),
         QStringLiteral(" c.f1s<br>"), imported},
        {"a setting named apart and deleted since is named apart again", {}, twinsAndKeep,
         remove(QStringLiteral("Same 2.f1s")), QStringLiteral(" b.f1s (named 'Same 2', as 'Same' is taken)<br>"),
         imported},
        {"a setting changed since is passed over", {}, twinsAndKeep,
         [this] { writeOwn(QString(), QStringLiteral("Keep"), 7); }, QString(),
         without(QStringLiteral("Keep.f1s: Keep||6")) << QStringLiteral("Keep.f1s: Keep||7")},
        {"a setting renamed since is passed over", {}, twinsAndKeep,
         [this] { renameOwn(QStringLiteral("Keep.f1s"), QStringLiteral("Cat"), QStringLiteral("Kept")); }, QString(),
         without(QStringLiteral("Keep.f1s: Keep||6")) << QStringLiteral("Cat__Kept.f1s: Kept|Cat|6")},
        {"a setting deleted since whose file another took by a rename is imported again", {}, twinsAndKeep,
         [&] {
             remove(QStringLiteral("Same 2.f1s"))();
             renameOwn(QStringLiteral("Keep.f1s"), QString(), QStringLiteral("Same 2"));
         },
         QStringLiteral(" b.f1s (named 'Same 3', as 'Same' is taken)<br>"),
         QStringList({QStringLiteral("Same 2.f1s: Same 2||6"), QStringLiteral("Same 3.f1s: Same 3||4"),
                      QStringLiteral("Same.f1s: Same||2")})},
        {"a setting renamed and changed since is imported again", {}, twinsAndKeep,
         [&] {
             remove(QStringLiteral("Keep.f1s"))();
             writeOwn(QString(), QStringLiteral("Kept"), 7);
         },
         QStringLiteral(" c.f1s<br>"), QStringList(imported) << QStringLiteral("Kept.f1s: Kept||7")},
        {"an earlier release's record: a setting changed since is passed over", {}, twinsAndKeep,
         [&] {
             recordOfTheReleaseBefore();
             writeOwn(QString(), QStringLiteral("Keep"), 7);
         },
         QString(), without(QStringLiteral("Keep.f1s: Keep||6")) << QStringLiteral("Keep.f1s: Keep||7")},
        {"an earlier release's record: a setting deleted since is imported again", {}, twinsAndKeep,
         [&] {
             recordOfTheReleaseBefore();
             remove(QStringLiteral("Same 2.f1s"))();
         },
         QStringLiteral(" b.f1s (named 'Same 2', as 'Same' is taken)<br>"), imported},
        {"a record spoilt by hand: as an earlier release's", {}, twinsAndKeep,
         [&] {
             QSettings().setValue(QStringLiteral("FilterDialog/Imported Settings Given"),
                                  QStringList({QString(), QStringLiteral("no-space"), QStringLiteral(" "),
                                               QStringLiteral("a b c not-hex"), QStringLiteral("../../x 2e2e")}));
             remove(QStringLiteral("Same 2.f1s"))();
         },
         QStringLiteral(" b.f1s (named 'Same 2', as 'Same' is taken)<br>"), imported},
        {"a setting spoilt by hand since is passed over", {}, twinsAndKeep,
         [this] { ASSERT_TRUE(writeBytes(userFolder() + QStringLiteral("/Keep.f1s"), "<setting")); }, QString(),
         without(QStringLiteral("Keep.f1s: Keep||6")) << QStringLiteral("Keep.f1s: ") + Spoilt},
        {"a record whose files are paths, not names in the folder: as an earlier release's", {}, twinsAndKeep,
         [&] {
             // "../Ampliro/Keep.f1s" leads to the file, by way of the
             // folder above.
             QSettings settings;
             QStringList given = settings.value(QStringLiteral("FilterDialog/Imported Settings Given")).toStringList();
             for (QString &line : given) {
                 const QString file = QString::fromUtf8(QByteArray::fromHex(line.section(QLatin1Char(' '), -1).toLatin1()));
                 line = line.section(QLatin1Char(' '), 0, -2) + QLatin1Char(' ') +
                        QString::fromLatin1(("../Ampliro/" + file.toUtf8()).toHex());
             }
             ASSERT_EQ(given.size(), 3);
             settings.setValue(QStringLiteral("FilterDialog/Imported Settings Given"), given);
             writeOwn(QString(), QStringLiteral("Keep"), 7);
         },
         QString(), without(QStringLiteral("Keep.f1s: Keep||6")) << QStringLiteral("Keep.f1s: Keep||7")},
        {"no record, the settings an import left under their names and numbered names: nothing twice", {},
         twinsAndKeep, noRecord, QString(), imported},
        {"no record, and a setting deleted since: it is imported again", {}, twinsAndKeep,
         [&] {
             noRecord();
             remove(QStringLiteral("Keep.f1s"))();
         },
         QStringLiteral(" c.f1s<br>"), imported},
        {"two names that give one file name", {},
         {{QStringLiteral("a-5-b.f1s"), QStringLiteral("a-5-b"), QString(), 1},
          {QStringLiteral("x1.f1s"), QStringLiteral("a/b"), QString(), 2}},
         nullptr, QStringLiteral(" a-5-b.f1s<br> x1.f1s (named 'a/b 2', as the file name 'a-5-b.f1s' is taken)<br>"),
         QStringList({QStringLiteral("a-5-b 2.f1s: a/b 2||4"), QStringLiteral("a-5-b.f1s: a-5-b||2")})},
        {"a name whose file name a setting of the user's has", {{QString(), QStringLiteral("a-5-b"), 90}},
         {{QStringLiteral("x1.f1s"), QStringLiteral("a/b"), QString(), 2}}, nullptr,
         QStringLiteral(" x1.f1s (named 'a/b 2', as the file name 'a-5-b.f1s' is taken)<br>"),
         QStringList({QStringLiteral("a-5-b 2.f1s: a/b 2||4"), QStringLiteral("a-5-b.f1s: a-5-b||90")})},
        {"a category and name whose file name another category's setting has",
         {{QStringLiteral("A"), QStringLiteral("B__C"), 90}},
         {{QStringLiteral("x1.f1s"), QStringLiteral("C"), QStringLiteral("A__B"), 2}}, nullptr,
         QStringLiteral(" x1.f1s (named 'C 2', as the file name 'A__B__C.f1s' is taken)<br>"),
         QStringList({QStringLiteral("A__B__C 2.f1s: C 2|A__B|4"), QStringLiteral("A__B__C.f1s: B__C|A|90")})},
        {"a name a setting of the user's has", {{QString(), QStringLiteral("Same"), 90}},
         {{QStringLiteral("x1.f1s"), QStringLiteral("Same"), QString(), 2}}, nullptr,
         QStringLiteral(" x1.f1s (named 'Same 2', as 'Same' is taken)<br>"),
         QStringList({QStringLiteral("Same 2.f1s: Same 2||4"), QStringLiteral("Same.f1s: Same||90")})},
    };
    for (const auto &scenario : scenarios) {
        SCOPED_TRACE(scenario.what);
        QDir(legacyFolder()).removeRecursively();
        QDir(userFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(legacyFolder()));
        QSettings().clear();
        for (const OwnSetting &setting : scenario.own)
            writeOwn(setting.category, setting.name, setting.sharpen);
        for (const LegacySetting &setting : scenario.legacy)
            writeNamedLegacy(setting.fileName, setting.name, setting.category, setting.sharpen);

        QString report;
        ASSERT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
        UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
        if (scenario.since) {
            scenario.since();
            report.clear();
            EXPECT_EQ(upgradeSettingsFolder(QStringLiteral("Ampliro"), report), !scenario.listed.isEmpty());
            EXPECT_EQ(report.toStdString(),
                      (Header + (scenario.listed.isEmpty() ? NothingNew : UpgradedRepeat + scenario.listed + "<br>"))
                          .toStdString());
        } else {
            EXPECT_EQ(report.toStdString(), (Header + Upgraded + scenario.listed + "<br>").toStdString());
        }
        const std::string folder = lines(userSettingsFolder());
        QStringList expected = scenario.folder;
        expected.sort();
        EXPECT_EQ(folder, (expected.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString());

        report.clear();
        EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
        EXPECT_EQ(report, Header + NothingNew);
        EXPECT_EQ(lines(userSettingsFolder()), folder);
    }
}

// Imports one after another, with the previous version's folder growing
// and the user saving, changing, renaming, deleting and spoiling settings
// (a file left that no longer reads as one) between them: each import
// brings the files not imported before, and again each whose setting is
// gone (neither in the file the import wrote, changed or spoilt, nor,
// renamed, elsewhere with its values), under the names the rule gives, and
// changes no other file.
TEST_F(SettingsImportTest, ImportsAfterOneAnotherBringEachSettingOnce)
{
    const QStringList names = {QStringLiteral("Same"), QStringLiteral("Same 2"), QStringLiteral("Same 3"),
                               QStringLiteral("Other")};
    const QStringList categories = {QString(), QStringLiteral("Cat")};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](const QStringList &from) { return from.at(int(random() % unsigned(from.size()))); };
        const auto anyOf = [&](const QMap<QString, QString> &map) {
            return map.keys().at(int(random() % unsigned(map.size())));
        };
        QDir(legacyFolder()).removeRecursively();
        QDir(userFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(legacyFolder()));
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        QSettings().clear();

        QMap<QString, QString> expected; // the user's folder
        // Of each file of the user's folder, the previous version's file
        // whose values it holds as imported (every one's differ); empty
        // when the user wrote them.
        QMap<QString, QString> valuesOf;
        QMap<QString, LegacySetting> legacyFiles;
        QMap<QString, QString> givenFile; // of each file imported
        int sharpen = 0;
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // The user's own work since: a new setting, one changed, one
            // renamed, one deleted.
            if (random() % 2) {
                const QString category = pick(categories), name = pick(names);
                const QString file = ownFileName(category, name);
                if (!expected.contains(file)) {
                    writeOwn(category, name, 50 + ++sharpen);
                    expected.insert(file, name + QLatin1Char('|') + category + QLatin1Char('|') +
                                              QString::number(50 + sharpen));
                    valuesOf.insert(file, QString());
                }
            }
            // The settings the user can still open: not those spoilt.
            QMap<QString, QString> readable = expected;
            for (auto it = readable.begin(); it != readable.end();)
                it = it.value() == Spoilt ? readable.erase(it) : std::next(it);
            if (!readable.isEmpty() && random() % 3 == 0) {
                const QString file = anyOf(readable);
                const QStringList parts = expected.value(file).split(QLatin1Char('|'));
                writeOwn(parts.at(1), parts.at(0), 50 + ++sharpen);
                expected.insert(file, parts.at(0) + QLatin1Char('|') + parts.at(1) + QLatin1Char('|') +
                                          QString::number(50 + sharpen));
                valuesOf.insert(file, QString());
            }
            if (!readable.isEmpty() && random() % 3 == 0) {
                const QString file = anyOf(readable);
                const QString category = pick(categories), name = pick(names);
                const QString renamed = ownFileName(category, name);
                if (!expected.contains(renamed)) {
                    renameOwn(file, category, name);
                    expected.insert(renamed, name + QLatin1Char('|') + category + QLatin1Char('|') +
                                                 expected.take(file).section(QLatin1Char('|'), 2));
                    valuesOf.insert(renamed, valuesOf.take(file));
                }
            }
            if (!expected.isEmpty() && random() % 3 == 0) {
                const QString file = anyOf(expected);
                ASSERT_TRUE(QFile::remove(userFolder() + QLatin1Char('/') + file));
                expected.remove(file);
                valuesOf.remove(file);
            }
            // One spoilt by hand: still there, changed.
            if (!expected.isEmpty() && random() % 5 == 0) {
                const QString file = anyOf(expected);
                ASSERT_TRUE(writeBytes(userFolder() + QLatin1Char('/') + file, "<setting"));
                expected.insert(file, Spoilt);
                valuesOf.insert(file, QString());
            }
            // New settings of the previous version, under file names that
            // fall anywhere in the order.
            QList<LegacySetting> toImport;
            for (int n = int(random() % 4); n > 0; --n) {
                QString fileName;
                do
                    fileName = QStringLiteral("%1%2.f1s").arg(QChar('a' + int(random() % 26))).arg(random() % 100);
                while (legacyFiles.contains(fileName));
                toImport.append({fileName, pick(names), pick(categories), ++sharpen});
                legacyFiles.insert(fileName, toImport.last());
                writeNamedLegacy(fileName, toImport.last().name, toImport.last().category, sharpen);
            }
            // Those imported before whose setting is gone: each file of the
            // user's folder stands for one, first the file the import wrote
            // where it holds its values, then a file that holds its values,
            // then the file it wrote, changed or spoilt.
            QSet<QString> claimed;
            QStringList pending = givenFile.keys();
            const auto claimWhere = [&](const std::function<QString(const QString &)> &fileFor) {
                for (auto it = pending.begin(); it != pending.end();) {
                    const QString file = fileFor(*it);
                    if (file.isEmpty() || !expected.contains(file) || claimed.contains(file)) {
                        ++it;
                        continue;
                    }
                    claimed.insert(file);
                    givenFile.insert(*it, file);
                    it = pending.erase(it);
                }
            };
            claimWhere([&](const QString &legacy) {
                const QString file = givenFile.value(legacy);
                return valuesOf.value(file) == legacy ? file : QString();
            });
            claimWhere([&](const QString &legacy) { return valuesOf.key(legacy); });
            claimWhere([&](const QString &legacy) { return givenFile.value(legacy); });
            for (const QString &legacy : qAsConst(pending))
                toImport.append(legacyFiles.value(legacy));

            QSet<QString> taken;
            for (const QString &file : expected.keys())
                taken.insert(file);
            const QMap<QString, QString> given = namesGiven(toImport, taken, ownFileName);
            for (const LegacySetting &setting : qAsConst(toImport)) {
                const QString name = given.value(setting.fileName);
                const QString file = ownFileName(setting.category, name);
                expected.insert(file, name + QLatin1Char('|') + setting.category + QLatin1Char('|') +
                                          QString::number(2 * setting.sharpen));
                valuesOf.insert(file, setting.fileName);
                givenFile.insert(setting.fileName, file);
            }
            QString report;
            EXPECT_EQ(upgradeSettingsFolder(QStringLiteral("Ampliro"), report), !toImport.isEmpty());
            UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
            EXPECT_EQ(report.count(QStringLiteral("<br>")), toImport.isEmpty() ? 0 : toImport.size() + 2)
                << report.toStdString();
            ASSERT_EQ(lines(userSettingsFolder()), lines(expected));
        }
    }
}

// An earlier release's import kept no record: it left its files, some
// under names this one would not give (a setting named in German only was
// named after its file when the program ran in English, one named in two
// languages took the name of the language it ran in), and passed over a
// second "Same" where the user had a "Same 2". An import now brings only
// what that one left out.
TEST_F(SettingsImportTest, AnImportAfterAnEarlierReleasesBringsOnlyWhatItLeftOut)
{
    const auto legacy = [&](const QString &fileName, const QByteArray &languages, int sharpen) {
        writeLegacy(fileName, "<setting bfxml_version=\"1\"><languages>" + languages +
                                  "</languages><parameters><param keyid=\"1397975137\">" +
                                  QByteArray::number(sharpen) + "</param></parameters></setting>");
    };
    legacy(QStringLiteral("German.f1s"), "<lang locale=\"de_DE\" name=\"Alt\" category=\"Alte\"/>", 1);
    legacy(QStringLiteral("Both.f1s"),
           "<lang locale=\"de_DE\" name=\"Zwei\" category=\"Z\"/><lang locale=\"en_US\" name=\"Two\" category=\"T\"/>",
           2);
    legacy(QStringLiteral("Same a.f1s"), "<lang locale=\"en_US\" name=\"Same\" category=\"\"/>", 3);
    writeOwn(QString(), QStringLiteral("Same 2"), 90);
    QString report;
    ASSERT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    // What the earlier release left: the same settings under its names,
    // and no record of them.
    const auto move = [&](const QString &from, const QString &to, const QByteArray &extraLanguage) {
        QByteArray bytes = fileBytes(userFolder() + QLatin1Char('/') + from);
        bytes.replace("<languages>", "<languages>" + extraLanguage);
        ASSERT_TRUE(writeBytes(userFolder() + QLatin1Char('/') + to, bytes));
        ASSERT_TRUE(QFile::remove(userFolder() + QLatin1Char('/') + from));
    };
    move(QStringLiteral("Alte__Alt.f1s"), QStringLiteral("German.f1s"),
         "<lang locale=\"en_US\" name=\"German\" category=\"\" desc=\"\"/>");
    move(QStringLiteral("T__Two.f1s"), QStringLiteral("Z__Zwei.f1s"), QByteArray());
    QSettings().clear();
    UserSettingsKeys::write(UserSettingsKeys::UserSettingsImported, true);
    legacy(QStringLiteral("Same b.f1s"), "<lang locale=\"en_US\" name=\"Same\" category=\"\"/>", 4);
    const QMap<QString, QString> before = userSettingsFolder();
    ASSERT_EQ(before.size(), 4) << lines(before);

    report.clear();
    EXPECT_TRUE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report.toStdString(),
              (Header +
               QStringLiteral("<p style=\"font-size : large;\">The following settings were upgraded "
                              "successfully:</p><br> Same b.f1s (named 'Same 3', as 'Same' is taken)<br><br>"))
                  .toStdString());
    QMap<QString, QString> expected = before;
    expected.insert(QStringLiteral("Same 3.f1s"), QStringLiteral("Same 3||8"));
    EXPECT_EQ(lines(userSettingsFolder()), lines(expected));

    // And nothing the next time.
    report.clear();
    EXPECT_FALSE(upgradeSettingsFolder(QStringLiteral("Ampliro"), report));
    EXPECT_EQ(report, Header + NothingNew);
    EXPECT_EQ(lines(userSettingsFolder()), lines(expected));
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
