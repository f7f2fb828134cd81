// What the cases of the import of the previous version's settings share:
// the folders of both versions in a home of their own, the settings a case
// writes there and reads back, the report's texts, and the names the rule
// gives.
#pragma once

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/AppDataPaths.h"
#include "FileBytes.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace K = ParameterKey;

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
inline QMap<QString, QString> namesGiven(QList<LegacySetting> settings, QSet<QString> &taken,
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

