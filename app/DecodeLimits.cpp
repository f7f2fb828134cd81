// Plausibility of declared image sizes.
#include "app/DecodeLimits.h"

#include "app/ImageIOException.h"

#include <QCoreApplication>

void DecodeLimits::check(std::int64_t width, std::int64_t height, std::int64_t decodedBytes,
                         std::int64_t fileBytes, double maxExpansion)
{
    if (width <= 0 || height <= 0)
        throw ImageIOException(3);
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw ImageIOException(
            QCoreApplication::translate("ImageIO", "The image is too large: %1 x %2 pixels.")
                .arg(width)
                .arg(height));
    if (double(decodedBytes) > double(fileBytes) * maxExpansion)
        throw ImageIOException(3);
}
