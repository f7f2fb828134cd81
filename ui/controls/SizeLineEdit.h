// The text field of a size or a resolution: every character typed stays
// in it as typed; undo and redo go to the window.
#pragma once

#include "ui/controls/FieldEntry.h"

#include <QLineEdit>

// What is typed is an entry that its owner takes or refuses as a whole once
// it ends: Return or Enter, the keyboard going elsewhere in the window, or
// finishEntry. Escape abandons it. The owner refuses an entry (not a
// number, or not one it can use) by putting the last valid value back with
// refuseEntry and saying why.
class SizeLineEdit : public QLineEdit, public FieldEntry
{
    Q_OBJECT

public:
    explicit SizeLineEdit(QWidget *parent = nullptr);

    // Ends the entry as Return does; false when the owner refused it.
    bool finishEntry() override;
    // Called by the owner while it handles entryEnded: the typed text is
    // refused and the field shows value, the last valid one.
    void refuseEntry(const QString &value);
    // The field shows value (another photo shown, an entry taken, an undo
    // step): while the field has the keyboard it is selected, so that the
    // next key replaces it, and keys typed on are never joined to text the
    // user did not type. Shown while the keyboard is elsewhere (a dialog,
    // another window, a drop from one), it is selected when the keyboard
    // comes back, unless a click into the field brought it back: a click
    // places the cursor where it lands.
    void showValue(const QString &value);

    // The field is at least width pixels wide, and wider when the value
    // it shows needs more room in its font and style (its frame and
    // margins counted), so that no value shown loses a digit; what is
    // being typed may scroll. The text of a combo box widens the box
    // (width is then the box's). 0: a line edit's usual width.
    void setLeastWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user is done with what was typed (isModified tells whether
    // anything was typed since the field was last set).
    void entryEnded();
    // Escape: what was typed is dropped.
    void entryAbandoned();

protected:
    // Ctrl+Z and Ctrl+Y go to the widget two parents up (and on to the
    // window). Every other key is the field's: a sign, a comma, a letter
    // (the window's tool keys Z, H and A included) or a space is typed like
    // a digit, so that the entry is taken or refused as the user wrote it,
    // never with a character left out.
    void keyPressEvent(QKeyEvent *event) override;
    // Leaving the field ends the entry; a menu opening over it or another
    // window taking the keyboard does not.
    void focusOutEvent(QFocusEvent *event) override;
    // The keyboard comes back to a value the window put in, and the user
    // has not placed the cursor in it: the value is selected.
    void focusInEvent(QFocusEvent *event) override;
    // A click places the cursor: the value is not selected when the
    // keyboard comes with or after it.
    void mousePressEvent(QMouseEvent *event) override;
    // A value shown that needs other room than the last gets it (a value
    // may be set with the field's signals blocked).
    void paintEvent(QPaintEvent *event) override;

private:
    // The width the text needs, frame and margins counted.
    int widthFor(const QString &text) const;
    // The room the value shown needs, in the layout or in the combo box.
    void makeRoom();

    bool m_refused = false;
    // The user has placed the cursor or the selection (a click, an arrow
    // key) in the value the window put in, and has not left the field
    // since: the keyboard coming back leaves them where they are.
    bool m_cursorPlaced = false;
    int m_leastWidth = 0;
    // The last value shown (set, not typed).
    QString m_shownText;
};
