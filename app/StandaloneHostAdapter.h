// The host adapter of a stand-alone run, where the program is its own host:
// the images are the JPEG and TIFF files it was given, each with its own
// parameter set and render seed.
#pragma once

#include "params/FilterParameters.h"
#include "filter/IHostAdapter.h"
#include "image/ImagePyramid.h"
#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"

#include <QMap>

#include <boost/shared_ptr.hpp>

class ImageIO;

// The adapter keeps the files it was given under ids that are never reused,
// each with its own parameters and render seed, and one current image:
// loaded by setCurrentImage, served at full size and scaled (for the
// preview from a half-size pyramid), and the target of the output tiles.
// The current image stays loaded when its entry is removed; it changes only
// with a later successful setCurrentImage. Every operation runs on the
// user-interface thread; pixel operations asked before any image was loaded
// answer -1.
class StandaloneHostAdapter : public IHostAdapter
{
    Q_OBJECT

public:
    struct ImageEntry
    {
        QString path; // as given to addFiles
        FilterParameters parameters;
        int renderSeed = 0;
        // What the path named when it was added: its absolute spelling, as
        // the system reads the path, and the file there (unknown when there
        // was none).
        QString absolutePath;
        FileIdentity file;
        // Where the walk of a folder found it (addFoundFiles): what it is
        // read and saved through; invalid for a path given as it is.
        FileLocation found;
        // What its values were worked out from: the file as its pixels were
        // first read, and their size; unknown until then.
        ImageFileRead read;
    };

    StandaloneHostAdapter();
    ~StandaloneHostAdapter() override;

    // Of the loaded image; 1 before any.
    int bytesPerChannel() override;
    // filterBounds, imageBounds and maskBounds: the loaded image's bounds,
    // all zero before any.
    Rect filterBounds() override;
    // The loaded file's name without its folder.
    QString currentImageName() override;
    QString shownCurrentImageName() override;
    Rect imageBounds() override;
    Rect maskBounds() override;
    bool hasMask() override;
    // Fills all of destination (whatever area says) as fully selected.
    BFResult readMaskPixels(const Rect &area, BFImageBuffer &destination) override;
    // Same depth: a copy over the overlap of the bounds; a 16-bit image into
    // an 8-bit destination is converted; 8-bit into 16-bit is -1. Pixels of
    // different sizes (with and without alpha) get the colour samples both
    // have, and an alpha sample of the destination keeps its value.
    BFResult readInputPixels(BFImageBuffer &destination) override;
    // Scales from the smallest suitable complete pyramid level when asked
    // and one is ready, else as readScaledInputPixels. An empty destination
    // reads nothing.
    BFResult readScaledPreviewPixels(Image<unsigned char> &destination, const QSize &size,
                                     bool usePyramid) override;
    // The image's own size is a plain readInputPixels; otherwise a
    // tile-parallel tent scale on all cores (a 16-bit image into an 8-bit
    // destination is converted first). The scaler's result is the answer.
    BFResult readScaledInputPixels(BFImageBuffer &destination, const QSize &size) override;
    // A stand-alone image has no mask: 0, destination untouched.
    BFResult readScaledMaskPixels(Image<unsigned char> &destination, const QSize &size) override;
    // Copies the tile into the loaded file's output buffer (made at the
    // image's size when there is none) over their overlap. -1 for a tile
    // whose pixels differ in size from the buffer's (nothing is converted),
    // -108 when the buffer cannot be made.
    BFResult writeOutputPixels(const BFImageBuffer &source) override;
    // RGB, with alpha when the buffer (else the loaded image) has 4 samples
    // per pixel.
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
    // From the loaded file's embedded profile (sRGB without one) to the
    // display's profile, or to sRGB when the user forces it or the display
    // publishes none. When the image's profile cannot be used, the image
    // stays as it is and a destination receives its unconverted colours.
    void colorCorrectForDisplay(Image<unsigned char> &image, QPoint screenPosition,
                                unsigned char *destination) override;
    bool hasMultipleImages() override;
    int imageCount() override;
    int currentImageID() override;
    // Loads the file (again when it is already current). With load the
    // preview's pyramid is built too, and a failure is shown to the user.
    // A file that cannot be loaded leaves the list (FilesRemoved) and the
    // previous image stays current; so does one that another program
    // changed since it was first read (its values were worked out for the
    // old picture).
    bool setCurrentImage(int imageID, bool load) override;
    void setParameters(int imageID, const FilterParameters &parameters) override;
    // For an id it does not hold: the live filter's current parameters.
    FilterParameters parameters(int imageID) override;
    // The file path.
    QString imageName(int imageID) override;
    // The path as shownFileName spells it (a byte that is not UTF-8 as \xFF).
    QString shownImageName(int imageID) override;
    int renderSeed(int imageID) override;
    bool supportsBatch() override;
    bool suppressLastSettings() override;
    // A new output buffer of size, or for an empty size the existing one
    // (one at the image's size when there is none).
    void prepareOutputBuffer(const QSize &size) override;
    bool currentImageFlag() override;
    // Loads the file without making it current. A file that cannot be
    // loaded, or that changed since it was first read, leaves the list,
    // with a message.
    boost::shared_ptr<BFImageBuffer> openImage(int imageID, PixelLayout &layout) override;
    QList<int> imageIDs() override;
    // Drops the entries; the current image (once there is one) stays loaded.
    void removeImages(const QList<int> &imageIDs) override;
    // Gives each path the next id, a new parameter set and a seed from a
    // generator seeded from the clock for this call (1 to 2147483646), and
    // emits FilesAdded with the new ids, also when there are none. A path
    // that names a file already in the batch is passed over: the same file
    // (device and inode, so a link or another spelling of its folder too)
    // or, where the path names no file, the same absolute path. Paths are
    // otherwise kept as they come: no test of existence or type. A file
    // held whose file another program changed since it was first read is
    // opened afresh: its entry leaves (FilesRemoved, with a message) and the
    // path is added as a new one.
    void addFiles(QStringList paths) override;
    // addFiles, each path that found holds read and saved where the walk
    // of its folder found it (ImageIO::load), also for the window's
    // thumbnails and the batch; the file an entry counts as for the batch
    // is the one found there.
    void addFoundFiles(QStringList paths, const FoundLocations &found) override;
    // With the entry's found location, whether or not it was read yet.
    ImageFileRead imageFileRead(int imageID) override;

    // The loader of the current image, which also holds its output buffer;
    // empty before the first image was loaded.
    boost::shared_ptr<ImageIO> currentImageIO() const { return m_currentImageIO; }

public slots:
    // Builds the pyramid of the loaded image in the background;
    // ImagePyramidDone follows when it is complete.
    virtual void BuildImagePyramid();
    // Stops a pyramid under way and empties it.
    virtual void DestroyImagePyramid();
    void PyramidCompleted();
    // Renders every image.
    void onOK() override;
    // Ends the run.
    void onCancel() override;
    void onFinishedRendering(int ImageID, int result) override;

private:
    // Whether io read the file the entry's values were worked out from;
    // the first read is noted as that file.
    static bool readAsBefore(ImageEntry &entry, const ImageIO &io);
    // Drops the held entries of the paths whose files changed since they
    // were read, with one message.
    void dropChangedEntries(const QStringList &paths);
    void makePreviewSource();
    void warn(const QString &text);

    ImagePyramid m_pyramid;
    // The loaded image's pixels (the image of m_currentImageIO).
    boost::shared_ptr<BFImageBuffer> m_sourceImage;
    // 8-bit pixels the pyramid is built from: a view of m_sourceImage when
    // that is 8-bit, else a converted copy.
    boost::shared_ptr<Image<unsigned char>> m_previewSource;
    // What m_previewSource views or holds. A switch without load keeps the
    // preview source of the image before it, and its pixels must outlive
    // that image's loader.
    boost::shared_ptr<BFImageBuffer> m_previewPixels;
    boost::shared_ptr<ImageIO> m_currentImageIO;
    QMap<int, ImageEntry> m_images;
    int m_currentImageId = -1;
    int m_nextImageId = 0;
};
