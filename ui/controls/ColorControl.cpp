// Colour control: swatch, menu of choices, eyedropper, shared history.
#include "ui/controls/ColorControl.h"

#include "filter/IHostAdapter.h"
#include "ui/controls/ColorControlSwatch.h"
#include "ui/controls/ColorHistory.h"
#include "ui/controls/LiveFilter.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

namespace {

// One of the host's colours (foreground or background) held as RGB; a host
// that answers nothing leaves the default grey.
BFColor hostColor(IHostAdapter *host, void (IHostAdapter::*ask)(int &, qint16[4]))
{
    BFColor answer;
    if (!host)
        return answer;
    (host->*ask)(answer.colorSpace, answer.components);
    // The host answers in a colour space of its own with up to four 16-bit components, so the
    // answer is brought down to three 8-bit values before it is kept.
    unsigned char rgb[3];
    answer.toRGB(rgb);
    return BFColor(rgb[0], rgb[1], rgb[2]);
}

} // namespace

// The order matters: the history is acquired in the initialiser list and the host's colours are
// read before buildPickerMenu() runs, because the menu draws chips from both. The acquire() is
// matched by the release() in the destructor.
ColorControl::ColorControl(int key, const QString &name, const QString &tooltip,
                           bool eyedropperOffered)
    : m_key(key),
      m_historyActions(ColorHistory::size, nullptr),
      m_white(255, 255, 255),
      m_black(0, 0, 0),
      m_eyedropperOffered(eyedropperOffered),
      m_history(ColorHistory::acquire())
{
    // Read once: the menu offers the colours the host had when the control
    // was made.
    m_foreground = hostColor(liveHost(), &IHostAdapter::foregroundColor);
    m_background = hostColor(liveHost(), &IHostAdapter::backgroundColor);

    setToolTip(tooltip);
    m_caption = new QLabel(name);
    m_swatch = new ColorControlSwatch;
    connect(m_swatch, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    m_button = new QToolButton;
    m_button->setObjectName(QStringLiteral("colorControlButton"));
    m_button->setIcon(QIcon(QStringLiteral(":/icons/color_picker_menu_16_normal.png")));
    m_button->setMenu(buildPickerMenu());
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setStyleSheet(QStringLiteral(
        "QToolButton#colorControlButton {padding-left:9px;padding-right:11px;padding-top:3px;"
        "padding-bottom:3px;}"));
    // The menu is rebuilt on each press, so that it shows the history as
    // every colour control has left it.
    m_button->installEventFilter(this);

    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignLeft);
    row->addWidget(m_caption);
    row->addWidget(m_swatch);
    row->addWidget(m_button);
    setLayout(row);

    // The control listens to its own signal, so a pick reaches choose() the way it reaches outside
    // listeners. This direct call finishes before emit returns, hence before eventFilter() adds
    // the colour to the history.
    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // A control destroyed in the middle of a pick must take back the filter and the cursor itself,
    // as no mouse release will reach it any more.
    if (m_eyedropperActive) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
    // Giving up this reference first lets release(), when this is the last control, save the
    // history and free it on the spot.
    m_history.reset();
    ColorHistory::release();
    delete m_menu;
}

QPixmap ColorControl::colorChip(const QColor &c)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    // Each fill covers the middle of the one before: 16 by 16 black, 14 by 14 white, then 12 by 12
    // in c, so that black and white chips keep a visible edge.
    painter.fillRect(pixmap.rect().adjusted(1, 1, -1, -1), Qt::white);
    painter.fillRect(pixmap.rect().adjusted(2, 2, -2, -2), c);
    return pixmap;
}

BFColor ColorControl::color() const
{
    return m_swatch->color();
}

QMenu *ColorControl::buildPickerMenu()
{
    // The old menu takes its actions with it, so the pointers in m_historyActions are stale until
    // the loop below has replaced all six; addToHistory() must not run in between.
    delete m_menu;
    m_menu = new QMenu;
    if (m_eyedropperOffered)
        m_menu->addAction(QIcon(QStringLiteral(":/icons/eyedropper_16_normal.png")),
                          tr("Eyedropper"), this, &ColorControl::EyedropperSelected);
    m_menu->addSeparator();
    m_menu->addAction(QIcon(colorChip(m_foreground.toQColor())), tr("Foreground Color"), this,
                      &ColorControl::ForegroundSelected);
    m_menu->addAction(QIcon(colorChip(m_background.toQColor())), tr("Background Color"), this,
                      &ColorControl::BackgroundSelected);
    m_menu->addSeparator();
    m_menu->addAction(QIcon(colorChip(Qt::black)), tr("Black"), this, &ColorControl::BlackSelected);
    m_menu->addAction(QIcon(colorChip(Qt::white)), tr("White"), this, &ColorControl::WhiteSelected);
    m_menu->addSeparator();
    for (int i = 0; i < ColorHistory::size; ++i) {
        QAction *entry = m_menu->addAction(QIcon(colorChip(m_history->at(i).toQColor())),
                                           tr("History %1").arg(i), this,
                                           &ColorControl::ColorHistorySelected);
        // The action carries the index, not the colour; ColorHistorySelected() looks the colour up
        // when the entry is triggered.
        entry->setData(i);
        m_historyActions[i] = entry;
    }
    return m_menu;
}

void ColorControl::choose(const BFColor &c)
{
    // The swatch changes first, so that a slot of ValueChanged that calls color() sees the new
    // colour. AddUndoStep carries no value and comes last, once listeners have the colour the step
    // belongs to. Adding to the history is left to the callers.
    m_swatch->setColor(c);
    emit ValueChanged(m_key, c.toString());
    emit AddUndoStep();
}

void ColorControl::addToHistory(const BFColor &c)
{
    m_history->add(c);
    // Every entry has moved, so all icons of this control's menu are redrawn in place. Other
    // controls catch up when their button is next pressed.
    for (int i = 0; i < ColorHistory::size; ++i)
        if (m_historyActions[i])
            m_historyActions[i]->setIcon(QIcon(colorChip(m_history->at(i).toQColor())));
}

void ColorControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != m_key)
        return;
    BFColor c;
    c.fromString(val.toString());
    // Bypasses choose(), so that a value set from outside is not sent back as a change with an
    // undo step.
    m_swatch->setColor(c);
}

void ColorControl::SwatchColorPicked(const BFColor &c)
{
    choose(c);
    addToHistory(c);
}

void ColorControl::ForegroundSelected()
{
    choose(m_foreground);
}

void ColorControl::BackgroundSelected()
{
    choose(m_background);
}

void ColorControl::WhiteSelected()
{
    choose(m_white);
}

void ColorControl::BlackSelected()
{
    choose(m_black);
}

void ColorControl::ColorHistorySelected()
{
    // Called directly rather than through a signal, the slot has no sender, and nothing is chosen.
    const auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    const int index = entry->data().toInt();
    if (index < 0 || index >= ColorHistory::size)
        return;
    choose(m_history->at(index));
}

void ColorControl::EyeDropperColorSelected(QRgb color)
{
    choose(BFColor(qRed(color), qGreen(color), qBlue(color)));
}

void ColorControl::EyedropperSelected()
{
    if (m_eyedropperActive)
        return;
    // Qt stacks override cursors, so each start needs exactly one restore; the flag prevents a
    // second start before the first pick has ended.
    m_eyedropperActive = true;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(
        QCursor(QPixmap(QStringLiteral(":/icons/eyedropper_16_normal.png")), 0, 15));
}

// The one pixel of the screen under the pointer. Screens the window system
// does not let us read (Wayland) give black.
BFColor ColorControl::colorUnderCursor() const
{
    const QPoint at = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return m_black;
    // The cursor position is in desktop coordinates, the grab in those of the screen: with a
    // screen starting at 1920, 0 and the pointer at 2000, 50, the pixel read is 80, 50.
    const QPoint local = at - screen->geometry().topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (pixel.isNull())
        return m_black;
    const QColor c = pixel.pixelColor(0, 0);
    return BFColor(c.red(), c.green(), c.blue());
}

bool ColorControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && event->type() == QEvent::MouseButtonPress) {
        // Returning false afterwards passes the press on to the button, which then pops up the
        // menu just built.
        m_button->setMenu(buildPickerMenu());
        return false;
    }
    if (!m_eyedropperActive)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        // A preview only: the swatch follows the pointer, but nothing is reported before the
        // release.
        m_swatch->setColor(colorUnderCursor());
        return true;
    case QEvent::MouseButtonRelease: {
        // The pick ends before the signal goes out, so that a slot that handles events, such as
        // one opening a dialog, does not have its mouse input swallowed.
        qApp->removeEventFilter(this);
        m_eyedropperActive = false;
        const BFColor picked = colorUnderCursor();
        emit colorSelected(qRgb(picked.components[0], picked.components[1], picked.components[2]));
        addToHistory(picked);
        QApplication::restoreOverrideCursor();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Swallowed, so that the click that picks a pixel does not also operate the widget under
        // the pointer.
        return true;
    default:
        return false;
    }
}
