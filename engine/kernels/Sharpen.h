// Unsharp mask on luminance: each pixel's colour samples are scaled by the
// ratio of its sharpened to its plain luminance, so hue and saturation stay;
// and the channel-mean luminance that the sharpening after a reduction uses.
#pragma once

#include "image/Image.h"

class AbortTester;
class ProgressUpdateSink;

// Mean of each pixel's colour samples (alpha excluded) over the destination's
// bounds, which the source must cover (std::invalid_argument otherwise).
// Premultiplied colour is divided by alpha first, except where alpha is 0.
// Values are truncated and limited to the sample range. Tests for abort at
// the start of every row.
template <typename T>
void meanLuminance(const Image<T> &source, SingleChannelImage<T> &destination, const AbortTester &abortTester);

// Sharpens image in place: mode 1 steers by the channel-mean luminance, any
// other mode by the Rec. 601 luminance; the luminance is blurred with sigma
// radius and every colour sample is multiplied by (G + amount * (G - H)) / G
// (G the luminance, H the blurred one), rounded and limited to the sample
// range. Black pixels (G = 0) and alpha samples are never changed. An amount
// or radius that is not finite is refused with std::invalid_argument before
// anything changes. Cancellation throws RenderAbortException and leaves the
// image unchanged; memory exhaustion throws BadAllocation. Progress (may be
// null): the blur over 0..0.2, the pixel rows over 0.2..1.
template <typename T>
void sharpen(Image<T> &image, int mode, ProgressUpdateSink *progress, const AbortTester &abortTester,
             float amount, float radius);

extern template void meanLuminance<unsigned char>(const Image<unsigned char> &, SingleChannelImage<unsigned char> &,
                                                  const AbortTester &);
extern template void meanLuminance<unsigned short>(const Image<unsigned short> &,
                                                   SingleChannelImage<unsigned short> &, const AbortTester &);
extern template void sharpen<unsigned char>(Image<unsigned char> &, int, ProgressUpdateSink *, const AbortTester &,
                                            float, float);
extern template void sharpen<unsigned short>(Image<unsigned short> &, int, ProgressUpdateSink *,
                                             const AbortTester &, float, float);
