// The host adapter of a stand-alone run, where the program is its own host:
// the images are the JPEG and TIFF files it was given, each with its own
// parameter set and render seed.
#pragma once

#include "filter/FilterParameters.h"
#include "filter/IHostAdapter.h"

#include <QMap>

// So far the adapter keeps the list of files; loading a file as the current
// image, serving its pixels and the preview pyramid come next. Until then no
// image becomes current: setCurrentImage answers false, the bounds are empty
// and pixel reads fail with -1.
class StandaloneHostAdapter : public IHostAdapter
{
    Q_OBJECT

public:
    struct ImageEntry
    {
        QString path; // as given to addFiles
        FilterParameters parameters;
        int renderSeed = 0;
    };

    StandaloneHostAdapter();
    ~StandaloneHostAdapter() override;

    int bytesPerChannel() override;
    Rect filterBounds() override;
    QString currentImageName() override;
    Rect imageBounds() override;
    Rect maskBounds() override;
    bool hasMask() override;
    // Fills all of destination (whatever area says) as fully selected.
    BFResult readMaskPixels(const Rect &area, BFImageBuffer &destination) override;
    BFResult readInputPixels(BFImageBuffer &destination) override;
    BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                     bool usePyramid) override;
    BFResult readScaledInputPixels(BFImageBuffer &destination, const QSize &size) override;
    // A stand-alone image has no mask: 0, destination untouched.
    BFResult readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size) override;
    BFResult writeOutputPixels(const BFImageBuffer &source) override;
    // RGB, with alpha when the buffer has 4 samples per pixel.
    PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer> buffer) override;
    // Equal spaces copy; RGB to Gray averages; CMYK to RGB; other pairs
    // leave out unchanged.
    void convertColor(int sourceSpace, const qint16 in[4], int targetSpace, qint16 out[4]) override;
    BFResult pickColor(int &colourSpace, qint16 components[4]) override;
    // RGB 170, 170, 170 and 85, 85, 85; component 3 is left alone.
    void foregroundColor(int &colourSpace, qint16 components[4]) override;
    void backgroundColor(int &colourSpace, qint16 components[4]) override;
    bool canOutputOnNewLayer() override;
    bool hostRenderFlag() override;
    void colorCorrectForDisplay(Image<unsigned char> &image, QPoint screenPosition,
                                unsigned char *destination) override;
    bool hasMultipleImages() override;
    int imageCount() override;
    int currentImageID() override;
    bool setCurrentImage(int imageID, bool load) override;
    void setParameters(int imageID, const FilterParameters &parameters) override;
    // For an id it does not hold: the live filter's current parameters.
    FilterParameters parameters(int imageID) override;
    // The file path.
    QString imageName(int imageID) override;
    int renderSeed(int imageID) override;
    bool supportsBatch() override;
    bool suppressLastSettings() override;
    void prepareOutputBuffer(const QSize &size) override;
    bool currentImageFlag() override;
    boost::shared_ptr<BFImageBuffer> openImage(int imageID, PixelLayout &layout) override;
    QList<int> imageIDs() override;
    // Drops the entries; the current image (once there is one) stays loaded.
    void removeImages(const QList<int> &imageIDs) override;
    // Gives each path the next id, a new parameter set and a seed from a
    // generator seeded from the clock for this call (1 to 2147483646), and
    // emits FilesAdded with the new ids, also when there are none. Paths are
    // kept as they come: no test of existence, type or duplicates.
    void addFiles(QStringList paths) override;

public slots:
    // Renders every image.
    void onOK() override;
    // Ends the run.
    void onCancel() override;
    void onFinishedRendering(int ImageID, int result) override;

private:
    QMap<int, ImageEntry> m_images;
    int m_currentImageId = -1;
    int m_nextImageId = 0;
};
