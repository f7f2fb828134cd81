// How edits reach the parameters, how loaded sets reach the controls, and
// undo and redo of what each action did to the photos.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingFileNames.h"
#include "params/ParameterKeys.h"
#include "ui/controls/FieldEntry.h"
#include "ui/controls/ParameterControl.h"

#include <QPushButton>
#include <QScopedValueRollback>

namespace K = ParameterKey;

void FilterWindow::ConnectParameterControl(ParameterControl *control)
{
    // By signature: the undo signal is each control's own, and a control
    // without one never records steps.
    connect(control, SIGNAL(ValueChanged(int, QVariant)), this, SLOT(OnUIParameterChanged(int, QVariant)));
    connect(this, SIGNAL(CurrentParametersChanged(int, QVariant)), control, SLOT(SetValueWithKey(int, QVariant)));
    if (control->metaObject()->indexOfSignal("AddUndoStep()") >= 0)
        connect(control, SIGNAL(AddUndoStep()), this, SLOT(AddStepToUndoStack()));
    for (const int key : control->keys())
        m_controlsByKey[key] = control;
}

void FilterWindow::OnUIParameterChanged(int key, QVariant value)
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    FilterParameters &parameters = live->parameters();
    // A report of the controls while they show another photo or an undo
    // step is no edit: it neither marks the setting nor reaches others.
    // Neither is a report of the value the set already holds, unless the
    // control gives its value with every report (a click on the mode
    // already chosen gives it to the other photos).
    const bool naming = isNamingReport(key);
    const bool same = parameters.contains(key) && parameters.value(key) == value;
    const bool edit =
        !m_updatingControls && !m_showingPhoto && !m_undoBusy && !naming && (!same || reportGivesItsValue(key));
    if (!m_updatingControls) {
        parameters.setValue(key, value);
        // What a load reports while it runs is the setting itself.
        if (edit && m_loadDepth == 0)
            updateModifiedMark();
        // A name the photo's set takes (a preset saved under a name) is no
        // step of its own for undo.
        if (IHostAdapter *adapter = live->host())
            storePhotoParameters(adapter->currentImageID(), parameters, !naming);
        if (naming && !m_showingPhoto && !m_undoBusy)
            takeNamingReport(key);
    }
    HandleParameterChange(key, value);
    if (ParameterChangeNeedsRedraw(key))
        requestRedraw();
    // The controls' echoes of pushed values are no edits either.
    if (edit && selectionFollowsEdits()) {
        BatchChange change;
        change.key = key;
        followInSelection(change, live->parameters());
    }
}

void FilterWindow::CopyCurrentParametersToControls()
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    m_updatingControls = true;
    // A copy: a control's echo may reach the hooks, which may write.
    const FilterParameters::Map values = live->parameters().values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        emit CurrentParametersChanged(it.key(), it.value());
        HandleParameterChange(it.key(), it.value());
    }
    m_updatingControls = false;
}

void FilterWindow::AddStepToUndoStack()
{
    GeneralFilter *live = liveFilter();
    if (!live || m_undoBusy || m_updatingControls || m_showingPhoto)
        return;
    if (m_loadDepth > 0) {
        // A load is one step, recorded when it ends.
        m_loadWantsStep = true;
        return;
    }
    UndoStep step;
    step.shown = live->parameters();
    IHostAdapter *adapter = host();
    if (adapter) {
        const QList<int> ids = adapter->imageIDs();
        for (auto it = m_changedPhotos.cbegin(); it != m_changedPhotos.cend(); ++it) {
            if (!ids.contains(it.key()))
                continue;
            const FilterParameters after = adapter->parameters(it.key());
            // Only what the user sees of a photo makes a step: its values
            // as the controls show them, and the name and mark it holds (a
            // set that now names its own size in pixels is the same photo).
            // A setting or preset loaded over one of the same values is a
            // step of its own, which takes that name back.
            if (photoChangedForUser(it.key(), it.value(), after) || namedOtherwise(it.value(), after))
                step.photos.insert(it.key(), qMakePair(it.value(), after));
        }
    }
    for (auto it = step.photos.cbegin(); it != step.photos.cend(); ++it) {
        const SettingMark now = m_settingMarks.value(it.key());
        step.marks.insert(it.key(), qMakePair(m_changedMarks.value(it.key(), now), now));
    }
    m_changedPhotos.clear();
    m_changedMarks.clear();
    if (m_undoPosition < 0 || m_undoList.isEmpty()) {
        m_undoList.append(step);
        m_undoPosition = 0;
        return;
    }
    // A finished edit that changed no photo is no step. (Without photos, the
    // live set is all there is to compare.)
    const UndoStep &last = m_undoList.at(m_undoList.size() - 1 - m_undoPosition);
    const bool photos = adapter && adapter->imageIDs().contains(adapter->currentImageID());
    if (step.photos.isEmpty() && (photos || last.shown == step.shown))
        return;
    // A new step drops the steps that a redo could have reached.
    for (int i = 0; i < m_undoPosition && m_undoList.size() > 1; ++i)
        m_undoList.removeLast();
    m_undoList.append(step);
    m_undoPosition = 0;
}

void FilterWindow::restoreUndoStep(const UndoStep &step, const FilterParameters &withoutPhotos, bool before)
{
    GeneralFilter *live = liveFilter();
    IHostAdapter *adapter = host();
    if (!live || !adapter)
        return;
    // Exactly the photos the step changed get their sets back; no other
    // photo changes, and nothing reaches the selection.
    const ShowingPhoto showing(this);
    const QList<int> ids = adapter->imageIDs();
    for (auto it = step.photos.cbegin(); it != step.photos.cend(); ++it)
        if (ids.contains(it.key())) {
            adapter->setParameters(it.key(), before ? it.value().first : it.value().second);
            queueThumbnail(it.key());
        }
    // Each gets back the setting its mark compared with at that step.
    for (auto it = step.marks.cbegin(); it != step.marks.cend(); ++it)
        if (ids.contains(it.key()))
            m_settingMarks.insert(it.key(), before ? it.value().first : it.value().second);
    // The controls show the current photo as it now is; a host without a
    // list of photos has only the step's set to show.
    const int current = adapter->currentImageID();
    const FilterParameters shown = ids.contains(current) ? adapter->parameters(current) : withoutPhotos;
    // The photo shows the name and the mark it had at that step.
    const bool modified = shown.boolValue(K::SettingModified);
    live->parameters() = shown;
    live->LoadSetting(shown);
    live->parameters().setValue(K::SettingModified, modified);
    UpdateWindowTitle();
    if (before)
        emit UndoOccured();
    else
        emit RedoOccured();
    // The trees mark the set's setting; nothing is loaded from a file.
    reselectActiveSetting(modified, false);
    storeLiveSetInCurrentPhoto();
    // The step shown is the set as it now stands, its name included.
    const int shownIndex = m_undoList.size() - 1 - m_undoPosition;
    if (shownIndex >= 0 && shownIndex < m_undoList.size())
        m_undoList[shownIndex].shown = live->parameters();
}

void FilterWindow::Undo()
{
    // What changed since the last step is undone first.
    AddStepToUndoStack();
    if (m_undoPosition + 1 >= m_undoList.size() || !liveFilter()) {
        ringBell();
        return;
    }
    const UndoStep undone = m_undoList.at(m_undoList.size() - 1 - m_undoPosition);
    m_undoPosition += 1;
    m_undoBusy = true;
    restoreUndoStep(undone, m_undoList.at(m_undoList.size() - 1 - m_undoPosition).shown, true);
    m_undoBusy = false;
}

void FilterWindow::Redo()
{
    AddStepToUndoStack();
    if (m_undoPosition < 1 || !liveFilter()) {
        ringBell();
        return;
    }
    m_undoPosition -= 1;
    const UndoStep redone = m_undoList.at(m_undoList.size() - 1 - m_undoPosition);
    m_undoBusy = true;
    restoreUndoStep(redone, redone.shown, false);
    m_undoBusy = false;
}

void FilterWindow::OnNewSettingLoaded()
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    CopyCurrentParametersToControls();
    requestRedraw();
    live->parameters().setValue(K::SettingModified, false);
    UpdateWindowTitle();
    storeLiveSetInCurrentPhoto();
    // Inside a load the selection follows once the load has ended, when
    // every control has taken the whole set.
    if (selectionFollowsEdits()) {
        noteShownSet();
        followLoadInSelection();
    }
}

void FilterWindow::settingRead(const FilterParameters &setting, bool userSetting)
{
    if (m_loadDepth == 0)
        return;
    m_loadedSetting = setting;
    m_loadedSettingKnown = true;
    m_loadedSettingIsUser = userSetting;
}

void FilterWindow::loadGivesOwnSize()
{
    if (m_loadDepth == 0)
        return;
    if (!m_loadedSettingKnown) {
        m_loadedSetting = FilterParameters();
        m_loadedSettingKnown = true;
    }
    m_loadedSetting.setValue(K::Width, -1.0);
    m_loadedSetting.setValue(K::Height, -1.0);
    m_loadedSetting.setValue(K::WidthPercentage, 100.0);
    m_loadedSetting.setValue(K::HeightPercentage, 100.0);
    m_loadedSetting.setValue(K::CropLeft, 0.0);
    m_loadedSetting.setValue(K::CropTop, 0.0);
    m_loadedSetting.setValue(K::CropRight, 1.0);
    m_loadedSetting.setValue(K::CropBottom, 1.0);
}

void FilterWindow::followLoadInSelection()
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    BatchChange change;
    change.kind = BatchChange::Load;
    change.setting = m_loadedSetting;
    change.settingKnown = m_loadedSettingKnown;
    change.userSetting = m_loadedSettingIsUser;
    followInSelection(change, live->parameters());
}

void FilterWindow::followInSelection(const BatchChange &change, const FilterParameters &source, bool includeCurrent)
{
    const BatchChange outer = m_batchChange;
    m_batchChange = change;
    ApplyParametersToSelectedImages(source, includeCurrent);
    m_batchChange = outer;
}

bool FilterWindow::selectionFollowsEdits() const
{
    return !m_showingPhoto && !m_undoBusy && m_loadDepth == 0;
}

void FilterWindow::beginSettingLoad(LoadKind kind)
{
    // The outermost load decides (a tree's load inside the last used one's
    // is part of bringing that back).
    if (m_loadDepth++ == 0) {
        m_loadWantsStep = false;
        m_loadKind = kind;
        if (GeneralFilter *live = liveFilter())
            m_setBeforeLoad = live->parameters();
        m_loadedSetting = FilterParameters();
        m_loadedSettingKnown = false;
        m_loadedSettingIsUser = true;
    } else if (m_loadKind == LoadKind::Preset && kind == LoadKind::Setting) {
        m_loadKind = kind;
    }
}

void FilterWindow::endSettingLoad()
{
    GeneralFilter *live = liveFilter();
    // The neutral setting chosen in a tree is what Reset All Controls
    // loads: it ends as that load does (and its merge runs as that one's).
    const bool neutralFromTree = m_loadDepth == 1 && live && m_loadKind == LoadKind::Setting && !m_loadingNeutral &&
                                 isNeutralSetting(live->parameters());
    const QScopedValueRollback<bool> neutral(m_loadingNeutral, m_loadingNeutral || neutralFromTree);
    if (neutralFromTree) {
        OnNeutralSettingsLoaded();
        m_loadKind = LoadKind::Restored;
    }
    if (--m_loadDepth > 0)
        return;
    if (!live)
        return;
    if (!m_showingPhoto && !m_undoBusy) {
        switch (m_loadKind) {
        case LoadKind::Setting:
            noteUnmodified();
            break;
        case LoadKind::Preset:
            if (presetNamesTheSet())
                noteUnmodified();
            else
                updateModifiedMark();
            break;
        case LoadKind::Restored:
            noteShownSet();
            UpdateWindowTitle();
            break;
        }
    }
    storeLiveSetInCurrentPhoto();
    if (selectionFollowsEdits())
        followLoadInSelection();
    if (m_loadWantsStep) {
        m_loadWantsStep = false;
        AddStepToUndoStack();
    }
}

void FilterWindow::storePhotoParameters(int imageId, const FilterParameters &parameters, bool recorded)
{
    IHostAdapter *adapter = host();
    if (!adapter)
        return;
    // Showing a photo or an undo step is no change that undo takes back;
    // neither is the first set a photo gets (at start, before any step),
    // which undo must never take from it.
    if (recorded && !m_showingPhoto && !m_undoBusy && !m_changedPhotos.contains(imageId) &&
        adapter->imageIDs().contains(imageId) && !isEmptyParameterSet(adapter->parameters(imageId)))
        m_changedPhotos.insert(imageId, adapter->parameters(imageId));
    const bool changed = !(adapter->parameters(imageId) == parameters);
    adapter->setParameters(imageId, parameters);
    if (changed)
        queueThumbnail(imageId);
}

void FilterWindow::storeLiveSetInCurrentPhoto(bool recorded)
{
    GeneralFilter *live = liveFilter();
    IHostAdapter *adapter = live ? live->host() : nullptr;
    if (adapter && adapter->imageIDs().contains(adapter->currentImageID()))
        storePhotoParameters(adapter->currentImageID(), live->parameters(), recorded);
}

bool FilterWindow::isNeutralSetting(const FilterParameters &set)
{
    return !set.boolValue(K::IsUserSetting) && set.value(K::SettingCategory).toString() == FactoryDefaultSettingCategory() &&
           set.value(K::SettingName).toString() == FactoryDefaultSettingName();
}

bool FilterWindow::isNamingReport(int) const
{
    return false;
}

void FilterWindow::takeNamingReport(int)
{
}

bool FilterWindow::reportGivesItsValue(int) const
{
    return false;
}

bool FilterWindow::presetNamesTheSet() const
{
    return false;
}

void FilterWindow::onSaveCurrentSettings()
{
    // A setting holds what the fields show: what is being typed is taken
    // first, and a refused value saves nothing.
    if (!finishEntryOf(focusWidget())) {
        ringBell();
        return;
    }
    // The user settings tree asks for the name and writes the file; only a
    // setting really written clears the mark (settingSaved).
    emit SaveCurrentSettings();
}

FilterParameters FilterWindow::shownValues(const FilterParameters &parameters)
{
    return settingValues(parameters);
}

FilterParameters FilterWindow::shownValuesOf(int, const FilterParameters &parameters)
{
    return shownValues(parameters);
}

bool FilterWindow::namedOtherwise(const FilterParameters &before, const FilterParameters &after)
{
    // A setting of the user's and what bears its name without being one
    // (a factory setting, a preset) are different things to hold.
    for (const int key : {int(K::SettingName), int(K::SettingCategory), int(K::SettingModified)})
        if (before.value(key) != after.value(key))
            return true;
    return before.boolValue(K::IsUserSetting) != after.boolValue(K::IsUserSetting);
}

bool FilterWindow::photoChangedForUser(int, const FilterParameters &before, const FilterParameters &after)
{
    return !(shownValues(before) == shownValues(after));
}

FilterParameters FilterWindow::settingValues(const FilterParameters &parameters)
{
    FilterParameters values = parameters;
    // The setting's own name and texts, what the window keeps of the photo
    // and of its own state, and what is never saved, make no difference.
    static const int bookkeeping[] = {K::SettingName,    K::SettingCategory,     K::SettingDescription,
                                      K::IsUserSetting,  K::SettingModified,     K::LocalizedNames,
                                      K::LocalizedCategories, K::LocalizedDescriptions, K::DocumentSize,
                                      K::SizeDisclosure, K::OriginalWidth,       K::OriginalHeight,
                                      K::OriginalResolution, K::WidthLastTouched, K::SmartCropCenterX,
                                      K::SmartCropCenterY};
    for (const int key : bookkeeping)
        values.remove(key);
    const QList<int> keys = values.values().keys();
    for (const int key : keys)
        if (parameterFlagCodes(key).contains(DoNotSaveFlag))
            values.remove(key);
    return values;
}

void FilterWindow::noteSettingOf(int imageId, const FilterParameters &set, bool recorded)
{
    SettingMark mark;
    mark.held = true;
    mark.shown = shownValuesOf(imageId, set);
    if (recorded && !m_showingPhoto && !m_undoBusy && !m_changedMarks.contains(imageId))
        m_changedMarks.insert(imageId, m_settingMarks.value(imageId));
    m_settingMarks.insert(imageId, mark);
}

void FilterWindow::forgetSettingOf(int imageId)
{
    if (!m_settingMarks.contains(imageId))
        return;
    if (!m_showingPhoto && !m_undoBusy && !m_changedMarks.contains(imageId))
        m_changedMarks.insert(imageId, m_settingMarks.value(imageId));
    m_settingMarks.remove(imageId);
}

bool FilterWindow::differsFromItsSetting(int imageId, const FilterParameters &set)
{
    const auto mark = m_settingMarks.constFind(imageId);
    return mark == m_settingMarks.cend() || !mark->held || !(shownValuesOf(imageId, set) == mark->shown);
}

void FilterWindow::noteShownSet(bool recorded)
{
    GeneralFilter *live = liveFilter();
    IHostAdapter *adapter = host();
    if (!live || !adapter)
        return;
    // A set shown unmodified is its setting as loaded or saved; one shown
    // modified stays so until a setting is loaded or saved.
    if (live->parameters().boolValue(K::SettingModified))
        forgetSettingOf(adapter->currentImageID());
    else
        noteSettingOf(adapter->currentImageID(), live->parameters(), recorded);
}

void FilterWindow::noteUnmodified(bool recorded)
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    live->parameters().setValue(K::SettingModified, false);
    // A load's step holds what the photo's setting was before it; a save
    // is no step.
    noteShownSet(recorded);
    // The set is the setting's now: its name and mark are no step of their
    // own (a load has noted what the photo was before it).
    storeLiveSetInCurrentPhoto(false);
    UpdateWindowTitle();
}

void FilterWindow::updateModifiedMark()
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    FilterParameters &parameters = live->parameters();
    IHostAdapter *adapter = host();
    const bool modified = !adapter || differsFromItsSetting(adapter->currentImageID(), parameters);
    if (modified == parameters.boolValue(K::SettingModified) && parameters.contains(K::SettingModified))
        return;
    parameters.setValue(K::SettingModified, modified);
    // The setting in the trees is what the controls show again, or no more.
    if (modified)
        clearSettingTreeItems();
    else
        reselectActiveSetting(false, false);
    UpdateWindowTitle();
}

void FilterWindow::settingSaved()
{
    noteUnmodified(false);
}

void FilterWindow::userSettingRenamed(const QString &oldCategory, const QString &oldName, const QString &newCategory,
                                      const QString &newName)
{
    renameHeldSets([&](FilterParameters &set) {
        if (!set.boolValue(K::IsUserSetting) || set.value(K::SettingName).toString() != oldName ||
            set.value(K::SettingCategory).toString() != oldCategory)
            return false;
        set.setValue(K::SettingName, newName);
        set.setValue(K::SettingCategory, newCategory);
        return true;
    });
}

void FilterWindow::renameHeldSets(const std::function<bool(FilterParameters &)> &rename)
{
    if (IHostAdapter *adapter = host())
        for (const int id : adapter->imageIDs()) {
            FilterParameters set = adapter->parameters(id);
            if (rename(set))
                adapter->setParameters(id, set);
        }
    // So do the sets that undo and redo bring back, and the setting the
    // modified mark compares with: no step shows the old name again.
    for (UndoStep &step : m_undoList) {
        rename(step.shown);
        for (auto &photo : step.photos) {
            rename(photo.first);
            rename(photo.second);
        }
    }
    for (FilterParameters &before : m_changedPhotos)
        rename(before);
    // A set copied before is pasted under the new name too.
    rename(m_parameterClipboard);
    if (GeneralFilter *live = liveFilter())
        if (rename(live->parameters()))
            UpdateWindowTitle();
}

void FilterWindow::Save()
{
    if (m_saveButton && !m_saveButton->isEnabled())
        return;
    onSaveCurrentSettings();
}

void FilterWindow::HandleParameterChange(int, QVariant)
{
}

bool FilterWindow::ParameterChangeNeedsRedraw(int)
{
    return true;
}
