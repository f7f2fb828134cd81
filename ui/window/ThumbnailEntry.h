// The cached scaled source of one batch image's thumbnail.
#pragma once

#include "image/BFImageBuffer.h"
#include "image/Image.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

// Kept per image id by the filter window, so that a thumbnail queued again
// renders without reopening its file while its scaled size stays the same.
struct ThumbnailEntry
{
    // Scale from the loaded image to the scaled source; 0 while empty.
    double zoom = 0.0;
    boost::shared_ptr<Image<unsigned char>> scaledSource;
    // Handed to the thumbnail's render job as its two further buffers.
    boost::shared_ptr<BFImageBuffer> secondImage;
    boost::shared_ptr<BFImageBuffer> thirdImage;
    // Of the loaded image.
    PixelLayout layout{ColourModeAny, 0, false, 1, 1};
    // All three are the bounds of the image as loaded.
    Rect sourceRect;
    Rect secondRect;
    Rect thirdRect;
};
