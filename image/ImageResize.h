// Tile-parallel scaling: the destination is cut into tiles and each tile is
// resampled on its own, on the calling thread and the program's work
// threads (WorkThreads) that are free. Every tile maps the whole
// destination rectangle, so the tiles join without seams and the result
// equals one resample call over the whole destination.
#pragma once

#include "image/BFImageBuffer.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/PixelLayout.h"

#include <boost/shared_ptr.hpp>

#include <vector>

class WorkThreads;

namespace ImageResize {

// One tile's job.
template <typename T>
struct ScaleTileData
{
    boost::shared_ptr<Image<T>> destination; // a view of the destination over the tile
    boost::shared_ptr<Image<T>> source;      // the whole source, shared by every tile
    Rect sourceRect;
    Rect destinationRect; // the whole destination region, never the tile
    int filterType = 0;
};

// Map functor of every tile run; never lets an exception out: -108 for an
// exhausted memory, -1 for anything else.
template <typename T>
struct ScaleTile
{
    using argument_type = boost::shared_ptr<ScaleTileData<T>>;
    using result_type = BFResult;

    BFResult operator()(const boost::shared_ptr<ScaleTileData<T>> &tile) const;
};

// The tiles of destination's bounds split into at most tileCount rectangles
// (empty ones skipped), in the order of Rect::splitIntoTiles. None for a
// tile count of 0 or less.
template <typename T>
std::vector<boost::shared_ptr<ScaleTileData<T>>>
makeScaleTiles(const boost::shared_ptr<Image<T>> &destination,
               const boost::shared_ptr<Image<T>> &source, const Rect &sourceRect,
               const Rect &destinationRect, int filterType, int tileCount);

// Scales source over sourceRect onto destinationRect into destination's
// bounds with the tent filter, in up to tileCount tiles, and waits for them.
// The calling thread scales tiles too, and waits only for tiles a running
// thread of threads (the program's shared set when null) has begun: with no
// thread to be had it scales them all. filterType is not consulted (the
// tiles always use filter 1). Returns -1 for bytes per sample other than 1
// or 2 (nothing written), 0 when there is no tile, else the reduced result
// of the tiles.
BFResult scaleInTiles(const BFImageBuffer &destination, const BFImageBuffer &source,
                      int bytesPerSample, const PixelLayout &layout, const Rect &sourceRect,
                      const Rect &destinationRect, int filterType, int tileCount,
                      WorkThreads *threads = nullptr);

} // namespace ImageResize
