// The point of interest of an image for smart crop: the centroid of its
// strongly contrasted pixels, weighted by their contrast.
#pragma once

#include "image/Image.h"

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
