// A control page of the filter window.
#include "ui/window/TabWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The page's margins, and the least that they and the gaps between its
// controls keep where the page narrows them: a few pixels that the window
// lacks at a height (a maximised window on a small screen, with a taller
// font) are taken from them before the page scrolls; at any height with
// room the page keeps its look.
constexpr int Margin = 4;
constexpr int LeastMargin = 1;
constexpr int LeastGap = 2;

} // namespace

TabWidget::TabWidget()
{
    m_outer = new QHBoxLayout;
    m_outer->setSizeConstraint(QLayout::SetFixedSize);
    m_outer->setContentsMargins(Margin, Margin, Margin, Margin);
    m_controlColumn = new QVBoxLayout;
    m_controlColumn->setSizeConstraint(QLayout::SetFixedSize);
    m_controlColumn->setContentsMargins(0, 0, 0, 0);
    m_outer->addLayout(m_controlColumn);
    m_outer->addSpacing(10);

    auto *content = new QWidget;
    content->setLayout(m_outer);
    setWidget(content);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = viewport()->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, QBrush());
    viewport()->setPalette(palette);
    setFrameShape(QFrame::NoFrame);
}

int TabWidget::wholeHeight() const
{
    return widget()->sizeHint().height() + narrowed();
}

int TabWidget::closestHeight() const
{
    const int spacing = styleSpacing();
    return wholeHeight() - 2 * (Margin - LeastMargin) - gaps() * std::max(spacing - LeastGap, 0);
}

void TabWidget::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitHeight();
}

bool TabWidget::eventFilter(QObject *watched, QEvent *event)
{
    const bool taken = QScrollArea::eventFilter(watched, event);
    // The content has taken the height its controls ask for now (one shown
    // or hidden, a text grown).
    if (watched == widget() && event->type() == QEvent::Resize)
        fitHeight();
    return taken;
}

int TabWidget::gaps() const
{
    int shown = 0;
    for (int index = 0; index < m_controlColumn->count(); ++index)
        if (!m_controlColumn->itemAt(index)->isEmpty())
            ++shown;
    return std::max(shown - 1, 0);
}

int TabWidget::styleSpacing() const
{
    // While the gaps are narrowed the column's spacing is the page's own.
    return m_gapCut > 0 ? m_styleSpacing : m_controlColumn->spacing();
}

int TabWidget::narrowed() const
{
    return m_topCut + m_bottomCut + gaps() * m_gapCut;
}

void TabWidget::fitHeight()
{
    const int room = viewport()->height();
    int lack = wholeHeight() - room;
    int top = 0;
    int bottom = 0;
    int gap = 0;
    if (lack > 0 && room >= closestHeight()) {
        // The margin under the last control first, then the one above the
        // first, then every gap alike.
        bottom = std::min(lack, Margin - LeastMargin);
        lack -= bottom;
        top = std::min(lack, Margin - LeastMargin);
        lack -= top;
        if (lack > 0 && gaps() > 0)
            gap = (lack + gaps() - 1) / gaps();
    }
    // Each change lays the page out again, which brings it back here.
    if (top != m_topCut || bottom != m_bottomCut) {
        m_topCut = top;
        m_bottomCut = bottom;
        m_outer->setContentsMargins(Margin, Margin - top, Margin, Margin - bottom);
    }
    if (gap != m_gapCut) {
        if (m_gapCut == 0)
            m_styleSpacing = m_controlColumn->spacing();
        m_gapCut = gap;
        m_controlColumn->setSpacing(gap > 0 ? m_styleSpacing - gap : -1);
    }
}
