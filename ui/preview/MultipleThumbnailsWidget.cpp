// The batch thumbnail strip: icons, the rendering queue, selection,
// gestures and sizes.
#include "ui/preview/MultipleThumbnailsWidget.h"

#include "app/TextAsWritten.h"
#include "ui/preview/PreviewErrorException.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Keeps image icons in a strip that the user clicks, drags, flicks, wheels or steps through with
// the arrow keys. Each entry carries its image id under this role; signals and the rendering queue
// report ids, while navigation works in rows. Moves to another row go through setCurrentThumbnail,
// which selects, signals and scrolls. The scroll bar's own range is opened to all ints, so the
// real limits live in m_scrollRangeMin and m_scrollRangeMax and the code clamps to them itself.
constexpr int ImageIdRole = Qt::UserRole;

int roundHalfUp(double v)
{
    return int(std::floor(v + 0.5));
}

// One pixmap of an icon: the base picture scaled over the square, the
// outlines, then the picture.
QPixmap iconPixmap(const QImage &base, const QImage &picture, int w, int h)
{
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawImage(QRect(0, 0, w, h), base);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int pw = picture.width();
    const int ph = picture.height();
    const int x0 = (w - pw) / 2;
    const int y0 = (h - ph) / 2;
    const int margin = std::min(w - pw, h - ph) / 2;
    // The white outline needs room: an 80 x 60 picture in a 100 x 100 square leaves min(20, 40) /
    // 2 = 10 and gets 2 pixels, an 84 x 60 one leaves 8 and gets 1, and below 8 there is none.
    const int white = margin >= 10 ? 2 : margin >= 8 ? 1 : 0;
    auto outline = [&](const QColor &colour, int width, int left, int top, int right, int bottom) {
        QPen pen(colour, width);
        pen.setCosmetic(true);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Corners as inclusive pixels: the outline's pixels run from left
        // to right and from top to bottom.
        painter.drawRect(QRect(left, top, right - left, bottom - top));
    };
    if (white > 0)
        outline(Qt::white, white, x0 - 2, y0 - 2, x0 + pw + 1, y0 + ph + 1);
    // The black line's right and bottom sides fall on the picture's last
    // column and row, which the picture then covers: it shows above and to
    // the left of the picture only.
    outline(Qt::black, 1, x0 - 1, y0 - 1, x0 + pw - 1, y0 + ph - 1);
    painter.drawImage(x0, y0, picture);
    return pixmap;
}

} // namespace

// The tighter side decides: a 400 x 200 rectangle in a 100 x 100 size with both factors 0.8 gets
// min(80 / 400, 80 / 200) = 0.2. A side that shrinks below 1 is widened to 1, while scale keeps
// the value worked out.
void fitRectIntoSize(const Rect &r, double fx, double fy, QSize size, Rect &out, double &scale)
{
    // An empty side says nothing about the scale.
    const double w = r.width() > 0 ? r.width() : 1.0;
    const double h = r.height() > 0 ? r.height() : 1.0;
    scale = std::min(size.width() * fx / w, size.height() * fy / h);
    out = r.scaled(scale);
    if (out.width() < 1)
        out.right = out.left + 1;
    if (out.height() < 1)
        out.bottom = out.top + 1;
}

MultipleThumbnailsWidget::MultipleThumbnailsWidget(QWidget *parent, int minimumItemSize, float gridWidthFactor,
                                                   int flow, bool showNames, float heightForWidthRatio,
                                                   bool wrapAround)
    : QListWidget(parent), m_minimumItemSize(minimumItemSize), m_gridWidthFactor(gridWidthFactor), m_flow(flow),
      m_showNames(showNames),
      m_heightForWidthRatio(heightForWidthRatio), m_wrapAround(wrapAround)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);

    m_itemSize = std::max(flow == 1 ? height() : width(), 2 * minimumItemSize);
    m_scrollBar = flow == 1 ? horizontalScrollBar() : verticalScrollBar();
    connect(m_scrollBar, &QScrollBar::rangeChanged, this, &MultipleThumbnailsWidget::OnRangeChanged);

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewMode(QListView::IconMode);
    // Icon mode turns wrapping on and lets items be dragged about; the
    // strip keeps its own order and flow.
    setWrapping(flow != 1);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    OnRangeChanged(m_scrollBar->minimum(), m_scrollBar->maximum());

    m_dragClockStart = m_clock->milliseconds();
    m_scrollAnimation.reset(new QPropertyAnimation(m_scrollBar, "value"));
    m_normalBase.reset(new QImage(QStringLiteral(":/icons/BatchThumbnailBase_Normal.png")));
    m_selectedBase.reset(new QImage(QStringLiteral(":/icons/BatchThumbnailBase_Selected.png")));
    setItemStyleSheet(QString());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int MultipleThumbnailsWidget::imageIdAt(int row) const
{
    const QListWidgetItem *entry = item(row);
    return entry ? entry->data(ImageIdRole).toInt() : -1;
}

int MultipleThumbnailsWidget::rowOfImage(int imageId) const
{
    for (int r = 0; r < count(); ++r)
        if (imageIdAt(r) == imageId)
            return r;
    return -1;
}

void MultipleThumbnailsWidget::setItemStyleSheet(const QString &extra)
{
    setStyleSheet(QStringLiteral("QListView::item {border: 0px none #000000;selection-color: black;"
                                 "selection-background-color: black;}") +
                  extra);
}

// The ratio is height over width, or width over height with flow 1: at ratio 4 a width of 100
// gives 400, and with flow 1 a width of 800 gives 200. A ratio of about 0 returns -1, Qt's answer
// for no preferred height.
int MultipleThumbnailsWidget::heightForWidth(int w) const
{
    if (std::fabs(m_heightForWidthRatio) <= 1e-7f)
        return -1;
    return m_flow == 1 ? roundHalfUp(w / double(m_heightForWidthRatio)) : roundHalfUp(w * double(m_heightForWidthRatio));
}

QSize MultipleThumbnailsWidget::minimumSizeHint() const
{
    const QSize base = QListWidget::minimumSizeHint();
    if (m_flow != 1 || m_showNames)
        return base;
    return QSize(base.width(), m_minimumItemSize + 2 * frameWidth());
}

// Paints the picture once on the normal and once on the selected base. It is not scaled, so one
// whose bounds do not fit the w by h square yields an empty pointer, as does an exception; callers
// then leave the entry's icon as it was.
boost::shared_ptr<QIcon> MultipleThumbnailsWidget::renderItemIcon(const Image<unsigned char> &thumbnail, int w,
                                                                   int h)
{
    const Rect &b = thumbnail.bounds();
    if (!b.isEmpty() && !b.isInside(Rect(0, 0, w, h)))
        return {};
    try {
        // Our samples lie red, green, blue (then alpha) in memory.
        const QImage picture(thumbnail.pixels.data, b.width(), b.height(), thumbnail.pixels.rowBytes,
                             thumbnail.layout.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        // QImage only wraps the thumbnail's buffer, with rowBytes as the stride. Painting copies
        // the pixels into the pixmaps, so the icon does not depend on the thumbnail afterwards.
        boost::shared_ptr<QIcon> icon(new QIcon(iconPixmap(*m_normalBase, picture, w, h)));
        icon->addPixmap(iconPixmap(*m_selectedBase, picture, w, h), QIcon::Selected, QIcon::Off);
        return icon;
    } catch (const std::bad_alloc &) {
        showPreviewError(PreviewErrorException(-108));
        return {};
    } catch (...) {
        return {};
    }
}

void MultipleThumbnailsWidget::addThumbnail(int imageId, const Image<unsigned char> &thumbnail,
                                            const QString &name, const QString &toolTip)
{
    auto *entry = new QListWidgetItem(this);
    if (const boost::shared_ptr<QIcon> icon = renderItemIcon(thumbnail, m_itemSize, m_itemSize))
        entry->setIcon(*icon);
    // Names are a file's path or what the host calls its image: shown as
    // written, whatever markup they hold.
    entry->setToolTip(textAsWritten(toolTip.isEmpty() ? name : toolTip));
    if (m_showNames)
        entry->setText(name);
    entry->setData(ImageIdRole, imageId);
    m_pendingThumbnails.append(entry);
}

void MultipleThumbnailsWidget::updateThumbnail(int imageId, const Image<unsigned char> &thumbnail, bool resizeGrid)
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *entry = item(row);
        if (entry->data(ImageIdRole).toInt() != imageId)
            continue;
        const boost::shared_ptr<QIcon> icon = renderItemIcon(thumbnail, m_itemSize, m_itemSize);
        if (icon) {
            entry->setIcon(*icon);
            if (resizeGrid)
                updateGridSizes(size());
        }
        return;
    }
}

void MultipleThumbnailsWidget::queueAllThumbnails()
{
    m_pendingThumbnails.clear();
    for (int row = 0; row < count(); ++row)
        m_pendingThumbnails.append(item(row));
}

void MultipleThumbnailsWidget::queueThumbnail(int imageId)
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *entry = item(row);
        if (entry->data(ImageIdRole).toInt() != imageId)
            continue;
        if (!m_pendingThumbnails.contains(entry))
            m_pendingThumbnails.append(entry);
        return;
    }
}

// Takes out the queued entry nearest to the current row and returns its image id, or -1 for an
// empty queue. With row 4 current and rows 9, 6 and 2 queued in that order, the distances are 5, 2
// and 2; row 6 goes first because a tie keeps the earlier entry.
int MultipleThumbnailsWidget::takeNextPendingThumbnail()
{
    if (m_pendingThumbnails.isEmpty())
        return -1;
    const int current = currentRow();
    int best = std::abs(current - 3 * count());
    int taken = -1;
    for (int i = 0; i < m_pendingThumbnails.size(); ++i) {
        const int distance = std::abs(current - row(m_pendingThumbnails.at(i)));
        if (distance < best) {
            best = distance;
            taken = i;
        }
    }
    if (taken < 0)
        taken = 0;
    QListWidgetItem *entry = m_pendingThumbnails.takeAt(taken);
    return entry->data(ImageIdRole).toInt();
}

// Besides filling out, this overload queues the selected entries for rendering; the const one only
// reads.
void MultipleThumbnailsWidget::selectedFileIndices(std::vector<int> &out)
{
    out.clear();
    for (QListWidgetItem *entry : selectedItems()) {
        out.push_back(entry->data(ImageIdRole).toInt());
        if (!m_pendingThumbnails.contains(entry))
            m_pendingThumbnails.append(entry);
    }
}

QList<int> MultipleThumbnailsWidget::selectedFileIndices() const
{
    QList<int> ids;
    for (QListWidgetItem *entry : selectedItems())
        ids.append(entry->data(ImageIdRole).toInt());
    return ids;
}

void MultipleThumbnailsWidget::setAllSelected(bool selected)
{
    for (int row = 0; row < count(); ++row)
        item(row)->setSelected(selected);
    emit itemSelectionChanged();
}

void MultipleThumbnailsWidget::selectCurrentOnly()
{
    clearSelection();
    emit itemSelectionChanged();
    if (QListWidgetItem *entry = currentItem())
        entry->setSelected(true);
    emit itemSelectionChanged();
}

// Makes row current with the given selection command, then brings it into view. An out-of-range
// row, such as the -1 of an empty list, is ignored. When row is already current, force decides
// whether the command and the signal run again; the scrolling happens either way.
void MultipleThumbnailsWidget::setCurrentThumbnail(int row, QItemSelectionModel::SelectionFlags command,
                                                   bool announce, bool animate, bool force)
{
    if (row >= count() || row < 0)
        return;
    const int start = m_scrollBar->value();
    const int previous = currentRow();
    if (row != previous || force) {
        const int previousId = imageIdAt(previous);
        setCurrentRow(row, command);
        if (announce && previous >= 0 && previous < count())
            emit CurrentItemChangedSignal(previousId, imageIdAt(row));
    }

    const QRect r = visualItemRect(currentItem());
    const QRect view = viewport()->rect();
    const int nearEnd = m_flow == 1 ? r.left() - view.left() : r.top() - view.top();
    const int farEnd = m_flow == 1 ? view.right() - r.right() : view.bottom() - r.bottom();
    // An item within 50 pixels of either end of the view, or beyond it, is centred so that its
    // neighbours show. With NoUpdate, as in resizeEvent, it scrolls only as far as needed.
    const bool centre = std::min(nearEnd, farEnd) <= 50 && command != QItemSelectionModel::NoUpdate;
    scrollToItem(currentItem(), centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);

    // scrollToItem has already moved the bar, and the widened range lets it pass the real limits.
    // The clamped value becomes the end, and the animation runs there from start.
    const int end = clampedToRange(m_scrollBar->value());
    if (!isVisible() || !animate || end == start) {
        m_scrollAnimation->stop();
        m_scrollBar->setValue(end);
        return;
    }
    animateTo(start, end, m_animationDuration, QEasingCurve::OutCubic);
}

void MultipleThumbnailsWidget::animateTo(int from, int to, int duration, QEasingCurve::Type easing)
{
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(from);
    m_scrollAnimation->setEndValue(to);
    m_scrollAnimation->setDuration(duration);
    m_scrollAnimation->setEasingCurve(easing);
    m_scrollAnimation->start();
}

int MultipleThumbnailsWidget::clampedToRange(int v) const
{
    return std::max(m_scrollRangeMin, std::min(m_scrollRangeMax, v));
}

// Beyond the limits only a third of the distance counts, which makes the strip resist: with a
// range of 0 to 600, -90 becomes -30 and 660 becomes 620.
int MultipleThumbnailsWidget::pulledBack(int v) const
{
    if (v < m_scrollRangeMin)
        return m_scrollRangeMin + (v - m_scrollRangeMin) / 3;
    if (v > m_scrollRangeMax)
        return m_scrollRangeMax + (v - m_scrollRangeMax) / 3;
    return v;
}

int MultipleThumbnailsWidget::alongStrip(const QPoint &p) const
{
    return m_flow == 1 ? p.x() : p.y();
}

// Remembers the real range, then opens the bar's own to all ints so that drags and overshooting
// animations can go past the ends. When a new layout makes Qt set a real range again, this slot
// repeats the exchange.
void MultipleThumbnailsWidget::OnRangeChanged(int minRange, int maxRange)
{
    // The range set here comes back through this slot.
    if (minRange == INT_MIN)
        return;
    // A running animation was planned for the old range, so it is cut short at its end value
    // before the new limits are applied.
    if (m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running) {
        m_scrollAnimation->stop();
        m_scrollBar->setValue(m_scrollAnimation->endValue().toInt());
    }
    m_scrollRangeMin = minRange;
    m_scrollRangeMax = maxRange;
    m_scrollBar->setRange(INT_MIN, INT_MAX);
    m_scrollBar->setValue(clampedToRange(m_scrollBar->value()));
}

// The base class is not called, so Qt selects nothing on the press; clickAt decides that on
// release. The press itself becomes the first drag sample, at time 0.
void MultipleThumbnailsWidget::mousePressEvent(QMouseEvent *event)
{
    m_dragging = false;
    m_pressPosition = QPoint(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    m_pressScrollValue = m_scrollBar->value();
    m_scrollAnimation->stop();
    m_dragClockStart = m_clock->milliseconds();
    m_dragSamples.assign(1, DragSample{alongStrip(m_pressPosition), 0});
}

void MultipleThumbnailsWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton)
        return;
    const QPoint at(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    const int d = alongStrip(at) - alongStrip(m_pressPosition);
    // Up to 10 pixels still count as a click. Once past that, it stays a drag even when the
    // pointer comes back.
    if (!m_dragging && std::abs(d) <= 10)
        return;
    m_dragging = true;
    m_dragSamples.push_back(DragSample{alongStrip(at), m_clock->milliseconds() - m_dragClockStart});
    m_scrollBar->setValue(pulledBack(m_pressScrollValue - d));
}

// Lets the strip run on after a drag, or brings it back when it was pulled past an end. It reads
// the last two samples, so the caller must make sure there are two.
void MultipleThumbnailsWidget::flick()
{
    const qint64 now = m_clock->milliseconds() - m_dragClockStart;
    const DragSample &last = m_dragSamples.back();
    double speed = 0.0;
    // A pointer at rest for over 100 ms has no speed left. Otherwise the speed comes from the last
    // step if that took at least 50 ms, else from the whole drag, since a very short step measures
    // poorly.
    if (now - last.time <= 100) {
        const DragSample &before = m_dragSamples[m_dragSamples.size() - 2];
        const DragSample &reference = last.time - before.time >= 50 ? before : m_dragSamples.front();
        const qint64 span = last.time - reference.time;
        if (span > 0)
            speed = double(last.position - reference.position) / double(span);
    }
    // 125 ms worth of the release speed.
    const int distance = roundHalfUp(speed * m_animationDuration * 0.25);
    const int present = m_scrollBar->value();
    // At -200 pixels in 100 ms the speed is -2 and the distance -250, so a strip at 300 aims at
    // 550. If the range ends at 500, the target becomes 516, still outside, and the animation ends
    // at 500 with OutBack, which overshoots and settles. A strip already outside returns in half
    // the time.
    const int target = pulledBack(present - distance);
    const bool presentInRange = present >= m_scrollRangeMin && present <= m_scrollRangeMax;
    const bool targetInRange = target >= m_scrollRangeMin && target <= m_scrollRangeMax;
    animateTo(present, clampedToRange(target), presentInRange ? m_animationDuration : m_animationDuration / 2,
              targetInRange ? QEasingCurve::OutCubic : QEasingCurve::OutBack);
}

void MultipleThumbnailsWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && m_dragSamples.size() >= 2)
        flick();
    else
        clickAt(event);
    m_dragging = false;
}

void MultipleThumbnailsWidget::clickAt(QMouseEvent *event)
{
    QListWidgetItem *clicked = itemAt(event->pos());
    if (!clicked)
        return;
    const int clickedRow = row(clicked);
    const int current = currentRow();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier) {
        // The call below forces the change for a click on the current row while several are
        // selected: the selection shrinks to that row, and the signal carries the same id twice.
        if (selectedItems().size() == 1 && clickedRow == current)
            return;
        setCurrentThumbnail(clickedRow, QItemSelectionModel::ClearAndSelect, true, true, true);
    } else if (modifiers == Qt::ShiftModifier) {
        // The current row is the fixed end and does not move: with row 3 current, Shift on row 6
        // selects 3 to 6, and Shift on row 1 then selects 1 to 3.
        const int first = std::min(clickedRow, current);
        const int last = std::max(clickedRow, current);
        for (int r = 0; r < count(); ++r)
            item(r)->setSelected(r >= first && r <= last);
        emit itemSelectionChanged();
    } else if (modifiers == Qt::ControlModifier) {
        if (clickedRow != current) {
            clicked->setSelected(!clicked->isSelected());
            emit itemSelectionChanged();
        }
    }
}

void MultipleThumbnailsWidget::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    const int value = m_scrollBar->value();
    // The bar's own range is too wide to stop the wheel, so the real ends are tested here.
    // Ignoring the event at an end lets the parent widget have it.
    if ((delta > 0 && value <= m_scrollRangeMin) || (delta < 0 && value >= m_scrollRangeMax)) {
        event->ignore();
        return;
    }
    QListWidget::wheelEvent(event);
    m_scrollBar->setValue(clampedToRange(m_scrollBar->value()));
}

// The list must not be empty, or the remainder divides by zero; keyPressEvent and GotoNextImage
// check count() first. Without a current row (-1) this gives row 0.
int MultipleThumbnailsWidget::nextRow() const
{
    const int current = currentRow();
    if (m_wrapAround)
        return (current + 1) % count();
    return std::min(current + 1, count() - 1);
}

int MultipleThumbnailsWidget::previousRow() const
{
    const int current = currentRow();
    if (m_wrapAround)
        return current <= 0 ? count() - 1 : current - 1;
    return std::max(current - 1, 0);
}

void MultipleThumbnailsWidget::moveTo(int target)
{
    if (target != currentRow())
        setCurrentThumbnail(target, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat() || count() == 0)
        return;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        event->accept();
        moveTo(previousRow());
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        event->accept();
        moveTo(nextRow());
        break;
    default:
        break;
    }
}

void MultipleThumbnailsWidget::GotoNextImage()
{
    if (count() > 0)
        moveTo(nextRow());
}

void MultipleThumbnailsWidget::GotoPreviousImage()
{
    if (count() > 0)
        moveTo(previousRow());
}

// Derives the icon and cell sizes from the strip's thickness and returns the icon side, or 0 for
// an empty size. With flow 1, height 102 and width factor 0.1 the icon is 100 and the cell 110 x
// 100. Names in a font 15 pixels high take 30, leaving a 70 pixel icon in a 77 x 100 cell; with
// flow 2 the cell grows instead.
int MultipleThumbnailsWidget::updateGridSizes(const QSize &size)
{
    if (size.width() < 1 || size.height() < 1)
        return 0;
    const int e = m_flow == 1 ? size.height() - 2 : size.width();
    QSize icon(e, e);
    int gridHeight = e;
    if (m_showNames) {
        const int t = count() > 0 ? 2 * QFontMetrics(item(0)->font()).height() : 25;
        if (m_flow == 1)
            icon = QSize(e - t, e - t);
        else if (m_flow == 2)
            gridHeight = e + t;
    }
    setIconSize(icon);
    setGridSize(QSize(roundHalfUp(icon.width() * (1.0 + m_gridWidthFactor)), gridHeight));
    return icon.width();
}

void MultipleThumbnailsWidget::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    const int icon = updateGridSizes(size());
    if (icon > 0) {
        // The rendered size follows the shown one in steps, so small resizes change nothing. An
        // icon of 100 over a size of 90 raises it to 120, where it stays until the icon exceeds
        // 120 or falls below 100.
        if (m_itemSize < icon) {
            m_itemSize = roundHalfUp(icon * 1.2);
            const QSize square(m_itemSize, m_itemSize);
            for (int r = 0; r < count(); ++r) {
                QListWidgetItem *entry = item(r);
                const QIcon old = entry->icon();
                if (old.isNull())
                    continue;
                // The old pixmaps are stretched to fill the new size for the time being. Both
                // modes are carried over, or selected entries would lose their own base.
                QIcon grown(old.pixmap(old.actualSize(square)).scaled(square, Qt::IgnoreAspectRatio,
                                                                      Qt::FastTransformation));
                grown.addPixmap(old.pixmap(old.actualSize(square), QIcon::Selected)
                                    .scaled(square, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                                QIcon::Selected, QIcon::Off);
                entry->setIcon(grown);
            }
            emit MaximumItemSizeChanged(m_itemSize);
        } else if (icon < roundHalfUp(m_itemSize / 1.2)) {
            m_itemSize = icon;
            emit MaximumItemSizeChanged(m_itemSize);
        }
    }
    // Keeps the current image in view in the new geometry, without touching the selection, sending
    // a signal or animating.
    setCurrentThumbnail(currentRow(), QItemSelectionModel::NoUpdate, false, false, false);
}

void MultipleThumbnailsWidget::filesRemoved(QList<int> imageIds)
{
    // Read before anything is removed, because Qt picks another current row when the current item
    // is taken out.
    const int shownId = currentRow() >= 0 ? imageIdAt(currentRow()) : -1;
    int firstRemoved = -1;
    for (int r = 0; r < count();) {
        QListWidgetItem *entry = item(r);
        if (!imageIds.contains(entry->data(ImageIdRole).toInt())) {
            ++r;
            continue;
        }
        if (firstRemoved < 0)
            firstRemoved = r;
        // The queue holds plain pointers, so the entry must leave it before it is deleted.
        // takeItem hands over ownership and moves the next entry to row r, which is why r is not
        // advanced.
        m_pendingThumbnails.removeAll(entry);
        delete takeItem(r);
    }
    if (count() == 0) {
        emit CurrentItemChangedSignal(0, 0);
        return;
    }
    // The photos that stay keep whether they are selected, and the one
    // shown stays shown; when that one went, the one before it (or the
    // first) is shown and joins the selection.
    const int shownRow = shownId >= 0 ? rowOfImage(shownId) : -1;
    if (shownRow >= 0) {
        if (currentRow() != shownRow)
            setCurrentThumbnail(shownRow, QItemSelectionModel::NoUpdate, false, false, true);
        return;
    }
    // Counted from the first removed row, not from the one shown: with rows 2 and 5 removed and 5
    // shown, row 1 comes up. A first removed row of 0 or 1 gives row 0.
    const int target = firstRemoved - 1 < 1 ? 0 : firstRemoved - 1;
    setCurrentThumbnail(target, QItemSelectionModel::Select, true, true, true);
}
