// An image carried as one single-channel plane per sample, for the reduction
// path, which blurs and resamples every sample of a pixel on its own.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

#include <vector>

template <typename T>
class ChannelPlanes
{
public:
    // count planes over rect, pixels not initialised. Throws BadAllocation
    // ("bad allocation") when memory runs out.
    ChannelPlanes(int count, const Rect &rect, bool premultiplied);

    // Fills every plane over rect from source, which must cover rect and have
    // at least count samples per pixel (std::invalid_argument otherwise).
    // Straight colour is multiplied by alpha on the way in when premultiplied
    // is set, the alpha going to the last plane.
    void splitFrom(const Image<T> &source, const AbortTester &abortTester);

    // Writes every pixel of the destination's bounds, which the planes must
    // cover; count must equal the destination's totalChannels
    // (std::invalid_argument otherwise). A straight destination gets its
    // colour divided by alpha again when premultiplied is set.
    void mergeInto(Image<T> &destination, const AbortTester &abortTester) const;

    std::vector<boost::shared_ptr<SingleChannelImage<T>>> planes;
    Rect rect;
    int count = 0;
    // The planes hold colour multiplied by alpha whenever the image they come
    // from or go to has straight alpha.
    bool premultiplied = false;
};

extern template class ChannelPlanes<unsigned char>;
extern template class ChannelPlanes<unsigned short>;
