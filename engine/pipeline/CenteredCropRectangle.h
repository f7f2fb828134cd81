// The largest crop of a target's proportions around a point of the image,
// in fractions of the image: used by scripted renders and the preview's
// crop rectangle.
#pragma once

class FilterParameters;

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// The rectangle of the given size (fractions) placed around centre and
// moved, or shrunk about the centre, into the unit square.
QRectF ClampCropRectangleAroundCenter(const QPointF &centre, const QSizeF &size);

// The largest rectangle with the proportions of targetWidth x targetHeight
// on an image of sourceWidth x sourceHeight pixels, centred on centre and
// kept inside the unit square; (left, top, width, height) in fractions. A
// source side of 0 or less counts as 1; a target without area gives the
// whole image.
QRectF CenteredCropRectangle(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                             const QPointF &centre);

// Whether crop (fractions of an image of source pixels) has the proportions
// of the output size (before it is rounded to whole pixels): a pixel and a
// half more or less on one of its sides would make them exact. A crop or
// output without area fits nothing.
bool cropFitsOutput(const QRectF &crop, const QSize &source, const QSizeF &output);

// The crop a parameter set holds ('SScl', 'SSct', 'SScr', 'SScb'), as a
// rectangle in fractions of the image.
QRectF cropOf(const FilterParameters &parameters);

// Stores crop (fractions of the image) as the set's four edges, each held
// to 0..1: an edge worked out at the image's side (a far edge as the near
// one plus the width, a cut moved against the side) may miss it by the
// last bits of the arithmetic, and a setting holding an edge outside 0..1
// is refused when it is read.
void storeCrop(FilterParameters &parameters, const QRectF &crop);
