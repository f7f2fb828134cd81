// File questions of the settings trees and presets.
#include "ui/settings/SettingFileActions.h"

#include "ui/settings/ModalPrompts.h"
#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

bool confirmOverwrite(QWidget *parent, const QString &path, const QString &name)
{
    if (!QFileInfo::exists(path))
        return true;
    const QString question =
        QCoreApplication::translate("EditSettingsDlg",
                                    " '%1' already exists. Would you like to replace it? This operation cannot be undone")
            .arg(name);
    return askUser(QMessageBox::NoIcon, parent, ProductInfo::productName(), question,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::No;
}

bool removeSettingFile(QWidget *parent, const QString &path)
{
    if (!QFile::exists(path) || QFile::remove(path))
        return true;
    const QString text = QCoreApplication::translate("SettingsTreeWidget",
                                                     "The file '%1' could not be deleted.\n Please make sure it is "
                                                     "writable and that is not opened by another process.")
                             .arg(path);
    askUser(QMessageBox::Critical, parent, ProductInfo::productName(), text);
    return false;
}

void reportWriteFailure(QWidget *parent)
{
    askUser(QMessageBox::Critical, parent, ProductInfo::productName(),
            QCoreApplication::translate("SettingsTreeWidget", "The file could not be written."));
}

void reportUnreadableSetting(QWidget *parent, const QString &path, const QString &why)
{
    askUser(QMessageBox::Warning, parent, ProductInfo::productName(),
            QCoreApplication::translate("SettingsTreeWidget",
                                        "The setting file '%1' cannot be read: %2. Nothing was changed.")
                .arg(path, why));
}

bool sameSettingFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}
