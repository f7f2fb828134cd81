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
// previous version's folder by its name and a digest of its bytes, and the
// file of the user's folder that holds the setting it gave. A later import
// passes over a recorded file while that setting is there (changed since
// or not) or a setting with its values is (renamed since); one deleted
// since is imported again. A file changed since in the previous version is
// another setting.
//
// The files taken are one list, as an earlier release kept them (it passes
// over every file in it); the setting each gave is a second list, so that
// the first stays what that release reads. A file of the first without a
// setting in the second was recorded by that release.
class ImportRecord
{
public:
    explicit ImportRecord(const QString &folderName) : m_folder(folderName.toUtf8().toHex())
    {
        QSettings settings;
        settings.beginGroup(UserSettingsKeys::FilterDialog);
        for (const QString &entry : settings.value(Key).toStringList())
            m_entries.insert(entry);
        m_given = givenIn(settings);
    }

    static QByteArray digestOf(const QByteArray &bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }
    bool contains(const QByteArray &name, const QByteArray &digest) const
    {
        const QString key = entry(name, digest);
        return m_entries.contains(key) || m_given.contains(key);
    }
    // The name of the file that holds the setting the recorded file gave;
    // a null text when the record does not say, or names no file of the
    // user's folder (a path, spoilt by hand): as an earlier release's.
    QString given(const QByteArray &name, const QByteArray &digest) const
    {
        const auto found = m_given.constFind(entry(name, digest));
        if (found == m_given.cend())
            return QString();
        const QByteArray file = QByteArray::fromHex(found->toLatin1());
        if (file.isEmpty() || file == "." || file == ".." || file.contains('/') || file.contains('\0'))
            return QString();
        return QFile::decodeName(file);
    }
    // Records the file as taken, its setting in the file given of the
    // user's folder.
    void add(const QByteArray &name, const QByteArray &digest, const QString &given)
    {
        m_added.insert(entry(name, digest), given);
    }

    // Adds what this import took to the record as it is now.
    void save() const
    {
        if (m_added.isEmpty())
            return;
        QSettings settings;
        settings.beginGroup(UserSettingsKeys::FilterDialog);
        QStringList entries = settings.value(Key).toStringList();
        QMap<QString, QString> given = givenIn(settings);
        for (auto it = m_added.cbegin(); it != m_added.cend(); ++it) {
            if (!entries.contains(it.key()))
                entries << it.key();
            given.insert(it.key(), QString::fromLatin1(QFile::encodeName(it.value()).toHex()));
        }
        QStringList lines;
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            lines << it.key() + QLatin1Char(' ') + it.value();
        settings.setValue(Key, entries);
        settings.setValue(GivenKey, lines);
    }

private:
    // The second list: each recorded file's entry and the hex of the name
    // of the file its setting is in.
    static QMap<QString, QString> givenIn(const QSettings &settings)
    {
        QMap<QString, QString> given;
        for (const QString &line : settings.value(GivenKey).toStringList()) {
            const int space = line.lastIndexOf(QLatin1Char(' '));
            if (space > 0)
                given.insert(line.left(space), line.mid(space + 1));
        }
        return given;
    }
    QString entry(const QByteArray &name, const QByteArray &digest) const
    {
        return QString::fromLatin1(m_folder + ' ' + name.toHex() + ' ' + digest.toHex());
    }

    static const QString Key;
    static const QString GivenKey;
    QByteArray m_folder;
    QSet<QString> m_entries;
    QMap<QString, QString> m_given; // entry, hex of the file's name
    QMap<QString, QString> m_added; // entry, the file's name
};

const QString ImportRecord::Key = QStringLiteral("Imported Settings");
const QString ImportRecord::GivenKey = QStringLiteral("Imported Settings Given");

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
    // Taken by an import before, and the name of the file of the setting
    // it gave (null where an earlier release's record does not say).
    bool recorded = false;
    QString given;
    // Its values as a file of them reads back, and its names in every
    // language, to find it among the user's settings.
    FilterParameters::Map values;
    QList<QPair<QString, QString>> names;
};

// A user setting that was there before this import.
struct ExistingSetting
{
    QString fileName;
    FilterParameters::Map values;
    QList<QPair<QString, QString>> names;
    // False for a file that holds no setting that can be read: it has
    // neither values nor names.
    bool read = true;
    bool matched = false;
};

// Whether a user setting stands for a setting of the previous version,
// by the ways an import finds it there.
using Claim = bool (*)(const ExistingSetting &, const Candidate &);

bool sameValues(const ExistingSetting &setting, const Candidate &candidate)
{
    return setting.read && setting.values == candidate.values;
}

// One of its names (or that name numbered, as an import numbers it) in its
// category.
bool sameName(const ExistingSetting &setting, const Candidate &candidate)
{
    for (const auto &shown : setting.names) {
        for (const auto &name : candidate.names) {
            if (shown.second == name.second && isNameOrNumbered(shown.first, name.first))
                return true;
        }
    }
    return false;
}

// The file an import wrote it to.
bool inItsFile(const ExistingSetting &setting, const Candidate &candidate)
{
    return setting.fileName == candidate.given;
}

// The file an import wrote it to, or where the record does not name it (an
// earlier release's), a setting of its name.
bool inItsFileOrOfItsName(const ExistingSetting &setting, const Candidate &candidate)
{
    return candidate.given.isNull() ? sameName(setting, candidate) : inItsFile(setting, candidate);
}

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
        const bool recorded = record.contains(entry.name, digest);
        // Without a user settings folder, what became of its setting is
        // not known.
        if (recorded && userRoot.isEmpty())
            continue;
        const QString given = recorded ? record.given(entry.name, digest) : QString();
        if (bytes.isEmpty()) {
            failed.insert(entry.fileName, listEntry(entry.fileName, tr("it is empty")));
            continue;
        }

        FilterParameters set = base;
        QString messages;
        if (!filter.readSettingXml(decodeLegacySettingText(bytes), set, messages)) {
            // One taken before, which a reader since refuses, is passed
            // over while it may be there.
            if (recorded && (given.isNull() || taken(userFolder + QLatin1Char('/') + given)))
                continue;
            failed.insert(entry.fileName, listEntry(entry.fileName, tr("it holds no setting that can be read")));
            continue;
        }
        filter.legacySettingReadHook(set, folderName);

        // The name and category the setting holds, in the locale that the
        // settings trees show in this one (the setting's own language, or
        // English, or its first), whatever the locale the import runs in.
        // One that is named in no language takes the category and
        // description of a locale it holds them for.
        QVariantMap names = set.value(K::LocalizedNames).toMap();
        QVariantMap held = names;
        const QVariantMap categories = set.value(K::LocalizedCategories).toMap();
        if (held.isEmpty()) {
            for (const QVariantMap &texts : {categories, set.value(K::LocalizedDescriptions).toMap()})
                for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                    held.insert(it.key(), QString());
        }
        QString shownLocale = chosenLocaleName(held, locale);
        QString name = names.value(shownLocale).toString();
        const QString category = categories.value(shownLocale).toString();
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
        candidates.append({entry, digest, set, shownLocale, name, category, recorded, given, {}, {}});
    }

    // The user's settings each stand for one setting of the previous
    // version at most, claimed in this order, surest first, by a setting
    // taken before:
    // - whose file still holds its values;
    // - where a setting holds its values and one of its names, or that
    //   name numbered as an import numbers it, or else its values (renamed
    //   since);
    // - whose file is still there (changed since), or where an earlier
    //   release's record does not name its file, a setting of its name;
    // and then by a setting not taken before, where a setting holds its
    // values and one of its names: an import that kept no record (an
    // earlier release's) wrote it, perhaps under a name this one would not
    // give. So two alike that met in one name are both kept. A setting
    // claimed is passed over; any other is imported (again), and listed.
    if (!candidates.isEmpty() && !userRoot.isEmpty()) {
        // A file that no longer reads as a setting (spoilt by hand) is still
        // the setting its import wrote, changed: it is claimed by its name
        // alone.
        QList<ExistingSetting> existing;
        for (const QString &file : settingFilesIn(userFolder)) {
            FilterParameters held;
            if (readSettingParameters(userFolder + QLatin1Char('/') + file, held))
                existing.append({file, comparableValues(held), namesHeld(held)});
            else
                existing.append({file, {}, {}, false});
        }
        for (Candidate &candidate : candidates) {
            QString document;
            QXmlStreamWriter writer(&document);
            writeSettingXml(writer, candidate.set, filterName, true);
            FilterParameters written;
            readSettingParametersFromString(document, written);
            candidate.values = comparableValues(written);
            candidate.names = namesHeld(candidate.set);
        }
        const auto claim = [&](bool recorded, Claim first, Claim second) {
            for (auto it = candidates.begin(); it != candidates.end();) {
                const auto found = it->recorded != recorded
                                       ? existing.end()
                                       : std::find_if(existing.begin(), existing.end(),
                                                      [&](const ExistingSetting &setting) {
                                                          return !setting.matched && first(setting, *it) &&
                                                                 (!second || second(setting, *it));
                                                      });
                if (found == existing.end()) {
                    ++it;
                    continue;
                }
                found->matched = true;
                if (found->fileName != it->given)
                    record.add(it->entry.name, it->digest, found->fileName);
                it = candidates.erase(it);
            }
        };
        claim(true, inItsFile, sameValues);
        claim(true, sameValues, sameName);
        claim(true, sameValues, nullptr);
        claim(true, inItsFileOrOfItsName, nullptr);
        claim(false, sameValues, sameName);
    }

    // Each setting keeps its own name where no file has it and no earlier
    // setting of this import took it; one that meets another is named apart
    // with the first number free of files and of the names of this import
    // ("Same 2", "Same 3"), so that a setting of the previous version named
    // "Same 2" keeps that name. The report says what took its own: a
    // setting of that name and category, or only the file name ("a/b" and
    // "a-5-b" both give "a-5-b.f1s").
    const auto targetOf = [&](const QString &category, const QString &name) {
        return settingFilePath(category, name, userRoot, filterName);
    };
    QSet<QString> ownTargets;
    for (const Candidate &candidate : qAsConst(candidates))
        ownTargets.insert(targetOf(candidate.category, candidate.name));
    QMap<QString, QPair<QString, QString>> given; // file, name and category
    for (Candidate &candidate : candidates) {
        QString name = candidate.name;
        QString target = targetOf(candidate.category, name);
        QString ownTarget; // when it is taken
        bool nameTaken = false;
        if (!target.isEmpty() && (given.contains(target) || taken(target))) {
            ownTarget = target;
            QPair<QString, QString> holder = given.value(target);
            QString description;
            if (!given.contains(target) &&
                !readSettingHeader(target, filterName, holder.first, holder.second, description))
                holder = {};
            nameTaken = holder.first.trimmed() == candidate.name.trimmed() && holder.second == candidate.category;
            for (int n = 2;; ++n) {
                name = QStringLiteral("%1 %2").arg(candidate.name.trimmed()).arg(n);
                target = targetOf(candidate.category, name);
                if (!given.contains(target) && !ownTargets.contains(target) && !taken(target))
                    break;
            }
        }
        given.insert(target, {name, candidate.category});
        QVariantMap names = candidate.set.value(K::LocalizedNames).toMap();
        names.insert(candidate.locale, name);
        candidate.set.setValue(K::LocalizedNames, names);

        // Only while the name is still free: a file another program made
        // there meanwhile stays as it is.
        FileIdentity free;
        free.absent = true;
        QString failure;
        if (writeSettingFile(target, candidate.set, filterName, &failure, free)) {
            record.add(candidate.entry.name, candidate.digest, QFileInfo(target).fileName());
            const QString &file = candidate.entry.fileName;
            if (ownTarget.isEmpty())
                upgraded.insert(file, listEntry(file));
            else if (nameTaken)
                upgraded.insert(file, listEntry(file, tr("named '%1', as '%2' is taken")
                                                          .arg(shownText(name), shownText(candidate.name))));
            else
                upgraded.insert(file, listEntry(file, tr("named '%1', as the file name '%2' is taken")
                                                          .arg(shownText(name),
                                                               shownFileName(QFileInfo(ownTarget).fileName()))));
        } else {
            failed.insert(candidate.entry.fileName, listEntry(candidate.entry.fileName, failure));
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
