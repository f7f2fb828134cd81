// The upload dialog's stored option keys and reply helpers, shared by the files of ToFlickrDialog.
#pragma once

#include "flickr/QtfRecords.h"

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace ToFlickrDialogInternal {

// The dialog's keys in group "Flickr" of the user settings.
constexpr const char *SettingsGroup = "Flickr";
constexpr const char *TokenKey = "token";
constexpr const char *UserNameKey = "username";
constexpr const char *PhotosetKey = "Photoset";
constexpr const char *PublicKey = "Public";
constexpr const char *FriendsKey = "Friends";
constexpr const char *FamilyKey = "Family";
constexpr const char *AddToOurGroupKey = "AddToOurGroup";
constexpr const char *ResizeIndexKey = "resizeIndex";
constexpr const char *TagsKey = "tags";
constexpr const char *AddOurTagKey = "AddOurTag";

inline QVariant readOption(const char *key, const QVariant &defaultValue = QVariant())
{
    QSettings settings;
    settings.beginGroup(QLatin1String(SettingsGroup));
    return settings.value(QLatin1String(key), defaultValue);
}

inline QtfCall restCall(const char *method, const QMap<QString, QString> &arguments = {})
{
    QtfCall call;
    call.method = QLatin1String(method);
    call.arguments = arguments;
    return call;
}

inline QString elementText(const QtfResponse &response, const QString &name)
{
    return response.value(name).text;
}

} // namespace ToFlickrDialogInternal
