// The shared user-preference names and their defaults.
#include "platform/UserSettingsKeys.h"

#include "platform/ProductInfo.h"

#include <QSettings>

namespace UserSettingsKeys {

const QString FilterDialog = QStringLiteral("FilterDialog");
const QString RSSFeed = QStringLiteral("RSSFeed");

const QString FavorSpeedFactor = QStringLiteral("Favor Speed Factor");
const QString ForceSRGBDefaultColorSpace = QStringLiteral("Force sRGB Default Color Space");
const QString AllowNetworkConnection = QStringLiteral("Allow Network Connection");
const QString CustomMatteColor = QStringLiteral("Custom Matte Color");
const QString PreviewCheckerboardColor1 = QStringLiteral("Preview Checkerboard Color 1");
const QString PreviewCheckerboardColor2 = QStringLiteral("Preview Checkerboard Color 2");
const QString PreviewMatte = QStringLiteral("Preview Matte");
const QString PreviewCheckerboardSize = QStringLiteral("Preview Checkerboard Size");
const QString OutputOnNewLayer = QStringLiteral("Output On New Layer");
const QString UserSettingsImported = QStringLiteral("User Settings Imported");
const QString Duplicate = QStringLiteral("Duplicate");
const QString CropMode = QStringLiteral("Crop Mode");
const QString UseProgressivePreview = QStringLiteral("Use Progressive Preview");
const QString ExportFolder = QStringLiteral("Export Folder");
const QString ShowGridMode = QStringLiteral("Show Grid Mode");

namespace {

// Enters the groups of scope; returns how many were entered.
int enterGroups(QSettings &settings, Scope scope, const QString &filterName)
{
    switch (scope) {
    case Scope::TopLevel:
        return 0;
    case Scope::RSSFeed:
        settings.beginGroup(RSSFeed);
        return 1;
    case Scope::FilterDialog:
        settings.beginGroup(FilterDialog);
        return 1;
    case Scope::FilterDialogFilter:
        settings.beginGroup(FilterDialog);
        settings.beginGroup(filterName.isEmpty() ? ProductInfo::productName() : filterName);
        return 2;
    }
    return 0;
}

void leaveGroups(QSettings &settings, int count)
{
    while (count-- > 0)
        settings.endGroup();
}

} // namespace

const std::vector<Entry> &table()
{
    // Built on first use, so that it never depends on the order in which
    // the constants above are constructed.
    static const std::vector<Entry> entries = {
        {FavorSpeedFactor, Scope::TopLevel, 50},
        {ForceSRGBDefaultColorSpace, Scope::TopLevel, false},
        {AllowNetworkConnection, Scope::RSSFeed, true},
        {CustomMatteColor, Scope::FilterDialog, QStringLiteral("RGB: 0 255 255 ")},
        {PreviewCheckerboardColor1, Scope::FilterDialog, QStringLiteral("RGB: 204 204 204 ")},
        {PreviewCheckerboardColor2, Scope::FilterDialog, QStringLiteral("RGB: 255 255 255 ")},
        {PreviewMatte, Scope::FilterDialog, 0},
        {PreviewCheckerboardSize, Scope::FilterDialog, 8},
        {OutputOnNewLayer, Scope::FilterDialog, true},
        {UserSettingsImported, Scope::FilterDialog, false},
        {Duplicate, Scope::FilterDialog, false},
        {CropMode, Scope::FilterDialog, 0},
        {UseProgressivePreview, Scope::FilterDialogFilter, true},
        {ExportFolder, Scope::FilterDialogFilter, QString()},
        {ShowGridMode, Scope::FilterDialogFilter, 1},
    };
    return entries;
}

const Entry *find(const QString &key)
{
    for (const Entry &entry : table()) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

QVariant read(const QString &key, const QString &filterName)
{
    const Entry *entry = find(key);
    if (!entry)
        return QVariant();
    QSettings settings;
    const int groups = enterGroups(settings, entry->scope, filterName);
    const QVariant value = settings.value(key, entry->defaultValue);
    leaveGroups(settings, groups);
    return value;
}

void write(const QString &key, const QVariant &value, const QString &filterName)
{
    const Entry *entry = find(key);
    if (!entry)
        return;
    QSettings settings;
    const int groups = enterGroups(settings, entry->scope, filterName);
    settings.setValue(key, value);
    leaveGroups(settings, groups);
}

} // namespace UserSettingsKeys
