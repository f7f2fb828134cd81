// The batch strip under the preview: one thumbnail per open image on a
// framed base picture, the current image marked, selection with mouse and
// keys, a finger-like drag that flicks and bounces at the ends.
#pragma once

#include "image/Image.h"
#include "image/Rect.h"
#include "platform/MonotonicClock.h"

#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QPropertyAnimation>
#include <QSize>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <vector>

class QScrollBar;

// Sizes a thumbnail for an item square: scale = the smaller of
// size.width × fx / r.width and size.height × fy / r.height; out = r's
// edges times scale, rounded, at least one pixel a side.
void fitRectIntoSize(const Rect &r, double fx, double fy, QSize size, Rect &out, double &scale);

// The strip renders no image data: its owner renders each thumbnail in the
// background, asking takeNextPendingThumbnail which image comes next, and
// hands it over with updateThumbnail. Items carry their image id in the
// first user role. The scroll bar's own range is the whole int range, so a
// drag can pull the content beyond its ends; the content's range is kept
// apart. User-interface thread only.
class MultipleThumbnailsWidget : public QListWidget
{
    Q_OBJECT

public:
    // flow 1: one horizontal row scrolling sideways; 2: a wrapping grid with
    // the names below the icons; other values: a wrapping grid.
    MultipleThumbnailsWidget(QWidget *parent, int minimumItemSize, float gridWidthFactor, int flow, bool showNames,
                             float heightForWidthRatio, bool wrapAround);

    // Appends an item for the image (queued for rendering); a thumbnail that
    // does not fit the item square gives no icon, the item comes all the
    // same. The tool tip is the name when toolTip is empty.
    void addThumbnail(int imageId, const Image<unsigned char> &thumbnail, const QString &name,
                      const QString &toolTip);
    // A newly rendered thumbnail for the first item of the image; with
    // resizeGrid the icon and grid sizes follow the strip's size again.
    void updateThumbnail(int imageId, const Image<unsigned char> &thumbnail, bool resizeGrid);
    // Every item is to be rendered again, in row order.
    void queueAllThumbnails();
    // The image's item is to be rendered again (its parameters changed);
    // nothing when it is pending already or has no item.
    void queueThumbnail(int imageId);
    // The pending image nearest the current row (on a tie, the one queued
    // first), taken off the queue; -1 when nothing is pending.
    int takeNextPendingThumbnail();
    bool hasPendingThumbnails() const { return !m_pendingThumbnails.isEmpty(); }
    // The ids of the selected items; this form queues them again.
    void selectedFileIndices(std::vector<int> &out);
    QList<int> selectedFileIndices() const;
    void setAllSelected(bool selected);
    void selectCurrentOnly();
    // Makes row current with the selection command (ClearAndSelect or
    // NoUpdate), announcing the change of image, and scrolls it into view,
    // animated when asked.
    void setCurrentThumbnail(int row, QItemSelectionModel::SelectionFlags command, bool announce, bool animate,
                             bool force);
    // The items' style sheet, followed by extra.
    void setItemStyleSheet(const QString &extra);
    int heightForWidth(int w) const override;
    // A row without names is never lower than one item of the least item
    // size in the frame (it shows no scroll bars, whose length would
    // otherwise set its least height).
    QSize minimumSizeHint() const override;

    // The icon of a thumbnail on the two base pictures, for a w × h square;
    // null when the thumbnail does not fit or memory runs out (which is
    // reported to the user).
    boost::shared_ptr<QIcon> renderItemIcon(const Image<unsigned char> &thumbnail, int w, int h);

    int itemSize() const { return m_itemSize; }
    int scrollRangeMin() const { return m_scrollRangeMin; }
    int scrollRangeMax() const { return m_scrollRangeMax; }
    QScrollBar *stripScrollBar() const { return m_scrollBar; }
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation.get(); }
    int imageIdAt(int row) const;
    // The row of the image, or -1 when it is not in the strip.
    int rowOfImage(int imageId) const;
    // The clock of the flick rules (tests set their own); not owned.
    void setClock(const MonotonicClock *clock) { m_clock = clock; }

signals:
    void CurrentItemChangedSignal(int p_OldIndex, int p_NewIndex);
    void MaximumItemSizeChanged(int p_NewMaximumItemSize);

public slots:
    // Takes out the items of the images; the row above the first one taken
    // out (the first row when that was row 0 or 1, or when none of the ids
    // was here) becomes current and alone selected, announced. An empty
    // strip announces the change from 0 to 0.
    void filesRemoved(QList<int> imageIds);
    void GotoNextImage();
    void GotoPreviousImage();

protected slots:
    void OnRangeChanged(int minRange, int maxRange);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct DragSample
    {
        int position;
        qint64 time;
    };

    // Icon and grid sizes for a strip of that size; the icon width, or 0
    // when the size is empty.
    int updateGridSizes(const QSize &size);
    int alongStrip(const QPoint &p) const;
    // A value beyond the content range comes back by two thirds of its
    // excess.
    int pulledBack(int v) const;
    int clampedToRange(int v) const;
    void animateTo(int from, int to, int duration, QEasingCurve::Type easing);
    int nextRow() const;
    int previousRow() const;
    void moveTo(int row);
    void clickAt(QMouseEvent *event);
    void flick();

    int m_itemSize = 0;
    int m_minimumItemSize;
    float m_gridWidthFactor;
    int m_flow;
    bool m_showNames;
    float m_heightForWidthRatio;
    QList<QListWidgetItem *> m_pendingThumbnails;
    boost::shared_ptr<QImage> m_normalBase;
    boost::shared_ptr<QImage> m_selectedBase;
    bool m_wrapAround;
    bool m_dragging = false;
    QPoint m_pressPosition;
    int m_pressScrollValue = 0;
    QScrollBar *m_scrollBar = nullptr;
    boost::shared_ptr<QPropertyAnimation> m_scrollAnimation;
    const MonotonicClock *m_clock = &MonotonicClock::steady();
    qint64 m_dragClockStart = 0;
    int m_scrollRangeMin = 0;
    int m_scrollRangeMax = 0;
    int m_animationDuration = 500;
    std::vector<DragSample> m_dragSamples;
};
