// Identity strings of the product.
#include "platform/ProductInfo.h"

#include "platform/AppDataPaths.h"

#include <QCoreApplication>
#include <QSettings>
#include <QUrl>

namespace {

// Where the upload credentials live in the user settings. The upload dialog
// keeps its own options in the same group under other names.
const char *const FlickrGroup = "Flickr";
// The documentation's address, when it is not the README that ships with
// the program.
const char *const HelpGroup = "Help";

QString flickrSetting(const char *key)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(FlickrGroup));
    return settings.value(QLatin1String(key), QString()).toString();
}

} // namespace

namespace ProductInfo {

QString productName()
{
    return QStringLiteral("Ampliro");
}

QString filterDisplayName(int filterId)
{
    if (filterId == 0)
        return QCoreApplication::translate("BaseGraphicsApplication", "Ampliro");
    return QCoreApplication::translate("QObject", "Unknown");
}

QString formerMakerName()
{
    return QStringLiteral("Brindle Fox");
}

QString makerName()
{
    return QStringLiteral("Halcyra Software");
}

QString applicationName()
{
    return QStringLiteral("Ampliro 3");
}

QString makerDomain()
{
    return QStringLiteral("halcyra.example");
}

QString helpUrl()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(HelpGroup));
    const QString stored = settings.value(QLatin1String("Address"), QString()).toString().trimmed();
    if (!stored.isEmpty()) {
        // An address with a scheme as it stands; anything else is a file.
        const QUrl url(stored, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1)
            return stored;
        return QUrl::fromLocalFile(stored).toString();
    }
    return QUrl::fromLocalFile(commonAppDataPath() + QLatin1Char('/') + formerMakerName() + QLatin1Char('/') +
                               applicationName() + QStringLiteral("/README.md"))
        .toString();
}

QString copyrightNotice()
{
    return QCoreApplication::translate(
        "BaseGraphicsApplication",
        "Copyright \u00a9 2025 Halcyra Software. All rights reserved. Ampliro is a trademark of "
        "Halcyra Software.");
}

QString productVersion()
{
#ifdef AMPLIRO_PRODUCT_VERSION
    return QStringLiteral(AMPLIRO_PRODUCT_VERSION);
#else
    return QString();
#endif
}

QString flickrApiKey()
{
    return flickrSetting("API Key");
}

QString flickrSharedSecret()
{
    return flickrSetting("Shared Secret");
}

QString flickrGroupId()
{
    return flickrSetting("Group Id");
}

QString flickrAuthAddress()
{
    return flickrSetting("Auth Address");
}

QString flickrRestAddress()
{
    return flickrSetting("REST Address");
}

QString flickrUploadAddress()
{
    return flickrSetting("Upload Address");
}

QString flickrWebAddress()
{
    return flickrSetting("Web Address");
}

} // namespace ProductInfo
