// The settings tree's file actions: save the live parameters as a setting,
// delete, export and edit a stored one. A stored setting is only ever
// replaced by a complete new file, and removed only once its successor is
// written.
#include "ui/settings/SettingsTreeWidget.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "filter/SettingLimits.h"
#include "ui/settings/EditSettingsDlg.h"
#include "ui/settings/ModalPrompts.h"
#include "ui/settings/SettingFileActions.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileIdentity.h"
#include "platform/FileNameCodec.h"
#include "platform/ProductInfo.h"
#include "platform/ReplacementFile.h"
#include "platform/UserSettingsKeys.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>

#include <unistd.h>

namespace K = ParameterKey;

namespace {

// The bytes of a setting's file for a copy; false with why when they cannot
// be read. Read as every setting is: a named pipe put in its place is not
// waited on, and no more than a setting's size is read.
bool readSettingBytes(const QString &path, QByteArray &bytes, QString &why)
{
    SettingFileProblem problem;
    if (readSettingDocumentBytes(path, bytes, &problem))
        return true;
    why = problem.text();
    return false;
}

// The bytes as a new file at destination, which an existing file (the one
// asked about, when expected is known) gives way to only once the copy is
// complete; false with why when it cannot be written.
bool writeCopy(const QString &destination, const QByteArray &bytes, const FileIdentity &expected, QString &why)
{
    ReplacementFile out(destination);
    out.setExpectedTarget(expected);
    if (out.create() && out.write(bytes) == bytes.size() && out.commit())
        return true;
    why = out.errorString();
    return false;
}

} // namespace

QString SettingsTreeWidget::productFilterName() const
{
    if (const GeneralFilter *live = GeneralFilter::instance()) {
        if (live->filter())
            return live->filter()->name();
    }
    return filterName;
}

QList<QTreeWidgetItem *> SettingsTreeWidget::settingItems() const
{
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = topLevelItem(i);
        if (top->childCount() == 0)
            items << top;
        for (int c = 0; c < top->childCount(); ++c)
            items << top->child(c);
    }
    return items;
}

void SettingsTreeWidget::takeSettingItem(QTreeWidgetItem *item)
{
    if (item == lastPickedItem)
        lastPickedItem = nullptr;
    if (item == contextItem)
        contextItem = nullptr;
    if (item == loadedByPress)
        loadedByPress = nullptr;
    if (item == pendingLoad)
        pendingLoad = nullptr;
    QTreeWidgetItem *folder = item->parent();
    delete item;
    if (folder && folder->childCount() == 0) {
        if (folder == lastPickedItem)
            lastPickedItem = nullptr;
        delete folder;
    }
}

void SettingsTreeWidget::removeItemsForPath(const QString &path)
{
    for (QTreeWidgetItem *item : settingItems()) {
        if (sameSettingFile(item->data(0, Qt::UserRole).toString(), path))
            takeSettingItem(item);
    }
}

void SettingsTreeWidget::removeSettingItem(const QString &category, const QString &name)
{
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = topLevelItem(i);
            if (top->childCount() == 0 && top->text(0) == name) {
                takeSettingItem(top);
                return;
            }
        }
        return;
    }
    QList<QTreeWidgetItem *> folders;
    for (QTreeWidgetItem *top : findItems(category, Qt::MatchFixedString, 0)) {
        if (top->childCount() > 0)
            folders << top;
    }
    if (folders.size() != 1)
        return;
    for (int c = 0; c < folders.first()->childCount(); ++c) {
        QTreeWidgetItem *child = folders.first()->child(c);
        if (child->text(0) == name) {
            takeSettingItem(child);
            return;
        }
    }
}

void SettingsTreeWidget::applySettingTexts(FilterParameters &parameters, const QString &name,
                                           const QString &category, const QString &description)
{
    const QString locale = QLocale().name();
    // The texts the set shows in this language, as a reader of its file
    // chooses them. A text the user changed is the setting's text in every
    // language: entries copied from the setting it started from must not
    // name, file or describe it as that setting elsewhere. A text left as
    // shown keeps the other languages' translations of it.
    FilterParameters shown = parameters;
    const bool hadTexts = chooseLocalizedTexts(shown, locale);
    parameters.setValue(K::SettingName, name);
    parameters.setValue(K::SettingCategory, category);
    parameters.setValue(K::SettingDescription, description);
    const struct
    {
        int key;
        int shownKey;
        const QString &text;
    } maps[] = {{K::LocalizedNames, K::SettingName, name},
                {K::LocalizedCategories, K::SettingCategory, category},
                {K::LocalizedDescriptions, K::SettingDescription, description}};
    // Every language that has a name keeps a full entry.
    const QStringList languages = parameters.value(K::LocalizedNames).toMap().keys();
    for (const auto &m : maps) {
        QVariantMap map = parameters.value(m.key).toMap();
        if (!hadTexts || shown.value(m.shownKey).toString() != m.text) {
            for (const QString &language : languages)
                map.insert(language, m.text);
        }
        map.insert(locale, m.text);
        parameters.setValue(m.key, map);
    }
}

bool SettingsTreeWidget::editSettingProperties(QString &name, QString &category, QString &description,
                                               FilterParameters &parameters, bool offerAutoRotate, bool isNew)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->childCount() > 0)
            categories << topLevelItem(i)->text(0);
    }
    categories.sort(Qt::CaseSensitive);

    EditSettingsDlg dialog(this, name, category, categories, description, true, offerAutoRotate);
    // The box starts as the set has it, new (isNew) or not: a new setting
    // as the photo's own Auto Rotate (off once a size was typed for it), a
    // stored one as its file holds it.
    Q_UNUSED(isNew);
    if (dialog.autoRotateCheck)
        dialog.autoRotateCheck->setChecked(parameters.boolValue(K::AutoRotate));
    if (runModalDialog(dialog) != QDialog::Accepted)
        return false;
    category = dialog.chosenCategory();
    name = dialog.nameEdit->text();
    description = dialog.trimmedDescription();
    dialog.applyAutoRotate(parameters);
    return true;
}

void SettingsTreeWidget::onSaveCurrentSetting()
{
    GeneralFilter *live = GeneralFilter::instance();
    if (!userTree || !live)
        return;
    FilterParameters parameters;
    live->GetSaveableParameters(parameters);
    // The photo shown now is the one saved; it takes the setting's name
    // also when another photo is shown by the time the dialog closes.
    IHostAdapter *adapter = live->host();
    const int photo = adapter ? adapter->currentImageID() : -1;
    QString category = parameters.value(K::SettingCategory).toString();
    // The live name is offered only when it names a stored setting other
    // than the neutral one: the product window keeps the size's name there
    // ("Original Size", a size preset's), which names no setting.
    QString name = parameters.value(K::SettingName).toString();
    const SettingsTreeWidget *factory = factorySettingsTree();
    const bool namesASetting =
        !name.isEmpty() && (HasSetting(category, name) || (factory && factory->HasSetting(category, name)));
    const bool newSetting =
        !namesASetting || name == QLatin1String("Factory Default") || name == FactoryDefaultSettingName();
    if (newSetting)
        name = tr("New Setting");
    // A new setting starts without the description of the one it came from
    // ("The starting point of every enlargement..." is the neutral
    // setting's, not the user's).
    QString description = newSetting ? QString() : parameters.value(K::SettingDescription).toString();
    if (!editSettingProperties(name, category, description, parameters, offerAutoRotate, true))
        return;

    const QString path = settingFilePath(category, name, live->UserSettingsFolder(), productFilterName());
    // The question names the setting the file holds: another name may map
    // onto the same file name.
    FileIdentity asked;
    if (!confirmOverwrite(this, path, productFilterName(), &asked))
        return;
    applySettingTexts(parameters, name, category, description);
    setCurrentItem(nullptr);
    // Written whole over the file asked about; nothing is removed before.
    if (!writeStoredSetting(this, path, parameters, productFilterName(), asked))
        return;
    removeItemsForPath(path);
    // The photo is now this setting of the user's: it takes the setting's
    // name and texts, nothing else. Its values stay its own, Auto Rotate
    // included (the file holds what the dialog said).
    FilterParameters named;
    for (const int key : {int(K::SettingName), int(K::SettingCategory), int(K::SettingDescription),
                          int(K::LocalizedNames), int(K::LocalizedCategories), int(K::LocalizedDescriptions)})
        named.setValue(key, parameters.value(key));
    named.setValue(K::IsUserSetting, true);
    const bool shown = !adapter || adapter->currentImageID() == photo;
    if (shown) {
        // Without the window reloading its controls from the set it
        // already shows.
        const QSignalBlocker blocker(live);
        live->LoadSetting(named);
    } else if (adapter->imageIDs().contains(photo)) {
        FilterParameters set = adapter->parameters(photo);
        for (auto it = named.values().cbegin(); it != named.values().cend(); ++it)
            set.setValue(it.key(), it.value());
        set.setValue(K::SettingModified, false);
        adapter->setParameters(photo, set);
    }
    addSettingItem(name, category, path, description);
    // The tree marks the setting of the photo shown: the new one only when
    // that is the photo saved.
    if (shown) {
        loadOnSelect = false;
        deselectAfterSelect = false;
        currentCategory = category;
        currentName = name;
        SelectSettingInTree();
    }
    emit settingSaved(adapter ? photo : -1, shown);
}

void SettingsTreeWidget::onDeleteSetting()
{
    QTreeWidgetItem *item = contextItem;
    if (!item)
        return;
    const QString question = tr("Are you sure you want to delete '%1'? This operation cannot be undone.")
                                 .arg(shownSettingText(item->text(0)));
    if (askUser(QMessageBox::NoIcon, this, ProductInfo::productName(), question, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::Yes) != QMessageBox::Yes)
        return;
    if (!removeSettingFile(this, item->data(0, Qt::UserRole).toString()))
        return;
    // The selection that moves off the deleted item loads nothing.
    {
        const FileAction quiet(this);
        takeSettingItem(item);
    }
    markActiveSetting();
}

void SettingsTreeWidget::markActiveSetting()
{
    const FileAction quiet(this);
    QTreeWidgetItem *item = nullptr;
    if (GeneralFilter *live = GeneralFilter::instance()) {
        const FilterParameters &parameters = live->parameters();
        if (!parameters.boolValue(K::SettingModified) && parameters.boolValue(K::IsUserSetting) == (userTree == 1))
            item = findSettingItem(parameters.value(K::SettingName).toString(),
                                   parameters.value(K::SettingCategory).toString());
    }
    setCurrentItem(item);
    if (item)
        scrollToItem(item);
}

void SettingsTreeWidget::onExportSetting()
{
    QTreeWidgetItem *item = contextItem;
    if (!item)
        return;
    const QString source = item->data(0, Qt::UserRole).toString();
    const QString filter = productFilterName();

    QString start = UserSettingsKeys::read(UserSettingsKeys::ExportFolder, filter).toString();
    if (start.isEmpty())
        start = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    const QString folder = chooseExistingFolder(this, start);
    if (folder.isEmpty())
        return;
    UserSettingsKeys::write(UserSettingsKeys::ExportFolder, folder, filter);

    // The setting's own file first: one gone or spoilt since it was listed
    // is named as any setting chosen that cannot be read.
    QByteArray bytes;
    QString why;
    if (!readSettingBytes(source, bytes, why)) {
        settingUnreadable(source, why);
        return;
    }
    const QString destination = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    // The question names what the file there holds, as any replacement's.
    FileIdentity asked;
    if (!confirmOverwrite(this, destination, filter, &asked))
        return;
    if (writeCopy(destination, bytes, asked, why))
        askUser(QMessageBox::Information, this, ProductInfo::productName(),
                tr("The setting file was exported successfully."));
    else
        askUser(QMessageBox::Warning, this, ProductInfo::productName(),
                tr("The setting file could not be exported to '%1': %2.").arg(shownFileName(destination), why));
}

void SettingsTreeWidget::onEditSetting()
{
    QTreeWidgetItem *item = contextItem;
    GeneralFilter *live = GeneralFilter::instance();
    if (!item || !live)
        return;
    QString name = item->text(0);
    QString category = item->parent() ? item->parent()->text(0) : QString();
    const QString oldPath = item->data(0, Qt::UserRole).toString();
    FilterParameters parameters;
    // The file as it is read: rewritten under the same name only while
    // nobody changed it since.
    FileIdentity expected = FileIdentity::ofPath(oldPath);
    // A file gone or spoilt since it was listed has nothing to rename: a new
    // one written from nothing would hold no setting under the old name.
    if (!readChosenSetting(oldPath, parameters))
        return;
    QString description = parameters.value(K::SettingDescription).toString();
    if (!editSettingProperties(name, category, description, parameters, offerAutoRotate, false))
        return;

    const QString newPath = settingFilePath(category, name, live->UserSettingsFolder(), productFilterName());
    const bool moved = !sameSettingFile(newPath, oldPath);
    if (moved && !confirmOverwrite(this, newPath, productFilterName(), &expected))
        return;
    applySettingTexts(parameters, name, category, description);
    // The new file first; the old one goes only once it stands.
    if (!writeStoredSetting(this, newPath, parameters, productFilterName(), expected))
        return;
    contextItem = nullptr;
    const QString oldName = item->text(0);
    const QString oldCategory = item->parent() ? item->parent()->text(0) : QString();
    bool renamed = false;
    {
        // Nothing is loaded: the items change, the photos keep their sets.
        const FileAction quiet(this);
        removeItemsForPath(newPath);
        renamed = !moved;
        if (moved && removeSettingFile(this, oldPath)) {
            removeItemsForPath(oldPath);
            renamed = true;
        }
        addSettingItem(name, category, newPath, description);
    }
    if (renamed && (oldName != name || oldCategory != category))
        emit settingRenamed(oldCategory, oldName, category, name);
    markActiveSetting();
}
