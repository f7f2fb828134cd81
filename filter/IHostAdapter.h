// The one interface through which the filter side (window, preview,
// controls, renderers, upload) reaches the source and the sink of the
// images: the stand-alone adapter serves files, the remote adapter the host
// application's image over the host link.
#pragma once

#include "params/FilterParameters.h"
#include "image/BFImageBuffer.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/PixelLayout.h"
#include "image/Rect.h"
#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <boost/shared_ptr.hpp>

// A file as an adapter read it: which file it was (device, inode, size and
// modification time) and its pixel size, upright. file.known is false when
// nothing was read. found is where the walk of a folder found the file
// (addFoundFiles), what it is read through; invalid for a file given by
// its path.
struct ImageFileRead
{
    FileIdentity file;
    QSize size;
    FileLocation found;
};

// Rules every implementation keeps:
// - Every operation is called on the user-interface thread; render and
//   preview workers never call the adapter (they get their pixels before
//   they start and hand tiles back through the thread that waits for them).
// - Pixel operations report through BFResult and never throw: 0 success,
//   -1 failure (such as a destination of a depth they do not handle),
//   1 cancelled (in the host, or a colour dialog closed without a choice),
//   -108 out of memory.
// - Samples are 8-bit (0..255) or 16-bit (0..32768).
// - An image id names one image for as long as the adapter holds it; -1
//   means no image is current. Operations about an id the adapter does not
//   hold answer an empty or neutral value and never fail.
// - Colours travel as a space code (0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Gray)
//   and four signed 16-bit components.
// - A size is (width, height) in pixels; "scaled to size" fills the
//   rectangle (0, 0, width, height) of the destination.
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
    // The current image's name as the window shows it (under the preview),
    // spelt as shownImageName spells it.
    virtual QString shownCurrentImageName() { return currentImageName(); }
    // Bounds of the whole current image.
    virtual Rect imageBounds() = 0;
    // Bounds of the selection mask.
    virtual Rect maskBounds() = 0;
    virtual bool hasMask() = 0;
    // Fills destination with the one-channel selection mask; fully selected
    // is 255 (8-bit) or 32768 (16-bit).
    virtual BFResult readMaskPixels(const Rect &area, BFImageBuffer &destination) = 0;
    // Copies the current image's full-resolution pixels over destination's
    // bounds; a 16-bit image into an 8-bit destination is converted.
    virtual BFResult readInputPixels(BFImageBuffer &destination) = 0;
    // The whole current image scaled to size, 8-bit; may scale from the
    // image pyramid when usePyramid is set and a level is ready.
    virtual BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                             bool usePyramid) = 0;
    // The whole current image scaled to size, at the image's depth or 8-bit;
    // the image's own size copies without scaling.
    virtual BFResult readScaledInputPixels(BFImageBuffer &destination, const QSize &size) = 0;
    // The selection mask scaled like readScaledInputPixels.
    virtual BFResult readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size) = 0;
    // Takes one finished tile of the enlarged result.
    virtual BFResult writeOutputPixels(const BFImageBuffer &source) = 0;
    // Layout of buffer, or of the current image when the pointer is empty.
    virtual PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer> buffer) = 0;
    // Converts a colour between spaces; equal spaces copy all four
    // components. A pair the adapter cannot convert leaves out unchanged.
    virtual void convertColor(int sourceSpace, const qint16 in[4], int targetSpace,
                              qint16 out[4]) = 0;
    // Lets the user choose a colour, starting from the given one: 0 with the
    // chosen colour (space RGB), 1 and nothing changed when cancelled.
    virtual BFResult pickColor(int &colourSpace, qint16 components[4]) = 0;
    virtual void foregroundColor(int &colourSpace, qint16 components[4]) = 0;
    virtual void backgroundColor(int &colourSpace, qint16 components[4]) = 0;
    // The host can put the result on a new layer.
    virtual bool canOutputOnNewLayer() = 0;
    // A flag of the host that nothing in the program acts on.
    virtual bool hostRenderFlag() = 0;
    // Converts an 8-bit RGB image to display colours: in place when
    // destination is null, else into destination as 4 bytes per pixel
    // (blue, green, red, 255 in memory order) in rows of 4 * width bytes.
    virtual void colorCorrectForDisplay(Image<unsigned char> &image, QPoint screenPosition,
                                        unsigned char *destination) = 0;
    // imageCount() > 1.
    virtual bool hasMultipleImages() = 0;
    virtual int imageCount() = 0;
    // -1 before the first image was made current.
    virtual int currentImageID() = 0;
    // Makes the image current (with load, also loads what the preview needs);
    // true when it is current afterwards.
    virtual bool setCurrentImage(int imageID, bool load) = 0;
    virtual void setParameters(int imageID, const FilterParameters &parameters) = 0;
    virtual FilterParameters parameters(int imageID) = 0;
    virtual QString imageName(int imageID) = 0;
    // The image's name as the window shows it (the strip, its tool tips and
    // messages): the host's name as it gave it; an adapter whose names are
    // file paths spells them as shownFileName does.
    virtual QString shownImageName(int imageID) { return imageName(imageID); }
    // The seed of every render of the image, so that its preview and its
    // final render add the same grain; 0 for an id the adapter does not hold.
    virtual int renderSeed(int imageID) = 0;
    // The host renders several images in one run.
    virtual bool supportsBatch() = 0;
    // The window must not restore the last-used settings when it opens.
    virtual bool suppressLastSettings() = 0;
    // Makes the output buffer ready for a result of size (an empty size: the
    // input's size).
    virtual void prepareOutputBuffer(const QSize &size) = 0;
    // A flag of the current image that nothing in the program acts on.
    virtual bool currentImageFlag() = 0;
    // The full pixels of any image the adapter holds, without making it
    // current; layout receives their layout. Empty when it cannot be opened.
    virtual boost::shared_ptr<BFImageBuffer> openImage(int imageID, PixelLayout &layout) = 0;
    // Ids of all images, ascending.
    virtual QList<int> imageIDs() = 0;
    // Drops the images; emits FilesRemoved with the ids that were present,
    // when there are any.
    virtual void removeImages(const QList<int> &imageIDs) = 0;
    virtual void addFiles(QStringList paths) = 0;
    // addFiles, where found holds where walks of folders found some of the
    // paths (CommandLine::addFolderImages): those are read and saved
    // through the folders the walks opened, never by their paths looked
    // up again. A host that serves no files takes the paths alone (the
    // default).
    virtual void addFoundFiles(QStringList paths, const FoundLocations &found);
    // The file an image's values were worked out from, as the adapter first
    // read its pixels; unknown for an image not read yet, and for a host
    // that serves no files (the default). A render from the image's file
    // takes it only while it is still that file.
    virtual ImageFileRead imageFileRead(int imageID);

signals:
    // The run is over; the application quits.
    void exitApplication();
    // The ids of the images to render now.
    void RenderFiles(QList<int> imageIDs);
    void showUI();
    void hideUI();
    // The image pyramid of the current image is complete.
    void ImagePyramidDone();
    void currentImageChanged(int imageID);
    void FilesAdded(QList<int> imageIDs);
    void FilesRemoved(QList<int> imageIDs);

public slots:
    // The user accepted the window.
    virtual void onOK() = 0;
    // The user cancelled.
    virtual void onCancel() = 0;
    // A render for the host has ended with this result.
    virtual void onFinishedRendering(int ImageID, int result) = 0;
};
