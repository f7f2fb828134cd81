// The four base addresses of the photo service: the browser authorisation
// page, the REST interface, the upload interface and the web pages that the
// upload dialog links to.
#pragma once

#include <QString>
#include <QUrl>

// Each address is scheme, host and port; the paths below it are the
// service's own. Requests carry the user's token and photos, so they only go
// over HTTPS, except to this machine's own loopback host, which never leaves
// it.
struct QtfEndpoints
{
    QUrl auth = QUrl(QStringLiteral("https://www.flickr.com"));
    QUrl rest = QUrl(QStringLiteral("https://api.flickr.com"));
    QUrl upload = QUrl(QStringLiteral("https://up.flickr.com"));
    QUrl web = QUrl(QStringLiteral("https://www.flickr.com"));

    // ".../services/auth/"
    QUrl authPage() const;
    // ".../services/rest/"
    QUrl restEndpoint() const;
    // ".../services/upload/", or ".../services/replace/" to replace a photo.
    QUrl uploadEndpoint(bool replace) const;
    // A page of the web address: path begins with "/".
    QUrl webPage(const QString &path) const;

    // The defaults above, each replaced by the address stored in the user
    // settings when there is one (ProductInfo).
    static QtfEndpoints fromProductSettings();

    // Why a request must not go to url: empty when it may (HTTPS, or plain
    // HTTP to a loopback host), else a sentence for the user.
    static QString refusalFor(const QUrl &url);
};
