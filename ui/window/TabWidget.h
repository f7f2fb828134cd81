// One control page of the filter window: a scrollable column of controls.
#pragma once

#include <QScrollArea>

class QHBoxLayout;
class QVBoxLayout;

class TabWidget : public QScrollArea
{
    Q_OBJECT

public:
    // Builds the page's content: the control column, then 10 pixels of
    // space, inside margins of 4; no frame, no horizontal scroll bar, and a
    // viewport that lets the panel's background show.
    TabWidget();

    // Controls and groups are appended here.
    QVBoxLayout *controlColumn() const { return m_controlColumn; }

    // The height of the page's content with its margins and the style's
    // spacing between its controls, which it keeps wherever it has the
    // room; and the least height it is whole in, with its margins and the
    // gaps between its controls narrowed.
    int wholeHeight() const;
    int closestHeight() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The gaps between the controls shown, as the column spaces them.
    int gaps() const;
    // The style's spacing of the column, -1 where the style spaces each
    // pair of controls on its own (the page then narrows only its margins).
    int styleSpacing() const;
    // What the margins and the gaps give up now.
    int narrowed() const;
    // Narrows the margins and the gaps by as much as the page lacks of its
    // room, where that makes it whole; else spaces it as the style does.
    void fitHeight();

    QHBoxLayout *m_outer;
    QVBoxLayout *m_controlColumn;
    // Pixels taken from the top and the bottom margin, and from each gap.
    int m_topCut = 0;
    int m_bottomCut = 0;
    int m_gapCut = 0;
    // The style's spacing, kept while the column has one of the page's own.
    int m_styleSpacing = -1;
};
