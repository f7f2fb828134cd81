// The live filter object: the one filter of a run with its current parameter
// set and host adapter, reached program-wide through GeneralFilter::instance.
#pragma once

#include "params/FilterParameters.h"
#include "filter/IGeneralFilter.h"
#include "filter/IHostAdapter.h"

#include <QObject>
#include <QSize>

#include <boost/shared_ptr.hpp>

class Filter;

class GeneralFilter : public QObject, public IGeneralFilter
{
    Q_OBJECT

public:
    // Creates the live object over host (kept, not owned) with the filter of
    // the id and its parameters at their defaults, registers the product's
    // resources, publishes the object and points colorServicesConvert at
    // convertColorThroughHost. Null when that fails.
    static IGeneralFilter *create(IHostAdapter *host, int filterId);
    // Deletes the object when the pointer is a live filter object; its
    // destructor unpublishes it and unregisters the resources.
    static void destroy(IGeneralFilter *filter);
    // The live object; null before creation and after destruction.
    static GeneralFilter *instance();
    // "Brindle Fox/Ampliro 3": the folder below both application-data
    // folders that holds the settings.
    static QString settingsSubfolder();

    ~GeneralFilter() override;

    boost::shared_ptr<Filter> filter() const { return m_filter; }
    // The current parameters; the filter window writes edited values here.
    FilterParameters &parameters() { return m_parameters; }
    const FilterParameters &parameters() const { return m_parameters; }
    // Not owned.
    IHostAdapter *host() const { return m_host; }

    // Merges without announcing; LoadSetting announces.
    virtual int loadSetting(const FilterParameters &setting);
    // The output size of the current image (the host's image bounds) for
    // the current parameters, as the preview's full pass renders it; the
    // output rectangle is (0, 0, width, height).
    virtual QSize outputSizeForCurrentImage();

    // The colour hook's target: the live filter's host converts. Without a
    // live filter or host, out is left as it is.
    static void convertColorThroughHost(int sourceSpace, const qint16 components[4],
                                        int targetSpace, qint16 out[4]);

    int LoadSetting(const FilterParameters &setting) override;
    int GetSaveableParameters(FilterParameters &out) override;
    int ParseSetting(FilterParameters &out, const QString &settingText) override;
    QString DisplayName() override;
    QString FullName() override;
    QString WindowTitle() override;
    QString FactorySettingsFolder() override;
    QString UserSettingsFolder() override;
    int HostOutputMode() override;

signals:
    void newSettingLoaded();

private:
    GeneralFilter();

    boost::shared_ptr<Filter> m_filter;
    FilterParameters m_parameters;
    IHostAdapter *m_host = nullptr;
};
