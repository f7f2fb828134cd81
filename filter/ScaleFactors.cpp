// Scale factors between a source and an output size.
#include "filter/ScaleFactors.h"

#include <algorithm>

QSizeF scaleFactors(const QSize &source, const QSize &target)
{
    const double width = source.width() > 0 ? source.width() : 1;
    const double height = source.height() > 0 ? source.height() : 1;
    return QSizeF(target.width() / width, target.height() / height);
}

bool isEnlargement(const QSizeF &factors)
{
    return std::max(factors.width(), factors.height()) > 1.0;
}
