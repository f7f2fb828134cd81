// Imports of the previous version's settings one after another, with the
// record of what each took and what became of it in the user's folder
// between them: what a later import passes over, and what it brings again.
#include "SettingsImportSupport.h"
#include "filter/SettingsImport.h"
#include "platform/UserSettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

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
        {"no record, and a setting renamed since: its values under another name are another setting, and it is "
         "imported again",
         {}, twinsAndKeep,
         [&] {
             noRecord();
             renameOwn(QStringLiteral("Keep.f1s"), QString(), QStringLiteral("Kept"));
         },
         QStringLiteral(" c.f1s<br>"), QStringList(imported) << QStringLiteral("Kept.f1s: Kept||6")},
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
