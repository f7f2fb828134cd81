// The one interface through which the filter side reaches the source and
// the sink of the images: the stand-alone adapter (the images are files) or
// the remote adapter (the images live in the host application).
#pragma once

#include "filter/FilterParameters.h"
#include "image/BFImageBuffer.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

#include <cstdint>

// Every operation is called on the user-interface thread; render workers
// never call the adapter. Pixel operations answer 0 success, -1 failure
// (for example a destination of a depth they do not handle), 1 cancelled,
// -108 out of memory, and do not throw. Operations about an image id the
// adapter does not hold answer an empty or neutral value.
class IHostAdapter : public QObject
{
    Q_OBJECT

public:
    IHostAdapter();
    ~IHostAdapter() override;

    // Bytes per sample of the current image: 1 or 2.
    virtual int bytesPerChannel() = 0;
    // The area of the current image that the filter works on.
    virtual Rect filterBounds() = 0;
    virtual QString currentImageName() = 0;
    virtual Rect imageBounds() = 0;
    virtual Rect maskBounds() = 0;
    virtual bool hasMask() = 0;
    // The selection mask (one channel) into destination; fully selected is
    // 255 or 32768.
    virtual BFResult readMaskPixels(const Rect &area, BFImageBuffer &destination) = 0;
    // Full-resolution pixels over destination's bounds; 16-bit images are
    // converted for an 8-bit destination.
    virtual BFResult readInputPixels(BFImageBuffer &destination) = 0;
    // The whole current image scaled to size, 8-bit, over (0, 0, size).
    virtual BFResult readScaledPreviewPixels(Image<unsigned char> &destination, QSize size,
                                             bool usePyramid) = 0;
    // The whole current image scaled to size over (0, 0, size), at the
    // image's depth or 8-bit.
    virtual BFResult readScaledInputPixels(BFImageBuffer &destination, QSize size) = 0;
    virtual BFResult readScaledMaskPixels(Image<unsigned char> &destination, QSize size) = 0;
    // One finished output tile, placed by its bounds.
    virtual BFResult writeOutputPixels(const BFImageBuffer &source) = 0;
    // Layout of buffer, or of the current image when buffer is empty.
    virtual PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer> buffer) = 0;
    virtual void convertColor(int sourceSpace, const std::int16_t in[4], int targetSpace,
                              std::int16_t out[4]) = 0;
    // 0 and the chosen colour, or 1 with both unchanged when cancelled.
    virtual BFResult pickColor(int &colourSpace, std::int16_t components[4]) = 0;
    virtual void foregroundColor(int &colourSpace, std::int16_t components[4]) = 0;
    virtual void backgroundColor(int &colourSpace, std::int16_t components[4]) = 0;
    virtual bool canOutputOnNewLayer() = 0;
    virtual bool hostRenderFlag() = 0;
    // 8-bit RGB to display colours: in place when destination is null, else
    // into destination as blue, green, red, 255 per pixel.
    virtual void colorCorrectForDisplay(Image<unsigned char> &image, QPoint screenPosition,
                                        unsigned char *destination) = 0;
    virtual bool hasMultipleImages() = 0;
    virtual int imageCount() = 0;
    // -1 before the first image was made current.
    virtual int currentImageID() = 0;
    virtual bool setCurrentImage(int imageID, bool load) = 0;
    virtual void setParameters(int imageID, const FilterParameters &parameters) = 0;
    virtual FilterParameters parameters(int imageID) = 0;
    virtual QString imageName(int imageID) = 0;
    // The seed of every render of the image, preview and final alike.
    virtual int renderSeed(int imageID) = 0;
    virtual bool supportsBatch() = 0;
    virtual bool suppressLastSettings() = 0;
    virtual void prepareOutputBuffer(QSize size) = 0;
    virtual bool currentImageFlag() = 0;
    // The full pixels of any image held, without making it current.
    virtual boost::shared_ptr<BFImageBuffer> openImage(int imageID, PixelLayout &layout) = 0;
    // Ascending.
    virtual QList<int> imageIDs() = 0;
    virtual void removeImages(const QList<int> &imageIDs) = 0;
    virtual void addFiles(QStringList paths) = 0;

signals:
    void exitApplication();
    void RenderFiles(QList<int> imageIDs);
    void showUI();
    void hideUI();
    void ImagePyramidDone();
    void currentImageChanged(int imageID);
    void FilesAdded(QList<int> imageIDs);
    void FilesRemoved(QList<int> imageIDs);

public slots:
    virtual void onOK() = 0;
    virtual void onCancel() = 0;
    virtual void onFinishedRendering(int ImageID, int result) = 0;
};
