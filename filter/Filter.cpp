// The filter's common behaviour and the factory.
#include "filter/Filter.h"

#include "filter/Ampliro.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"

// Makes a filter by id and supplies the neutral behaviour a concrete filter starts from: output as
// large as the input, input region equal to the output region, no host output mode. Creation sets
// the id first and then calls the virtual registerParameters, so an override can already read
// filterId(). Registration fills a registry that lies outside the object, and fillDefaults later
// copies from it, so defaults are complete only after registration. The window title is built from
// the live object's parameters, not from the filter's own set.
boost::shared_ptr<Filter> Filter::create(int filterId)
{
    boost::shared_ptr<Filter> filter;
    if (filterId == 0)
        filter.reset(new Ampliro);
    if (!filter)
        return filter;
    filter->m_filterId = filterId;
    filter->registerParameters();
    return filter;
}

Filter::~Filter() = default;

int Filter::initialPreviewZoom() const
{
    return 3;
}

int Filter::hostOutputMode() const
{
    return 0;
}

bool Filter::hasOutputIntensity() const
{
    return false;
}

void Filter::fillDefaults(FilterParameters &set) const
{
    // The registry is the source here, not this object, so the set receives a default for each
    // registered key, whichever code registered it.
    const auto &registry = parameterRegistry();
    for (auto it = registry.cbegin(); it != registry.cend(); ++it)
        set.setValue(it.key(), it->defaultValue);
}

void Filter::inputRegionForOutput(const Rect &output, const FilterParameters &, Rect &input) const
{
    // One-to-one mapping, which fits the unchanged size that outputSize gives. An override that
    // scales in one has to map the region in the other.
    input = output;
}

bool Filter::changesImageSize() const
{
    return false;
}

void Filter::outputSize(int, const FilterParameters &, const QSize &input, QSize &output) const
{
    output = input;
}

QString Filter::windowTitle() const
{
    QString hostName;
    QString settingName;
    // Without a live object both names stay empty and the title is just " - ".
    if (const GeneralFilter *live = GeneralFilter::instance()) {
        hostName = live->parameters().value(ParameterKey::NameForTitle).toString();
        settingName = live->parameters().value(ParameterKey::SettingName).toString();
    }
    // Both names go into one arg call, which replaces the two markers in a single pass. With
    // chained calls, a host name containing "%2" would itself be filled in.
    return QStringLiteral("%1 - %2").arg(hostName, settingName);
}

// The parameters every filter has. Registering is idempotent, so running this
// for each new filter leaves the registry as the first run made it.
void Filter::registerParameters()
{
    using namespace ParameterKey;
    // These calls dispatch to the concrete filter, because create runs this after construction.
    // With the base answer of 0 neither key in this block is registered, and Output Intensity
    // needs both answers.
    if (hostOutputMode() != 0) {
        registerParameter(CreateNewLayer, ParameterTypeBool, true, QStringLiteral("Create New Layer"));
        addParameterFlag(CreateNewLayer, DoNotSaveFlag);
        if (hasOutputIntensity())
            registerParameter(OutputIntensity, ParameterTypeInt, 100, QStringLiteral("Output Intensity"));
    }
    registerParameter(SuppressFinalRendering, ParameterTypeBool, false,
                      QStringLiteral("Suppress final rendering"));
    // A set without ModeFlag loses keys with this flag in GeneralFilter::GetSaveableParameters.
    addParameterFlag(SuppressFinalRendering, DoNotSaveFlag);
    registerParameter(SettingName, ParameterTypeString, QString(), QStringLiteral("Setting Name"));
    registerParameter(SettingCategory, ParameterTypeString, QString(), QStringLiteral("Setting Category"));
    registerParameter(SettingDescription, ParameterTypeString, QString(),
                      QStringLiteral("Setting Description"));
    registerParameter(IsUserSetting, ParameterTypeBool, false, QStringLiteral("Is a User Setting"));
    registerParameter(SettingModified, ParameterTypeBool, false, QStringLiteral("Setting has been modified"));
    registerParameter(LocalizedNames, ParameterTypeMap, QVariantMap(),
                      QStringLiteral("Multi-language Setting Name"));
    registerParameter(LocalizedCategories, ParameterTypeMap, QVariantMap(),
                      QStringLiteral("Multi-language Category Name"));
    registerParameter(LocalizedDescriptions, ParameterTypeMap, QVariantMap(),
                      QStringLiteral("Multi-language Description"));
    // The default edges are the ends of the range set below, 0 and 1.
    registerParameter(CropLeft, ParameterTypeDouble, 0.0, QStringLiteral("Crop Left"));
    registerParameter(CropTop, ParameterTypeDouble, 0.0, QStringLiteral("Crop Top"));
    registerParameter(CropRight, ParameterTypeDouble, 1.0, QStringLiteral("Crop Right"));
    registerParameter(CropBottom, ParameterTypeDouble, 1.0, QStringLiteral("Crop Bottom"));
    for (const int key : {CropLeft, CropTop, CropRight, CropBottom})
        registerParameterRange(key, 0.0, 1.0);
}

bool Filter::readSettingXml(const QString &text, FilterParameters &set, QString &messages) const
{
    return readPreviousVersionSettingXml(text, set, messages);
}

void Filter::legacySettingReadHook(FilterParameters &, const QString &) const
{
}

QStringList Filter::settingsFolderNames() const
{
    return QStringList(name());
}

bool Filter::hasInPreviewTool() const
{
    return false;
}
