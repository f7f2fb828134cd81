// How edits reach the parameters, how loaded sets reach the controls, and
// undo and redo of whole parameter sets.
#include "ui/window/FilterWindow.h"

#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "ui/controls/FieldEntry.h"
#include "ui/controls/ParameterControl.h"

#include <QPushButton>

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
    if (!parameters.boolValue(K::SettingModified)) {
        // The first edit after a load: the setting shown in the trees is
        // no longer what the controls show.
        if (!m_updatingControls) {
            parameters.setValue(K::SettingModified, true);
            clearSettingTreeItems();
        }
        UpdateWindowTitle();
    }
    if (!m_updatingControls) {
        parameters.setValue(key, value);
        if (IHostAdapter *adapter = live->host())
            adapter->setParameters(adapter->currentImageID(), parameters);
    }
    HandleParameterChange(key, value);
    if (ParameterChangeNeedsRedraw(key))
        requestRedraw();
    ApplyParametersToSelectedImages(live->parameters());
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
    if (!live || m_undoBusy || m_updatingControls)
        return;
    const FilterParameters &current = live->parameters();
    if (m_undoPosition < 0 || m_undoList.isEmpty()) {
        m_undoList.append(current);
        m_undoPosition = 0;
        return;
    }
    if (m_undoList.at(m_undoList.size() - 1 - m_undoPosition) == current)
        return;
    // A new step drops the steps that a redo could have reached.
    for (int i = 0; i < m_undoPosition && m_undoList.size() > 1; ++i)
        m_undoList.removeLast();
    m_undoList.append(current);
    m_undoPosition = 0;
}

bool FilterWindow::applyUndoStep(int position)
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return false;
    m_undoPosition = position;
    m_undoBusy = true;
    const FilterParameters step = m_undoList.at(m_undoList.size() - 1 - position);
    const bool modified = step.boolValue(K::SettingModified);
    live->LoadSetting(step);
    // The load has cleared the mark; the step keeps its own.
    live->parameters().setValue(K::SettingModified, modified);
    UpdateWindowTitle();
    return modified;
}

void FilterWindow::Undo()
{
    if (m_undoPosition + 1 >= m_undoList.size() || !liveFilter()) {
        ringBell();
        return;
    }
    const bool modified = applyUndoStep(m_undoPosition + 1);
    // An unmodified step is reloaded from its file by its tree, which
    // reports a step that equals the one shown and so adds none.
    m_undoBusy = false;
    reselectActiveSetting(modified);
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    if (m_undoPosition < 1 || !liveFilter()) {
        ringBell();
        return;
    }
    const bool modified = applyUndoStep(m_undoPosition - 1);
    // Still busy: the tree's reload must not record a step of its own.
    reselectActiveSetting(modified);
    emit RedoOccured();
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
    ApplyParametersToSelectedImages(live->parameters());
}

void FilterWindow::onSaveCurrentSettings()
{
    // A setting holds what the fields show: what is being typed is taken
    // first, and a refused value saves nothing.
    if (!finishEntryOf(focusWidget())) {
        ringBell();
        return;
    }
    emit SaveCurrentSettings();
    // Whatever the save did, the parameters now count as a saved setting.
    if (GeneralFilter *live = liveFilter())
        live->parameters().setValue(K::SettingModified, false);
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
