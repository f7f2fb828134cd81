// Which output size a photo gets from a size given to it: its own size, a
// percentage of its own sides, or a box fitted to its picture by the resize
// mode. The window gives every photo an action reaches its size by this
// rule, and a run without a window sizes each photo by it.
#pragma once

#include "params/FilterParameters.h"

#include <QSize>
#include <QSizeF>

struct SizeGiven
{
    enum Kind
    {
        // The photo's own width and height.
        OwnSize,
        // width and height are percentages of the photo's own sides.
        Percent,
        // width and height in pixels: a box the photo is fitted to.
        Box
    };
    Kind kind = OwnSize;
    double width = 0.0;
    double height = 0.0;
    // A box's longer side goes to the photo's longer side (a square photo
    // takes the box as it is).
    bool autoRotate = false;
};

namespace OutputSizeRule {

// The size a photo of the original size gets, in pixels: a box goes to the
// photo's orientation when asked, then in Resize ('SSrt') the photo keeps
// its proportions at the largest size inside; Crop & Resize and Stretch take
// the box as it is. Nothing is clamped: a size no output can have is the
// caller's to refuse (or to keep in range, as the size fields do).
QSizeF sizeForPhoto(const SizeGiven &given, int mode, const QSize &original);

// In Resize, the largest size of the original's proportions inside size;
// in the other modes size itself.
QSizeF fittedToMode(const QSizeF &size, int mode, const QSize &original);

// What a setting asks of each photo's size, read from its keys: in percent
// ('SSru' 1) the percentages it holds; else the width and height it holds,
// where 0 or less is the photo's own; false when it holds no size at all.
// A missing side takes the value of fallback (the set in use). Auto Rotate
// is the setting's, else fallback's.
bool sizeGivenBy(const FilterParameters &setting, const FilterParameters &fallback, SizeGiven &given);

} // namespace OutputSizeRule
