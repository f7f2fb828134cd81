// The record of one final render: where its pixels come from and go to, the
// filter and parameters it runs, and how it reports progress.
#pragma once

#include "params/FilterParameters.h"
#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <QSize>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>

class Filter;
class IHostAdapter;
class ProgressAbortDelegate;

// Built by its caller (the batch renderer, the filter window's thumbnails,
// the engine tool) and read by renderFinal. Without a host adapter the job
// carries a source buffer and takes its output into the destination buffer.
struct RenderJob
{
    IHostAdapter *host = nullptr;                // not owned; null for in-memory jobs
    ProgressAbortDelegate *progress = nullptr;   // not owned; may be null
    boost::shared_ptr<Filter> filter;
    double zoom = 1.0;         // render scale; every rectangle below is multiplied by it
    bool useAllCores = true;   // one task per core, else one task per stage
    int taskCount = 0;         // tasks per stage with useAllCores; 0 for one per core
    FilterParameters parameters;
    PixelLayout layout;        // of the input
    Rect imageBounds;          // the whole input
    Rect maskBounds;           // the selection; the rendered region follows from it
    Rect filterBounds;         // the part the filter works on
    int seed = 0;
    int renderMode = 0;
    boost::shared_ptr<BFImageBuffer> source;      // in-memory input (host null)
    boost::shared_ptr<BFImageBuffer> destination; // in-memory output; its size is the output size
    boost::shared_ptr<BFImageBuffer> scaledMask;  // mask at render scale; its presence asks for a mask
    boost::shared_ptr<BFImageBuffer> mask;        // mask at full resolution, read over maskBounds
    // In-memory renders: told the number of leading destination rows that
    // are final, growing as the tiles and bands that cover them finish, so
    // that a writer can take them while the rest is rendered. Called from
    // the rendering threads, one call at a time; may be empty.
    std::function<void(int rows)> rowsFinished;
    // Set by the render when it failed for a reason the result code does
    // not tell (its threads could not be started, and the system's words
    // for why): a sentence for the report, without the image's name.
    QString failure;

    // Whether the render uses a selection mask: the host's answer, else
    // whether a scaled mask buffer is present.
    bool hasMask() const;
    // The mask over rect into buffer: from the host, else from the mask
    // buffer (rows of rect ∩ both bounds). -1 when there is neither, or the
    // mask buffer's pixels are not the buffer's.
    int readMask(const Rect &rect, BFImageBuffer &buffer) const;
    // The whole source scaled to size into buffer's rectangle: from the host,
    // else from the source buffer (copied when it has that size, else
    // resampled with the tent filter; a 16-bit source converted for an 8-bit
    // buffer). -1 when there is no source, or depths or channels that do not
    // go together.
    int readScaledSource(BFImageBuffer &buffer, QSize size) const;
    // Whether readScaledSource gives an exact copy of the source buffer for
    // these samples at this size: no host, the source already that size,
    // depth and channel count. A caller that only reads may then use the
    // source itself.
    bool readsSourceAsIs(int bytesPerSample, int samplesPerPixel, QSize size) const;
    // One finished tile: to the host, else into the destination over the
    // tile's bounds. -1 when there is neither, or the destination's pixels
    // are not the tile's.
    int writeResult(const BFImageBuffer &tile) const;
    // The delegate's answer; false without one.
    bool isAborted() const;
};

// Fills a job in field order.
RenderJob makeRenderJob(IHostAdapter *host, ProgressAbortDelegate *progress, const boost::shared_ptr<Filter> &filter,
                        double zoom, bool useAllCores, const FilterParameters &parameters, const PixelLayout &layout,
                        const Rect &imageBounds, const Rect &maskBounds, const Rect &filterBounds, int seed,
                        int renderMode, const boost::shared_ptr<BFImageBuffer> &source,
                        const boost::shared_ptr<BFImageBuffer> &destination,
                        const boost::shared_ptr<BFImageBuffer> &scaledMask,
                        const boost::shared_ptr<BFImageBuffer> &mask);
