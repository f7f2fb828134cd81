// Size field keys.
#include "ui/controls/SizeLineEdit.h"

#include "ui/controls/UndoRedoKeys.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <algorithm>

SizeLineEdit::SizeLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // Text that reaches the field other than by showValue (the preset list
    // of a resolution field puts its item's text there) is selected as
    // well. Setting the text clears the modified flag; typing sets it.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (isModified())
            return;
        m_cursorPlaced = false;
        if (hasFocus())
            selectAll();
    });
}

void SizeLineEdit::keyPressEvent(QKeyEvent *event)
{
    QWidget *parent = parentWidget();
    QWidget *target = parent ? parent->parentWidget() : nullptr;
    // Undo and redo reach the window; a letter is typed like any other
    // character (the window's tool keys act where no text is typed), so
    // that "abc" is refused as a whole, not taken as a tool and "bc".
    if (forwardUndoRedoKey(event, target))
        return;
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit entryAbandoned();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        finishEntry();
        return;
    }
    // A key that moves the cursor or the selection places them.
    const int cursor = cursorPosition();
    const int selected = selectionStart();
    const int selectedLength = selectedText().size();
    QLineEdit::keyPressEvent(event);
    if (cursorPosition() != cursor || selectionStart() != selected || selectedText().size() != selectedLength)
        m_cursorPlaced = true;
}

void SizeLineEdit::mousePressEvent(QMouseEvent *event)
{
    m_cursorPlaced = true;
    QLineEdit::mousePressEvent(event);
}

void SizeLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Whatever brought the keyboard back (a dialog closed, the window
    // clicked or switched to, Tab, the window itself): a value typed by
    // nobody is replaced by the next key. A click into the field, also one
    // that reaches it before the window has the keyboard again, places the
    // cursor instead.
    if (!isModified() && !m_cursorPlaced && event->reason() != Qt::MouseFocusReason)
        selectAll();
}

void SizeLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        // The user left the field: where the cursor was is forgotten.
        m_cursorPlaced = false;
        finishEntry();
    }
}

bool SizeLineEdit::finishEntry()
{
    m_refused = false;
    emit entryEnded();
    return !m_refused;
}

void SizeLineEdit::refuseEntry(const QString &value)
{
    m_refused = true;
    showValue(value);
}

void SizeLineEdit::showValue(const QString &value)
{
    setText(value);
    m_cursorPlaced = false;
    // Also when the text stays as it was: setting it moved the cursor to
    // its end.
    if (hasFocus())
        selectAll();
}

void SizeLineEdit::setLeastWidth(int width)
{
    m_leastWidth = width;
    m_shownText = isModified() ? QString() : text();
    makeRoom();
}

void SizeLineEdit::paintEvent(QPaintEvent *event)
{
    if (m_leastWidth > 0 && !isModified() && text() != m_shownText) {
        m_shownText = text();
        makeRoom();
    }
    QLineEdit::paintEvent(event);
}

void SizeLineEdit::makeRoom()
{
    auto *box = qobject_cast<QComboBox *>(parentWidget());
    if (!box || box->lineEdit() != this) {
        updateGeometry();
        return;
    }
    // Beside the box's arrow: the text, the cursor and the margin a line
    // edit keeps on each side (2 pixels).
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = true;
    option.rect = QRect(0, 0, m_leastWidth, box->height());
    const int room =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    const int needed = fontMetrics().horizontalAdvance(m_shownText) + 1 + 2 * 2;
    const int width = m_leastWidth + std::max(0, needed - room);
    if (box->width() != width || box->minimumWidth() != width)
        box->setFixedWidth(width);
}

int SizeLineEdit::widthFor(const QString &shown) const
{
    ensurePolished();
    // As a line edit measures its own hint: the text, the cursor, the
    // margins a line edit keeps on each side (2 pixels), the text and
    // contents margins, then what the style adds around (frame, padding).
    constexpr int lineEditMargin = 2;
    const QMargins text = textMargins();
    const QMargins contents = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(shown) + 1 + 2 * lineEditMargin + text.left() + text.right() +
                      contents.left() + contents.right();
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, QLineEdit::sizeHint().height()), this)
        .width();
}

QSize SizeLineEdit::sizeHint() const
{
    const QSize usual = QLineEdit::sizeHint();
    if (m_leastWidth == 0)
        return usual;
    return QSize(std::max(m_leastWidth, widthFor(m_shownText)), usual.height());
}

QSize SizeLineEdit::minimumSizeHint() const
{
    if (m_leastWidth == 0)
        return QLineEdit::minimumSizeHint();
    return QSize(sizeHint().width(), QLineEdit::minimumSizeHint().height());
}
