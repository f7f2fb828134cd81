// The import of the previous version's settings.
#include "filter/SettingsImport.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QTextCodec>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A folder opened once: every entry of it is listed and read through this
// descriptor, so a folder renamed or swapped meanwhile is never half read.
class OpenFolder
{
public:
    explicit OpenFolder(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_error(m_fd < 0 ? errno : 0)
    {
    }
    ~OpenFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    int fd() const { return m_fd; }
    // errno of the open; 0 when it is open.
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error;
};

// An entry of the previous version's folder whose name ends in ".f1s".
struct LegacyEntry
{
    QString fileName; // as the program spells file names
    QByteArray name;  // the bytes the system has
};

// Every entry of the open folder whose name ends in ".f1s" (letter case
// ignored), whatever it is (a file, a link, a named pipe, a folder), sorted
// by name; false with the system's errno when it cannot be listed.
bool listSettingEntries(int folder, QList<LegacyEntry> &entries, int &error)
{
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        error = errno;
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    ::rewinddir(dir);
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        const QString fileName = QFile::decodeName(name);
        if (fileName.endsWith(QLatin1String(".f1s"), Qt::CaseInsensitive))
            entries.append({fileName, name});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const LegacyEntry &a, const LegacyEntry &b) { return a.fileName < b.fileName; });
    return error == 0;
}

// Why the entry name of the open folder could not be read: a link that
// leads nowhere or round in a loop is told as such, rather than by the
// system's words for the missing file at its end.
QString entryProblem(int folder, const QByteArray &name, const SettingFileProblem &problem)
{
    const int error = problem.systemError;
    struct stat status;
    if ((error == ENOENT || error == ENOTDIR || error == ELOOP) &&
        ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return error == ELOOP ? tr("it is a link that leads round in a loop, or through too many links")
                              : tr("it is a link that leads nowhere");
    return problem.text();
}

// What the imports took, kept among the preferences: each file of the
// previous version's folder by its name and a digest of its bytes. A later
// import passes over every file recorded, whatever became of the setting
// it gave (renamed, changed, deleted), so nothing is imported twice; a file
// changed since in the previous version is another setting.
class ImportRecord
{
public:
    explicit ImportRecord(const QString &folderName) : m_folder(folderName.toUtf8().toHex())
    {
        QSettings settings;
        settings.beginGroup(UserSettingsKeys::FilterDialog);
        for (const QString &entry : settings.value(Key).toStringList())
            m_entries.insert(entry);
    }

    static QByteArray digestOf(const QByteArray &bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }
    bool contains(const QByteArray &name, const QByteArray &digest) const
    {
        return m_entries.contains(entry(name, digest));
    }
    void add(const QByteArray &name, const QByteArray &digest) { m_added.insert(entry(name, digest)); }

    // Adds what this import took to the record as it is now.
    void save() const
    {
        if (m_added.isEmpty())
            return;
        QSettings settings;
        settings.beginGroup(UserSettingsKeys::FilterDialog);
        QStringList entries = settings.value(Key).toStringList();
        for (const QString &added : m_added) {
            if (!entries.contains(added))
                entries << added;
        }
        settings.setValue(Key, entries);
    }

private:
    QString entry(const QByteArray &name, const QByteArray &digest) const
    {
        return QString::fromLatin1(m_folder + ' ' + name.toHex() + ' ' + digest.toHex());
    }

    static const QString Key;
    QByteArray m_folder;
    QSet<QString> m_entries;
    QSet<QString> m_added;
};

const QString ImportRecord::Key = QStringLiteral("Imported Settings");

// The values of a set as a setting file holds them, without its name,
// category, description and marks: what tells two settings apart beyond
// their names.
FilterParameters::Map comparableValues(FilterParameters set)
{
    for (const int key : {K::SettingName, K::SettingCategory, K::SettingDescription, K::IsUserSetting,
                          K::SettingModified, K::LocalizedNames, K::LocalizedCategories, K::LocalizedDescriptions})
        set.remove(key);
    return set.values();
}

// The names and categories a set holds, in every language it holds them.
QList<QPair<QString, QString>> namesHeld(const FilterParameters &set)
{
    const QVariantMap names = set.value(K::LocalizedNames).toMap();
    const QVariantMap categories = set.value(K::LocalizedCategories).toMap();
    QList<QPair<QString, QString>> held;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        held.append({it.value().toString().trimmed(), categories.value(it.key()).toString()});
    return held;
}

// Whether shown is name, or name named apart by an import ("Same 2").
bool isNameOrNumbered(const QString &shown, const QString &name)
{
    if (shown == name)
        return true;
    if (!shown.startsWith(name + QLatin1Char(' ')))
        return false;
    const QString number = shown.mid(name.size() + 1);
    bool ok = false;
    return !number.startsWith(QLatin1Char('0')) && number.toInt(&ok) >= 2 && ok;
}

// A setting of the previous version that this import may write.
struct Candidate
{
    LegacyEntry entry;
    QByteArray digest;
    FilterParameters set;
    QString locale; // of the name and category shown
    QString name;   // its own
    QString category;
};

// A user setting that was there before this import.
struct ExistingSetting
{
    FilterParameters::Map values;
    QList<QPair<QString, QString>> names;
    bool matched = false;
};

// Whether something is at path (a link that leads nowhere too): a name
// the import cannot give.
bool taken(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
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
    // The report's lists, each entry under its file's name: in the order
    // of the names, whenever it was found.
    QMap<QString, QString> upgraded;
    QMap<QString, QString> failed;
    // Every entry whose name ends in ".f1s", whatever it begins with
    // (".hidden.f1s"), whatever its bytes and whatever it is: one that is
    // not a setting file is named with why.
    QList<LegacyEntry> entries;
    const OpenFolder source(legacyFolder);
    if (!legacyFolder.isEmpty()) {
        int error = source.error();
        if (source.fd() >= 0)
            listSettingEntries(source.fd(), entries, error);
        // A missing folder holds nothing to import.
        if (error != 0 && error != ENOENT)
            failed.insert(legacyFolder, listEntry(QDir::cleanPath(legacyFolder), qt_error_string(error)));
    }

    const QString userRoot = live->UserSettingsFolder();
    const QString userFolder = userRoot + QLatin1Char('/') + filterName;
    if (!entries.isEmpty() && !userRoot.isEmpty())
        QDir().mkpath(userFolder);

    ImportRecord record(folderName);
    const QString locale = QLocale::system().name();
    QList<Candidate> candidates;
    for (const LegacyEntry &entry : qAsConst(entries)) {
        QByteArray bytes;
        SettingFileProblem problem;
        if (!readSettingDocumentBytesAt(source.fd(), entry.name, bytes, &problem)) {
            failed.insert(entry.fileName, listEntry(entry.fileName, entryProblem(source.fd(), entry.name, problem)));
            continue;
        }
        const QByteArray digest = ImportRecord::digestOf(bytes);
        if (record.contains(entry.name, digest))
            continue;
        if (bytes.isEmpty()) {
            failed.insert(entry.fileName, listEntry(entry.fileName, tr("it is empty")));
            continue;
        }

        FilterParameters set = base;
        QString messages;
        if (!filter.readSettingXml(decodeLegacySettingText(bytes), set, messages)) {
            failed.insert(entry.fileName, listEntry(entry.fileName, tr("it holds no setting that can be read")));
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
            name = decodeLegacySettingText(encodeFileName(QFileInfo(entry.fileName).completeBaseName()));
            if (shownLocale.isEmpty())
                shownLocale = locale;
            names.insert(shownLocale, name);
            set.setValue(K::LocalizedNames, names);
        }
        candidates.append({entry, digest, set, shownLocale, name, category});
    }

    // A setting the user's folder held before this import, with its values
    // and one of its names (or that name numbered), is there already: an
    // import that kept no record (an earlier release's) wrote it, perhaps
    // under a name this one would not give. Each such file stands for one
    // setting only, so two alike that met in one name are both kept.
    if (!candidates.isEmpty() && !userRoot.isEmpty()) {
        QList<ExistingSetting> existing;
        for (const QString &file : settingFilesIn(userFolder)) {
            FilterParameters held;
            if (readSettingParameters(userFolder + QLatin1Char('/') + file, held))
                existing.append({comparableValues(held), namesHeld(held)});
        }
        for (int i = 0; i < candidates.size() && !existing.isEmpty();) {
            const Candidate &candidate = candidates.at(i);
            // The values as a file of them reads back.
            QString document;
            QXmlStreamWriter writer(&document);
            writeSettingXml(writer, candidate.set, filterName, true);
            FilterParameters written;
            readSettingParametersFromString(document, written);
            const FilterParameters::Map values = comparableValues(written);
            const QList<QPair<QString, QString>> own = namesHeld(candidate.set);
            const auto holds = [&](const ExistingSetting &setting) {
                if (setting.matched || setting.values != values)
                    return false;
                for (const auto &shown : setting.names) {
                    for (const auto &name : own) {
                        if (shown.second == name.second && isNameOrNumbered(shown.first, name.first))
                            return true;
                    }
                }
                return false;
            };
            const auto found = std::find_if(existing.begin(), existing.end(), holds);
            if (found == existing.end()) {
                ++i;
                continue;
            }
            found->matched = true;
            record.add(candidate.entry.name, candidate.digest);
            candidates.removeAt(i);
        }
    }

    // Each setting keeps its own name where no file has it and no earlier
    // setting of this import took it; one that meets another is named apart
    // with the first number free of files and of the names of this import
    // ("Same 2", "Same 3"), so that a setting of the previous version named
    // "Same 2" keeps that name.
    const auto targetOf = [&](const QString &category, const QString &name) {
        return settingFilePath(category, name, userRoot, filterName);
    };
    QSet<QString> ownTargets;
    for (const Candidate &candidate : qAsConst(candidates))
        ownTargets.insert(targetOf(candidate.category, candidate.name));
    QSet<QString> given;
    for (Candidate &candidate : candidates) {
        QString name = candidate.name;
        QString target = targetOf(candidate.category, name);
        if (!target.isEmpty() && (given.contains(target) || taken(target))) {
            for (int n = 2;; ++n) {
                name = QStringLiteral("%1 %2").arg(candidate.name.trimmed()).arg(n);
                target = targetOf(candidate.category, name);
                if (!given.contains(target) && !ownTargets.contains(target) && !taken(target))
                    break;
            }
        }
        given.insert(target);
        QVariantMap names = candidate.set.value(K::LocalizedNames).toMap();
        names.insert(candidate.locale, name);
        candidate.set.setValue(K::LocalizedNames, names);

        // Only while the name is still free: a file another program made
        // there meanwhile stays as it is.
        FileIdentity free;
        free.absent = true;
        QString why;
        if (writeSettingFile(target, candidate.set, filterName, &why, free)) {
            record.add(candidate.entry.name, candidate.digest);
            const QString &file = candidate.entry.fileName;
            upgraded.insert(file, name == candidate.name
                                      ? listEntry(file)
                                      : listEntry(file, tr("named '%1', as '%2' is taken")
                                                            .arg(shownText(name), shownText(candidate.name))));
        } else {
            failed.insert(candidate.entry.fileName, listEntry(candidate.entry.fileName, why));
        }
    }
    record.save();

    const QString header =
        tr("<p style=\"font-size : large;\">Results for folder \"%1\":</p>").arg(folderName.toHtmlEscaped());
    if (!failed.isEmpty()) {
        report += header;
        report += (repeated ? tr("<p style=\"font-size : large;\">The following settings could not be upgraded:</p>"
                                 "<br>%1<br>")
                            : tr("<p style=\"font-size : large;\">The automated settings upgrader failed on the "
                                 "following settings:</p><br>%1<br>"))
                      .arg(QStringList(failed.values()).join(QString()));
    }
    if (!upgraded.isEmpty()) {
        report += header;
        report += (repeated ? tr("<p style=\"font-size : large;\">The following settings were upgraded "
                                 "successfully:</p><br>%1<br>")
                            : tr("<p style=\"font-size : large;\">The following settings were automatically "
                                 "upgraded:</p><br>%1<br>"))
                      .arg(QStringList(upgraded.values()).join(QString()));
    } else if (repeated) {
        report += header;
        report += tr("<p style=\"font-size : large;\">No new settings were found.</p>");
    }
    return !upgraded.isEmpty();
}
