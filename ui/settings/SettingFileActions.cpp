// File questions of the settings trees and presets.
#include "ui/settings/SettingFileActions.h"

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingLimits.h"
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

QString chosenSettingProblem(const FilterParameters &set, const QList<QPair<int, QString>> &passedOver)
{
    const QString problem = settingProblem(set, passedOver);
    if (!problem.isEmpty())
        return problem;
    const GeneralFilter *live = GeneralFilter::instance();
    IHostAdapter *host = live ? live->host() : nullptr;
    if (!host || (host->supportsBatch() && !host->imageIDs().contains(host->currentImageID())))
        return QString();
    const Rect bounds = host->filterBounds();
    return settingSizeProblem(set, live->parameters(), QSize(bounds.width(), bounds.height()));
}

void reportUnusableSetting(QWidget *parent, const QString &path, const QString &problem)
{
    askUser(QMessageBox::Warning, parent, ProductInfo::productName(),
            QCoreApplication::translate("SettingsTreeWidget",
                                        "The setting file '%1' cannot be used: %2. Nothing was changed.")
                .arg(path, problem));
}

bool sameSettingFile(const QString &a, const QString &b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}
