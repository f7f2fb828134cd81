// The navigator: its picture, its rectangle and its clicks.
#include "ui/preview/ThumbnailWidget.h"

#include "ui/preview/PreviewErrorException.h"
#include "filter/IHostAdapter.h"
#include "ui/preview/PreviewTile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Equal but for the last bits of a double.
bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// Every colour sample v, every alpha sample 255.
void fillCanvas(Image<unsigned char> &image, unsigned char v)
{
    image.fill(v);
    if (!image.layout.hasAlpha)
        return;
    const int alpha = image.layout.alphaIndex();
    for (int y = image.bounds().top; y < image.bounds().bottom; ++y) {
        unsigned char *p = image.row(y) + alpha;
        for (int x = 0; x < image.width(); ++x, p += image.pixelStride)
            *p = 255;
    }
}

} // namespace

ThumbnailWidget::ThumbnailWidget(IHostAdapter *host) : QFrame(nullptr), m_host(host)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMinimumHeight(200);
    setMaximumHeight(200);
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &ThumbnailWidget::renderScheduled);
}

void ThumbnailWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    scheduleRender();
}

void ThumbnailWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    scheduleRender();
}

bool ThumbnailWidget::canvasOutOfSize() const
{
    if (!m_hasImage || !m_canvas)
        return false;
    const QSize contents = contentsRect().size();
    return m_canvas->width() != contents.width() - 1 || m_canvas->height() != contents.height() - 1;
}

void ThumbnailWidget::scheduleRender()
{
    const bool first = m_renderPending && !m_hasImage;
    if ((first || canvasOutOfSize()) && !m_renderFailed && !m_renderTimer.isActive())
        m_renderTimer.start(0);
}

void ThumbnailWidget::renderScheduled()
{
    const bool first = m_renderPending && !m_hasImage;
    if ((!first && !canvasOutOfSize()) || m_renderFailed || !isVisible())
        return;
    // A host read under way runs the event loop while it waits: the picture
    // is read once it has ended, never in the middle of it.
    if (previewHostReadDepth != 0) {
        m_renderTimer.start(20);
        return;
    }
    PreviewHostReadScope depth;
    if (first) {
        NewImage();
        // Without an image or room for it yet, the next show or resize
        // tries again.
        if (m_hasImage || m_renderFailed)
            m_renderPending = false;
        return;
    }
    // The same image for the new size, with the part in view as it was.
    const Rect bounds = m_imageBounds;
    const QRectF footprint = m_footprint;
    const bool hadFootprint = m_hasFootprint;
    NewImage();
    if (hadFootprint && m_imageBounds == bounds)
        setCurrentRectangle(footprint);
}

void ThumbnailWidget::NewImage()
{
    if (!m_host || m_host->imageCount() == 0 || m_host->currentImageID() == -1)
        return;
    const QRect contents = contentsRect();
    // Too small a frame for a canvas: nothing to render.
    if (contents.width() < 2 || contents.height() < 2)
        return;
    try {
        m_hasImage = true;
        const Rect canvasBounds(0, 0, contents.width() - 1, contents.height() - 1);
        const PixelLayout layout = m_host->pixelLayout(boost::shared_ptr<BFImageBuffer>());
        m_canvas.reset();
        m_canvas.reset(new Image<unsigned char>(layout, canvasBounds));
        m_imageBounds = m_host->imageBounds();
        fillCanvas(*m_canvas, 192);

        const int cw = canvasBounds.width();
        const int ch = canvasBounds.height();
        const int iw = m_imageBounds.width();
        const int ih = m_imageBounds.height();
        Rect pictureBounds = m_imageBounds;
        if (cw < iw || ch < ih) {
            const double s = std::max(double(iw) / cw, double(ih) / ch);
            const int w = std::max(2, std::min(cw, int(iw / s)));
            const int h = std::max(2, std::min(ch, int(ih / s)));
            pictureBounds = Rect(0, 0, w, h);
        }
        boost::shared_ptr<Image<unsigned char>> picture(new Image<unsigned char>(layout, pictureBounds));
        const int read = m_host->readScaledPreviewPixels(
            *picture, QSize(pictureBounds.width(), pictureBounds.height()), true);

        const int dx = (cw - pictureBounds.width()) / 2;
        const int dy = (ch - pictureBounds.height()) / 2;
        picture->pixels.bounds =
            Rect(dx, dy, dx + pictureBounds.width(), dy + pictureBounds.height());
        const Rect &placed = picture->bounds();
        // The whole picture is in view until the preview says otherwise, in
        // the widget's coordinates like every later rectangle.
        m_pictureRect = QRect(placed.left, placed.top, placed.width(), placed.height());
        m_visibleRect = QRectF(m_pictureRect.translated(contentsRect().topLeft()));
        m_hasFootprint = false;

        // A failed read leaves the grey canvas: its pixels are unknown.
        if (read == 0) {
            if (layout.hasAlpha) {
                const PixelLayout opaque(layout.colourMode, layout.colourChannels, false);
                Image<unsigned char> white(opaque, placed);
                white.fill(255);
                boost::shared_ptr<Image<unsigned char>> over(new Image<unsigned char>(opaque, placed));
                placed.compositeOver(*picture, white, *over);
                picture = over;
            }
            m_canvas->copyFrom(*picture, picture->bounds());
        }

        m_displayImage = QImage();
        m_displayPixels.assign(std::size_t(cw) * 4 * std::size_t(ch), 0);
        m_host->colorCorrectForDisplay(*m_canvas, QPoint(0, 0), m_displayPixels.data());
        m_displayImage = QImage(m_displayPixels.data(), cw, ch, 4 * cw, QImage::Format_ARGB32);
        m_renderFailed = false;
        update();
    } catch (const std::bad_alloc &) {
        m_renderFailed = true;
        showPreviewError(PreviewErrorException(-108));
        update();
    } catch (...) {
        update();
    }
}

void ThumbnailWidget::setCurrentRectangle(QRectF Footprint)
{
    const double iw = m_imageBounds.width();
    const double ih = m_imageBounds.height();
    const double sx = iw > 0 ? m_pictureRect.width() / iw : 0.0;
    const double sy = ih > 0 ? m_pictureRect.height() / ih : 0.0;
    double w = Footprint.width() * sx;
    double h = Footprint.height() * sy;
    double x = Footprint.x() * sx;
    double y = Footprint.y() * sy;
    if (!(w > 0 && h > 0))
        w = h = 0;
    m_footprint = Footprint;
    m_hasFootprint = true;
    const QRect contents = contentsRect();
    x += m_pictureRect.left() + contents.left();
    y += m_pictureRect.top() + contents.top();
    if (nearlyEqual(x, m_visibleRect.x()) && nearlyEqual(y, m_visibleRect.y()) &&
        nearlyEqual(w, m_visibleRect.width()) && nearlyEqual(h, m_visibleRect.height()))
        return;
    m_visibleRect = QRectF(x, y, w, h);
    QTimer::singleShot(0, this, [this] { update(); });
}

void ThumbnailWidget::paintEvent(QPaintEvent *)
{
    // Painting only shows what was rendered: reading from the host here
    // would nest reads and slow every repaint.
    if (!m_hasImage)
        return;
    QPainter painter(this);
    const QRect contents = contentsRect();
    // The canvas is one pixel smaller than the contents and stretched over
    // them; a canvas made for another size (a new one follows from the event
    // loop) is drawn as it is, so that the photograph keeps its proportions
    // and the rectangle its place on it.
    if (!m_displayImage.isNull()) {
        if (canvasOutOfSize())
            painter.drawImage(contents.topLeft(), m_displayImage);
        else
            painter.drawImage(contents, m_displayImage);
    }

    const QRect limits = contents.adjusted(1, 1, -1, -1).intersected(
        QRect(contents.topLeft(), m_displayImage.size()).adjusted(1, 1, -1, -1));
    const QRectF &v = m_visibleRect;
    auto clampX = [&](double x) { return std::max<double>(limits.left(), std::min<double>(limits.right(), x)); };
    auto clampY = [&](double y) { return std::max<double>(limits.top(), std::min<double>(limits.bottom(), y)); };
    const double left = clampX(v.left());
    const double right = clampX(v.left() + v.width());
    const double top = clampY(v.top());
    const double bottom = clampY(v.top() + v.height());
    const QRectF shown(QPointF(left, top), QPointF(right, bottom));
    const QRect aligned = shown.toAlignedRect();
    if (aligned.isEmpty() || shown.isEmpty() || !contents.contains(aligned))
        return;
    painter.setPen(QPen(QColor(255, 74, 74), 2));
    painter.drawLine(QPointF(left, top), QPointF(right, top));
    painter.drawLine(QPointF(right, top), QPointF(right, bottom));
    painter.drawLine(QPointF(right, bottom), QPointF(left, bottom));
    painter.drawLine(QPointF(left, bottom), QPointF(left, top));
    drawFrame(&painter);
}

void ThumbnailWidget::mousePressEvent(QMouseEvent *event)
{
    recentre(event);
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent *event)
{
    recentre(event);
}

void ThumbnailWidget::recentre(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    event->accept();
    // Without a picture there is nothing to point at.
    if (!m_hasImage || m_pictureRect.isNull())
        return;
    // The pointer in the canvas's coordinates, where the picture lies.
    const QPoint at = QPoint(int(std::floor(event->localPos().x() + 0.5)), int(std::floor(event->localPos().y() + 0.5))) -
                      contentsRect().topLeft();
    const QRect &p = m_pictureRect;
    const double rx = 0.5 + double(at.x() - (p.left() + p.right()) / 2) / p.width();
    const double ry = 0.5 + double(at.y() - (p.top() + p.bottom()) / 2) / p.height();
    emit viewRecentered(std::max(0.0, std::min(1.0, rx)), std::max(0.0, std::min(1.0, ry)));
}
