// Placing a crop of fixed proportions around a point of interest.
#include "engine/pipeline/CenteredCropRectangle.h"

#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"

#include <cmath>

#include <algorithm>

QRectF ClampCropRectangleAroundCenter(const QPointF &centre, const QSizeF &size)
{
    const double cx = centre.x();
    const double cy = centre.y();
    double left = cx - size.width() / 2;
    double width = (cx + size.width() / 2) - left;
    double top = cy - size.height() / 2;
    double height = (cy + size.height() / 2) - top;

    if (width <= 1.0) {
        if (left + width > 1.0)
            left = 1.0 - width;
        if (left < 0.0)
            left = 0.0;
    } else {
        // Too wide: shrink about the centre until it fits.
        const double newTop = cy + (top - cy) / width;
        const double newBottom = cy + (top + height - cy) / width;
        top = newTop;
        height = newBottom - newTop;
        left = 0.0;
        width = 1.0;
    }
    if (height <= 1.0) {
        if (top + height > 1.0)
            top = 1.0 - height;
        if (top < 0.0)
            top = 0.0;
    } else {
        const double newLeft = cx + (left - cx) / height;
        const double newRight = cx + (left + width - cx) / height;
        left = newLeft;
        width = newRight - newLeft;
        top = 0.0;
        height = 1.0;
    }

    // Keep the far edges where they are while pulling the near ones in.
    double right = left + width;
    if (left < 0.0)
        left = 0.0;
    right = std::clamp(right, left, 1.0);
    double bottom = top + height;
    if (top < 0.0)
        top = 0.0;
    bottom = std::clamp(bottom, top, 1.0);
    return QRectF(left, top, right - left, bottom - top);
}

QRectF CenteredCropRectangle(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                             const QPointF &centre)
{
    const double sw = sourceWidth > 0 ? sourceWidth : 1;
    const double sh = sourceHeight > 0 ? sourceHeight : 1;
    const double e = targetWidth / sw;
    const double f = targetHeight / sh;
    const double k = std::max(e, f);
    if (!(k > 0.0))
        return QRectF(0.0, 0.0, 1.0, 1.0);
    return ClampCropRectangleAroundCenter(centre, QSizeF(e / k, f / k));
}

bool cropFitsOutput(const QRectF &crop, const QSize &source, const QSizeF &output)
{
    const double width = crop.width() * source.width();
    const double height = crop.height() * source.height();
    if (!(width > 0.0) || !(height > 0.0) || !(output.width() > 0.0) || !(output.height() > 0.0))
        return false;
    // A pixel and a half exactly is within, whatever order the sides were
    // worked out in: rounding in the last bits of a double may put it a
    // hair either side (150 / (700 / 250) and 150 * 250 / 700 differ so).
    constexpr double within = 1.5 + 1e-6;
    const double aspect = output.width() / output.height();
    return std::abs(width - height * aspect) <= within || std::abs(height - width / aspect) <= within;
}

void storeCrop(FilterParameters &parameters, const QRectF &crop)
{
    namespace K = ParameterKey;
    const auto edge = [](double v) { return std::clamp(v, 0.0, 1.0); };
    parameters.setValue(K::CropLeft, edge(crop.left()));
    parameters.setValue(K::CropTop, edge(crop.top()));
    parameters.setValue(K::CropRight, edge(crop.left() + crop.width()));
    parameters.setValue(K::CropBottom, edge(crop.top() + crop.height()));
}

QRectF cropOf(const FilterParameters &parameters)
{
    namespace K = ParameterKey;
    const double left = parameters.doubleValue(K::CropLeft);
    const double top = parameters.doubleValue(K::CropTop);
    return QRectF(left, top, parameters.doubleValue(K::CropRight) - left, parameters.doubleValue(K::CropBottom) - top);
}
