// The point of interest of an image for smart crop: the centroid of its
// strongly contrasted pixels, weighted by their contrast.
#pragma once

#include "image/BFImageBuffer.h"
#include "image/Image.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

// Fractions of the image's width and height, each in 0..1.
struct InterestCenter
{
    double x = 0.5;
    double y = 0.5;
};

// Centroid of the pixels whose gradient (|gx| + |gy| of the grey values) is
// at least a fifth of the brightest grey value, weighted by the gradient and
// seeded with the image centre at weight 1. Coordinates are absolute, divided
// by the width and height. Alpha is ignored. An image without pixels has its
// centre, 0.5 and 0.5. Pure and thread-safe; no abort tests. Throws
// BadAllocation when the grey plane cannot be allocated.
template <typename T>
InterestCenter computeInterestCenter(const Image<T> &image);

extern template InterestCenter computeInterestCenter(const Image<unsigned char> &);
extern template InterestCenter computeInterestCenter(const Image<unsigned short> &);

// The copy of a whole image of these bounds that its interest centre is
// found on, at (0, 0): the image's own size while its longer side is at most
// 1024 pixels, else scaled to 1024 pixels on that side (Rect::scaled).
Rect interestAnalysisBounds(const Rect &bounds);

// The interest centre of a whole photo, as every cut placed on it uses it,
// with a window or without, the photo shown or not: computeInterestCenter of
// the photo copied to interestAnalysisBounds at its own sample depth, reduced
// with the tent filter when it is larger. photo holds 8-bit or 16-bit samples
// in layout; any other depth has the middle. Throws BadAllocation when the
// copy cannot be allocated.
InterestCenter photoInterestCenter(const BFImageBuffer &photo, const PixelLayout &layout);
