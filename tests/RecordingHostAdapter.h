// A host adapter for tests: fixed answers, settable bounds, and a record of
// the colour conversions asked of it.
#pragma once

#include "filter/IHostAdapter.h"

class RecordingHostAdapter : public IHostAdapter
{
public:
    Rect bounds;
    int conversions = 0;

    int bytesPerChannel() override { return 1; }
    Rect filterBounds() override { return bounds; }
    QString currentImageName() override { return QString(); }
    Rect imageBounds() override { return bounds; }
    Rect maskBounds() override { return bounds; }
    bool hasMask() override { return false; }
    BFResult readMaskPixels(const Rect &, BFImageBuffer &) override { return -1; }
    BFResult readInputPixels(BFImageBuffer &) override { return -1; }
    BFResult readScaledPreviewPixels(Image<unsigned char> &, const QSize &, bool) override { return -1; }
    BFResult readScaledInputPixels(BFImageBuffer &, const QSize &) override { return -1; }
    BFResult readScaledMaskPixels(Image<unsigned char> &, const QSize &) override { return 0; }
    BFResult writeOutputPixels(const BFImageBuffer &) override { return -1; }
    PixelLayout pixelLayout(boost::shared_ptr<BFImageBuffer>) override { return PixelLayout::rgb(); }
    // Inverts each component, so that a forwarded call is told from none.
    void convertColor(int, const qint16 in[4], int, qint16 out[4]) override
    {
        ++conversions;
        for (int i = 0; i < 4; ++i)
            out[i] = qint16(-in[i]);
    }
    BFResult pickColor(int &, qint16[4]) override { return 1; }
    void foregroundColor(int &, qint16[4]) override {}
    void backgroundColor(int &, qint16[4]) override {}
    bool canOutputOnNewLayer() override { return false; }
    bool hostRenderFlag() override { return false; }
    void colorCorrectForDisplay(Image<unsigned char> &, QPoint, unsigned char *) override {}
    bool hasMultipleImages() override { return false; }
    int imageCount() override { return 0; }
    int currentImageID() override { return -1; }
    bool setCurrentImage(int, bool) override { return false; }
    void setParameters(int, const FilterParameters &) override {}
    FilterParameters parameters(int) override { return FilterParameters(); }
    QString imageName(int) override { return QString(); }
    int renderSeed(int) override { return 0; }
    bool supportsBatch() override { return false; }
    bool suppressLastSettings() override { return false; }
    void prepareOutputBuffer(const QSize &) override {}
    bool currentImageFlag() override { return false; }
    boost::shared_ptr<BFImageBuffer> openImage(int, PixelLayout &) override { return {}; }
    QList<int> imageIDs() override { return {}; }
    void removeImages(const QList<int> &) override {}
    void addFiles(QStringList) override {}
    void onOK() override { emit RenderFiles(imageIDs()); }
    void onCancel() override { emit exitApplication(); }
    void onFinishedRendering(int, int) override {}
};
