// The live filter object.
#include "filter/GeneralFilter.h"

#include "filter/ColorServicesConvert.h"
#include "filter/Filter.h"
#include "params/ParameterKeys.h"
#include "filter/ParameterRegistry.h"
#include "filter/SettingDocument.h"
#include "platform/AppDataPaths.h"
#include "platform/ProductInfo.h"
#include "platform/ProductResources.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Holds the one live filter object and carries settings between callers, setting files and its
// current parameters. Creation publishes the object here before the filter is built, then fills
// the parameters from the defaults which building the filter registered. Loading a setting first
// resolves it into a working copy and merges that only once reading has succeeded. The static
// colour hook looks this pointer up on each call, so it has to be null whenever no object is live.
GeneralFilter *liveFilter = nullptr;

// A category or name taken from elsewhere must not lead out of the folder.
bool staysInFolder(const QString &part)
{
    // Rejecting both separators is enough because the two parts are joined with "__" into one file
    // name; a part such as ".." cannot form a path step of its own.
    return !part.contains(QLatin1Char('/')) && !part.contains(QLatin1Char('\\')) &&
           !part.contains(QChar(0));
}

} // namespace

// Render mode of the preview's full pass, whose output size the window and
// the preview show.
constexpr int FullPreviewRenderMode = 2;

GeneralFilter::GeneralFilter()
{
    // Registered here and unregistered in the destructor, so that the pair
    // holds for objects that never become live as well.
    registerProductResources();
}

GeneralFilter::~GeneralFilter()
{
    // An object that is no longer the published one must leave the pointer to its successor alone.
    if (liveFilter == this)
        liveFilter = nullptr;
    unregisterProductResources();
}

IGeneralFilter *GeneralFilter::create(IHostAdapter *host, int filterId)
{
    GeneralFilter *object = nullptr;
    try {
        object = new GeneralFilter;
        object->m_host = host;
        // Published before Filter::create runs, so code called from there can already reach the
        // object through instance(), though its filter is still empty.
        liveFilter = object;
        colorServicesConvert = &GeneralFilter::convertColorThroughHost;
        object->m_filter = Filter::create(filterId);
        if (!object->m_filter) {
            // The destructor also clears liveFilter, so instance() does not return the deleted
            // object.
            delete object;
            return nullptr;
        }
        // Must follow Filter::create, whose registerParameters call puts the keys and defaults
        // into the registry.
        object->m_filter->fillDefaults(object->m_parameters);
    } catch (...) {
        delete object;
        liveFilter = nullptr;
        return nullptr;
    }
    return object;
}

void GeneralFilter::destroy(IGeneralFilter *filter)
{
    // The interface's destructor is protected and not virtual, so deletion has to go through the
    // concrete type. A null pointer, or an object of another class, casts to null and nothing is
    // deleted.
    delete dynamic_cast<GeneralFilter *>(filter);
}

GeneralFilter *GeneralFilter::instance()
{
    return liveFilter;
}

QString GeneralFilter::settingsSubfolder()
{
    return ProductInfo::formerMakerName() + QLatin1Char('/') + ProductInfo::applicationName();
}

int GeneralFilter::loadSetting(const FilterParameters &setting)
{
    namespace K = ParameterKey;
    // File contents are read into this copy, so a failed load returns -1 with the current
    // parameters unchanged.
    FilterParameters work = setting;

    // Exactly these three keys and one more: a reference to a setting file.
    const bool isReference = setting.count() == 4 && setting.contains(K::SettingCategory) &&
                             setting.contains(K::IsUserSetting) && setting.contains(K::SettingName);
    // With category "Film" and name "Soft", the file is "Film__Soft.f1s" in the folder named after
    // the filter, below the user or factory root.
    if (isReference) {
        const bool user = setting.boolValue(K::IsUserSetting);
        const QString category = setting.value(K::SettingCategory).toString();
        const QString name = setting.value(K::SettingName).toString();
        const QString root = user ? UserSettingsFolder() : FactorySettingsFolder();
        if (root.isEmpty() || !staysInFolder(category) || !staysInFolder(name))
            return -1;
        // The name as it stands, "__" even without a category: references
        // name files the way the previous version wrote them.
        const QString path = root + QLatin1Char('/') + m_filter->name() + QLatin1Char('/') + category +
                             QStringLiteral("__") + name + QStringLiteral(".f1s");
        if (!readSettingParameters(path, work))
            return -1;
        // Set again after reading, so that the root the file came from decides the flag, whatever
        // the file itself holds.
        work.setValue(K::IsUserSetting, user);
    }

    const FilterParameters::Map &values = work.values();
    // A merge: keys missing from the setting keep their current values. Each value passes through
    // parameterValueFromText with its key before it is stored.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_parameters.setValue(it.key(), parameterValueFromText(it.key(), it.value()));
    return 0;
}

QSize GeneralFilter::outputSizeForCurrentImage()
{
    const Rect bounds = m_host ? m_host->imageBounds() : Rect();
    QSize output;
    // Right and bottom are exclusive edges: bounds from 10 to 110 give a width of 100.
    m_filter->outputSize(FullPreviewRenderMode, m_parameters,
                         QSize(bounds.right - bounds.left, bounds.bottom - bounds.top), output);
    return output;
}

void GeneralFilter::convertColorThroughHost(int sourceSpace, const qint16 components[4],
                                            int targetSpace, qint16 out[4])
{
    // Checked at call time, since colorServicesConvert keeps pointing here after the live object
    // is gone.
    if (liveFilter && liveFilter->m_host)
        liveFilter->m_host->convertColor(sourceSpace, components, targetSpace, out);
}

int GeneralFilter::LoadSetting(const FilterParameters &setting)
{
    const int status = loadSetting(setting);
    // Emitted after the merge, so receivers read the new values; a failed load stays silent.
    if (status == 0)
        emit newSettingLoaded();
    return status;
}

int GeneralFilter::GetSaveableParameters(FilterParameters &out)
{
    namespace K = ParameterKey;
    out = m_parameters;
    const bool hasMode = out.contains(K::ModeFlag);
    const int mode = out.intValue(K::ModeFlag);
    // The keys are taken as a separate list because the loop removes entries from out.
    const QList<int> keys = out.values().keys();
    for (const int key : keys) {
        // With a ModeFlag in the set, the mode decides for each key; without one, only
        // DoNotSaveFlag excludes a key.
        const bool saveable = hasMode ? isSaveableParameter(key, mode)
                                      : !parameterFlagCodes(key).contains(DoNotSaveFlag);
        if (!saveable)
            out.remove(key);
    }
    return 0;
}

int GeneralFilter::ParseSetting(FilterParameters &out, const QString &settingText)
{
    // Only out changes; the live parameters stay as they are and nothing is announced.
    readSettingParametersFromString(settingText, out);
    return 0;
}

QString GeneralFilter::DisplayName()
{
    return ProductInfo::filterDisplayName(m_filter->filterId());
}

QString GeneralFilter::FullName()
{
    const char *name = m_filter->fullName();
    return name ? QString::fromLatin1(name) : QString();
}

QString GeneralFilter::WindowTitle()
{
    return m_filter->windowTitle();
}

QString GeneralFilter::FactorySettingsFolder()
{
    const QString base = commonAppDataPath();
    if (base.isEmpty())
        return QString();
    const QFileInfo folder(base + QLatin1Char('/') + settingsSubfolder());
    // A missing factory folder is reported as empty and not created, unlike the user folder.
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

QString GeneralFilter::UserSettingsFolder()
{
    const QString base = userAppDataPath();
    if (base.isEmpty())
        return QString();
    const QString path = base + QLatin1Char('/') + settingsSubfolder();
    // Creates missing parent folders too and also succeeds when the path already exists, so asking
    // for the folder repeatedly is fine.
    if (!QDir().mkpath(path))
        return QString();
    return QFileInfo(path).absoluteFilePath();
}

int GeneralFilter::HostOutputMode()
{
    return m_filter->hostOutputMode();
}
