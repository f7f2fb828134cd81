// Detail enhancement of an enlarged band: edges are narrowed by warping,
// each pixel fetching its value from a little farther away from the nearest
// luminance edge, so transitions steepen without unsharp-mask fringes.
#pragma once

#include "image/Image.h"

class AbortTester;
class ProgressUpdateSink;

// Warps image in place, reading only from copy (the image as it was, same
// pixel layout; at least 2 x 2 pixels). strength: (4.9 A^2 + 0.1) times the
// render zoom for the sharpen amount A in 0..1; sx, sy: the enlargement
// factors. Every sample of a pixel moves together, alpha included. Invalid
// arguments (a strength below 0 or not finite, factors not positive and
// finite, a copy with another sample count or under 2 x 2 pixels) are
// refused with std::invalid_argument before anything changes. Cancellation
// throws RenderAbortException before the warp and leaves the image
// unchanged; memory exhaustion throws BadAllocation. Progress (may be
// null): the edge map over 0..0.5, the warp rows over 0.5..1.
template <typename T>
void enhanceDetail(const Image<T> &copy, Image<T> &image, float strength, double sx, double sy,
                   ProgressUpdateSink *progress, const AbortTester &abortTester);

// The same warp of image from itself as it was, holding a few stripes of
// rows at a time rather than a whole copy; the result is the one
// enhanceDetail gives with a copy of image. The arguments, cancellation and
// progress are as above (image in the place of the copy); memory exhaustion
// during the warp throws BadAllocation with the image partly warped.
template <typename T>
void enhanceDetailInPlace(Image<T> &image, float strength, double sx, double sy, ProgressUpdateSink *progress,
                          const AbortTester &abortTester);

extern template void enhanceDetail<unsigned char>(const Image<unsigned char> &, Image<unsigned char> &, float,
                                                  double, double, ProgressUpdateSink *, const AbortTester &);
extern template void enhanceDetail<unsigned short>(const Image<unsigned short> &, Image<unsigned short> &, float,
                                                   double, double, ProgressUpdateSink *, const AbortTester &);
extern template void enhanceDetailInPlace<unsigned char>(Image<unsigned char> &, float, double, double,
                                                         ProgressUpdateSink *, const AbortTester &);
extern template void enhanceDetailInPlace<unsigned short>(Image<unsigned short> &, float, double, double,
                                                          ProgressUpdateSink *, const AbortTester &);
