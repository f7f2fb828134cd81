// Plausibility of declared image sizes.
#include "app/DecodeLimits.h"

#include "app/ImageIOException.h"
#include "app/XmpShape.h"

#include <QCoreApplication>

// Turns a file's stated sizes, or the measured shape of an XMP packet, into silent acceptance or
// an ImageIOException. The image check works on plain numbers. The XMP checks hand the packet to
// XmpShape::measure with the bounds from xmpLimits, so the throwing and the yes/no form judge by
// the same bounds.
void DecodeLimits::check(std::int64_t width, std::int64_t height, std::int64_t decodedBytes,
                         std::int64_t fileBytes, double maxExpansion)
{
    if (width <= 0 || height <= 0)
        throw ImageIOException(3);
    // The sides are tested before they are multiplied, so the product is at most 2^34 and cannot
    // overflow. 100000 x 20000 passes both side tests but fails on its 2,000,000,000 pixels.
    if (width > maxSide || height > maxSide || width * height > maxPixels)
        throw ImageIOException(
            QCoreApplication::translate("ImageIO", "The image is too large: %1 x %2 pixels.")
                .arg(width)
                .arg(height));
    // The product is formed in double, where a huge file size cannot overflow. With 1000 bytes and
    // an expansion of 10, 10000 decoded bytes pass and 10001 throw.
    if (double(decodedBytes) > double(fileBytes) * maxExpansion)
        throw ImageIOException(3);
}

namespace {

QString megabytes(std::int64_t bytes)
{
    // Rounds down to whole units of 1048576 bytes: 16777216 gives 16.
    return QString::number(bytes >> 20);
}

} // namespace

void DecodeLimits::checkXmpSize(std::int64_t bytes)
{
    if (bytes > maxXmpBytes)
        throw ImageIOException(
            QCoreApplication::translate("ImageIO", "The XMP metadata is larger than %1 MB (%2 bytes).")
                .arg(megabytes(maxXmpBytes))
                .arg(bytes));
}

XmpShape DecodeLimits::xmpLimits()
{
    XmpShape limits;
    limits.bytes = maxXmpBytes;
    limits.depth = maxXmpDepth;
    limits.parts = maxXmpParts;
    limits.width = maxXmpWidth;
    limits.fields = maxXmpFields;
    limits.namespaces = maxXmpNamespaces;
    return limits;
}

bool DecodeLimits::xmpWithinLimits(const QByteArray &packet)
{
    XmpShape shape;
    return XmpShape::measure(packet, xmpLimits(), shape) == XmpShape::Excess::None;
}

void DecodeLimits::checkXmp(const QByteArray &packet)
{
    XmpShape shape;
    const char *text = nullptr;
    std::int64_t limit = 0;
    switch (XmpShape::measure(packet, xmpLimits(), shape)) {
    case XmpShape::Excess::None:
        return;
    case XmpShape::Excess::Bytes:
        // This message takes two numbers, the limit and the actual size, so it does not share the
        // throw at the end.
        checkXmpSize(shape.bytes);
        return;
    case XmpShape::Excess::Depth:
        text = QT_TRANSLATE_NOOP("ImageIO", "The XMP metadata is nested more than %1 levels deep.");
        limit = maxXmpDepth;
        break;
    case XmpShape::Excess::Parts:
        text = QT_TRANSLATE_NOOP("ImageIO", "The XMP metadata has more than %1 elements, attributes and texts.");
        limit = maxXmpParts;
        break;
    case XmpShape::Excess::Width:
        text = QT_TRANSLATE_NOOP("ImageIO", "An element of the XMP metadata has more than %1 attributes and fields.");
        limit = maxXmpWidth;
        break;
    case XmpShape::Excess::Fields:
        text = QT_TRANSLATE_NOOP("ImageIO", "The XMP metadata has more than %1 attributes and fields.");
        limit = maxXmpFields;
        break;
    case XmpShape::Excess::Namespaces:
        text = QT_TRANSLATE_NOOP("ImageIO", "The XMP metadata declares more than %1 namespaces.");
        limit = maxXmpNamespaces;
        break;
    }
    // The texts above are only marked for translation; the look-up happens here, once the case has
    // chosen one.
    throw ImageIOException(QCoreApplication::translate("ImageIO", text).arg(limit));
}
