// How much an output size enlarges a source size.
#pragma once

#include <QSize>
#include <QSizeF>

// (target width / source width, target height / source height); a source
// side of 0 or less counts as 1.
QSizeF scaleFactors(const QSize &source, const QSize &target);

// True when the larger of the two factors exceeds 1.
bool isEnlargement(const QSizeF &factors);
