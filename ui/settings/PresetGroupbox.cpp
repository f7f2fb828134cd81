// The preset box: construction, the reference, applying presets, the Custom
// mode, the comparison with the live values and the two menus.
#include "ui/settings/PresetGroupbox.h"

#include "app/TextAsWritten.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "ui/settings/DisclosureLayout.h"
#include "ui/settings/IPresetOwner.h"
#include "ui/settings/PresetComboBox.h"
#include "ui/settings/SettingFileActions.h"
#include "params/FilterParameters.h"
#include "ui/controls/ParameterControl.h"
#include "platform/FileNameCodec.h"
#include "platform/ReplacementFile.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The description of a preset entry, for the hover tip (an action's own
// tool tip falls back to its text).
const char *const DescriptionProperty = "presetDescription";

// A preset's name or category as its menu entry shows it: spelt as the
// messages spell it, so that none reads as another, with each ampersand
// doubled (a menu takes a lone one for the mark of the entry's key and does
// not draw it).
QString menuEntryText(const QString &text)
{
    return shownText(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Empties a menu without deleting its entries at once: the rebuild may run
// inside the signal of one of them.
void clearLater(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        menu->removeAction(action);
        if (QMenu *submenu = action->menu())
            submenu->deleteLater();
        if (action->parent() == menu)
            action->deleteLater();
    }
}

// The preset files of a folder that read as presets of the category, in
// file-name order.
struct PresetFile
{
    QString fileName;
    QString base; // the preset's name in references: presetNameOfFile
    QString name;
    QString category;
    QString description;
};

QVector<PresetFile> presetFiles(const QString &folder, const QString &categoryFolder)
{
    QVector<PresetFile> files;
    if (folder.isEmpty())
        return files;
    const QDir dir(folder);
    // Every preset file, whatever its name begins with (".hidden.f1s") and
    // whatever its bytes, but a save's new content that is not in place
    // yet.
    for (const QString &fileName : settingFilesIn(folder)) {
        if (ReplacementFile::isTemporaryName(fileName))
            continue;
        PresetFile file;
        if (!readSettingHeader(dir.absoluteFilePath(fileName), categoryFolder, file.name, file.category,
                               file.description))
            continue;
        file.fileName = fileName;
        file.base = presetNameOfFile(fileName);
        files.append(file);
    }
    return files;
}

} // namespace

PresetGroupbox::PresetGroupbox(int presetKey, int disclosureKey, IPresetOwner *owner, const QString &title,
                               const QString &toolTip, const QString &categoryFolder, bool embedControls,
                               bool showAutoRotate)
    : QGroupBox(title), presetKey(presetKey), categoryFolder(categoryFolder), owner(owner),
      showAutoRotate(showAutoRotate), comboToolTip(toolTip)
{
    if (GeneralFilter *live = GeneralFilter::instance()) {
        factoryFolder = live->FactorySettingsFolder();
        userFolder = live->UserSettingsFolder();
    }
    const QString userPresets = categoryFolderOf(userFolder);
    if (!userPresets.isEmpty())
        QDir().mkpath(userPresets); // presets are simply not found there when this fails

    presetMenu = new QMenu(this);
    manageMenu.reset(new QMenu);
    connect(presetMenu, &QMenu::hovered, this, &PresetGroupbox::menu_hover);
    connect(presetMenu, &QMenu::aboutToShow, this, &PresetGroupbox::fillMenus);
    connect(manageMenu.get(), &QMenu::aboutToShow, this, &PresetGroupbox::fillMenus);

    mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(8, 8, 5, 8);
    setLayout(mainLayout);

    disclosure = new DisclosureLayout(disclosureKey);
    connect(disclosure, &DisclosureLayout::disclosureClicked, this, &PresetGroupbox::OpenControlsButtonClicked);

    presetLabel = new QLabel(tr("Preset: "));
    presetLabel->setToolTip(tr("Preset for the controls below"));

    manageButton = new QToolButton;
    manageButton->setObjectName(QStringLiteral("managePresetsButton"));
    manageButton->setStyleSheet(QStringLiteral(
        "QToolButton#managePresetsButton:menu-indicator {subcontrol-origin: padding;width: 6px;height: "
        "6px;subcontrol-position: right}"));
    manageButton->setPopupMode(QToolButton::InstantPopup);
    manageButton->setIcon(QIcon(QStringLiteral(":/icons/manage_preset.png")));
    manageButton->setMenu(manageMenu.get());
    manageButton->setToolTip(tr("Manage Presets"));
    manageButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    manageButton->setAutoRaise(true);

    presetCombo = new PresetComboBox;
    presetCombo->setFocusPolicy(Qt::NoFocus);
    presetCombo->setToolTip(comboToolTip);
    presetCombo->setFrame(true);
    presetCombo->menu = presetMenu;
    presetCombo->hidePopup();
    presetCombo->setCurrentIndex(0);
    presetCombo->clear();
    presetCombo->insertItem(0, label());

    RebuildPresetMenu();

    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(presetLabel);
    headerRow->addWidget(presetCombo, 2);
    headerRow->addWidget(manageButton);
    headerRow->addStretch();
    disclosure->headerLayout = new QHBoxLayout;
    disclosure->headerLayout->addLayout(headerRow);
    disclosure->headerLayout->addWidget(disclosure->disclosureButton);
    disclosure->addLayout(disclosure->headerLayout);
    disclosure->addLayout(disclosure->contentLayout);

    if (embedControls)
        mainLayout->addLayout(disclosure);
}

PresetGroupbox::~PresetGroupbox()
{
    // A disclosure layout the owner never placed belongs to no widget.
    if (!disclosure->parent())
        delete disclosure;
}

QString PresetGroupbox::categoryFolderOf(const QString &root) const
{
    return root.isEmpty() ? QString() : root + QLatin1Char('/') + categoryFolder;
}

bool PresetGroupbox::undoRunning() const
{
    return owner && owner->undoRedoInProgress();
}

void PresetGroupbox::AddParameterControl(ParameterControl *control, bool alwaysVisible)
{
    disclosure->addWidget(control, alwaysVisible);
    connect(control, &ParameterControl::ValueChanged, this, &PresetGroupbox::ParameterControlChanged);
    connect(this, &PresetGroupbox::ValueChanged, control, &ParameterControl::SetValueWithKey);
    controls.append(control);
}

void PresetGroupbox::SetLabel(const QString &text, const QString &toolTip)
{
    presetLabel->setText(text);
    presetLabel->setToolTip(toolTip);
}

QVector<int> PresetGroupbox::CollectControlKeys() const
{
    QVector<int> keys;
    for (const ParameterControl *control : controls)
        keys += control->keys();
    return keys;
}

bool PresetGroupbox::readPresetValues(FilterParameters &values) const
{
    const QString path = reference.FilePath();
    if (path.isEmpty() || !readSettingParameters(path, values))
        return false;
    takeMapTexts(values);
    return true;
}

void PresetGroupbox::takeMapTexts(FilterParameters &values)
{
    for (auto it = values.values().begin(); it != values.values().end(); ++it)
        it.value() = parameterValueFromText(it.key(), it.value());
}

void PresetGroupbox::LoadPreset(int userPreset, const QString &text)
{
    const PresetReference before = reference;
    reference.SetFromText(categoryFolder, text);
    // A preset whose file no longer reads changes nothing, not even which
    // preset the box holds; the menu lists what is on disk.
    const bool chosen = reference.kind == PresetKind::Factory || reference.kind == PresetKind::User;
    const QString path = chosen ? reference.FilePath() : QString();
    FilterParameters stored;
    QString why;
    SettingValueTexts texts;
    if (!path.isEmpty() && !readSettingFile(path, stored, why, &texts)) {
        reference = before;
        RebuildPresetMenu();
        reportUnreadableSetting(this, path, why);
        return;
    }
    // Nor does one that would give the controls a value they do not take.
    if (!path.isEmpty()) {
        const QVector<int> controlKeys = CollectControlKeys();
        FilterParameters offered;
        SettingValueTexts offeredTexts;
        for (auto it = stored.values().cbegin(); it != stored.values().cend(); ++it) {
            if (controlKeys.contains(it.key())) {
                offered.setValue(it.key(), it.value());
                if (texts.read.contains(it.key()))
                    offeredTexts.read.insert(it.key(), texts.read.value(it.key()));
            }
        }
        for (const auto &value : qAsConst(texts.passedOver))
            if (controlKeys.contains(value.first))
                offeredTexts.passedOver << value;
        const QString problem = chosenSettingProblem(offered, offeredTexts);
        if (!problem.isEmpty()) {
            reference = before;
            RebuildPresetMenu();
            reportUnusableSetting(this, path, problem);
            return;
        }
    }
    if (reference.IsCustom())
        return;
    emit presetLoadStarting();
    const QVector<int> keys = CollectControlKeys();
    // The values of the read above: a file that changes again meanwhile
    // cannot give the box a name without them.
    takeMapTexts(stored);
    FilterParameters given;
    const FilterParameters::Map &values = stored.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (keys.contains(it.key()))
            given.setValue(it.key(), it.value());
    emit presetRead(given, userPreset == 1);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        for (const int key : keys) {
            if (key == it.key())
                emit ValueChanged(key, it.value());
        }
    }
    // The controls' answers to the values may have touched the reference.
    reference.SetFromText(categoryFolder, text);
    const PresetReference loaded = reference;
    loadedName = reference.DisplayName();
    emit ValueChanged(presetKey, reference.ToText());
    emit AddUndoStep();
    emit PresetFinishedLoading(presetKey, userPreset == 1);
    // What follows the load (the size view's reload) does not change which
    // preset the controls hold.
    reference = loaded;
    RebuildPresetMenu();
    emit presetLoadFinished();
}

void PresetGroupbox::presetSelected(int userPreset)
{
    const auto *action = qobject_cast<const QAction *>(sender());
    if (!action)
        return;
    LoadPreset(userPreset, action->data().toString());
    RebuildPresetMenu();
}

void PresetGroupbox::FactoryPresetSelected()
{
    presetSelected(0);
}

void PresetGroupbox::UserPresetSelected()
{
    presetSelected(1);
}

void PresetGroupbox::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != presetKey)
        return;
    reference.SetFromText(categoryFolder, val.toString());
    presetCombo->setItemText(0, label());
    RebuildPresetMenu();
}

void PresetGroupbox::ParameterControlChanged(int, QVariant)
{
    if (reference.IsCustom())
        return;
    if (!undoRunning()) {
        if (reference.kind == PresetKind::Factory) {
            reference.priorKind = PresetKind::Factory;
            reference.priorDisplayName = reference.displayName;
            reference.kind = PresetKind::Custom;
        }
        RebuildPresetMenu();
    }
    emit ValueChanged(presetKey, reference.ToText());
}

void PresetGroupbox::refreshLabel()
{
    presetCombo->setItemText(0, label());
    // The menu's marks follow the name too.
    menusStale = true;
}

bool PresetGroupbox::ownerNames(QString &name, bool &modified) const
{
    return owner && owner->presetBoxNames(name, modified);
}

bool PresetGroupbox::ownerHoldsPreset(const QString &name) const
{
    QString ownerName;
    bool ownerModified = false;
    if (!ownerNames(ownerName, ownerModified))
        return true;
    return ownerName == name && owner->holdsPreset();
}

QString PresetGroupbox::label()
{
    QString name;
    bool modified = false;
    // Spelt as the messages spell it: no two names read alike.
    if (ownerNames(name, modified))
        return modified ? shownText(name) + QLatin1Char('*') : shownText(name);
    return shownText(reference.MenuLabel());
}

void PresetGroupbox::MakeModeCustom()
{
    MakeModeCustomWithName(PresetReference::customText());
}

void PresetGroupbox::MakeModeCustomWithName(QString name)
{
    if (reference.kind != PresetKind::Custom) {
        reference.priorKind = reference.kind;
        reference.priorDisplayName = reference.displayName;
    }
    reference.kind = PresetKind::Custom;
    reference.displayName = name;
    RebuildPresetMenu();
}

void PresetGroupbox::MakeModeNotCustom()
{
    reference.kind = reference.priorKind;
    if (!reference.priorDisplayName.isEmpty())
        reference.displayName = reference.priorDisplayName;
    reference.DisplayName();
    if (reference.kind == PresetKind::Custom)
        reference.kind = PresetKind::User;
    RebuildPresetMenu();
}

void PresetGroupbox::MakeModeNotCustomWithName(QString name)
{
    reference.kind = reference.priorKind == PresetKind::Custom ? int(PresetKind::User) : reference.priorKind;
    reference.displayName = name;
    RebuildPresetMenu();
}

void PresetGroupbox::OpenControlsButtonClicked(bool open_state)
{
    emit disclosureClicked(open_state);
}

bool PresetGroupbox::PresetMatchesControls()
{
    if (reference.IsCustom())
        return true;
    GeneralFilter *live = GeneralFilter::instance();
    FilterParameters current;
    if (live)
        live->GetSaveableParameters(current);
    FilterParameters stored;
    if (!readPresetValues(stored))
        return false;
    const QVector<int> keys = CollectControlKeys();
    const FilterParameters::Map &values = stored.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (keys.contains(it.key()) && it.value() != current.value(it.key()))
            return false;
    }
    return true;
}

void PresetGroupbox::VerifyPreset()
{
    if (undoRunning() || PresetMatchesControls() || !isVisible())
        return;
    MakeModeCustom();
}

void PresetGroupbox::RebuildPresetMenu()
{
    presetCombo->hidePopup();
    presetCombo->setItemText(0, label());
    // Reading every preset file on every edit of a size would be work for
    // nothing: the menus are filled when they are needed.
    menusStale = true;
}

QMenu *PresetGroupbox::presetsMenu()
{
    fillMenus();
    return presetMenu;
}

QMenu *PresetGroupbox::managementMenu()
{
    fillMenus();
    return manageMenu.get();
}

void PresetGroupbox::fillMenus()
{
    if (!menusStale)
        return;
    menusStale = false;
    clearLater(presetMenu);
    categoryMenus.clear();

    // The menu marks what the box names: a preset only while the controls
    // hold it unmodified.
    QString ownerName;
    bool ownerModified = false;
    const bool owned = ownerNames(ownerName, ownerModified);
    if (owned ? ownerModified : reference.IsCustom()) {
        QAction *modified =
            presetMenu->addAction(tr("%1 (*modified)")
                                      .arg(menuEntryText(owned ? ownerName : reference.DisplayName())));
        modified->setCheckable(true);
        modified->setChecked(true);
        presetMenu->addSeparator();
    }

    const auto addEntry = [&](QMenu *menu, const PresetFile &file, int kind) {
        QAction *action = menu->addAction(menuEntryText(file.name));
        connect(action, &QAction::triggered, this,
                kind == PresetKind::Factory ? &PresetGroupbox::FactoryPresetSelected
                                            : &PresetGroupbox::UserPresetSelected);
        if (!file.description.isEmpty())
            action->setToolTip(textAsWritten(file.description));
        action->setProperty(DescriptionProperty, file.description);
        action->setCheckable(true);
        action->setData(PresetReference(kind, categoryFolder, file.base).ToText());
        action->setChecked(reference.kind == kind && reference.DisplayName() == file.name &&
                           (!owned || (!ownerModified && ownerHoldsPreset(file.name))));
    };

    // The factory folder is read-only: it is listed, never created.
    const QVector<PresetFile> factoryPresets = presetFiles(categoryFolderOf(factoryFolder), categoryFolder);
    for (const PresetFile &file : factoryPresets) {
        QMenu *menu = presetMenu;
        if (!file.category.isEmpty()) {
            QMenu *&submenu = categoryMenus[file.category];
            if (!submenu)
                submenu = presetMenu->addMenu(menuEntryText(file.category));
            menu = submenu;
        }
        addEntry(menu, file, PresetKind::Factory);
    }
    if (!factoryPresets.isEmpty())
        presetMenu->addSection(tr("User Settings"));

    const QString userPresets = categoryFolderOf(userFolder);
    if (!userPresets.isEmpty() && !QFileInfo::exists(userPresets))
        QDir().mkpath(userPresets);
    bool heldIsListed = false;
    for (const PresetFile &file : presetFiles(userPresets, categoryFolder)) {
        addEntry(presetMenu, file, PresetKind::User);
        heldIsListed = heldIsListed || file.fileName == presetFileName(reference.name);
    }

    clearLater(manageMenu.get());
    const QString shown = reference.DisplayName();
    QAction *save = manageMenu->addAction(tr("Save As Preset"), this, &PresetGroupbox::SavePresetSelected);
    QAction *remove = manageMenu->addAction(tr("Delete"), this, &PresetGroupbox::DeletePresetSelected);
    QAction *rename = manageMenu->addAction(tr("Rename"), this, &PresetGroupbox::RenamePresetSelected);
    for (QAction *action : {save, remove, rename})
        action->setData(shown);
    // Only the user's preset that the controls hold can be deleted or
    // renamed (not a setting that bears its name), and only while its file
    // is there to be.
    const bool userPreset = reference.kind == PresetKind::User && heldIsListed && ownerHoldsPreset(shown);
    remove->setEnabled(userPreset);
    rename->setEnabled(userPreset);
}

void PresetGroupbox::menu_hover(QAction *action)
{
    presetMenu->setFocus(Qt::OtherFocusReason);
    QMenu *submenu = categoryMenus.values().contains(action->menu()) ? action->menu() : nullptr;
    if (submenu)
        submenu->setFocus(Qt::OtherFocusReason);
    QToolTip::showText(QCursor::pos(), textAsWritten(action->property(DescriptionProperty).toString()), submenu);
}
