// The stand-alone host adapter.
#include "app/StandaloneHostAdapter.h"

#include "filter/GeneralFilter.h"
#include "image/MinStdRandom.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>

#include <algorithm>
#include <cstring>

StandaloneHostAdapter::StandaloneHostAdapter() = default;

StandaloneHostAdapter::~StandaloneHostAdapter() = default;

int StandaloneHostAdapter::bytesPerChannel()
{
    return 1;
}

Rect StandaloneHostAdapter::filterBounds()
{
    return Rect();
}

QString StandaloneHostAdapter::currentImageName()
{
    return QString();
}

Rect StandaloneHostAdapter::imageBounds()
{
    return Rect();
}

Rect StandaloneHostAdapter::maskBounds()
{
    return Rect();
}

bool StandaloneHostAdapter::hasMask()
{
    return false;
}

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
    const std::ptrdiff_t step = destination.bytesPerPixel;
    for (int x = 0; x < width; ++x) {
        if (bytes == 1) {
            first[x * step] = 255;
        } else {
            const unsigned short full = 32768;
            std::memcpy(first + x * step, &full, sizeof full);
        }
    }
    const std::size_t rowBytes = std::size_t(width) * std::size_t(step);
    for (int y = b.top + 1; y < b.bottom; ++y)
        std::memcpy(destination.rowAddress(y), first, rowBytes);
    return BFResult::Success;
}

BFResult StandaloneHostAdapter::readInputPixels(BFImageBuffer &)
{
    return BFResult::Failure;
}

BFResult StandaloneHostAdapter::readScaledPreviewPixels(Image<unsigned char> &, const QSize &, bool)
{
    return BFResult::Failure;
}

BFResult StandaloneHostAdapter::readScaledInputPixels(BFImageBuffer &, const QSize &)
{
    return BFResult::Failure;
}

BFResult StandaloneHostAdapter::readScaledMaskPixels(Image<unsigned char> &, const QSize &)
{
    return BFResult::Success;
}

BFResult StandaloneHostAdapter::writeOutputPixels(const BFImageBuffer &)
{
    return BFResult::Failure;
}

PixelLayout StandaloneHostAdapter::pixelLayout(boost::shared_ptr<BFImageBuffer> buffer)
{
    const int samples = buffer ? buffer->samplesPerPixel : 3;
    return PixelLayout(ColourModeRGB, 3, samples == 4);
}

void StandaloneHostAdapter::convertColor(int sourceSpace, const qint16 in[4], int targetSpace,
                                         qint16 out[4])
{
    if (sourceSpace == targetSpace) {
        std::copy(in, in + 4, out);
    } else if (sourceSpace == ColourModeRGB && targetSpace == ColourModeGrey) {
        const qint16 grey = qint16((int(in[0]) + int(in[1]) + int(in[2]) + 1) / 3);
        std::fill(out, out + 4, grey);
    } else if (sourceSpace == ColourModeCMYK && targetSpace == ColourModeRGB) {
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
    const QColor initial(components[0], components[1], components[2], 255);
    const QColor chosen = QColorDialog::getColor(initial, QApplication::activeWindow(), QString());
    if (!chosen.isValid())
        return BFResult::Cancelled;
    colourSpace = ColourModeRGB;
    components[0] = qint16(chosen.red());
    components[1] = qint16(chosen.green());
    components[2] = qint16(chosen.blue());
    return BFResult::Success;
}

void StandaloneHostAdapter::foregroundColor(int &colourSpace, qint16 components[4])
{
    colourSpace = ColourModeRGB;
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

void StandaloneHostAdapter::colorCorrectForDisplay(Image<unsigned char> &, QPoint, unsigned char *)
{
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

bool StandaloneHostAdapter::setCurrentImage(int, bool)
{
    return false;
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
    if (const GeneralFilter *live = GeneralFilter::instance())
        return live->parameters();
    return FilterParameters();
}

QString StandaloneHostAdapter::imageName(int imageID)
{
    auto it = m_images.constFind(imageID);
    return it != m_images.cend() ? it->path : QString();
}

int StandaloneHostAdapter::renderSeed(int imageID)
{
    auto it = m_images.constFind(imageID);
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

void StandaloneHostAdapter::prepareOutputBuffer(const QSize &)
{
}

bool StandaloneHostAdapter::currentImageFlag()
{
    return false;
}

boost::shared_ptr<BFImageBuffer> StandaloneHostAdapter::openImage(int, PixelLayout &)
{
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
        if (m_images.remove(id) > 0)
            removed.append(id);
    }
    if (!removed.isEmpty())
        emit FilesRemoved(removed);
}

void StandaloneHostAdapter::addFiles(QStringList paths)
{
    MinStdRandom random(1);
    random.seedFromTime();
    QList<int> added;
    for (const QString &path : paths) {
        ImageEntry entry;
        entry.path = path;
        entry.renderSeed = random.nextBelow(2147483647);
        m_images.insert(m_nextImageId, entry);
        added.append(m_nextImageId);
        ++m_nextImageId;
    }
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
