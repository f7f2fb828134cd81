// The loops of the batch renderer.
#include "app/Renderer.h"

#include "app/FinalRender.h"
#include "app/RenderDelegate.h"
#include "app/RenderJob.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "image/Image.h"

#include <QStringList>

#include <algorithm>
#include <new>
#include <optional>

namespace {

constexpr int finalRenderMode = 0;
// The reduction filter of the resampler (a bell widened when reducing).
constexpr int reductionFilter = 3;

IHostAdapter *programHost()
{
    const GeneralFilter *live = GeneralFilter::instance();
    return live ? live->host() : nullptr;
}

boost::shared_ptr<Filter> freshFilter()
{
    const GeneralFilter *live = GeneralFilter::instance();
    const int id = live && live->filter() ? live->filter()->filterId() : 0;
    return Filter::create(id);
}

template <typename T>
void reduceInto(const PixelLayout &layout, const BFImageBuffer &from, BFImageBuffer &to)
{
    const Image<T> source(layout, from);
    Image<T> destination(layout, to);
    destination.resample(source, from.bounds, to.bounds, reductionFilter);
}

// Scales the image so that its longer side is at most limit; an image that
// is small enough keeps its size (the scaled rectangles are clipped to the
// originals).
boost::shared_ptr<BFImageBuffer> limitSize(const boost::shared_ptr<BFImageBuffer> &image, int limit,
                                           const PixelLayout &layout, Rect &imageBounds, Rect &filterBounds,
                                           Rect &maskBounds)
{
    const Rect own = image->bounds;
    const int longer = std::max(own.width(), own.height());
    if (limit < 1 || longer < 1)
        return image;
    const double s = double(limit) / double(longer);
    const auto shrink = [s](const Rect &r) { return r.scaled(s).intersected(r); };
    imageBounds = shrink(imageBounds);
    filterBounds = shrink(filterBounds);
    maskBounds = shrink(maskBounds);
    const Rect target = shrink(own);
    if (target == own)
        return image;
    boost::shared_ptr<BFImageBuffer> reduced(
        new BFImageBuffer(target, image->bytesPerSample, image->samplesPerPixel));
    if (image->bytesPerSample == 2)
        reduceInto<unsigned short>(layout, *image, *reduced);
    else
        reduceInto<unsigned char>(layout, *image, *reduced);
    return reduced;
}

QStringList imageNames(IHostAdapter *host, const QList<int> &ids)
{
    QStringList names;
    for (const int id : ids)
        names.append(host->imageName(id));
    return names;
}

} // namespace

Renderer::Renderer(QObject *parent) : QObject(parent) {}

namespace {

// The loop both batch renders share: the program's host, a fresh filter and
// the delegate's batch, then per image a test for a cancel and the image's
// own render, which answers its result, or nothing when the image was
// skipped (the run's result stays). A cancelled image ends the batch.
template <typename RenderOne>
int runBatch(RenderDelegate *delegate, const QList<int> &ids, RenderOne renderOne)
{
    IHostAdapter *host = programHost();
    if (!delegate || !host)
        return -1;
    const boost::shared_ptr<Filter> filter = freshFilter();
    if (!filter)
        return -1;
    int result = -1;
    QString errors;
    if (!delegate->beginBatch(imageNames(host, ids)))
        return -1;

    for (int i = 0; i < ids.size(); ++i) {
        // A render that ends within its first wait never asks about a cancel:
        // one that came meanwhile ends the batch here, before the next file
        // is even read.
        if (delegate->isAborted()) {
            result = 1;
            break;
        }
        const int id = ids.at(i);
        FilterParameters parameters = host->parameters(id);
        const int seed = host->renderSeed(id);
        delegate->beginImage(i, host->imageName(id), parameters);
        const std::optional<int> imageResult = renderOne(*host, id, filter, parameters, seed, errors);
        if (!imageResult)
            continue;
        result = *imageResult;
        if (result == 1)
            break;
    }
    delegate->reportErrors(errors);
    return result;
}

} // namespace

int Renderer::RenderFilesFromDisk(RenderDelegate *delegate, QList<int> ids)
{
    return runBatch(delegate, ids,
                    [delegate](IHostAdapter &host, int id, const boost::shared_ptr<Filter> &filter,
                               FilterParameters &parameters, int seed, QString &errors) -> std::optional<int> {
        // The values were worked out for the picture the window read: the
        // file is rendered from them only while it is still that one.
        delegate->expectImageFile(host.imageFileRead(id));
        PixelLayout layout(ColourModeAny, 0, false, 1, 1);
        Rect imageBounds, filterBounds, maskBounds;
        boost::shared_ptr<BFImageBuffer> image =
            delegate->loadImage(errors, layout, imageBounds, filterBounds, maskBounds);
        if (!image)
            return std::nullopt;

        int result = 0;
        boost::shared_ptr<BFImageBuffer> destination;
        try {
            image = limitSize(image, delegate->maxImageDimension(), layout, imageBounds, filterBounds, maskBounds);
            delegate->prepareParameters(parameters, image->bounds);
            delegate->preparePictureParameters(parameters, *image, layout);
            QSize output;
            filter->outputSize(finalRenderMode, parameters, QSize(image->bounds.width(), image->bounds.height()),
                               output);
            destination.reset(new BFImageBuffer(Rect(0, 0, output.width(), output.height()), image->bytesPerSample,
                                                image->samplesPerPixel));
        } catch (const std::bad_alloc &) {
            // One image too large for memory must not cost the rest of the
            // batch.
            result = -108;
        }
        // A cancel while the file loaded is this image's.
        if (result == 0 && delegate->isAborted())
            result = 1;
        if (result == 0) {
            RenderJob job = makeRenderJob(nullptr, delegate, filter, 1.0, true, parameters, layout, imageBounds,
                                          maskBounds, filterBounds, seed, finalRenderMode, image, destination, {},
                                          {});
            result = renderFinal(job);
            if (result != 0 && !job.failure.isEmpty())
                delegate->renderFailedBecause(job.failure);
        }
        image.reset();
        delegate->saveImage(destination, result, errors);
        // A cancel that came while the file was written left it as it was.
        if (result == 0 && delegate->saveCancelled())
            result = 1;
        return result;
    });
}

int Renderer::RenderFilesFromHost(RenderDelegate *delegate, QList<int> ids)
{
    return runBatch(delegate, ids,
                    [delegate](IHostAdapter &host, int, const boost::shared_ptr<Filter> &filter,
                               FilterParameters &parameters, int seed, QString &errors) -> std::optional<int> {
        RenderJob job = makeRenderJob(&host, delegate, filter, 1.0, true, parameters,
                                      host.pixelLayout(boost::shared_ptr<BFImageBuffer>()), host.imageBounds(),
                                      host.maskBounds(), host.filterBounds(), seed, finalRenderMode, {}, {}, {},
                                      {});
        const int result = renderFinal(job);
        if (result != 0 && !job.failure.isEmpty())
            delegate->renderFailedBecause(job.failure);
        delegate->saveImage(boost::shared_ptr<BFImageBuffer>(), result, errors);
        return result;
    });
}
