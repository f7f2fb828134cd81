// The box a message is shown in: its text as written, on lines as wide as
// the box grows for it, a name wider than a line wrapping within itself.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTextEdit>

class QLabel;

// A box's text: plain text that a user selects with the mouse and copies
// (Ctrl+C) as it is written. It wraps at word boundaries, and anywhere
// within a word (a long name, a path) wider than its line, on lines as wide
// as the box gives it; it is as tall as its text.
class MessageText : public QTextEdit
{
    Q_OBJECT
public:
    explicit MessageText(QWidget *parent = nullptr);

    // Looks and acts as the label it stands for: its font, colours, margins
    // and what the mouse and keyboard may do with its text.
    void standFor(const QLabel &label);
    // The width of its lines.
    void setLineWidth(int width);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The keys that select and copy its text; every other key goes on to the
    // box (Return and Space to its buttons, Escape to its close).
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_lineWidth = 0;
};

// The program's message box. Its plain text and informative text are shown
// by a MessageText each in place of the box's labels, which only size the
// box: it grows as wide as the longest word of its texts asks, within the
// screen. Each text is shown as written, but for a name too long for a third
// of the screen's height, which keeps its start and its end (textForBox).
class UserMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    UserMessageBox(Icon icon, const QString &title, StandardButtons buttons, QWidget *parent);

    // The texts shown as written (the box's text and informative text must
    // be these, the informative one as its label reads it as written).
    void showAsWritten(const QString &text, const QString &informativeText);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showTextsInPlaceOfLabels();

    bool m_asWritten = false;
    QString m_text;
    QString m_informativeText;
};
