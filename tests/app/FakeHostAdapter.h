// A host adapter over in-memory pixels for the render tests: serves one
// image and a full mask, and collects the output tiles it is given.
#pragma once

#include "RecordingHostAdapter.h"

#include <cstring>
#include <vector>

// Tests set the public fields to choose what is served and returned, then read the counters and
// tilesWritten afterwards.
class FakeHostAdapter : public RecordingHostAdapter
{
public:
    int bytesPerChannel() override { return depth; }
    // Without an image the bounds are a default Rect; the image and mask bounds follow from this
    // one.
    Rect filterBounds() override { return image ? image->bounds : Rect(); }
    Rect imageBounds() override { return filterBounds(); }
    Rect maskBounds() override { return filterBounds(); }
    bool hasMask() override { return withMask; }
    // The requested rectangle is ignored and the destination's own bounds are filled, even when
    // maskResult reports an error.
    BFResult readMaskPixels(const Rect &, BFImageBuffer &destination) override
    {
        ++maskReads;
        for (int y = destination.bounds.top; y < destination.bounds.bottom; ++y)
            std::memset(destination.rowAddress(y), 0xff,
                        std::size_t(destination.bounds.width()) * std::size_t(destination.bytesPerPixel));
        return maskResult;
    }
    // Needs image to be set, since it is dereferenced directly.
    BFResult readInputPixels(BFImageBuffer &destination) override
    {
        destination.copyFrom(destination.bounds, *image);
        return 0;
    }
    BFResult readScaledInputPixels(BFImageBuffer &destination, const QSize &size) override
    {
        // Counted before the size check, so refused reads count too. Nothing is scaled: any size
        // but the image's own returns -1.
        ++sourceReads;
        if (!image || size != QSize(image->bounds.width(), image->bounds.height()))
            return -1;
        return readInputPixels(destination);
    }
    BFResult writeOutputPixels(const BFImageBuffer &source) override
    {
        // Recorded even when output is null or writeResult is an error.
        tilesWritten.push_back(source.bounds);
        if (output)
            output->copyFrom(source.bounds, source);
        return writeResult;
    }

    int depth = 1;
    bool withMask = false;
    int maskResult = 0;
    int writeResult = 0;
    int maskReads = 0;
    int sourceReads = 0;
    boost::shared_ptr<BFImageBuffer> image;
    boost::shared_ptr<BFImageBuffer> output;
    std::vector<Rect> tilesWritten;
};
