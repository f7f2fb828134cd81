// The preset box's manage menu: save the controls' values as a user preset,
// delete the current user preset, give it another name. A preset file is
// only ever replaced by a complete new one.
#include "ui/settings/PresetGroupbox.h"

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
#include "platform/ProductInfo.h"
#include "ui/controls/ParameterControl.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>

namespace K = ParameterKey;

namespace {

// The name a preset's file carries (its file name without ".f1s"), under
// which the reference and the menu find it again.
QString fileBaseName(const QString &name)
{
    return presetNameOfFile(settingFileName(QString(), name));
}

} // namespace

void PresetGroupbox::SavePresetSelected()
{
    GeneralFilter *live = GeneralFilter::instance();
    if (!live)
        return;
    FilterParameters current = live->parameters();
    // The photo shown now is the one whose size is saved; it is named after
    // the preset also when another photo is shown by the time the dialog
    // closes.
    IHostAdapter *adapter = live->host();
    const int photo = adapter ? adapter->currentImageID() : -1;
    // The name of the preset the box shows is offered only where that
    // preset is stored under it: the box may name the photo's setting
    // ("Original Size", "200 %") or a size typed since.
    QString proposed = reference.DisplayName();
    const QString presetPath = reference.FilePath();
    QString ownerName;
    bool ownerModified = false;
    const bool owned = ownerNames(ownerName, ownerModified);
    if (reference.IsCustom() || presetPath.isEmpty() || !QFileInfo::exists(presetPath) ||
        reference.LoadDisplayName() != proposed || (owned && (ownerModified || ownerName != proposed)))
        proposed = tr("New Setting");

    EditSettingsDlg dialog(this, proposed, QString(), QStringList(), QString(), false, showAutoRotate);
    // The box starts as the photo has it (off once a size was typed for it).
    if (dialog.autoRotateCheck)
        dialog.autoRotateCheck->setChecked(current.boolValue(K::AutoRotate));
    if (runModalDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.nameEdit->text();
    const QString description = dialog.trimmedDescription();
    dialog.applyAutoRotate(current);

    const QString path = settingFilePath(QString(), name, userFolder, categoryFolder);
    // The question names the preset the file holds: another name may map
    // onto the same file name.
    FileIdentity asked;
    if (!confirmOverwrite(this, path, categoryFolder, &asked))
        return;

    const QString locale = QLocale::system().name();
    FilterParameters preset;
    preset.setValue(K::LocalizedNames, QVariantMap{{locale, name}});
    preset.setValue(K::LocalizedCategories, QVariantMap{{locale, QString()}});
    preset.setValue(K::LocalizedDescriptions, QVariantMap{{locale, description}});
    for (const int key : CollectControlKeys())
        preset.setValue(key, current.value(key));
    // Written whole over any preset of that name; nothing is removed before.
    if (!writeStoredSetting(this, path, preset, categoryFolder, asked))
        return;
    PresetReference saved = reference;
    saved.kind = PresetKind::User;
    saved.displayName = name;
    saved.name = fileBaseName(name);
    if (adapter && adapter->currentImageID() != photo) {
        // The box shows another photo's preset now.
        RebuildPresetMenu();
        emit presetSavedFromPhoto(photo, saved.ToText(), name);
        return;
    }
    reference = saved;
    RebuildPresetMenu();
    const QScopedValueRollback<bool> naming(namingReport, true);
    emit ValueChanged(presetKey, reference.ToText());
}

void PresetGroupbox::DeletePresetSelected()
{
    const QString name = reference.DisplayName();
    const QString question =
        tr("Are you sure you want to delete '") + shownSettingText(name) + tr("'? This operation cannot be undone");
    if (askUser(QMessageBox::NoIcon, this, ProductInfo::productName(), question,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // The preset's own file: its display name may be another preset's file name.
    if (!removeSettingFile(this, reference.FilePath()))
        return;
    if (reference.kind != PresetKind::Custom) {
        reference.priorKind = reference.kind;
        reference.priorDisplayName = reference.displayName;
    }
    reference.kind = PresetKind::Custom;
    reference.displayName = PresetReference::customText();
    reference.name = QStringLiteral("Custom");
    RebuildPresetMenu();
}

void PresetGroupbox::RenamePresetSelected()
{
    const QString oldName = reference.DisplayName();
    const QString oldPath = reference.FilePath();
    FilterParameters stored;
    QString why;
    // A preset gone or spoilt since the menu was filled has nothing to
    // rename: a new file written from nothing would hold no size.
    SettingValueTexts texts;
    if (!readSettingFile(oldPath, stored, why, &texts)) {
        RebuildPresetMenu();
        reportUnreadableSetting(this, oldPath, why);
        return;
    }
    // Written anew below: a value the reader passed over would be lost.
    if (!texts.passedOver.isEmpty()) {
        reportUnusableSetting(this, oldPath, settingProblem(stored, texts));
        return;
    }
    const QString locale = QLocale::system().name();
    const QString oldDescription = stored.value(K::LocalizedDescriptions).toMap().value(locale).toString();

    EditSettingsDlg dialog(this, oldName, QString(), QStringList(), oldDescription, false, false);
    if (runModalDialog(dialog) != QDialog::Accepted)
        return;
    const QString newName = dialog.nameEdit->text();
    const QString description = dialog.trimmedDescription();
    const QString newPath = settingFilePath(QString(), newName, userFolder, categoryFolder);
    // The question names the preset the file under the new name holds
    // (this one when the name stays).
    FileIdentity asked;
    if (!confirmOverwrite(this, newPath, categoryFolder, &asked))
        return;

    stored.setValue(K::LocalizedNames, QVariantMap{{locale, newName}});
    stored.setValue(K::LocalizedDescriptions, QVariantMap{{locale, description}});
    // The new file first; the old one goes only once it stands.
    if (!writeStoredSetting(this, newPath, stored, categoryFolder, asked))
        return;
    if (!sameSettingFile(newPath, oldPath))
        removeSettingFile(this, oldPath);
    const QString oldText = reference.ToText();
    reference.kind = PresetKind::User;
    reference.displayName = newName;
    reference.name = fileBaseName(newName);
    RebuildPresetMenu();
    if (oldText != reference.ToText() || oldName != newName)
        emit presetRenamed(oldText, oldName, reference.ToText(), newName);
}
