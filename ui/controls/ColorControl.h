// The control of one colour: a caption, a swatch that opens the host's
// colour picker, and a menu of ready choices (the host's foreground and
// background, black, white, the six most recent colours and, where offered,
// an eyedropper for any pixel of the screen).
#pragma once

#include "app/BFColor.h"
#include "ui/controls/ParameterControl.h"

#include <QPixmap>
#include <QRgb>
#include <QVector>

#include <boost/shared_ptr.hpp>

class ColorControlSwatch;
class ColorHistory;
class QAction;
class QLabel;
class QMenu;
class QToolButton;

// Values are colour texts ("RGB: 204 204 204 "). Every colour the user
// chooses is reported with ValueChanged and then AddUndoStep; colours from
// the picker and the eyedropper also join the shared history.
class ColorControl : public ParameterControl
{
    Q_OBJECT

public:
    ColorControl(int key, const QString &name, const QString &tooltip, bool eyedropperOffered);
    ~ColorControl() override;

    QVector<int> keys() const override { return {m_key}; }
    // The colour the swatch shows.
    BFColor color() const;

    ColorControlSwatch *swatch() const { return m_swatch; }
    QToolButton *menuButton() const { return m_button; }
    // The menu built last; rebuilt each time the button is pressed.
    QMenu *pickerMenu() const { return m_menu; }

    // How a colour is shown in a menu: 16 by 16, a black and a white frame
    // around a 12 by 12 square of c.
    static QPixmap colorChip(const QColor &c);

signals:
    // The eyedropper picked this pixel.
    void colorSelected(QRgb color);
    void AddUndoStep();

public slots:
    // A text that is no colour shows RGB 192 grey. Reports nothing and
    // leaves the history alone.
    void SetValueWithKey(int in_key, QVariant val) override;

    void SwatchColorPicked(const BFColor &c);
    // Until the next mouse button release anywhere, the pointer picks a
    // pixel of the screen.
    void EyedropperSelected();
    void ForegroundSelected();
    void BackgroundSelected();
    void WhiteSelected();
    void BlackSelected();
    // The history entry whose index is the sending action's data.
    void ColorHistorySelected();
    void EyeDropperColorSelected(QRgb color);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *buildPickerMenu();
    void choose(const BFColor &c);
    void addToHistory(const BFColor &c);
    BFColor colorUnderCursor() const;

    const int m_key;
    QLabel *m_caption;
    ColorControlSwatch *m_swatch;
    QToolButton *m_button;
    QVector<QAction *> m_historyActions;
    BFColor m_foreground;
    BFColor m_background;
    BFColor m_white;
    BFColor m_black;
    QMenu *m_menu = nullptr;
    bool m_eyedropperActive = false;
    const bool m_eyedropperOffered;
    boost::shared_ptr<ColorHistory> m_history;
};
