// The resize mode: an int holding the four-character code that is also the
// value of the parameter 'SSrm'.
#pragma once

#include "params/ParameterKeys.h"

namespace ImageResizeModes {
using mode_type = int;
constexpr mode_type CropAndResize = RetargetMethod::CropAndResize;
constexpr mode_type Proportional = RetargetMethod::Proportional;
constexpr mode_type Stretch = RetargetMethod::Stretch;

inline bool isKnown(mode_type mode)
{
    return mode == CropAndResize || mode == Proportional || mode == Stretch;
}
} // namespace ImageResizeModes
