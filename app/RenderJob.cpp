// The pixel transfers of a render job, through the host adapter or the
// job's in-memory buffers.
#include "app/RenderJob.h"

#include "filter/IHostAdapter.h"
#include "engine/pipeline/ProgressAbortDelegate.h"
#include "engine/kernels/RowStripes.h"
#include "filter/Filter.h"
#include "image/Image.h"

#include <cstring>

namespace {

// A tile of a large render is hundreds of megabytes, and the first writes
// into a fresh destination fault its pages in: the rows go in stripes over
// all cores.
constexpr int kRowsPerStripe = 64;

// Takes only the part of the tile that lies inside the destination; whatever sticks out is dropped
// without an error. With allCores false, the copy runs on the calling thread alone.
void copyRows(BFImageBuffer &destination, const BFImageBuffer &tile, bool allCores)
{
    const Rect area = tile.bounds.intersected(destination.bounds);
    if (!allCores) {
        destination.copyFrom(area, tile);
        return;
    }
    runRowStripes(area, kRowsPerStripe,
                  [&destination, &tile](const Rect &stripe) { destination.copyFrom(stripe, tile); });
}

// Rows are copied byte for byte, so both buffers must hold the same pixels.
bool samePixels(const BFImageBuffer &a, const BFImageBuffer &b)
{
    return a.bytesPerSample == b.bytesPerSample && a.samplesPerPixel == b.samplesPerPixel &&
           a.bytesPerPixel == b.bytesPerPixel;
}

// Compares channel counts only. A job layout of 4 total channels serves a 4-sample buffer
// unchanged, while a 3-sample buffer gets a plain layout of 3 channels.
PixelLayout layoutFor(const PixelLayout &jobLayout, const BFImageBuffer &buffer)
{
    if (jobLayout.totalChannels == buffer.samplesPerPixel)
        return jobLayout;
    // A buffer that disagrees with the job's layout is read as plain samples.
    return PixelLayout(ColourModeAny, buffer.samplesPerPixel, false);
}

template <typename T>
void scaleInto(const PixelLayout &layout, const BFImageBuffer &source, BFImageBuffer &target, QSize size)
{
    const Image<T> from(layout, source);
    Image<T> to(layout, target);
    // The whole source is mapped onto the full target size, not onto the target buffer's own
    // bounds, so a buffer that holds just a part of the scaled image still gets that part at the
    // right scale.
    to.resample(from, source.bounds, Rect(0, 0, size.width(), size.height()), 1);
}

} // namespace

// Without a host the answer depends on scaledMask, while readMask reads mask: a job with mask
// alone answers false here although readMask could deliver pixels.
bool RenderJob::hasMask() const
{
    if (host)
        return host->hasMask();
    return bool(scaledMask);
}

int RenderJob::readMask(const Rect &rect, BFImageBuffer &buffer) const
{
    if (host)
        return host->readMaskPixels(rect, buffer);
    if (!mask || !samePixels(*mask, buffer))
        return -1;
    // A rect that reaches past the mask still ends in 0, and the samples out there keep what the
    // buffer held before.
    buffer.copyFrom(rect, *mask);
    return 0;
}

// Has to agree with the plain copy branch of readScaledSource. The source must also start at 0,0:
// one of the right size whose bounds begin elsewhere is resampled there, so it is refused here.
bool RenderJob::readsSourceAsIs(int bytesPerSample, int samplesPerPixel, QSize size) const
{
    return !host && source && source->bytesPerSample == bytesPerSample && source->samplesPerPixel == samplesPerPixel &&
           (bytesPerSample == 1 || bytesPerSample == 2) && source->bounds == Rect(0, 0, size.width(), size.height());
}

int RenderJob::readScaledSource(BFImageBuffer &buffer, QSize size) const
{
    if (host)
        return host->readScaledInputPixels(buffer, size);
    // Depth can be narrowed below, but channels are never added or removed.
    if (!source || source->samplesPerPixel != buffer.samplesPerPixel)
        return -1;

    // Resetting this local pointer to the narrowed copy leaves the job's source untouched.
    boost::shared_ptr<BFImageBuffer> from = source;
    if (buffer.bytesPerSample == 1) {
        if (source->bytesPerSample == 2) {
            const PixelLayout layout = layoutFor(this->layout, *source);
            // Narrowing comes before scaling, because scaleInto uses one sample type for both
            // sides. The copy keeps the source's bounds, so the size test below is not affected by
            // it.
            from.reset(new BFImageBuffer(source->bounds, 1, source->samplesPerPixel));
            Image<unsigned char> narrow(layout, *from);
            narrow.copyFrom16Bit(Image<unsigned short>(layout, *source));
        } else if (source->bytesPerSample != 1) {
            return -1;
        }
    } else if (buffer.bytesPerSample == 2) {
        // An 8-bit source read as 16-bit samples would be garbage.
        if (source->bytesPerSample != 2)
            return -1;
    } else {
        return -1;
    }

    if (from->bounds == Rect(0, 0, size.width(), size.height())) {
        // A buffer covering rows 100 to 199 of a 300-row image receives those rows alone.
        buffer.copyFrom(buffer.bounds, *from);
        return 0;
    }
    const PixelLayout layout = layoutFor(this->layout, *from);
    if (buffer.bytesPerSample == 1)
        scaleInto<unsigned char>(layout, *from, buffer, size);
    else
        scaleInto<unsigned short>(layout, *from, buffer, size);
    return 0;
}

int RenderJob::writeResult(const BFImageBuffer &tile) const
{
    if (host)
        return host->writeOutputPixels(tile);
    if (!destination || !samePixels(*destination, tile))
        return -1;
    copyRows(*destination, tile, useAllCores);
    return 0;
}

bool RenderJob::isAborted() const
{
    return progress && progress->isAborted();
}

// The fields taskCount, rowsFinished and failure are not parameters and keep their defaults, so a
// caller sets the first two on the returned job. The mask rectangle comes before the filter
// rectangle here, the reverse of RenderDelegate::loadImage, and swapped arguments would still
// compile.
RenderJob makeRenderJob(IHostAdapter *host, ProgressAbortDelegate *progress, const boost::shared_ptr<Filter> &filter,
                        double zoom, bool useAllCores, const FilterParameters &parameters, const PixelLayout &layout,
                        const Rect &imageBounds, const Rect &maskBounds, const Rect &filterBounds, int seed,
                        int renderMode, const boost::shared_ptr<BFImageBuffer> &source,
                        const boost::shared_ptr<BFImageBuffer> &destination,
                        const boost::shared_ptr<BFImageBuffer> &scaledMask,
                        const boost::shared_ptr<BFImageBuffer> &mask)
{
    RenderJob job;
    job.host = host;
    job.progress = progress;
    job.filter = filter;
    job.zoom = zoom;
    job.useAllCores = useAllCores;
    job.parameters = parameters;
    job.layout = layout;
    job.imageBounds = imageBounds;
    job.maskBounds = maskBounds;
    job.filterBounds = filterBounds;
    job.seed = seed;
    job.renderMode = renderMode;
    job.source = source;
    job.destination = destination;
    job.scaledMask = scaledMask;
    job.mask = mask;
    return job;
}
