// Tile-parallel scaling on the program's work threads.
#include "image/ImageResize.h"

#include "image/WorkThreads.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace ImageResize {

// Turns one scaling job into independent tile jobs and folds their outcomes into one result.
// scaleInTiles picks the sample type, scaleTyped wraps the raw buffers as images and has
// makeScaleTiles cut the destination, and ScaleTile resamples each piece. Exceptions from
// resampling become result codes inside ScaleTile, so a failed tile does not stop the others from
// being scaled.
template <typename T>
BFResult ScaleTile<T>::operator()(const boost::shared_ptr<ScaleTileData<T>> &tile) const
{
    BFResult result(0);
    try {
        tile->destination->resample(*tile->source, tile->sourceRect, tile->destinationRect,
                                    tile->filterType);
    } catch (const std::bad_alloc &) {
        result = BFResult::fromStatusCode(BFResult::OutOfMemory);
    } catch (...) {
        result = BFResult(BFResult::Failure);
    }
    return result;
}

template <typename T>
std::vector<boost::shared_ptr<ScaleTileData<T>>>
makeScaleTiles(const boost::shared_ptr<Image<T>> &destination,
               const boost::shared_ptr<Image<T>> &source, const Rect &sourceRect,
               const Rect &destinationRect, int filterType, int tileCount)
{
    std::vector<boost::shared_ptr<ScaleTileData<T>>> tiles;
    if (tileCount <= 0)
        return tiles;
    std::vector<Rect> rects;
    destination->bounds().splitIntoTiles(unsigned(tileCount), rects);
    const std::size_t count = std::min(rects.size(), std::size_t(tileCount));
    for (std::size_t i = 0; i < count; ++i) {
        const Rect &r = rects[i];
        if (r.area() == 0)
            continue;
        boost::shared_ptr<ScaleTileData<T>> tile(new ScaleTileData<T>());
        // Limits the writing to this tile, while both full rectangles go along unchanged to keep
        // the scale and phase. In a destination 100 wide, a tile starting at column 50 still
        // samples the middle of the source rather than its left edge.
        tile->destination.reset(new Image<T>(*destination, r));
        tile->source = source;
        tile->sourceRect = sourceRect;
        tile->destinationRect = destinationRect;
        tile->filterType = filterType;
        tiles.push_back(tile);
    }
    return tiles;
}

namespace {

template <typename T>
BFResult scaleTyped(const BFImageBuffer &destination, const BFImageBuffer &source,
                    const PixelLayout &layout, const Rect &sourceRect, const Rect &destinationRect,
                    int tileCount, WorkThreads &threads)
{
    boost::shared_ptr<Image<T>> dst(new Image<T>(layout, destination));
    boost::shared_ptr<Image<T>> src(new Image<T>(layout, source));
    const std::vector<boost::shared_ptr<ScaleTileData<T>>> tiles =
        makeScaleTiles<T>(dst, src, sourceRect, destinationRect, 1, tileCount);
    // An empty destination or a tile count of 0 or less ends here as success, with nothing
    // written.
    if (tiles.empty())
        return BFResult(0);
    BFResult total(0);
    std::mutex mutex;
    // The lambda borrows tiles, total and mutex from this stack frame, which works because run()
    // does not return before the tiles are done.
    threads.run(int(tiles.size()), [&](int i) {
        const BFResult unit = ScaleTile<T>()(tiles[std::size_t(i)]);
        // Taken only after the tile is scaled, so the tiles run in parallel and just the update of
        // total is serialised.
        const std::lock_guard<std::mutex> lock(mutex);
        reduceBFResult(total, unit);
    });
    return total;
}

} // namespace

BFResult scaleInTiles(const BFImageBuffer &destination, const BFImageBuffer &source,
                      int bytesPerSample, const PixelLayout &layout, const Rect &sourceRect,
                      const Rect &destinationRect, int /*filterType*/, int tileCount,
                      WorkThreads *threads)
{
    WorkThreads &set = threads ? *threads : WorkThreads::shared();
    // Other sample sizes are refused before either buffer is wrapped.
    switch (bytesPerSample) {
    case 1:
        return scaleTyped<unsigned char>(destination, source, layout, sourceRect,
                                         destinationRect, tileCount, set);
    case 2:
        return scaleTyped<unsigned short>(destination, source, layout, sourceRect,
                                          destinationRect, tileCount, set);
    default:
        return BFResult(BFResult::Failure);
    }
}

// The template bodies live in this source file, so other sources can link only against the sample
// types instantiated here. A further type needs its lines here and a case in scaleInTiles.
template struct ScaleTile<unsigned char>;
template struct ScaleTile<unsigned short>;
template std::vector<boost::shared_ptr<ScaleTileData<unsigned char>>>
makeScaleTiles(const boost::shared_ptr<Image<unsigned char>> &,
               const boost::shared_ptr<Image<unsigned char>> &, const Rect &, const Rect &, int, int);
template std::vector<boost::shared_ptr<ScaleTileData<unsigned short>>>
makeScaleTiles(const boost::shared_ptr<Image<unsigned short>> &,
               const boost::shared_ptr<Image<unsigned short>> &, const Rect &, const Rect &, int,
               int);

} // namespace ImageResize
