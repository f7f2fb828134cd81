// Film grain: monochrome lattice noise added to the colour samples of an
// enlarged band, evaluated at absolute output coordinates so that every band
// and tile of one render draws from the same field.
#pragma once

#include "image/Image.h"

class AbortTester;
class ProgressUpdateSink;

// Adds grain to every pixel of image's bounds in place; alpha samples are
// not touched and all colour samples of a pixel receive the same grain.
// resolution: output pixels per inch (cells of 1.5 pixels up to 100 ppi, 3
// pixels from 300 ppi); amount: 0..1 (the grain amount / 100); the grain
// fades with zooms below 1 and never grows above 1. The same seed,
// resolution, amount and zoom give the same grain at the same coordinates.
// A non-positive (or not finite) strength leaves the image as it is.
// Tests for abort at the start of every row (RenderAbortException leaves
// the image partly grained) and reports rows done through progress, which
// may be null. Throws BadAllocation when memory runs out.
template <typename T>
void addGrain(Image<T> &image, float resolution, float amount, double inverseZoom, int seed,
              ProgressUpdateSink *progress, const AbortTester &abortTester);

extern template void addGrain<unsigned char>(Image<unsigned char> &, float, float, double, int,
                                             ProgressUpdateSink *, const AbortTester &);
extern template void addGrain<unsigned short>(Image<unsigned short> &, float, float, double, int,
                                              ProgressUpdateSink *, const AbortTester &);
