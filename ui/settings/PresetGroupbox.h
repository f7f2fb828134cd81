// A group box that heads a set of parameter controls with a preset chooser:
// a label, a combo box that pops up the preset menu, a button with the
// manage menu, and the controls below in a disclosure layout.
#pragma once

#include "params/FilterParameters.h"
#include "ui/settings/PresetReference.h"

#include <QGroupBox>
#include <QMap>
#include <QVariant>
#include <QVector>

#include <memory>

class DisclosureLayout;
class IPresetOwner;
class ParameterControl;
class PresetComboBox;
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

// A preset is a named subset of parameter values stored as a setting file
// in the category folder below the factory or the user settings root. The
// box sends which preset its controls show, as a reference text, under its
// preset key like any parameter, so settings, undo steps and the last used
// state carry the choice; pushing that value back restores it.
//
// The owner connects its broadcast of the current parameters to
// SetValueWithKey, ValueChanged to its handler of edits, the live filter's
// newSettingLoaded (after its own handler) to VerifyPreset, and
// PresetFinishedLoading to whatever follows a preset load.
class PresetGroupbox : public QGroupBox
{
    Q_OBJECT

public:
    // owner may be null (no undo runs then); toolTip is the combo box's;
    // embedControls puts the disclosure layout into the box, else the owner
    // places it; showAutoRotate is handed to the preset editor.
    PresetGroupbox(int presetKey, int disclosureKey, IPresetOwner *owner, const QString &title,
                   const QString &toolTip, const QString &categoryFolder, bool embedControls, bool showAutoRotate);
    ~PresetGroupbox() override;

    // Adds a control below the header (hidden while shut unless always
    // visible) and wires it to the box both ways.
    void AddParameterControl(ParameterControl *control, bool alwaysVisible);
    void SetLabel(const QString &text, const QString &toolTip);
    // Applies the preset a reference text names (userPreset: 1 for a user
    // preset): its stored values to the controls, then the reference. A
    // factory or user preset whose file cannot be read changes nothing and
    // is named in a message.
    void LoadPreset(int userPreset, const QString &text);
    // Every key of every control in order, repeats kept.
    QVector<int> CollectControlKeys() const;
    // Sets the combo's label; both menus are refilled from the preset files
    // before they are next shown or asked for, not on every edit.
    void RebuildPresetMenu();
    // Shows again what the box names (the owner's name, else the preset's),
    // after the owner's name or mark changed.
    void refreshLabel();
    // True while Custom, or when every stored value of the preset file that
    // a control of the box handles equals the live value.
    bool PresetMatchesControls();

    const PresetReference &currentReference() const { return reference; }
    // True while the box reports the preset just saved from the controls'
    // values: the report names what they hold, and changes no value.
    bool reportsName() const { return namingReport; }
    // The name of the preset loaded last, as its file has it.
    const QString &loadedPresetName() const { return loadedName; }
    DisclosureLayout *disclosureLayout() const { return disclosure; }
    PresetComboBox *comboBox() const { return presetCombo; }
    // The two menus, filled from the preset files when they are asked for
    // (or about to show) after a change.
    QMenu *presetsMenu();
    QMenu *managementMenu();
    QToolButton *managementButton() const { return manageButton; }

signals:
    void ValueChanged(int key, QVariant val);
    void disclosureClicked(bool open);
    void AddUndoStep();
    void PresetFinishedLoading(int key, bool user_setting);
    // Around a preset's load, from its first value to after
    // PresetFinishedLoading: the owner treats what happens between as one
    // action.
    void presetLoadStarting();
    void presetLoadFinished();
    // Inside a preset's load: the values of the box's controls that its
    // file holds, before they are reported one by one.
    void presetRead(const FilterParameters &values, bool user_setting);
    // "Save As Preset" saved the size of a photo that is no longer shown
    // when its dialog closed: that photo, not the one shown, holds the new
    // preset (its reference text and display name). While the photo is
    // shown, the box reports the reference with ValueChanged instead.
    void presetSavedFromPhoto(int imageId, const QString &referenceText, const QString &displayName);
    // "Rename" gave the user's preset another name: what held the old
    // reference text and display name holds the new ones now.
    void presetRenamed(const QString &oldReferenceText, const QString &oldName, const QString &newReferenceText,
                       const QString &newName);

public slots:
    // Turns the box Custom when the live values no longer match its preset;
    // never while hidden or during an undo or redo.
    void VerifyPreset();
    // Shows the hovered preset's description.
    void menu_hover(QAction *action);
    void OpenControlsButtonClicked(bool open_state);
    // Takes the preset key's value from the owner; other keys are ignored.
    virtual void SetValueWithKey(int in_key, QVariant val);
    // A control of the box changed a value: a factory preset turns Custom
    // (outside undo and redo) and the reference text goes to the owner.
    virtual void ParameterControlChanged(int in_key, QVariant val);
    void MakeModeCustom();
    void MakeModeCustomWithName(QString name);
    void MakeModeNotCustom();
    void MakeModeNotCustomWithName(QString name);

protected slots:
    void FactoryPresetSelected();
    void UserPresetSelected();
    // "Save As Preset", "Delete" and "Rename" of the manage menu.
    void SavePresetSelected();
    void DeletePresetSelected();
    void RenamePresetSelected();

private:
    bool undoRunning() const;
    // What the combo box shows: the owner's name with "*" when it is
    // marked, else the preset's menu label.
    QString label();
    // The owner's name and mark; false when the owner names nothing.
    bool ownerNames(QString &name, bool &modified) const;
    // Whether the owner's controls hold the box's preset, named name: true
    // for a box without an owner that names anything.
    bool ownerHoldsPreset(const QString &name) const;
    // The folder of the box's presets below a root; empty without a root.
    QString categoryFolderOf(const QString &root) const;
    // The stored values of the preset file with map texts made maps; false
    // when it cannot be read.
    bool readPresetValues(FilterParameters &values) const;
    // Map texts of stored values made maps.
    static void takeMapTexts(FilterParameters &values);
    void presetSelected(int userPreset);

    int presetKey;
    DisclosureLayout *disclosure = nullptr;
    PresetReference reference;
    QToolButton *manageButton = nullptr;
    PresetComboBox *presetCombo = nullptr;
    QLabel *presetLabel = nullptr;
    QString factoryFolder;
    QString userFolder;
    QString categoryFolder;
    QMenu *presetMenu = nullptr;
    // Has no parent: the box deletes it.
    std::unique_ptr<QMenu> manageMenu;
    IPresetOwner *owner;
    QMap<QString, QMenu *> categoryMenus;
    // The menus do not show the preset files and the reference yet.
    bool menusStale = true;
    void fillMenus();
    bool showAutoRotate;
    QVector<ParameterControl *> controls;
    QString comboToolTip;
    QVBoxLayout *mainLayout = nullptr;
    bool namingReport = false;
    QString loadedName;
};
