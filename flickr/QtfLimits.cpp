// Limits of the photo-service client.
#include "flickr/QtfLimits.h"

#include <QSettings>

#include <cmath>

QtfLimits QtfLimits::fromProductSettings()
{
    QtfLimits limits;
    QSettings settings;
    settings.beginGroup(QStringLiteral("Flickr"));
    const auto take = [&settings](int &milliseconds, const char *key) {
        bool ok = false;
        const double seconds = settings.value(QLatin1String(key)).toDouble(&ok);
        // Up to a day; anything else (text, zero, negative) keeps the default.
        if (ok && std::isfinite(seconds) && seconds > 0 && seconds <= 24 * 3600)
            milliseconds = qMax(1, int(std::lround(seconds * 1000)));
    };
    take(limits.connectTimeoutMs, "Connect Timeout");
    take(limits.requestTimeoutMs, "Request Timeout");
    return limits;
}
