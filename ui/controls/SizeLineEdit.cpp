// Size field keys.
#include "ui/controls/SizeLineEdit.h"

#include "ui/controls/UndoRedoKeys.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The window's tool keys (zoom, hand, in-preview tool).
bool isToolKey(const QKeyEvent *event)
{
    return !event->isAutoRepeat() && !(event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Z || event->key() == Qt::Key_H || event->key() == Qt::Key_A);
}

} // namespace

SizeLineEdit::SizeLineEdit(QWidget *parent) : QLineEdit(parent) {}

void SizeLineEdit::keyPressEvent(QKeyEvent *event)
{
    QWidget *parent = parentWidget();
    QWidget *target = parent ? parent->parentWidget() : nullptr;
    if (forwardUndoRedoKey(event, target))
        return;
    if (isToolKey(event)) {
        if (target)
            QCoreApplication::sendEvent(target, event);
        event->accept();
        return;
    }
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
    QLineEdit::keyPressEvent(event);
}

void SizeLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        finishEntry();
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
    setText(value);
}

void SizeLineEdit::setWidestText(const QString &text)
{
    m_widestText = text;
    updateGeometry();
}

QSize SizeLineEdit::sizeHint() const
{
    const QSize usual = QLineEdit::sizeHint();
    if (m_widestText.isEmpty())
        return usual;
    ensurePolished();
    // As a line edit measures its own hint: the text, the cursor, the
    // margins a line edit keeps on each side (2 pixels), the text and
    // contents margins, then what the style adds around (frame, padding).
    constexpr int lineEditMargin = 2;
    const QMargins text = textMargins();
    const QMargins contents = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(m_widestText) + 1 + 2 * lineEditMargin + text.left() +
                      text.right() + contents.left() + contents.right();
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QSize framed = style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, usual.height()), this);
    return QSize(framed.width(), usual.height());
}

QSize SizeLineEdit::minimumSizeHint() const
{
    if (m_widestText.isEmpty())
        return QLineEdit::minimumSizeHint();
    return QSize(sizeHint().width(), QLineEdit::minimumSizeHint().height());
}
