// The interface through which windows, presets, settings trees and the host
// link use the live filter object.
#pragma once

#include <QString>

class FilterParameters;

// Statuses: 0 success, -1 failure.
class IGeneralFilter
{
public:
    // Merges the setting (or the setting file it refers to) into the current
    // parameters and announces it.
    virtual int LoadSetting(const FilterParameters &setting) = 0;
    // The current parameters without those never saved.
    virtual int GetSaveableParameters(FilterParameters &out) = 0;
    // Merges a setting document held as text into out.
    virtual int ParseSetting(FilterParameters &out, const QString &settingText) = 0;
    virtual QString DisplayName() = 0;
    virtual QString FullName() = 0;
    virtual QString WindowTitle() = 0;
    // Roots of the settings trees; empty when there is no such folder.
    virtual QString FactorySettingsFolder() = 0;
    virtual QString UserSettingsFolder() = 0;
    // The filter's host output mode, for the host link.
    virtual int HostOutputMode() = 0;

protected:
    // Only GeneralFilter::destroy deletes the object behind the interface.
    ~IGeneralFilter() = default;
};
