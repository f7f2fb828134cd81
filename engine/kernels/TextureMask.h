// Texture mask of a source region: where the local gradient varies in more
// than one direction without one dominant edge, so that the enlargement can
// lay a conventional resampling over the edge-adaptive one there.
#pragma once

#include "image/Image.h"

class AbortTester;
class ProgressUpdateSink;

// Writes every pixel of mask, which must have the bounds of luminance
// (std::invalid_argument otherwise): 0 for flat areas, ramps and single
// edges, up to full scale (255, or 32768 for 16 bits) for texture. amount is
// the texture setting / 100; larger values let more pixels count as texture.
// A region without interior (under 3 x 3 pixels) gets an all-zero mask; an
// amount that is not finite is refused with std::invalid_argument before
// anything is written. The strongest response of the region (at least a
// fixed floor) is the measure of the whole call. Cancellation throws
// RenderAbortException from the blur and leaves the mask unwritten; memory
// exhaustion throws BadAllocation. Progress (may be null) runs 0..1.
template <typename T>
void buildTextureMask(const SingleChannelImage<T> &luminance, SingleChannelImage<T> &mask, float amount,
                      ProgressUpdateSink *progress, const AbortTester &abortTester);

extern template void buildTextureMask<unsigned char>(const SingleChannelImage<unsigned char> &,
                                                     SingleChannelImage<unsigned char> &, float,
                                                     ProgressUpdateSink *, const AbortTester &);
extern template void buildTextureMask<unsigned short>(const SingleChannelImage<unsigned short> &,
                                                      SingleChannelImage<unsigned short> &, float,
                                                      ProgressUpdateSink *, const AbortTester &);
