// The import of the previous version's settings.
#include "filter/SettingsImport.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTextCodec>

namespace K = ParameterKey;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PreferencesDialog", text);
}

// One line of a report list: a blank, the file's name as messages spell
// it (a byte that is not UTF-8 as \xE9), why when it failed, a line break.
QString listEntry(const QString &fileName, const QString &why = QString())
{
    QString entry = QLatin1Char(' ') + shownFileName(fileName).toHtmlEscaped();
    if (!why.isEmpty())
        entry += QStringLiteral(" (%1)").arg(why.toHtmlEscaped());
    return entry + QStringLiteral("<br>");
}

} // namespace

QString decodeLegacySettingText(const QByteArray &bytes)
{
    if (QTextCodec *unicode = QTextCodec::codecForUtfText(bytes, nullptr))
        return unicode->toUnicode(bytes);
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
}

bool upgradeSettingsFolder(const QString &folderName, QString &report)
{
    GeneralFilter *live = GeneralFilter::instance();
    if (!live || !live->filter())
        return false;
    const Filter &filter = *live->filter();
    const QString filterName = filter.name();
    const bool repeated = UserSettingsKeys::read(UserSettingsKeys::UserSettingsImported).toBool();

    // The product's defaults with the neutral factory setting over them.
    FilterParameters base;
    filter.fillDefaults(base);
    readSettingParameters(settingFilePath(QString(), FactoryDefaultSettingName(), live->FactorySettingsFolder(),
                                          filterName),
                          base);
    // The texts of the neutral setting must not become an imported
    // setting's; the keys stay so that the reader fills them.
    for (const int key : {K::LocalizedNames, K::LocalizedCategories, K::LocalizedDescriptions})
        base.setValue(key, QVariantMap());
    base.setValue(K::SettingDescription, QString());

    const QString legacyFolder = filter.legacySettingsFolder(folderName);
    const QDir source(legacyFolder);
    QStringList fileNames;
    // Every setting file, whatever its name begins with (".hidden.f1s") and
    // whatever its bytes.
    if (!legacyFolder.isEmpty())
        fileNames = settingFilesIn(legacyFolder);

    const QString userRoot = live->UserSettingsFolder();
    if (!fileNames.isEmpty() && !userRoot.isEmpty())
        QDir().mkpath(userRoot + QLatin1Char('/') + filterName);

    const QString locale = QLocale::system().name();
    QString upgraded;
    QString failed;
    QSet<QString> takenTargets;
    for (const QString &fileName : fileNames) {
        QByteArray bytes;
        SettingFileProblem problem;
        if (!readSettingDocumentBytes(source.absolutePath() + QLatin1Char('/') + fileName, bytes, &problem)) {
            failed += listEntry(fileName, problem.text());
            continue;
        }

        FilterParameters set = base;
        QString messages;
        if (!filter.readSettingXml(decodeLegacySettingText(bytes), set, messages)) {
            failed += listEntry(fileName, tr("it holds no setting that can be read"));
            continue;
        }
        filter.legacySettingReadHook(set, folderName);

        // The name and category the setting holds, in the locale that the
        // settings trees show in this one (the setting's own language, or
        // English, or its first), whatever the locale the import runs in.
        QVariantMap names = set.value(K::LocalizedNames).toMap();
        QString shownLocale = chosenLocaleName(names, locale);
        QString name = names.value(shownLocale).toString();
        const QString category = set.value(K::LocalizedCategories).toMap().value(shownLocale).toString();
        if (name.trimmed().isEmpty()) {
            // A setting that holds no name is named after its file rather
            // than written as a hidden file; a name that is not UTF-8 is
            // read in the code page the previous version wrote, as its text
            // is.
            name = decodeLegacySettingText(encodeFileName(QFileInfo(fileName).completeBaseName()));
            if (shownLocale.isEmpty())
                shownLocale = locale;
        }
        // A file that an earlier setting of this import took is named apart
        // ("Same 2", "Same 3"): two settings of the previous version never
        // become one.
        QString target = settingFilePath(category, name, userRoot, filterName);
        const QString ownName = name;
        for (int n = 2; !target.isEmpty() && takenTargets.contains(target); ++n) {
            name = QStringLiteral("%1 %2").arg(ownName).arg(n);
            target = settingFilePath(category, name, userRoot, filterName);
        }
        takenTargets.insert(target);
        names.insert(shownLocale, name);
        set.setValue(K::LocalizedNames, names);
        // A setting of an earlier import, or one of the user's own, stays.
        if (!target.isEmpty() && QFileInfo::exists(target))
            continue;
        QString why;
        if (writeSettingFile(target, set, filterName, &why))
            upgraded += listEntry(fileName);
        else
            failed += listEntry(fileName, why);
    }

    const QString header =
        tr("<p style=\"font-size : large;\">Results for folder \"%1\":</p>").arg(folderName.toHtmlEscaped());
    if (!failed.isEmpty()) {
        report += header;
        report += (repeated ? tr("<p style=\"font-size : large;\">The following settings could not be upgraded:</p>"
                                 "<br>%1<br>")
                            : tr("<p style=\"font-size : large;\">The automated settings upgrader failed on the "
                                 "following settings:</p><br>%1<br>"))
                      .arg(failed);
    }
    if (!upgraded.isEmpty()) {
        report += header;
        report += (repeated ? tr("<p style=\"font-size : large;\">The following settings were upgraded "
                                 "successfully:</p><br>%1<br>")
                            : tr("<p style=\"font-size : large;\">The following settings were automatically "
                                 "upgraded:</p><br>%1<br>"))
                      .arg(upgraded);
    } else if (repeated) {
        report += header;
        report += tr("<p style=\"font-size : large;\">No new settings were found.</p>");
    }
    return !upgraded.isEmpty();
}
