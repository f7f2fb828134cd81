// The remote host adapter's image exchange: the images described, their pixels and mask, the pyramid.
#include "hostlink/RemoteHostAdapter.h"

#include "hostlink/RemoteHostAdapterInternal.h"
#include "image/ImageResize.h"
#include "platform/Debugger.h"

#include <QThread>
#include <QTimer>

#include <climits>
#include <new>
#include <stdexcept>

// Looks up what the plug-in described about the current image and fetches its pixels and mask over
// the link, through shared memory, cell by cell. loadInput and loadMask fill a cache on first use;
// the read methods then serve from it, converting 16-bit samples to 8-bit or rescaling where
// asked. setCurrentImage must run before reads for another image, since it drops the cached input.
// With loading requested, it prepares the 8-bit input first and then the pyramid, which is built
// from it. Scaled previews use a pyramid level when one fits and fall back to the cached input
// otherwise.
const int fetchCellSize = 500;

namespace {

// One channel without alpha, used for masks of both sample depths.
PixelLayout maskLayout()
{
    return PixelLayout(ColourModeAny, 1, false);
}

// Pixel operations never throw: what the link or the memory refuses becomes
// their result.
template <typename Body>
BFResult withoutExceptions(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return BFResult::OutOfMemory;
    } catch (const InterProcessException &e) {
        debugOutput(e.what());
        return BFResult::Failure;
    }
}

// Full selection depends on the sample depth: 16-bit samples run up to 32768, not 65535, and 8-bit
// samples up to 255. The view writes straight into the mask's own memory.
void fillOpaque(BFImageBuffer &mask)
{
    if (mask.bytesPerSample == 2) {
        Image<unsigned short> view(maskLayout(), mask);
        view.fill(32768);
    } else {
        Image<unsigned char> view(maskLayout(), mask);
        view.fill(255);
    }
}

// Bounds and row length are not compared, so buffers covering different areas can still match;
// only the makeup of a single pixel counts.
bool samePixelSize(const BFImageBuffer &a, const BFImageBuffer &b)
{
    return a.bytesPerSample == b.bytesPerSample && a.samplesPerPixel == b.samplesPerPixel &&
           a.bytesPerPixel == b.bytesPerPixel;
}

// The 8-bit source of the pyramid, keeping the pixels it views alive for as
// long as the pyramid holds it.
ImagePyramid::LevelPointer viewKeepingAlive(const PixelLayout &layout,
                                           const boost::shared_ptr<BFImageBuffer> &pixels)
{
    // The deleter's captured copy of the shared pointer is what holds the buffer. Without it,
    // dropInputCache could free the pixels while a pyramid level still points at them.
    return ImagePyramid::LevelPointer(new Image<unsigned char>(layout, *pixels),
                                      [pixels](Image<unsigned char> *view) { delete view; });
}

} // namespace

// The pyramid.

void RemoteHostAdapter::BuildImagePyramid()
{
    m_pyramid.clear();
    try {
        if (!m_input8Bit)
            return;
        const ImagePyramid::LevelPointer source = viewKeepingAlive(pixelLayout({}), m_input8Bit);
        ImagePyramid::LevelPointer mask;
        if (hasMask()) {
            // The mask is requested in 8 bits whatever the image's depth; readMaskPixels converts
            // a 16-bit one.
            mask.reset(new Image<unsigned char>(maskLayout(), maskBounds()));
            const BFResult read = readMaskPixels(maskBounds(), mask->pixels);
            if (read != BFResult::Success)
                throw read;
        }
        const BFResult built = m_pyramid.build(source, mask);
        if (built != BFResult::Success)
            throw built;
    } catch (...) {
        // The preview works without a pyramid; nothing is reported.
        m_pyramid.clear();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    m_pyramid.clear();
}

void RemoteHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

// Runs from the event loop, posted by readInputStrips when the plug-in answers a pixel request
// with a cancel.
void RemoteHostAdapter::requestCancel()
{
    DestroyImagePyramid();
    onCancel();
}

// The images the plug-in described.

const ImageInfo *RemoteHostAdapter::currentInfo() const
{
    const auto it = m_imageInfos.constFind(m_currentImageId);
    return it == m_imageInfos.cend() ? nullptr : &it.value();
}

int RemoteHostAdapter::bytesPerChannel()
{
    const ImageInfo *info = currentInfo();
    return info ? info->bytesPerChannel : 0;
}

Rect RemoteHostAdapter::imageBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->imageBounds : Rect();
}

Rect RemoteHostAdapter::filterBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->filterBounds : Rect();
}

Rect RemoteHostAdapter::maskBounds()
{
    const ImageInfo *info = currentInfo();
    return info ? info->maskBounds : Rect();
}

QString RemoteHostAdapter::currentImageName()
{
    const ImageInfo *info = currentInfo();
    return info ? info->name : QString();
}

bool RemoteHostAdapter::hasMask()
{
    const ImageInfo *info = currentInfo();
    return info && info->hasMask;
}

// The buffer argument is ignored, which is why callers pass {}. With no image described, the
// layout has zero colour channels.
PixelLayout RemoteHostAdapter::pixelLayout(boost::shared_ptr<BFImageBuffer>)
{
    const ImageInfo *info = currentInfo();
    if (!info)
        return PixelLayout(ColourModeAny, 0, false);
    return PixelLayout(info->colourMode, info->colourChannels, info->hasAlpha != 0);
}

bool RemoteHostAdapter::currentImageFlag()
{
    const ImageInfo *info = currentInfo();
    return info && info->imageFlag != 0;
}

bool RemoteHostAdapter::hasMultipleImages()
{
    return m_imageParameters.size() > 1;
}

// Counts m_imageParameters, while imageIDs lists the keys of m_imageInfos. removeImages takes an
// id out of both, which keeps the two in step.
int RemoteHostAdapter::imageCount()
{
    return m_imageParameters.size();
}

int RemoteHostAdapter::currentImageID()
{
    return m_currentImageId;
}

QList<int> RemoteHostAdapter::imageIDs()
{
    return m_imageInfos.keys();
}

QString RemoteHostAdapter::imageName(int imageID)
{
    const auto it = m_imageInfos.constFind(imageID);
    return it == m_imageInfos.cend() ? QString() : it->name;
}

int RemoteHostAdapter::renderSeed(int imageID)
{
    return m_renderSeeds.value(imageID, 0);
}

// Returns false only for an unknown id. True says that the image was selected, not that its pixels
// arrived: a failed load shows in m_inputFailed.
bool RemoteHostAdapter::setCurrentImage(int imageID, bool load)
{
    if (!m_imageParameters.contains(imageID))
        return false;
    if (imageID != m_currentImageId) {
        m_currentImageId = imageID;
        // The cache goes before the signal, so a slot that reads pixels fetches those of the new
        // image instead of getting the previous one's.
        dropInputCache();
        emit currentImageChanged(imageID);
    }
    if (load) {
        make8BitInput();
        // make8BitInput returns nothing, so the flag set by loadInput tells whether the fetch
        // failed.
        if (!m_inputFailed)
            BuildImagePyramid();
    }
    return true;
}

// Does nothing unless the host's flag 6 is set. Unknown ids are skipped, and so is a repeated one,
// since its entry is gone by then: with only 4 known, the list 4, 4, 9 emits FilesRemoved with
// just 4.
void RemoteHostAdapter::removeImages(const QList<int> &imageIDs)
{
    if (!m_hostInfo || !m_hostInfo->flag(6))
        return;
    QList<int> removed;
    for (const int id : imageIDs) {
        if (!m_imageInfos.contains(id))
            continue;
        m_imageInfos.remove(id);
        m_imageParameters.remove(id);
        m_renderSeeds.remove(id);
        removed.append(id);
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

void RemoteHostAdapter::addFiles(QStringList)
{
}

boost::shared_ptr<BFImageBuffer> RemoteHostAdapter::openImage(int, PixelLayout &)
{
    return {};
}

void RemoteHostAdapter::prepareOutputBuffer(const QSize &)
{
}

// Image exchange.

void RemoteHostAdapter::dropInputCache()
{
    m_inputImage.reset();
    m_input8Bit.reset();
    m_fetchFailed = false;
}

// Keeps a cancelled fetch distinct from a failed one. If no fetch failed, there was no image to
// fetch and the answer is a plain failure.
BFResult RemoteHostAdapter::failedInputResult() const
{
    return m_fetchFailed ? BFResult(m_fetchFailure) : BFResult(BFResult::Failure);
}

int RemoteHostAdapter::readInputStrips(BFImageBuffer &destination, int mode)
{
    // The buffer holds 500 full rows of the destination, worked out in 64 bits because the product
    // can pass the 32-bit limit. Rows of 16,000 bytes need 8,000,000 bytes; the longest row that
    // fits is 4,294,967 bytes.
    const std::int64_t bufferBytes = std::int64_t(fetchCellSize) * destination.rowBytes;
    if (bufferBytes > INT32_MAX - 4)
        return BFResult::Failure;
    const std::vector<Rect> cells = Rect::splitIntoCells(destination.bounds, fetchCellSize);
    if (cells.empty())
        return BFResult::Success;
    // One shared buffer serves the whole loop: each cell overwrites the last, so a cell must be
    // copied out before the next request is sent.
    IPCMemoryBuffer bulk("In", m_connectionName.toUtf8().toStdString(), std::int32_t(bufferBytes), true);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Rect &cell = cells[i];
        const msgReadScaledInputPixels request =
            makeReadScaledInputPixels(cell, mode, i == 0, destination.rowBytes, destination.bytesPerSample,
                                      destination.samplesPerPixel, bulk.name());
        msgReadScaledInputPixelsResponse reply;
        try {
            reply = requestExchange<msgReadScaledInputPixelsResponse>(
                &request, sizeof request, HostLinkSelector::ReadScaledInputPixelsResponse);
        } catch (const std::runtime_error &e) {
            // A plug-in gone, or a link that failed, was said already.
            if (!m_peerGone && !m_exitRequested)
                debugOutput(std::string("The host's pixels could not be fetched: ") + e.what());
            return BFResult::Failure;
        }
        if (reply.result == -128) {
            // Posted rather than called, so that this read and its callers return before the
            // pyramid is cleared and onCancel runs. Qt drops the call if the adapter is destroyed
            // first.
            QTimer::singleShot(0, this, &RemoteHostAdapter::requestCancel);
            return BFResult::Cancelled;
        }
        if (reply.result != 0)
            return BFResult::Failure;
        if (!bufferStillIntact(bulk, "the image's pixels"))
            return BFResult::Failure;
        // Gives the shared bytes the cell's image coordinates and the destination's row length, so
        // that the copy addresses the same pixels on both sides.
        const BFImageBuffer cellPixels(bulk.data(), destination.rowBytes, destination.bytesPerSample,
                                       destination.samplesPerPixel, cell);
        destination.copyFrom(cell, cellPixels);
        // Shrunk during the copy: zeros came in place of the pixels.
        if (!bufferStillIntact(bulk, "the image's pixels"))
            return BFResult::Failure;
    }
    return BFResult::Success;
}

// Fetches at most once per current image: either outcome, pixels or a failed fetch, makes later
// calls return at once. Callers must test m_inputImage afterwards, as nothing is returned.
void RemoteHostAdapter::loadInput()
{
    if (m_inputImage || m_fetchFailed || !currentInfo())
        return;
    m_inputFailed = false;
    boost::shared_ptr<BFImageBuffer> input(
        new BFImageBuffer(imageBounds(), bytesPerChannel(), pixelLayout({}).totalChannels));
    const int result = readInputStrips(*input, 1);
    if (result == BFResult::Success) {
        // Published only once all cells have arrived, so a non-null m_inputImage is a complete
        // one.
        m_inputImage = input;
        return;
    }
    // A half-filled image is never served: reads answer the failure until
    // the current image changes.
    m_inputFailed = true;
    m_fetchFailed = true;
    m_fetchFailure = result == BFResult::Cancelled ? int(BFResult::Cancelled) : int(BFResult::Failure);
}

// Leaves m_input8Bit null if the fetch failed or the samples are neither one nor two bytes wide,
// so callers check it before use.
void RemoteHostAdapter::make8BitInput()
{
    if (m_input8Bit)
        return;
    loadInput();
    if (!m_inputImage)
        return;
    if (m_inputImage->bytesPerSample == 1) {
        // Shared, not copied: for an 8-bit image both members point to the same buffer, and
        // writing through one changes the other.
        m_input8Bit = m_inputImage;
    } else if (m_inputImage->bytesPerSample == 2) {
        boost::shared_ptr<BFImageBuffer> eight(
            new BFImageBuffer(m_inputImage->bounds, 1, m_inputImage->samplesPerPixel));
        const PixelLayout layout = pixelLayout({});
        Image<unsigned char> to(layout, *eight);
        to.copyFrom16Bit(Image<unsigned short>(layout, *m_inputImage));
        m_input8Bit = eight;
    }
}

// Serves the image's own depth, or 8 bits from a 16-bit image. Asking for 16 bits from an 8-bit
// image fails, as samples are never widened here.
BFResult RemoteHostAdapter::readInputPixels(BFImageBuffer &destination)
{
    return withoutExceptions([&]() -> BFResult {
        loadInput();
        if (!m_inputImage)
            return failedInputResult();
        if (destination.bytesPerSample == m_inputImage->bytesPerSample) {
            // When the destination is the cache itself, copying would change nothing, so the
            // pixels are fetched from the plug-in again.
            if (&destination == m_inputImage.get())
                return readInputStrips(destination, 1);
            if (!samePixelSize(destination, *m_inputImage))
                return BFResult::Failure;
            destination.copyFrom(destination.bounds, *m_inputImage);
            return BFResult::Success;
        }
        if (destination.bytesPerSample == 1) {
            make8BitInput();
            if (!m_input8Bit || !samePixelSize(destination, *m_input8Bit))
                return BFResult::Failure;
            destination.copyFrom(destination.bounds, *m_input8Bit);
            return BFResult::Success;
        }
        return BFResult::Failure;
    });
}

// The size is that of the whole image once scaled, not of the destination. A 4000 by 3000 image
// asked for at 1000 by 750 maps its full bounds onto the rectangle from 0, 0 to 1000, 750.
BFResult RemoteHostAdapter::readScaledInputPixels(BFImageBuffer &destination, const QSize &size)
{
    return withoutExceptions([&]() -> BFResult {
        const Rect target(0, 0, size.width(), size.height());
        const Rect bounds = imageBounds();
        if (bounds.width() == size.width() && bounds.height() == size.height())
            return readInputPixels(destination);
        loadInput();
        if (!m_inputImage)
            return failedInputResult();
        boost::shared_ptr<BFImageBuffer> source;
        int bytes = 0;
        if (destination.bytesPerSample == m_inputImage->bytesPerSample) {
            source = m_inputImage;
            bytes = bytesPerChannel();
        } else if (destination.bytesPerSample == 1) {
            make8BitInput();
            source = m_input8Bit;
            bytes = 1;
        }
        // The source is still null here if the wanted depth can't be produced from the image's
        // own.
        if (!source || source->samplesPerPixel != destination.samplesPerPixel)
            return BFResult::Failure;
        ImageResize::scaleInTiles(destination, *source, bytes, pixelLayout({}), bounds, target, 1,
                                  QThread::idealThreadCount());
        return BFResult::Success;
    });
}

BFResult RemoteHostAdapter::readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                                    bool usePyramid)
{
    if (destination.bounds().isEmpty())
        return BFResult::Success;
    const Rect target(0, 0, size.width(), size.height());
    // Level 0 takes the ordinary path below, as does a level whose channel count differs from the
    // destination's. For a chosen level, the source rectangle is the level's own bounds, not the
    // image's, because the level is already reduced.
    if (usePyramid && m_pyramid.currentLevel() != 0) {
        const ImagePyramid::LevelPointer level = m_pyramid.levelFor(target);
        if (level && level->pixels.samplesPerPixel == destination.pixels.samplesPerPixel) {
            return withoutExceptions([&]() -> BFResult {
                ImageResize::scaleInTiles(destination.pixels, level->pixels, 1, pixelLayout({}), level->bounds(),
                                          target, 1, QThread::idealThreadCount());
                return BFResult::Success;
            });
        }
    }
    return readScaledInputPixels(destination.pixels, size);
}

// Unlike the input, a mask that can't be fetched isn't an error: the reply paths below fall back
// to a fully selected mask, which stays cached so that the plug-in isn't asked again. Without a
// described image, m_maskImage stays null and readers fail.
void RemoteHostAdapter::loadMask()
{
    if (m_maskImage || !currentInfo())
        return;
    m_maskImage.reset(new BFImageBuffer(maskBounds(), bytesPerChannel(), 1));
    BFImageBuffer &mask = *m_maskImage;
    const std::int64_t bufferBytes = std::int64_t(fetchCellSize) * mask.rowBytes;
    const std::vector<Rect> cells = Rect::splitIntoCells(mask.bounds, fetchCellSize);
    if (cells.empty())
        return;
    if (bufferBytes > INT32_MAX - 4) {
        fillOpaque(mask);
        return;
    }
    IPCMemoryBuffer bulk("MaskBuffer", m_connectionName.toUtf8().toStdString(), std::int32_t(bufferBytes), true);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Rect &cell = cells[i];
        const msgReadScaledMaskPixels request = makeReadScaledMaskPixels(
            cell, i == 0, mask.rowBytes, mask.bytesPerSample, 1, bulk.name());
        msgReadScaledMaskPixelsResponse reply;
        try {
            reply = requestExchange<msgReadScaledMaskPixelsResponse>(&request, sizeof request,
                                                                     HostLinkSelector::ReadScaledMaskPixelsResponse);
        } catch (const std::runtime_error &e) {
            // As for a host without a mask: everything is selected.
            if (!m_peerGone && !m_exitRequested)
                debugOutput(std::string("The host's mask could not be fetched; the whole image is used: ") +
                            e.what());
            fillOpaque(mask);
            return;
        }
        // Only the low byte counts: a value of 0x100 still means no mask. The fill covers the
        // whole mask, including cells already copied.
        if ((reply.maskPresent & 0xff) == 0) {
            fillOpaque(mask);
            return;
        }
        const BFImageBuffer cellPixels(bulk.data(), mask.rowBytes, mask.bytesPerSample, 1, cell);
        // A buffer already cut short is not copied from; the check after it also catches one that
        // shrank during the copy, and then the whole mask becomes opaque.
        if (bufferStillIntact(bulk, "the mask"))
            mask.copyFrom(cell, cellPixels);
        if (!bufferStillIntact(bulk, "the mask")) {
            fillOpaque(mask);
            return;
        }
    }
}

BFResult RemoteHostAdapter::readMaskPixels(const Rect &area, BFImageBuffer &destination)
{
    return withoutExceptions([&]() -> BFResult {
        loadMask();
        if (!m_maskImage)
            return BFResult::Failure;
        const BFImageBuffer &mask = *m_maskImage;
        if (destination.bytesPerPixel == mask.bytesPerPixel) {
            // Clipped to the mask, so destination pixels outside it are not written here and keep
            // what the caller put there.
            destination.copyFrom(area.intersected(mask.bounds), mask);
            return BFResult::Success;
        }
        if (bytesPerChannel() == 2 && mask.bytesPerSample == 2 && destination.bytesPerSample == 1 &&
            destination.samplesPerPixel == 1) {
            Image<unsigned char> to(maskLayout(), destination);
            to.copyFrom16Bit(Image<unsigned short>(maskLayout(), mask));
            return BFResult::Success;
        }
        return BFResult::Failure;
    });
}

BFResult RemoteHostAdapter::readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size)
{
    return withoutExceptions([&]() -> BFResult {
        if (destination.bounds().isEmpty())
            return BFResult::Success;
        if (destination.pixels.bytesPerPixel != 1)
            return BFResult::Failure;
        const Rect target(0, 0, size.width(), size.height());
        const Rect bounds = imageBounds();
        // Cleared before anything can fail or return early, so whatever the mask doesn't cover
        // counts as unselected.
        destination.fill(0);
        loadMask();
        if (!m_maskImage)
            return BFResult::Failure;
        // Guards the division below against an empty image.
        if (bounds.width() <= 0)
            return BFResult::Success;
        // The width alone sets the factor for both axes. For an image 4000 wide shown at 1000 it
        // is 0.25, so a mask of 400 by 30 shrinks to a height of about 7; being under 10 on one
        // side, it is left out and the destination stays zero.
        const double factor = double(size.width()) / double(bounds.width());
        const Rect scaledMask = maskBounds().scaled(factor).intersected(target);
        if (scaledMask.width() < 10 || scaledMask.height() < 10)
            return BFResult::Success;
        Image<unsigned char> scaled(maskLayout(), scaledMask);
        const BFImageBuffer &mask = *m_maskImage;
        if (mask.bytesPerSample == 1) {
            const Image<unsigned char> source(maskLayout(), mask);
            // Mapped from image bounds to target, not from the mask's own bounds, so that the mask
            // stays aligned with the equally scaled image.
            scaled.resample(source, bounds, target, 1);
        } else {
            Image<unsigned char> source(maskLayout(), mask.bounds);
            source.copyFrom16Bit(Image<unsigned short>(maskLayout(), mask));
            scaled.resample(source, bounds, target, 1);
        }
        destination.pixels.copyFrom(scaledMask, scaled.pixels);
        return BFResult::Success;
    });
}
