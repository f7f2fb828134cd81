// The stand-alone host adapter.
#include "app/StandaloneHostAdapter.h"

#include "app/ColourDialog.h"
#include "app/ImageIO.h"
#include "app/UserMessage.h"
#include "filter/GeneralFilter.h"
#include "image/ImageResize.h"
#include "image/MinStdRandom.h"
#include "platform/ColorManagement.h"
#include "platform/DisplayProfile.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Four samples are three colours plus alpha. Any other count gives the plain three-colour layout,
// so a buffer of unknown kind has to pass isRgbPixel() first.
PixelLayout rgbLayout(int samplesPerPixel)
{
    return PixelLayout(ColourModeRGB, 3, samplesPerPixel == 4);
}

bool isRgbPixel(const BFImageBuffer &buffer)
{
    return buffer.samplesPerPixel == 3 || buffer.samplesPerPixel == 4;
}

// Colour samples both buffers have, over area; an alpha sample of the
// destination keeps its value. Both hold samples of T.
template <typename T>
void copyColours(const BFImageBuffer &destination, const BFImageBuffer &source, const Rect &area)
{
    // The Image wraps the buffer's pixels instead of copying them, so writing to it changes
    // destination although that is passed as const.
    Image<T> to(rgbLayout(destination.samplesPerPixel), destination);
    const Image<T> from(rgbLayout(source.samplesPerPixel), source);
    to.copyFrom(from, area);
}

// Scales all of source (over sourceRect) onto the rectangle target of
// destination, writing the part of target inside destination's bounds.
// Same-size pixels are scaled in place; others go through a buffer of the
// source's pixel size first, since the scaler walks both with one layout.
BFResult scaleOnto(const BFImageBuffer &destination, const BFImageBuffer &source, int bytesPerSample,
                   const Rect &sourceRect, const Rect &target)
{
    // Only the output is clipped. The scaler still gets the whole target, so neighbouring parts
    // rendered by separate calls use the same scale and meet without a shift.
    const Rect area = target.intersected(destination.bounds);
    if (area.isEmpty())
        return BFResult(BFResult::Success);
    const int tiles = QThread::idealThreadCount();
    const PixelLayout layout = rgbLayout(source.samplesPerPixel);
    if (destination.samplesPerPixel == source.samplesPerPixel) {
        // The view limits writing to area while sharing the destination's pixels, so no copy back
        // is needed.
        const BFImageBuffer view(destination, area);
        return ImageResize::scaleInTiles(view, source, bytesPerSample, layout, sourceRect, target, 1,
                                         tiles);
    }
    // The buffer covers area only, not the whole target, and keeps the target's coordinates, so
    // the scaler takes the same rectangles as in the direct case.
    const BFImageBuffer scaled(area, bytesPerSample, source.samplesPerPixel);
    const BFResult result =
        ImageResize::scaleInTiles(scaled, source, bytesPerSample, layout, sourceRect, target, 1, tiles);
    if (result != BFResult::Success)
        return result;
    // Samples are either one or two bytes here; anything other than 1 is treated as 16-bit.
    if (bytesPerSample == 1)
        copyColours<unsigned char>(destination, scaled, area);
    else
        copyColours<unsigned short>(destination, scaled, area);
    return result;
}

// An owning 8-bit copy of a 16-bit buffer.
boost::shared_ptr<BFImageBuffer> to8Bit(const BFImageBuffer &source)
{
    boost::shared_ptr<BFImageBuffer> eight(
        new BFImageBuffer(source.bounds, 1, source.samplesPerPixel));
    // The copy keeps the sample count of the source, so one layout describes both buffers.
    const PixelLayout layout = rgbLayout(source.samplesPerPixel);
    Image<unsigned char> to(layout, *eight);
    const Image<unsigned short> from(layout, source);
    to.copyFrom16Bit(from);
    return eight;
}

} // namespace

StandaloneHostAdapter::StandaloneHostAdapter()
{
    connect(&m_pyramid, &ImagePyramid::PyramidCompleted, this,
            &StandaloneHostAdapter::PyramidCompleted);
}

StandaloneHostAdapter::~StandaloneHostAdapter()
{
    // The pyramid's workers read the preview source; they stop before any
    // pixels go.
    m_pyramid.clear();
}

int StandaloneHostAdapter::bytesPerChannel()
{
    return m_sourceImage ? m_sourceImage->bytesPerSample : 1;
}

Rect StandaloneHostAdapter::filterBounds()
{
    // The bounds of the image, the mask and the filter all come from here, so the three always
    // agree; without an image they are the default rectangle.
    return m_sourceImage ? m_sourceImage->bounds : Rect();
}

QString StandaloneHostAdapter::currentImageName()
{
    return m_currentImageIO ? m_currentImageIO->fileName : QString();
}

QString StandaloneHostAdapter::shownCurrentImageName()
{
    return shownFileName(currentImageName());
}

Rect StandaloneHostAdapter::imageBounds()
{
    return filterBounds();
}

Rect StandaloneHostAdapter::maskBounds()
{
    return filterBounds();
}

bool StandaloneHostAdapter::hasMask()
{
    return false;
}

// There is no mask to read, so the buffer is filled with one full value: 255 in 8-bit samples and
// 32768, not 65535, in 16-bit ones. Other sample sizes fail before anything is written.
BFResult StandaloneHostAdapter::readMaskPixels(const Rect &, BFImageBuffer &destination)
{
    const int bytes = destination.bytesPerSample;
    if (bytes != 1 && bytes != 2)
        return BFResult::Failure;
    const Rect &b = destination.bounds;
    if (b.isEmpty())
        return BFResult::Success;
    const int width = b.right - b.left;
    unsigned char *first = destination.rowAddress(b.top);
    // The step is a whole pixel, so where a pixel has several samples only its first one is set.
    const std::ptrdiff_t step = destination.bytesPerPixel;
    for (int x = 0; x < width; ++x) {
        if (bytes == 1) {
            first[x * step] = 255;
        } else {
            const unsigned short full = 32768;
            std::memcpy(first + x * step, &full, sizeof full);
        }
    }
    // Only the first row is worked out; the rows below are copies of it. The length counts pixels
    // and not the distance between rows, so any padding at a row's end is left alone.
    const std::size_t rowBytes = std::size_t(width) * std::size_t(step);
    for (int y = b.top + 1; y < b.bottom; ++y)
        std::memcpy(destination.rowAddress(y), first, rowBytes);
    return BFResult::Success;
}

// Copies the part of the image inside the destination's bounds, without scaling. Pixels of the
// destination outside the image are not written when both have the same sample size, so the caller
// must not count on them being cleared.
BFResult StandaloneHostAdapter::readInputPixels(BFImageBuffer &destination)
{
    if (!m_sourceImage || !isRgbPixel(destination))
        return BFResult::Failure;
    const BFImageBuffer &source = *m_sourceImage;
    const Rect area = destination.bounds.intersected(source.bounds);
    if (destination.bytesPerSample == source.bytesPerSample) {
        if (area.isEmpty())
            return BFResult::Success;
        // Equal pixel sizes allow whole pixels to be copied, alpha included. Otherwise, as with a
        // 3-sample image read into a 4-sample buffer, only the colours go over.
        if (destination.bytesPerPixel == source.bytesPerPixel)
            destination.copyFrom(area, source);
        else if (source.bytesPerSample == 1)
            copyColours<unsigned char>(destination, source, area);
        else
            copyColours<unsigned short>(destination, source, area);
        return BFResult::Success;
    }
    // Depth is only ever reduced: a 16-bit image can fill an 8-bit buffer, while a 16-bit buffer
    // asked of an 8-bit image ends in the failure below.
    if (destination.bytesPerSample == 1 && source.bytesPerSample == 2) {
        Image<unsigned char> to(rgbLayout(destination.samplesPerPixel), destination);
        const Image<unsigned short> from(rgbLayout(source.samplesPerPixel), source);
        to.copyFrom16Bit(from);
        return BFResult::Success;
    }
    return BFResult::Failure;
}

// The size is that of the whole scaled image, and the destination's bounds pick a part of it in
// scaled coordinates. For a size of 800 x 600, a destination from 400 to 500 across gets the
// columns just right of the middle.
BFResult StandaloneHostAdapter::readScaledInputPixels(BFImageBuffer &destination, const QSize &size)
{
    if (!m_sourceImage || !isRgbPixel(destination))
        return BFResult::Failure;
    const Rect target(0, 0, size.width(), size.height());
    if (target.isEmpty())
        return BFResult::Failure;
    const BFImageBuffer &source = *m_sourceImage;
    // At the image's own size nothing is resampled, so the pixels arrive exactly as loaded apart
    // from a change of depth.
    if (size.width() == source.bounds.width() && size.height() == source.bounds.height())
        return readInputPixels(destination);
    if (destination.bytesPerSample == source.bytesPerSample)
        return scaleOnto(destination, source, source.bytesPerSample, filterBounds(), target);
    if (destination.bytesPerSample == 1 && source.bytesPerSample == 2) {
        // The whole source is converted on each such call, however small the destination is, so
        // reading many tiles this way repeats that work. It comes before scaling because the
        // scaler takes one sample size for both buffers.
        const boost::shared_ptr<BFImageBuffer> eight = to8Bit(source);
        return scaleOnto(destination, *eight, 1, filterBounds(), target);
    }
    return BFResult::Failure;
}

BFResult StandaloneHostAdapter::readScaledPreviewPixels(Image<unsigned char> &destination,
                                                        const QSize &size, bool usePyramid)
{
    if (destination.bounds().isEmpty())
        return BFResult::Success;
    const Rect target(0, 0, size.width(), size.height());
    if (usePyramid && !target.isEmpty()) {
        // A pyramid level is a smaller 8-bit copy of the same picture, so its full bounds are
        // scaled onto the target. With no usable level the read falls through to the full image,
        // which gives a result at a higher cost.
        const ImagePyramid::LevelPointer level = m_pyramid.levelFor(target);
        if (level && isRgbPixel(destination.pixels) && isRgbPixel(level->pixels))
            return scaleOnto(destination.pixels, level->pixels, 1, level->bounds(), target);
    }
    return readScaledInputPixels(destination.pixels, size);
}

BFResult StandaloneHostAdapter::readScaledMaskPixels(Image<unsigned char> &, const QSize &)
{
    // The destination is left as the caller passed it; hasMask() is false, so there is nothing to
    // scale into it.
    return BFResult::Success;
}

BFResult StandaloneHostAdapter::writeOutputPixels(const BFImageBuffer &source)
{
    if (!m_currentImageIO || !m_currentImageIO->image)
        return BFResult::Failure;
    try {
        // No size is named here; prepareOutputBuffer() is the call that does so, and it belongs
        // before the first tile when the output has a size of its own.
        const boost::shared_ptr<BFImageBuffer> output = m_currentImageIO->ensureOutputImage(Rect());
        // Rows are copied as they are; a tile of another pixel size would be
        // read past its rows.
        if (source.bytesPerPixel != output->bytesPerPixel)
            return BFResult::Failure;
        output->copyFrom(source.bounds, source);
        return BFResult::Success;
    } catch (...) {
        // Every exception, whatever its type, is reported as a lack of memory, so none leaves this
        // method.
        return BFResult::OutOfMemory;
    }
}

// The buffer given decides; without one the current image does, and with neither the layout is
// plain RGB.
PixelLayout StandaloneHostAdapter::pixelLayout(boost::shared_ptr<BFImageBuffer> buffer)
{
    int samples = 3;
    if (buffer)
        samples = buffer->samplesPerPixel;
    else if (m_sourceImage)
        samples = m_sourceImage->samplesPerPixel;
    return rgbLayout(samples);
}

// Handles equal spaces, RGB to grey and CMYK to RGB. For any other pair out keeps what the caller
// put there, so it should hold usable values beforehand.
void StandaloneHostAdapter::convertColor(int sourceSpace, const qint16 in[4], int targetSpace,
                                         qint16 out[4])
{
    if (sourceSpace == targetSpace) {
        std::copy(in, in + 4, out);
    } else if (sourceSpace == ColourModeRGB && targetSpace == ColourModeGrey) {
        // Adding 1 before the division rounds to the nearest value: 100, 101, 101 gives 303 / 3 =
        // 101, and 100, 100, 101 gives 302 / 3 = 100. The int casts keep the sum clear of the
        // 16-bit range.
        const qint16 grey = qint16((int(in[0]) + int(in[1]) + int(in[2]) + 1) / 3);
        std::fill(out, out + 4, grey);
    } else if (sourceSpace == ColourModeCMYK && targetSpace == ColourModeRGB) {
        // The ink values are stored inverted: 255 is no ink and 0 is full ink. With in[3] at 255,
        // k is 0, so a component of 255 becomes 255 and one of 0 becomes 0. With in[3] at 0, k is
        // 1 and all three colours become 0.
        const double k = (255 - in[3]) / 255.0;
        for (int i = 0; i < 3; ++i) {
            const double v = (255 - in[i]) / 255.0;
            const double x = std::clamp(v * (1.0 - k) + k, 0.0, 1.0);
            out[i] = qint16(int(255.0 * (1.0 - x)));
        }
        out[3] = 255;
    }
}

BFResult StandaloneHostAdapter::pickColor(int &colourSpace, qint16 components[4])
{
    return pickColourWithDialog(colourSpace, components);
}

void StandaloneHostAdapter::foregroundColor(int &colourSpace, qint16 components[4])
{
    colourSpace = ColourModeRGB;
    // Only three components are written; the fourth keeps the caller's value, here and in
    // backgroundColor().
    std::fill(components, components + 3, qint16(170));
}

void StandaloneHostAdapter::backgroundColor(int &colourSpace, qint16 components[4])
{
    colourSpace = ColourModeRGB;
    std::fill(components, components + 3, qint16(85));
}

bool StandaloneHostAdapter::canOutputOnNewLayer()
{
    return false;
}

bool StandaloneHostAdapter::hostRenderFlag()
{
    return false;
}

// Works in two ways. With a null destination the image's own colours are replaced; otherwise the
// image stays as it is and destination receives 4 bytes per pixel, rows following each other
// without gaps, so it must hold width x height x 4 bytes. The position is not used.
void StandaloneHostAdapter::colorCorrectForDisplay(Image<unsigned char> &image, QPoint,
                                                   unsigned char *destination)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return;
    const Rect &b = image.bounds();
    const int offset = image.layout.colourOffset();
    // The count is held to what a pixel really has after the offset, so no read crosses into the
    // next pixel: a stride of 4 with colours from 1 leaves 3, a stride of 3 with the same offset
    // leaves 2.
    const int c = std::max(0, std::min({3, image.layout.colourChannels, image.pixelStride - offset}));
    const std::size_t pixels = std::size_t(w) * std::size_t(h);

    // The converter takes tightly packed RGB, so the colours are gathered without alpha or row
    // padding. The sizes are multiplied as size_t because the product for a large image may not
    // fit an int.
    std::vector<unsigned char> in(3 * pixels);
    std::vector<unsigned char> out(3 * pixels);
    for (int y = 0; y < h; ++y) {
        const unsigned char *p = image.row(b.top + y) + offset;
        unsigned char *t = in.data() + 3 * std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x, p += image.pixelStride, t += 3) {
            t[0] = 255;
            for (int k = 0; k < c; ++k)
                t[k] = p[k];
        }
    }

    const QByteArray imageProfile =
        m_currentImageIO && m_currentImageIO->iccProfile && m_currentImageIO->iccProfileSize > 0
            ? QByteArray(reinterpret_cast<const char *>(m_currentImageIO->iccProfile.get()),
                         int(m_currentImageIO->iccProfileSize))
            : QByteArray();
    // With this setting on, the monitor's profile is not looked up at all and the converter gets
    // an empty one in its place.
    const bool forceSRgb =
        UserSettingsKeys::read(UserSettingsKeys::ForceSRGBDefaultColorSpace).toBool();
    const QByteArray displayProfile = forceSRgb ? QByteArray() : displayIccProfile();
    const bool converted =
        ColorManagement::convertRgb8(imageProfile, displayProfile, in.data(), out.data(), pixels);

    if (!destination) {
        // In place, a failed conversion needs no fallback, since the image still holds its own
        // colours.
        if (!converted)
            return;
        // Only the colour samples are written back, so an alpha sample keeps its value.
        for (int y = 0; y < h; ++y) {
            unsigned char *p = image.row(b.top + y) + offset;
            const unsigned char *t = out.data() + 3 * std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x, p += image.pixelStride, t += 3)
                for (int k = 0; k < c; ++k)
                    p[k] = t[k];
        }
        return;
    }
    // Without a conversion the caller still gets a picture: the image's own
    // colours, not whatever its buffer held before.
    const unsigned char *result = converted ? out.data() : in.data();
    // The bytes are written as blue, green, red and an opaque alpha, the order a 32-bit RGB QImage
    // has in memory on little-endian machines.
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char *t = result + 3 * i;
        unsigned char *d = destination + 4 * i;
        d[0] = t[2];
        d[1] = t[1];
        d[2] = t[0];
        d[3] = 255;
    }
}

bool StandaloneHostAdapter::hasMultipleImages()
{
    return m_images.size() > 1;
}

int StandaloneHostAdapter::imageCount()
{
    return m_images.size();
}

int StandaloneHostAdapter::currentImageID()
{
    return m_currentImageId;
}

// Loads the new image completely before any member changes, so after a failure the previous image,
// its pixels and its id are still in use. The entry that failed leaves the list, whatever load
// says; load decides whether the user is told and whether the preview is made.
bool StandaloneHostAdapter::setCurrentImage(int imageID, bool load)
{
    const auto it = m_images.constFind(imageID);
    if (it == m_images.cend())
        return false;
    // These are copies because the non-const m_images[imageID] further down may detach the
    // container, and removeImages() erases the entry.
    const QString path = it->path;
    const FileLocation found = it->found;
    boost::shared_ptr<ImageIO> io(new ImageIO);
    QString failure;
    try {
        io->load(path, found);
        // A load that ends without pixels is thrown into the handler below, so it gets its message
        // the same way as other load errors.
        if (!io->image)
            throw ImageIOException(2);
    } catch (const ImageIOException &e) {
        failure = tr("Unable to load '%1': %2").arg(shownFileName(path), e.message());
    } catch (const std::bad_alloc &) {
        failure = tr("Unable to load '%1': Ran out of memory.").arg(shownFileName(path));
    } catch (...) {
        failure = tr("Unable to load '%1'. Please verify that it is a valid TIFF image.").arg(shownFileName(path));
    }
    // The test for an empty failure must come first: readAsBefore() looks into io->image, which is
    // certain to exist only after a load that succeeded.
    if (failure.isEmpty() && !readAsBefore(m_images[imageID], *io))
        failure = tr("Unable to load '%1': %2")
                      .arg(shownFileName(path), ImageIOException::changedSinceOpened(io->fileName).message());
    if (!failure.isEmpty()) {
        // The entry goes before the message is shown, so anything that runs while the message is
        // up already finds the shortened list.
        removeImages({imageID});
        if (load)
            warn(failure);
        return false;
    }

    m_currentImageId = imageID;
    // The workers must stop before the pixels are exchanged: for an 8-bit image they read the very
    // buffer that m_sourceImage shares.
    DestroyImagePyramid();
    m_currentImageIO = io;
    m_sourceImage = io->image;
    if (load) {
        makePreviewSource();
        BuildImagePyramid();
    }
    return true;
}

// Needs m_sourceImage to be set and the pyramid to be stopped, since it replaces the pixels that
// the workers read.
void StandaloneHostAdapter::makePreviewSource()
{
    const PixelLayout layout = pixelLayout({});
    if (m_sourceImage->bytesPerSample == 1) {
        // An 8-bit image serves as its own preview source, without a copy. The Image only wraps
        // the pixels, so m_previewPixels shares their ownership and keeps them alive when
        // m_sourceImage moves on. The old wrapper is replaced before the pixels it points to are
        // let go.
        m_previewSource.reset(new Image<unsigned char>(layout, *m_sourceImage));
        m_previewPixels = m_sourceImage;
        return;
    }
    const Rect bounds = imageBounds();
    boost::shared_ptr<Image<unsigned char>> eight(new Image<unsigned char>(layout, bounds));
    const Image<unsigned short> from(layout, *m_sourceImage);
    eight->copyFrom16Bit(from, bounds);
    // The converted copy owns its pixels, so nothing else has to be kept alive for it.
    m_previewSource = eight;
    m_previewPixels.reset();
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    m_pyramid.build(m_previewSource, ImagePyramid::LevelPointer());
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    m_pyramid.clear();
}

void StandaloneHostAdapter::PyramidCompleted()
{
    emit ImagePyramidDone();
}

void StandaloneHostAdapter::setParameters(int imageID, const FilterParameters &parameters)
{
    auto it = m_images.find(imageID);
    if (it != m_images.end())
        it->parameters = parameters;
}

FilterParameters StandaloneHostAdapter::parameters(int imageID)
{
    auto it = m_images.constFind(imageID);
    if (it != m_images.cend())
        return it->parameters;
    // An id that is not in the list, for example one removed meanwhile, gets the settings of the
    // running filter, and defaults only when there is no filter.
    if (const GeneralFilter *live = GeneralFilter::instance())
        return live->parameters();
    return FilterParameters();
}

QString StandaloneHostAdapter::imageName(int imageID)
{
    auto it = m_images.constFind(imageID);
    // This is the path as it was added, not the absolute one; an unknown id gives a null string.
    return it != m_images.cend() ? it->path : QString();
}

QString StandaloneHostAdapter::shownImageName(int imageID)
{
    return shownFileName(imageName(imageID));
}

int StandaloneHostAdapter::renderSeed(int imageID)
{
    auto it = m_images.constFind(imageID);
    // The seed was drawn when the file was added and stays with its entry, so each render of that
    // entry starts from the same one.
    return it != m_images.cend() ? it->renderSeed : 0;
}

bool StandaloneHostAdapter::supportsBatch()
{
    return true;
}

bool StandaloneHostAdapter::suppressLastSettings()
{
    return false;
}

void StandaloneHostAdapter::prepareOutputBuffer(const QSize &size)
{
    if (!m_currentImageIO || !m_currentImageIO->image)
        return;
    // Unlike writeOutputPixels(), nothing is caught here: an exception while the buffer is made
    // reaches the caller.
    m_currentImageIO->ensureOutputImage(Rect(0, 0, size.width(), size.height()));
}

bool StandaloneHostAdapter::currentImageFlag()
{
    return false;
}

// Reads an image on its own, leaving the current image, the preview and the pyramid alone. The
// layout is set only on success. On failure the entry is removed, the user is warned and the
// result is null.
boost::shared_ptr<BFImageBuffer> StandaloneHostAdapter::openImage(int imageID, PixelLayout &layout)
{
    if (!m_images.contains(imageID))
        return {};
    const QString path = imageName(imageID);
    ImageIO io;
    QString failure;
    try {
        io.load(path, m_images.value(imageID).found);
        if (io.image && readAsBefore(m_images[imageID], io)) {
            layout = rgbLayout(io.image->samplesPerPixel);
            // The shared pointer keeps the pixels alive after the local ImageIO is gone.
            return io.image;
        }
        // Reached without an exception in two cases: the load gave no pixels, or the file is no
        // longer the one read before. The message tells them apart by io.image.
        failure = tr("Unable to load '%1': %2")
                      .arg(shownFileName(path), io.image ? ImageIOException::changedSinceOpened(io.fileName).message()
                                                         : ImageIOException::messageForCode(2));
    } catch (const ImageIOException &e) {
        failure = tr("Unable to load '%1': %2").arg(shownFileName(path), e.message());
    } catch (...) {
        failure = tr("Unable to load '%1'").arg(shownFileName(path));
    }
    removeImages({imageID});
    warn(failure);
    return {};
}

QList<int> StandaloneHostAdapter::imageIDs()
{
    return m_images.keys();
}

void StandaloneHostAdapter::removeImages(const QList<int> &imageIDs)
{
    QList<int> removed;
    for (const int id : imageIDs) {
        // Ids that are unknown or named twice drop out here: for 4, 4, 9 with only 4 in the list,
        // the signal carries just 4.
        if (m_images.remove(id) > 0)
            removed.append(id);
    }
    // One signal is sent after all entries are gone, so its receivers see the final list, and none
    // is sent when nothing was removed.
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

bool StandaloneHostAdapter::readAsBefore(ImageEntry &entry, const ImageIO &io)
{
    const Rect &bounds = io.image->bounds;
    const QSize size(bounds.width(), bounds.height());
    // The first load has nothing to compare with, so it records the file's identity and the
    // image's size and passes. If the identity could not be told, known stays false and the next
    // load records again instead of comparing.
    if (!entry.read.file.known) {
        entry.read.file = io.loadedIdentity();
        entry.read.size = size;
        return true;
    }
    return io.loadedIdentity() == entry.read.file && size == entry.read.size;
}

ImageFileRead StandaloneHostAdapter::imageFileRead(int imageID)
{
    // An unknown id yields a default entry, so the caller gets a read whose file is not known
    // instead of an error.
    const ImageEntry entry = m_images.value(imageID);
    ImageFileRead read = entry.read;
    read.found = entry.found;
    return read;
}

// Only changed entries that one of the paths names are dropped. Others stay until
// setCurrentImage() or openImage() loads them and readAsBefore() finds the difference.
void StandaloneHostAdapter::dropChangedEntries(const QStringList &paths)
{
    QList<int> changed;
    QStringList names;
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) {
        // No pixels were read for this entry yet, so a changed file makes nothing in it out of
        // date.
        if (!it->read.file.known)
            continue;
        // A file deleted since is no other picture: its load says why.
        const FileIdentity now = FileIdentity::ofPath(it->absolutePath);
        if (!now.known || now == it->read.file)
            continue;
        for (const QString &path : paths) {
            // A path matches by its absolute form or by the file it leads to, so a link to the
            // photo counts as the photo.
            const QString absolute = absolutePathAsTheSystemReadsIt(path);
            if (absolute == it->absolutePath || FileIdentity::ofPath(path).sameFile(now)) {
                changed.append(it.key());
                names.append(tr("%1 was changed by another program since it was opened; it is opened again as it "
                                "is now, without what was set for it before.")
                                 .arg(shownFileName(QFileInfo(it->path).fileName())));
                // One match is enough; going on could list the same entry and its message twice.
                break;
            }
        }
    }
    if (changed.isEmpty())
        return;
    // Removal waits until the loop is over because it would invalidate the iterator.
    removeImages(changed);
    warn(names.join(QLatin1Char('\n')));
}

void StandaloneHostAdapter::addFiles(QStringList paths)
{
    addFoundFiles(paths, FoundLocations());
}

void StandaloneHostAdapter::addFoundFiles(QStringList paths, const FoundLocations &found)
{
    // A file handed over again that changed since its pixels were read is
    // another picture: the values worked out for the old one go with its
    // entry, and it is added as a new photo.
    dropChangedEntries(paths);
    MinStdRandom random(1);
    random.seedFromTime();
    // The batch holds a file once, however it is named: a second start, a
    // drop or the open dialog may name it again, by another path. A file
    // noted when it was added may have been replaced since (its inode then
    // free for another file): an entry counts by its file only while its
    // path still names that file.
    using FileKey = QPair<quint64, quint64>;
    QSet<QString> heldPaths;
    QHash<FileKey, QString> heldFiles;
    // qAsConst keeps the loop from detaching the container, which would copy every entry if it is
    // shared.
    for (const ImageEntry &held : qAsConst(m_images)) {
        heldPaths.insert(held.absolutePath);
        if (held.file.known)
            heldFiles.insert(FileKey(held.file.device, held.file.inode), held.absolutePath);
    }
    // The path is compared first because that needs no disk access. Only when device and inode
    // match an entry under another path is that path looked up again, to confirm that it still
    // leads to this file.
    const auto isHeld = [&](const ImageEntry &entry) {
        if (heldPaths.contains(entry.absolutePath))
            return true;
        if (!entry.file.known)
            return false;
        const auto found = heldFiles.constFind(FileKey(entry.file.device, entry.file.inode));
        return found != heldFiles.cend() && FileIdentity::ofPath(found.value()).sameFile(entry.file);
    };
    QList<int> added;
    for (const QString &path : paths) {
        ImageEntry entry;
        entry.path = path;
        entry.absolutePath = absolutePathAsTheSystemReadsIt(path);
        entry.found = found.value(path);
        // The file found is the one its path named when the walk listed it.
        entry.file = entry.found.holdsFolder() ? entry.found.identity() : FileIdentity::ofPath(path);
        if (isHeld(entry))
            continue;
        // Each file is noted as soon as it is accepted, so one named twice within the same call is
        // added once. If an outdated entry had the same device and inode, the new path takes its
        // place in heldFiles.
        heldPaths.insert(entry.absolutePath);
        if (entry.file.known)
            heldFiles.insert(FileKey(entry.file.device, entry.file.inode), entry.absolutePath);
        entry.renderSeed = random.nextBelow(2147483647);
        // Ids count upwards and are not given out again after a removal, so an id that somebody
        // still holds cannot come to mean another photo.
        m_images.insert(m_nextImageId, entry);
        added.append(m_nextImageId);
        ++m_nextImageId;
    }
    // Sent even when every path was already held, so receivers have to accept an empty list.
    emit FilesAdded(added);
}

void StandaloneHostAdapter::onOK()
{
    emit RenderFiles(imageIDs());
}

void StandaloneHostAdapter::onCancel()
{
    emit exitApplication();
}

void StandaloneHostAdapter::onFinishedRendering(int, int)
{
}

void StandaloneHostAdapter::warn(const QString &text)
{
    showProductMessage(QMessageBox::Warning, nullptr, text);
}
