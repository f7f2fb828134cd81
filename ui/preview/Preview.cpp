// The preview scene: zoom, geometry, painting, pass starts and errors.
#include "ui/preview/Preview.h"

#include "app/BFColor.h"
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "platform/FileNameCodec.h"
#include "platform/UserSettingsKeys.h"

#include <QFontMetrics>
#include <QGraphicsView>
#include <QPainter>

#include <algorithm>

namespace {

// Grey levels of the drop shadow, from the image edge outwards.
constexpr int shadowGreys[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};

// One level lighter than the last shadow grey, 190, so the drop shadow fades into the surround
// without a visible edge.
const QColor surroundGrey(191, 191, 191);

// The room the caption leaves on each side of the view.
constexpr int CaptionMargin = 8;

// Restores a saved painter however the paint ends.
class PainterState
{
public:
    explicit PainterState(QPainter *painter) : m_painter(painter) { m_painter->save(); }
    ~PainterState() { m_painter->restore(); }
    // A copy would restore the same painter a second time and unbalance its save stack.
    PainterState(const PainterState &) = delete;
    PainterState &operator=(const PainterState &) = delete;

private:
    QPainter *m_painter;
};

QColor settingColour(const QString &key)
{
    BFColor colour;
    colour.fromString(UserSettingsKeys::read(key).toString());
    return colour.toQColor();
}

// The brush under a transparent image, or none for a matte value that
// names none.
bool matteBrush(QBrush &brush, const QRectF &shown, double zoom)
{
    const int matte = UserSettingsKeys::read(UserSettingsKeys::PreviewMatte).toInt();
    switch (matte) {
    case 0: {
        // One tile of the pattern is two squares by two. A size of 8 gives a 16 × 16 image in the
        // first colour, with the second colour at (8, 0) and (0, 8). A setting that reads as 0 or
        // less becomes 1, because an image of no size could not be painted on.
        const int c = std::max(1, UserSettingsKeys::read(UserSettingsKeys::PreviewCheckerboardSize).toInt());
        QImage squares(2 * c, 2 * c, QImage::Format_RGB32);
        squares.fill(settingColour(UserSettingsKeys::PreviewCheckerboardColor1));
        const QColor second = settingColour(UserSettingsKeys::PreviewCheckerboardColor2);
        QPainter p(&squares);
        p.fillRect(c, 0, c, c, second);
        p.fillRect(0, c, c, c, second);
        // The painter has to let go of the image before the brush takes it.
        p.end();
        brush = QBrush(squares);
        QTransform origin;
        origin.translate(int(shown.x() * zoom), int(shown.y() * zoom));
        brush.setTransform(origin);
        return true;
    }
    case 1:
        brush = QBrush(Qt::black);
        return true;
    case 2:
        brush = QBrush(Qt::gray);
        return true;
    case 3:
        brush = QBrush(Qt::white);
        return true;
    case 4:
        brush = QBrush(settingColour(UserSettingsKeys::CustomMatteColor));
        return true;
    default:
        return false;
    }
}

// The scene rectangle of an output. Qt takes a rectangle of no size as "as
// large as the items", and the crop rectangle (whose handles reach out by a
// margin in screen pixels, wide at a small zoom) would then give a preview
// without a photo a scene, and scroll bars, of its size: an output of
// nothing keeps a height too small to show instead, and stays empty.
QRectF outputRect(const QSize &output)
{
    // A default QSize is -1 × -1, so the answer of outputSize() without a filter ends up here too.
    if (output.width() <= 0 && output.height() <= 0)
        return QRectF(0, 0, 0, 1e-9);
    return QRectF(0, 0, output.width(), output.height());
}

} // namespace

Preview::Preview(QObject *parent, IHostAdapter *host) : QGraphicsScene(parent), m_host(host)
{
    // Started before anything reads elapsed(), which the last line of the constructor does.
    m_clock.start();
    setBackgroundBrush(Qt::gray);
    const QSize output = outputSize();
    setSceneRect(outputRect(output));
    resetForNewImage();
    connect(&m_tileRenderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&m_tileRenderer, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&m_tileRenderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&m_tileRenderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    m_renderClock.start();
    const QImage corner(QStringLiteral(":/corner.png"));
    m_cornerBottomRight = corner;
    // One picture serves all four corners: it is drawn for the bottom right and mirrored for the
    // others. If the resource does not load, the images stay null and drawCornerShadow leaves the
    // corners out.
    m_cornerTopLeft = corner.mirrored(true, true);
    m_cornerTopRight = corner.mirrored(false, true);
    m_cornerBottomLeft = corner.mirrored(true, false);
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &Preview::updateProgress);
    m_nextProgressRepaint = m_clock.elapsed();
}

Preview::~Preview()
{
    m_tileRenderer.abort();
}

QSize Preview::outputSize() const
{
    GeneralFilter *filter = GeneralFilter::instance();
    return filter ? filter->outputSizeForCurrentImage() : QSize();
}

bool Preview::hasCurrentImage() const
{
    return m_host && m_host->imageCount() != 0 && m_host->currentImageID() != -1;
}

void Preview::updateAll()
{
    update();
}

// Returns whether the zoom changed. A change is only noted and announced here: the next paint
// hands the new viewport to the tile renderer, and this method does not ask for that paint itself.
bool Preview::setZoom(double zoom)
{
    double z = std::min(1.0, std::max(0.01, zoom));
    // An empty scene (no image, or a side of 0) keeps the plain clamp.
    const QRectF scene = sceneRect();
    if (!scene.isEmpty()) {
        // Each side must show at least 3 pixels. A scene of 100 × 2000 at 0.01 would be 1 pixel
        // wide, so the zoom rises to 0.03. The height is tested with the raised value, so the side
        // that needs more wins. This may go past the clamp above: a scene 2 wide gets 1.5.
        if (z * scene.width() < 3.0)
            z = 3.0 / scene.width();
        if (z * scene.height() < 3.0)
            z = 3.0 / scene.height();
    }
    if (z == m_zoom)
        return false;
    m_zoom = z;
    m_geometryChanged = true;
    emit CurrentZoomChanged(m_zoom);
    return true;
}

void Preview::resetForNewImage()
{
    const QSize output = outputSize();
    setSceneRect(outputRect(output));
    m_geometryChanged = true;
    // Holds back both filter steps until a paint has given the renderer the viewport of the new
    // image.
    m_geometryKnown = false;
    m_error = false;
    m_captionFont = QFont(font().family(), 10);
    m_caption = m_host ? m_host->shownCurrentImageName() : QString();
    m_captionSize = m_caption.isEmpty() ? QSize(0, 0)
                                        : QFontMetrics(m_captionFont).size(Qt::TextSingleLine, m_caption);
    m_drawnCaption.clear();
    // Marks the shortened caption as stale, so a paint with real room for it shortens the new name
    // even when the view has kept its width.
    m_drawnCaptionRoom = -1;
    m_tileRenderer.invalidateTiles();
    updateAll();
}

bool Preview::abortRenderingAndWait()
{
    m_tileRenderer.abortAndWait();
    return true;
}

// Sets the flag and nothing more. The next successful paint acts on it and clears it; after an
// error it is also what allows another attempt.
void Preview::GeometryHasChanged()
{
    m_geometryChanged = true;
}

void Preview::abortRendering()
{
    m_tileRenderer.abort();
}

void Preview::setSplitMode(SPLITMODE newMode)
{
    m_splitMode = newMode;
    updateAll();
}

void Preview::setShowOriginal(bool Original)
{
    m_showOriginal = Original;
    updateAll();
}

void Preview::showError(PreviewErrorException e)
{
    // An error that arrives while a message is still open is dropped, so messages do not stack up.
    if (m_messageShowing)
        return;
    m_messageShowing = true;
    showPreviewError(e);
    m_messageShowing = false;
}

void Preview::allDone()
{
    // drawForeground keeps the bar up for a short while after the work ends; this lets it show as
    // full during that time.
    m_progress = 1.0;
    emit PreviewProcessingDone();
}

void Preview::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void Preview::updateProgress()
{
    // The timer ticks every 100 ms, but each paint of the bar moves the due time on. If a busy
    // paint at 1000 sets it to 1200, the ticks at 1100 and 1200 do nothing and the one at 1300
    // repaints.
    if (m_clock.elapsed() > m_nextProgressRepaint)
        updateAll();
}

void Preview::failed(const PreviewErrorException &e)
{
    m_error = true;
    // Cleared so that drawBackground sees no reason to try again until the geometry or the
    // parameters change after this failure.
    m_geometryChanged = false;
    showError(e);
}

void Preview::RunFilterStep1()
{
    if (!hasCurrentImage())
        return;
    // Only a paint makes the geometry known, so this asks for one and calls itself again after 1
    // ms, until the paint has happened or there is no current image any more.
    if (!m_geometryKnown) {
        updateAll();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    m_progress = 0.0;
    m_renderClock.restart();
    // A geometry change still waiting for its paint means this pass works on the old viewport.
    // paintBackground reads the flag and asks for another pass.
    m_passBeforeGeometry = m_geometryChanged;
    // The progress timer is started by drawForeground, so a paint is needed to get the bar going
    // even if no tile has arrived yet.
    QTimer::singleShot(100, this, [this] { update(); });
    runReportingPreviewErrors([this] { m_tileRenderer.Step1(); },
                              [this](const PreviewErrorException &e) { failed(e); });
}

void Preview::RunFilterStep2()
{
    if (!m_host || m_host->imageCount() == 0)
        return;
    if (!m_geometryKnown) {
        updateAll();
        // Without a known geometry the pass begins again at the first step, not at this one.
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    m_renderClock.restart();
    runReportingPreviewErrors([this] { m_tileRenderer.Step2(); },
                              [this](const PreviewErrorException &e) { failed(e); });
    QTimer::singleShot(100, this, [this] { update(); });
}

void Preview::drawBackground(QPainter *painter, const QRectF &exposed)
{
    // m_painting turns away a paint that comes in while another is still running.
    if (m_zoom == 0.0 || m_painting)
        return;
    if (!hasCurrentImage()) {
        m_geometryChanged = false;
        // Counts as known although no viewport was set: with no image there is nothing to wait
        // for.
        m_geometryKnown = true;
        painter->fillRect(exposed, Qt::white);
        return;
    }
    GeneralFilter *filter = GeneralFilter::instance();
    const FilterParameters current = filter ? filter->parameters() : FilterParameters();
    if (m_error) {
        // Painting again would fail again: wait for a new geometry or new
        // parameters.
        if (!m_geometryChanged && current == m_lastPaintedParameters)
            return;
        m_error = false;
    }
    m_painting = true;
    // Stored before painting, so that if the paint fails, the comparison above recognises the
    // parameters that failed.
    m_lastPaintedParameters = current;
    runReportingPreviewErrors([&] { paintBackground(painter, exposed); },
                              [this](const PreviewErrorException &e) {
                                  // Released before the error is shown. A paint that arrives while
                                  // the message is open is then stopped by m_error, which failed()
                                  // sets first, unless there is new geometry or there are new
                                  // parameters to try.
                                  m_painting = false;
                                  failed(e);
                              });
    m_painting = false;
}

void Preview::paintBackground(QPainter *painter, const QRectF &exposed)
{
    QGraphicsView *view = views().isEmpty() ? nullptr : views().first();
    // Without a view, the exposed area stands in for the size of the viewport.
    const QSize viewSize = view ? view->viewport()->size() : exposed.size().toSize();
    const QSize output = outputSize();

    if (m_geometryChanged) {
        // The scene rectangle must be set first, because the viewport call below passes
        // sceneRect() on to the renderer.
        setSceneRect(outputRect(output));
        m_tileRenderer.setViewport(m_imageOrigin, exposed, sceneRect(),
                                   QRectF(0, 0, viewSize.width(), viewSize.height()), m_zoom);
        m_geometryKnown = true;
        // The view announced its new geometry before this paint; a pass the
        // window started in between was for the old one and has just been
        // stopped (or its picture is stale): nothing else would start the
        // next, and the photo would keep no preview.
        if (m_passBeforeGeometry) {
            m_passBeforeGeometry = false;
            emit forcePipelineRerun();
        }
    }
    const QRectF shown = exposed.intersected(sceneRect());

    int imageBottom = m_imageOrigin.y();
    {
        PainterState state(painter);
        // From here on coordinates are view pixels, not scene units. m_imageOrigin is in view
        // pixels, and the pixmaps are drawn at their own size without further scaling.
        painter->resetTransform();
        painter->setPen(Qt::NoPen);
        painter->fillRect(QRect(QPoint(0, 0), viewSize), surroundGrey);

        QBrush matte;
        // The matte settings are read only when the pixel layout has alpha; an opaque image needs
        // nothing beneath it.
        const bool withMatte = m_host->pixelLayout(boost::shared_ptr<BFImageBuffer>()).hasAlpha &&
                               matteBrush(matte, shown, m_zoom);

        QPixmap *pixmap = nullptr;
        if (m_showOriginal) {
            pixmap = m_tileRenderer.originalPixmap(m_imageOrigin);
        } else {
            // displayPixmap is given the origin in screen coordinates, unlike originalPixmap and
            // splitPixmap, which get it in view coordinates.
            const QPoint global = view ? view->viewport()->mapToGlobal(m_imageOrigin) : m_imageOrigin;
            pixmap = m_tileRenderer.displayPixmap(global);
        }
        if (pixmap) {
            // The matte goes down before the pixmap so that it shows through the transparent
            // pixels.
            if (withMatte)
                painter->fillRect(QRect(m_imageOrigin, pixmap->size()), matte);
            painter->drawPixmap(m_imageOrigin, *pixmap);
            drawCornerShadow(painter, m_imageOrigin.x(), m_imageOrigin.y(), pixmap->width(), pixmap->height());
            imageBottom = m_imageOrigin.y() + pixmap->height();
        }

        if (m_splitMode != SplitOff) {
            // The split pixmap covers one half of what was just drawn, and the other half stays
            // visible. Without a split pixmap neither the half nor the dividing line appears.
            if (QPixmap *split = m_tileRenderer.splitPixmap(m_imageOrigin)) {
                const int x = m_imageOrigin.x();
                const int y = m_imageOrigin.y();
                const int w = split->width();
                const int h = split->height();
                QLine cut;
                switch (m_splitMode) {
                case SplitTop:
                    painter->drawPixmap(QPoint(x, y), *split, QRect(0, 0, w, h / 2));
                    cut = QLine(x, y + h / 2, x + w, y + h / 2);
                    break;
                case SplitLeft:
                    painter->drawPixmap(QPoint(x, y), *split, QRect(0, 0, w / 2, h));
                    cut = QLine(x + w / 2, y, x + w / 2, y + h);
                    break;
                case SplitBottom:
                    // The far half takes the odd pixel: with h = 101 it starts at row 50 and has
                    // 51 rows, so it begins exactly where SplitTop would end.
                    painter->drawPixmap(QPoint(x, y + h / 2), *split, QRect(0, h / 2, w, h - h / 2));
                    cut = QLine(x, y + h / 2, x + w, y + h / 2);
                    break;
                case SplitRight:
                    painter->drawPixmap(QPoint(x + w / 2, y), *split, QRect(w / 2, 0, w - w / 2, h));
                    cut = QLine(x + w / 2, y, x + w / 2, y + h);
                    break;
                default:
                    break;
                }
                painter->setPen(QPen(Qt::gray, 1));
                painter->drawLine(cut);
            }
        }

        const int captionTop = viewSize.height() - 1 - m_captionSize.height();
        // The caption is drawn only if the image leaves its strip free. In a view 600 high with a
        // caption 16 high the strip starts at 583, and an image reaching lower hides the caption.
        // Without a pixmap, imageBottom is still the top of the image.
        if (!m_caption.isEmpty() && imageBottom <= captionTop) {
            painter->setFont(m_captionFont);
            painter->setPen(Qt::black);
            const int room = viewSize.width() - 2 * CaptionMargin;
            // Shortening measures text, so the result is kept until the room changes or
            // resetForNewImage discards it.
            if (room != m_drawnCaptionRoom) {
                const QFontMetrics metrics = painter->fontMetrics();
                m_drawnCaption = elideShownText(
                    m_caption, room, [&metrics](const QString &text) { return metrics.horizontalAdvance(text); });
                m_drawnCaptionRoom = room;
            }
            painter->drawText(QRect(CaptionMargin, captionTop, room, viewSize.height() - captionTop), Qt::AlignHCenter,
                              m_drawnCaption);
        }
    }

    // Reports the visible part in input pixels, only on a paint that follows a geometry change.
    // With an input 4000 wide and an output 2000 wide, a shown part at x = 100 of width 500
    // becomes x = 200 and width 1000. The size test also keeps the divisions from meeting 0.
    if (m_geometryChanged && output.width() > 0 && output.height() > 0) {
        const Rect input = m_host->imageBounds();
        const double sx = double(input.width()) / output.width();
        const double sy = double(input.height()) / output.height();
        emit CurrentRectangleChanged(
            QRectF(shown.x() * sx, shown.y() * sy, shown.width() * sx, shown.height() * sy));
    }
    // Cleared last, because the report above still depends on it. If painting throws, this line is
    // skipped and failed() clears the flag instead.
    m_geometryChanged = false;
}

void Preview::drawCornerShadow(QPainter *painter, int x, int y, int w, int h)
{
    const int side = std::min(w, h);
    // Small images get a fainter shadow: a shorter side of 200 gives full opacity, 114 gives half,
    // and 28 or less gives none.
    if (side < 200)
        painter->setOpacity(std::max(0.0, std::min(1.0, (side - 28) / 172.0)));
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Each round draws one line per side, moving outwards from the image as the greys get lighter.
    // The lines stop 15 pixels short of the image's corners, where the corner pictures take over.
    for (int i = 0; i < 14; ++i) {
        painter->setPen(QPen(QColor(shadowGreys[i], shadowGreys[i], shadowGreys[i]), 1));
        painter->drawLine(x + 15, y - 1 - i, x + w - 15, y - 1 - i);
        painter->drawLine(x - 1 - i, y + 15, x - 1 - i, y + h - 15);
        painter->drawLine(x + w + i, y + 15, x + w + i, y + h - 15);
        painter->drawLine(x + 15, y + h + i, x + w - 15, y + h + i);
    }
    if (!m_cornerBottomRight.isNull()) {
        struct Corner
        {
            const QImage &image;
            QPoint at;
            QRect clips[2];
        };
        // Each picture reaches 15 pixels into the image, so two clips per corner, one beside the
        // image and one above or below it, keep the drawing outside. A QRect made from two points
        // includes both: x - 15 to x - 1 is 15 columns.
        const Corner corners[] = {
            {m_cornerBottomRight,
             {x + w - 15, y + h - 15},
             {QRect(QPoint(x + w, y + h - 14), QPoint(x + w + 14, y + h + 15)),
              QRect(QPoint(x + w - 14, y + h), QPoint(x + w + 15, y + h + 14))}},
            {m_cornerBottomLeft,
             {x - 15, y + h - 15},
             {QRect(QPoint(x - 15, y + h - 14), QPoint(x - 1, y + h + 15)),
              QRect(QPoint(x - 15, y + h), QPoint(x + 14, y + h + 14))}},
            {m_cornerTopLeft,
             {x - 15, y - 15},
             {QRect(QPoint(x - 15, y - 15), QPoint(x - 1, y + 14)),
              QRect(QPoint(x - 15, y - 15), QPoint(x + 14, y - 1))}},
            {m_cornerTopRight,
             {x + w - 15, y - 15},
             {QRect(QPoint(x + w - 14, y - 15), QPoint(x + w + 15, y - 1)),
              QRect(QPoint(x + w, y - 14), QPoint(x + w + 14, y + 15))}},
        };
        for (const Corner &corner : corners)
            for (const QRect &clip : corner.clips) {
                // Replaces the previous clip; intersecting with it would shrink the area from one
                // rectangle to the next.
                painter->setClipRect(clip, Qt::ReplaceClip);
                painter->drawImage(corner.at, corner.image);
            }
    }
    // The same painter goes on to draw the split half and the caption, which must be neither
    // clipped nor faded.
    painter->setClipping(false);
    painter->setOpacity(1.0);
}

void Preview::drawForeground(QPainter *painter, const QRectF &)
{
    if (m_zoom == 0.0 || !hasCurrentImage())
        return;
    PainterState state(painter);
    painter->resetTransform();
    // Every busy paint restarts m_renderClock, so the bar stays for about half a second after the
    // last one and does not flicker between short passes.
    if (m_tileRenderer.isBusy() || m_renderClock.elapsed() < 500) {
        QGraphicsView *view = views().isEmpty() ? nullptr : views().first();
        const QRect area = view ? view->viewport()->rect() : QRect();
        if (area.isEmpty())
            return;
        if (!m_progressTimer.isActive())
            m_progressTimer.start();
        if (m_tileRenderer.isBusy()) {
            m_renderClock.restart();
            // At least a tenth is shown, so the bar is visible as soon as work starts.
            m_progress = std::max(0.1, m_tileRenderer.progress());
            m_nextProgressRepaint = m_clock.elapsed() + 200;
        } else {
            m_nextProgressRepaint = m_clock.elapsed() + 500;
        }
        const int W = area.width();
        const int H = area.height();
        // In a view of 1000 × 500 the frame is 200 × 10 at (400, 450) and r is 3. The grey bar
        // inside may then grow to 194 pixels and is 97 wide at half progress. The least height of
        // 2 keeps the frame visible in a very low view.
        const QRect outer(int(0.4 * W), int(0.9 * H), int(0.2 * W), std::max(2, int(0.02 * H)));
        const int r = int(0.33 * outer.height());
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::black);
        painter->drawRoundedRect(outer, r, r);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::gray);
        painter->drawRect(QRect(outer.left() + r, outer.top() + r, int((outer.width() - 2 * r) * m_progress),
                                outer.height() - 2 * r));
    } else if (m_progressTimer.isActive()) {
        // The first paint after that half second asks for one more full repaint, to clear what is
        // left of the bar, and stops the timer until work starts again.
        updateAll();
        m_progressTimer.stop();
    }
}
