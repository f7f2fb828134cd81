// The import of the previous version's settings: conversion, the report,
// failures, names and encodings.
#include "SettingsImportSupport.h"
#include "filter/SettingsImport.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"
#include "Patience.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
