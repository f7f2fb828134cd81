// The record of one render pass that every stage and task of a tile reads.
#pragma once

#include "image/Image.h"
#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

class AbortTester;
class FilterParameters;

// Kinds of render.
enum RenderMode {
    RenderModeFinal = 0,        // full-resolution render of an image
    RenderModePreviewQuick = 1, // the preview's quick pass at a third of the resolution
    RenderModePreviewFull = 2,  // the preview's full pass
    RenderModeThumbnail = 4     // the filter window's batch thumbnail
};

// Filled by a render driver (final render or preview pass) and shared
// read-only by its stages and tasks; the driver keeps it alive until every
// task of the pass has returned. The final render moves tileIndex,
// sourceImage and outputImage along as it goes through tiles and stages.
template <typename T>
struct RenderStageContext
{
    Rect imageRect;      // whole source image at full resolution
    Rect maskRect;       // selection mask at full resolution
    Rect filterRect;     // the part of the source the filter works on, full resolution
    Rect sourceRect;     // whole source image at render scale: the frame of sourceImage
    Rect outputRect;     // whole output image at render scale: (0, 0, width, height)
    Rect scaledMaskRect; // maskRect at render scale
    boost::shared_ptr<Image<T>> sourceImage; // source pixels read for the running stage
    boost::shared_ptr<Image<T>> outputImage; // the current tile's output
    SingleChannelImage<T> *scaledMaskImage = nullptr; // not owned
    SingleChannelImage<T> *maskImage = nullptr;       // not owned
    const FilterParameters *parameters = nullptr;
    const AbortTester *abortTester = nullptr;
    double inverseZoom = 1.0; // source pixels per render pixel
    int renderMode = RenderModeFinal;
    int seed = 0;
    int tileIndex = 0;
    int tileCount = 0;
};
