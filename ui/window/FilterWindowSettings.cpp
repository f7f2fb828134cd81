// Which parameter set a run starts from, and the settings trees following
// the active setting.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
#include "filter/SettingFileNames.h"
#include "ui/settings/SettingsTreeWidget.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"

#include <QSettings>

namespace K = ParameterKey;

void FilterWindow::LoadLastSettings()
{
    GeneralFilter *live = liveFilter();
    if (live && live->filter())
        LoadLastSettings(live->filter()->name());
}

void FilterWindow::LoadLastSettings(QString name_of_last_used)
{
    GeneralFilter *live = liveFilter();
    if (!live || !live->filter())
        return;
    // One action: the selection follows once, and it is one undo step. The
    // set comes back with the mark it was accepted with.
    const SettingLoad load(this, LoadKind::Restored);
    QSettings settings;
    settings.beginGroup(UserSettingsKeys::FilterDialog);
    FilterParameters set;
    live->filter()->fillDefaults(set);
    settings.beginGroup(name_of_last_used);
    const QString lastUsed = settings.value(QStringLiteral("last used")).toString();
    if (!lastUsed.isEmpty()) {
        // What the reader understood is used even when it stopped early.
        readSettingParametersFromString(lastUsed, set);
        if (!set.contains(K::SettingModified))
            set.setValue(K::SettingModified, false);
        const bool storedModified = set.boolValue(K::SettingModified);
        settingRead(set, true);
        live->LoadSetting(set);
        live->parameters().setValue(K::SettingModified, storedModified);
        OnLastSettingsLoaded();
        const bool modified = live->parameters().boolValue(K::SettingModified);
        // An unmodified setting comes from its file again; the load is one
        // step, whether its tree found the setting or not.
        reselectActiveSetting(modified);
        AddStepToUndoStack();
    } else {
        LoadNeutralSettings();
        // The set the window starts from is the step the first change is
        // undone to, also where no neutral setting was there to load and
        // so no load recorded it (where one did, this step is the same and
        // not added again).
        AddStepToUndoStack();
    }
    UpdateWindowTitle();
    settings.endGroup();
    settings.endGroup();
}

bool FilterWindow::ShouldLoadLastSettings()
{
    IHostAdapter *adapter = host();
    return !adapter || !adapter->suppressLastSettings();
}

void FilterWindow::OnLastSettingsLoaded()
{
}

void FilterWindow::OnNeutralSettingsLoaded()
{
}

void FilterWindow::LoadNeutralSettings()
{
    const QString category = FactoryDefaultSettingCategory();
    const QString name = FactoryDefaultSettingName();
    // Without the neutral setting (no factory folder) the parameters stay
    // and only the controls are refreshed.
    if (!m_factoryTree || !m_factoryTree->HasSetting(category, name)) {
        CopyCurrentParametersToControls();
        return;
    }
    m_loadingNeutral = true;
    {
        // The selection follows while the flag still tells the merge that
        // the neutral setting is loading. The set keeps the mark the hook
        // gives it.
        const SettingLoad load(this, LoadKind::Restored);
        m_factoryTree->SetCurrentSetting(category, name, true, false, false);
        OnNeutralSettingsLoaded();
    }
    m_loadingNeutral = false;
}

void FilterWindow::ReloadSettingTrees()
{
    GeneralFilter *live = liveFilter();
    if (!live || !live->filter())
        return;
    const QString filterName = live->filter()->name();
    if (m_userTree)
        m_userTree->SetFilterName(filterName);
    if (m_factoryTree)
        m_factoryTree->SetFilterName(filterName);
    // Showing a photo loads nothing: its own set stays as it is, even when
    // the file of its setting has changed since.
    reselectActiveSetting(live->parameters().boolValue(K::SettingModified), false);
}

void FilterWindow::reselectActiveSetting(bool modified, bool load)
{
    GeneralFilter *live = liveFilter();
    if (!live)
        return;
    const FilterParameters &parameters = live->parameters();
    SettingsTreeWidget *tree = parameters.boolValue(K::IsUserSetting) ? m_userTree : m_factoryTree;
    if (!tree)
        return;
    // Unmodified: selected, and loaded from its file again when asked.
    // Modified: only marked, and the selection cleared.
    tree->SetCurrentSetting(parameters.value(K::SettingCategory).toString(),
                            parameters.value(K::SettingName).toString(), load && !modified, modified, false);
}

void FilterWindow::clearSettingTreeItems()
{
    for (SettingsTreeWidget *tree : {m_factoryTree, m_userTree})
        if (tree)
            tree->setCurrentItem(nullptr);
}

void FilterWindow::stepFactorySetting(bool forward)
{
    if (!m_factoryTree)
        return;
    if (forward)
        m_factoryTree->movetoNextSetting();
    else
        m_factoryTree->movetoPreviousSetting();
}
