// Which parameter set a run starts from, and the settings trees following
// the active setting.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/SettingDocument.h"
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
        live->LoadSetting(set);
        live->parameters().setValue(K::SettingModified, storedModified);
        OnLastSettingsLoaded();
        const bool modified = live->parameters().boolValue(K::SettingModified);
        // An unmodified setting comes from its file again, and its tree
        // records the step; a modified one is recorded here.
        reselectActiveSetting(modified);
        if (modified)
            AddStepToUndoStack();
    } else {
        LoadNeutralSettings();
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
