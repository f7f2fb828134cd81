// Addresses of the photo service.
#include "flickr/QtfEndpoints.h"

#include "platform/ProductInfo.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

// Builds the service's page addresses from configurable base addresses and decides which addresses
// a request may go to. Each page keeps the base's scheme, host and port, while its path is
// replaced, not appended to, and query and fragment are dropped. Stored addresses are taken over
// unchecked; the check is refusalFor(), which callers make on the finished address before they use
// it.
QUrl below(const QUrl &base, const QString &path)
{
    QUrl url = base;
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QUrl QtfEndpoints::authPage() const
{
    return below(auth, QStringLiteral("/services/auth/"));
}

QUrl QtfEndpoints::restEndpoint() const
{
    return below(rest, QStringLiteral("/services/rest/"));
}

QUrl QtfEndpoints::uploadEndpoint(bool replace) const
{
    return below(upload, replace ? QStringLiteral("/services/replace/") : QStringLiteral("/services/upload/"));
}

QUrl QtfEndpoints::webPage(const QString &path) const
{
    // The path is taken as decoded text, so a "?" in it becomes part of the path (%3F) and does
    // not start a query.
    return below(web, path);
}

QtfEndpoints QtfEndpoints::fromProductSettings()
{
    QtfEndpoints endpoints;
    const auto take = [](QUrl &address, const QString &stored) {
        // A blank setting counts as none and keeps the default.
        if (!stored.trimmed().isEmpty())
            address = QUrl(stored.trimmed());
    };
    take(endpoints.auth, ProductInfo::flickrAuthAddress());
    take(endpoints.rest, ProductInfo::flickrRestAddress());
    take(endpoints.upload, ProductInfo::flickrUploadAddress());
    take(endpoints.web, ProductInfo::flickrWebAddress());
    return endpoints;
}

QString QtfEndpoints::refusalFor(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // This also catches an address stored without its scheme: "api.flickr.com" is parsed as a
    // path, so the host is empty.
    if (!url.isValid() || url.host().isEmpty())
        return QCoreApplication::translate("QtFlickr", "The service address \"%1\" is not valid.")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme == QLatin1String("http")) {
        if (isLoopback(url.host()))
            return QString();
        return QCoreApplication::translate("QtFlickr",
                                           "The service address \"%1\" is not secure (http): your sign-in and "
                                           "your photos would travel in the clear. Use an https address.")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    }
    return QCoreApplication::translate("QtFlickr", "The service address \"%1\" does not use https.")
        .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}
