// The navigator beside the preview: a small picture of the whole current
// image with a red rectangle around the part the preview shows; a click or
// drag recentres the preview there.
#pragma once

#include "image/Image.h"
#include "image/Rect.h"

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTimer>

#include <boost/shared_ptr.hpp>

#include <vector>

class IHostAdapter;

// The picture is read from the host at a small size (from the image pyramid
// when one is ready), centred on a grey canvas, converted to display colours
// and kept until the next image, or until the navigator changes size: the
// canvas is then made again for the new size (a picture stretched over
// other proportions would distort the photograph and misplace the red
// rectangle), and the rectangle follows the last footprint on it.
// User-interface thread only; like the preview tiles it reads from the host
// only while previewHostReadDepth is 0.
class ThumbnailWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ThumbnailWidget(IHostAdapter *host);

    // Where the picture lies in the canvas (right and bottom as the image's
    // exclusive edges); null before the first picture.
    QRect pictureRect() const { return m_pictureRect; }
    // The preview's visible part in the widget's coordinates.
    QRectF visibleRect() const { return m_visibleRect; }
    bool hasImage() const { return m_hasImage; }
    bool renderFailed() const { return m_renderFailed; }
    const QImage &displayImage() const { return m_displayImage; }

signals:
    void viewRecentered(double RelativeX, double RelativeY);

public slots:
    // Footprint: the preview's visible part in pixels of the host image.
    void setCurrentRectangle(QRectF Footprint);
    // Renders the picture of the current image; the whole picture is in
    // view until the next footprint.
    void NewImage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void recentre(QMouseEvent *event);
    // The first picture, and a picture for a new size, are rendered from the
    // event loop once the widget is shown, never while painting.
    void scheduleRender();
    void renderScheduled();
    // The canvas was made for other contents than the widget has now.
    bool canvasOutOfSize() const;

    IHostAdapter *m_host;
    boost::shared_ptr<Image<unsigned char>> m_canvas;
    QImage m_displayImage;
    std::vector<unsigned char> m_displayPixels;
    QRectF m_visibleRect;
    // The last footprint since the picture of this image was made.
    QRectF m_footprint;
    bool m_hasFootprint = false;
    QRect m_pictureRect;
    Rect m_imageBounds;
    bool m_hasImage = false;
    bool m_renderFailed = false;
    bool m_renderPending = true;
    QTimer m_renderTimer;
};
