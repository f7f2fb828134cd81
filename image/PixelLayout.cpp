// Pixel layout comparison.
#include "image/PixelLayout.h"

// Tests compatibility rather than identity, so equality is not transitive: RGB and Lab layouts can
// both equal a 666 layout yet differ from each other.
bool PixelLayout::operator==(const PixelLayout &o) const
{
    const bool modesAgree =
        colourMode == o.colourMode || colourMode == ColourModeAny || o.colourMode == ColourModeAny;
    if (!modesAgree || colourChannels != o.colourChannels || hasAlpha != o.hasAlpha)
        return false;
    return !hasAlpha || straightAlpha == o.straightAlpha;
}
