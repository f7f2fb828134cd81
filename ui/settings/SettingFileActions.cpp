// File questions of the settings trees and presets.
#include "ui/settings/SettingFileActions.h"

#include "filter/SettingDocument.h"
#include "filter/SettingLimits.h"
#include "ui/controls/LiveFilter.h"
#include "ui/settings/ModalPrompts.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace {

// Wraps reading, writing and deleting setting files in the questions and messages the user sees,
// and tells the caller whether to go on. Replacing a file takes two calls: confirmOverwrite
// records which file the user was asked about, and writeStoredSetting hands that identity to
// writeSettingFile as the one expected. For a chosen setting, chosenSettingProblem only returns
// the reason as text, and reportUnusableSetting shows it. Nothing is kept between calls.
QString tr(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

bool storedSettingTexts(const QString &path, const QString &folderFilter, QString &name, QString &category)
{
    QString storedName;
    QString storedCategory;
    QString description;
    // Read into locals first, so the caller's name and category stay untouched when the header
    // does not read.
    if (!readSettingHeader(path, folderFilter, storedName, storedCategory, description))
        return false;
    name = shownSettingText(storedName);
    category = shownSettingText(storedCategory);
    return true;
}

bool confirmOverwrite(QWidget *parent, const QString &path, const QString &folderFilter, FileIdentity *asked)
{
    // Taken before the question appears, so a file changed while the box is open no longer matches
    // at the write.
    const FileIdentity there = FileIdentity::ofPath(path);
    if (asked)
        *asked = there;
    // QFileInfo::exists follows links and is false for one whose target is gone, so the identity
    // must find nothing either before the question is skipped.
    if (!QFileInfo::exists(path) && !there.known)
        return true;
    QString name;
    QString category;
    QString question;
    // A failed read leaves name empty, so the path is quoted; a setting that has a name but no
    // category is quoted by the name alone.
    if (!storedSettingTexts(path, folderFilter, name, category) || category.isEmpty()) {
        // A file that holds no setting is named by its path.
        question =
            tr("EditSettingsDlg", " '%1' already exists. Would you like to replace it? This operation cannot be undone")
                .arg(name.isEmpty() ? shownFileName(path) : name);
    } else {
        // Both texts go into one arg call, because chained calls would take a "%2" inside the name
        // for a placeholder.
        question = tr("EditSettingsDlg", " '%1' in the category '%2' already exists. Would you like to replace it? "
                                         "This operation cannot be undone")
                       .arg(name, category);
    }
    return askUser(QMessageBox::NoIcon, parent, ProductInfo::productName(), question,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::No;
}

bool writeStoredSetting(QWidget *parent, const QString &path, const FilterParameters &set,
                        const QString &filterName, const FileIdentity &expected)
{
    // A folder removed while the window is open is made again; when it
    // cannot be, the write says why.
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    // Filled in two cases: with a false result it says why nothing was written, with a true one
    // why the disk did not confirm the file.
    QString why;
    if (!writeSettingFile(path, set, filterName, &why, expected)) {
        reportWriteFailure(parent, path, why);
        return false;
    }
    // The new file is there, whatever the disk said afterwards.
    if (!why.isEmpty())
        askUser(QMessageBox::Warning, parent, ProductInfo::productName(),
                tr("SettingsTreeWidget", "The file '%1' was written, but the disk did not confirm it: %2.")
                    .arg(shownFileName(path), why));
    return true;
}

bool removeSettingFile(QWidget *parent, const QString &path)
{
    if (!QFile::exists(path))
        return true;
    // The name itself goes, not what a link there leads to.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    // Fetched before the message is built, since the calls that do so may overwrite errno.
    const QString why = qt_error_string(errno);
    const QString text = tr("SettingsTreeWidget", "The file '%1' could not be deleted: %2.\nPlease make sure it is "
                                                  "writable and that it is not opened by another process.")
                             .arg(shownFileName(path), why);
    askUser(QMessageBox::Critical, parent, ProductInfo::productName(), text);
    return false;
}

void reportWriteFailure(QWidget *parent, const QString &path, const QString &why)
{
    askUser(QMessageBox::Critical, parent, ProductInfo::productName(),
            tr("SettingsTreeWidget", "The file '%1' could not be written: %2.").arg(shownFileName(path), why));
}

void reportUnreadableSetting(QWidget *parent, const QString &path, const QString &why)
{
    askUser(QMessageBox::Warning, parent, ProductInfo::productName(),
            tr("SettingsTreeWidget", "The setting file '%1' cannot be read: %2. Nothing was changed.")
                .arg(shownFileName(path), why));
}

QString chosenSettingProblem(const FilterParameters &set, const SettingValueTexts &texts)
{
    // The values are checked first, so settingSizeProblem only gets a set that settingProblem
    // found nothing wrong with.
    const QString problem = settingProblem(set, texts);
    if (!problem.isEmpty())
        return problem;
    // Without a host there are no bounds, and no size is looked at.
    if (!livePhotoShown())
        return QString();
    const Rect bounds = liveFilterBounds();
    return settingSizeProblem(set, liveParameters(), QSize(bounds.width(), bounds.height()), texts.read);
}

void reportUnusableSetting(QWidget *parent, const QString &path, const QString &problem)
{
    askUser(QMessageBox::Warning, parent, ProductInfo::productName(),
            QCoreApplication::translate("SettingsTreeWidget",
                                        "The setting file '%1' cannot be used: %2. Nothing was changed.")
                .arg(shownFileName(path), problem));
}

// A drop relies on this to keep its source when that is the very file just written, even if the
// two paths are spelt differently.
bool sameSettingFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    // Canonical paths resolve links, so a link equals its target. They are empty for a missing
    // file, and two different missing files would compare equal, hence the test that both exist.
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    // Compares spelling only: "/a/x/../b" and "/a/b" are the same, but links are not followed.
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}
