// The program's message box.
#include "app/UserMessageBox.h"

#include "app/BoxText.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QTextOption>
#include <QtMath>

#include <memory>

// Swaps a message box's labels for read-only text edits that look like them and take their cells
// in the grid. The texts are stored first, and the swap happens in the show event, once the base
// class has sized the box by its labels. Each text then takes its label's font, colours and width,
// and the box keeps its width while its height is worked out again. Texts stored after the box is
// shown wait for its next show.
MessageText::MessageText(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    // The widget asks for the height of its whole text, and a scroll bar would take width from the
    // lines.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The box's own background, as behind a label.
    viewport()->setAutoFillBackground(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A document's default margin would make the lines narrower than the label's.
    document()->setDocumentMargin(0);
    setTabChangesFocus(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageText::standFor(const QLabel &label)
{
    setFont(label.font());
    // Drawn in the label's colour for text, which a text edit takes for
    // what is typed into it.
    QPalette colours = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setBrush(group, QPalette::Text, label.palette().brush(group, label.foregroundRole()));
    setPalette(colours);
    setViewportMargins(label.contentsMargins());
    const Qt::TextInteractionFlags flags = label.textInteractionFlags();
    setTextInteractionFlags(flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    // A click brings the copy keys here, while Tab passes the text by.
    if (flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
        setFocusPolicy(Qt::ClickFocus);
    else
        setFocusPolicy(Qt::NoFocus);
}

void MessageText::setLineWidth(int width)
{
    m_lineWidth = width;
    // The size hint depends on the line width, so the layout has to ask for it again.
    updateGeometry();
}

bool MessageText::hasHeightForWidth() const
{
    return true;
}

int MessageText::heightForWidth(int width) const
{
    const QMargins margins = viewportMargins();
    // Measured on a clone, so that trying a width never lays out the shown text anew.
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    // With side margins of 10 each, a width of 300 wraps at 280. At least 1, since a text width of
    // -1 would turn wrapping off.
    laidOut->setTextWidth(qMax(1, width - margins.left() - margins.right()));
    return qCeil(laidOut->size().height()) + margins.top() + margins.bottom();
}

QSize MessageText::sizeHint() const
{
    const QMargins margins = viewportMargins();
    const int width = m_lineWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize MessageText::minimumSizeHint() const
{
    // The layout may not squeeze the text below its full height, as it cannot be scrolled by a
    // bar.
    return sizeHint();
}

void MessageText::keyPressEvent(QKeyEvent *event)
{
    // Where the label allows no selection, even these keys are passed on.
    if (textInteractionFlags() != Qt::NoTextInteraction &&
        (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll)))
        QTextEdit::keyPressEvent(event);
    else
        event->ignore();
}

UserMessageBox::UserMessageBox(Icon icon, const QString &title, StandardButtons buttons, QWidget *parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
{
}

void UserMessageBox::showAsWritten(const QString &text, const QString &informativeText)
{
    m_asWritten = true;
    m_text = text;
    m_informativeText = informativeText;
}

void UserMessageBox::showEvent(QShowEvent *event)
{
    // The box has sized itself by its labels, and placed itself by that
    // size, when its own handling returns.
    QMessageBox::showEvent(event);
    // Spontaneous shows come from the window system, as when a minimised window is restored, and
    // change no text.
    if (m_asWritten && !event->spontaneous())
        showTextsInPlaceOfLabels();
}

void UserMessageBox::showTextsInPlaceOfLabels()
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!grid)
        return;
    // The screen the box sizes itself for: the one under the mouse.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const struct
    {
        const char *label;
        const char *shownBy;
        const QString &text;
    } texts[] = {
        {"qt_msgbox_label", "messageText", m_text},
        {"qt_msgbox_informativelabel", "messageInformativeText", m_informativeText},
    };
    bool replaced = false;
    for (const auto &t : texts) {
        QLabel *label = findChild<QLabel *>(QLatin1String(t.label));
        const int at = label ? grid->indexOf(label) : -1;
        // A label hidden by an earlier show is passed over too, so showing the box again adds no
        // second text.
        if (at < 0 || label->isHidden() || t.text.isEmpty())
            continue;
        auto *shown = new MessageText(this);
        shown->setObjectName(QLatin1String(t.shownBy));
        shown->standFor(*label);
        // The long names of a text take at most a third of the screen's
        // height.
        const int lineWidth = label->contentsRect().width();
        // A height of 1080 with a line spacing of 18 gives 360 / 18 = 20 lines; a very low screen
        // still gives 3.
        const int lines = qMax(3, room.height() / 3 / qMax(1, QFontMetrics(label->font()).lineSpacing()));
        shown->setPlainText(textForBox(t.text, label->font(), lineWidth, lines));
        shown->setLineWidth(lineWidth);
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        label->hide();
        grid->addWidget(shown, row, column, rows, columns);
        // A layout gives hidden widgets no room, so the text must be shown before the grid is
        // measured below.
        shown->show();
        replaced = true;
    }
    if (!replaced)
        return;
    // As wide as the labels made it; as tall as the texts now are.
    grid->invalidate();
    grid->activate();
    const int width = this->width();
    const int height = grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalSizeHint().height();
    setFixedSize(width, height);
    // The box was placed by its old height.
    adjustPosition(parentWidget());
}
