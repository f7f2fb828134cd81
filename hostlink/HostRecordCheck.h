// The one check of what the plug-in describes before the program uses it:
// its image records and its parameters. A record that fails is answered
// with an error and never rendered or shown.
#pragma once

#include "hostlink/HostLinkMessages.h"

#include <QString>

#include <cstdint>

class FilterParameters;

namespace HostRecordCheck {

// The sides and pixel count a host image may have: those of an image file
// the program decodes.
extern const std::int64_t maxSide;
extern const std::int64_t maxPixels;
// The bytes of the program's copy of a host image (the input the render
// keeps whole): a 2^30-pixel image of four 8-bit channels.
extern const std::int64_t maxInputBytes;

// Why an image record cannot be used, or empty when it can:
// - 1 or 2 bytes per channel, alpha 0 or 1;
// - a colour mode the render knows (RGB, HSB, CMYK, Lab, grey) with at
//   least its number of colour channels (3, 3, 4, 3, 1) and at most 4;
// - image bounds not empty, their origin at 0..maxSide, each side at most
//   maxSide, at most maxPixels pixels and maxInputBytes bytes;
// - filter and mask bounds not inverted, their sides at most maxSide and
//   every coordinate within maxSide of the image bounds.
// Coordinates this close to 0 leave every sum, difference, product of two
// sides and margin the render forms far inside 32 bits.
QString imageRecordProblem(const ImageInfo &info);

// Why the host's parameters cannot be rendered, or empty when they can:
// the check (and the message) of a setting file for a render without a
// window.
QString parameterProblem(const FilterParameters &parameters);

// Why the output that parameters ask of the image info describes cannot be
// rendered, or empty when it can: the filter's size of the final render
// must have sides of 1 to maxSide pixels and at most maxPixels pixels, the
// limits a render without a window puts on its output. Past them a render
// would run for hours, tile after tile, for an image no host can hold.
QString outputProblem(const FilterParameters &parameters, const ImageInfo &info);

} // namespace HostRecordCheck
