// The filter window's life: construction, start, the application-wide key
// filter, OK, cancel and close.
#include "ui/window/FilterWindow.h"

#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "image/WorkThreads.h"
#include "params/ParameterKeys.h"
#include "platform/ProductInfo.h"
#include "ui/controls/EntryKeys.h"
#include "ui/controls/FieldEntry.h"
#include "ui/preview/MultipleThumbnailsWidget.h"
#include "ui/window/ApplicationIcon.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace {

Qt::WindowFlags applicationWindowFlags()
{
    const QCoreApplication *app = QCoreApplication::instance();
    const QVariant flags = app ? app->property("mainWindowFlags") : QVariant();
    return flags.isValid() ? Qt::WindowFlags(flags.toInt()) : Qt::WindowFlags();
}

bool isTextField(const QObject *object)
{
    return qobject_cast<const QLineEdit *>(object) || qobject_cast<const QTextEdit *>(object);
}

bool isTextOrChoiceField(const QObject *object)
{
    return isTextField(object) || qobject_cast<const QComboBox *>(object);
}

// The open list of a choice field, if one is open: the list's window is a
// child of its combo box.
bool openChoiceList()
{
    QWidget *popup = QApplication::activePopupWidget();
    return popup && qobject_cast<QComboBox *>(popup->parentWidget());
}

bool isControlOrAlt(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Alt;
}

// The top-level window a key event goes to: a window's surface is its own
// window's, a widget's or an object's of a widget is that widget's window,
// and one that belongs to no widget is the keyboard's. A list that passes
// its keys on to a field (the field's completions) is the field's window.
// Null for none.
const QWidget *keyWindowOf(const QObject *watched)
{
    const QWidget *widget = nullptr;
    if (const auto *surface = qobject_cast<const QWindow *>(watched)) {
        for (const QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == surface)
                widget = top;
    } else {
        for (const QObject *owner = watched; owner && !widget; owner = owner->parent())
            widget = qobject_cast<const QWidget *>(owner);
        if (!widget)
            widget = QApplication::focusWidget();
    }
    const QWidget *top = widget ? widget->window() : nullptr;
    if (top && top->windowType() == Qt::Popup && top->focusProxy())
        top = top->focusProxy()->window();
    return top;
}

// The window that opened a menu or an open list, itself a window of its own
// while it is open; null for any other window. A menu of no parent (the
// preset menu, the preview's menu) is the window's that opened it, the
// active one: a menu never becomes the active window.
const QWidget *openerOf(const QWidget *top)
{
    if (!top || top->windowType() != Qt::Popup)
        return nullptr;
    const QWidget *opener = top->parentWidget() ? top->parentWidget()->window() : QApplication::activeWindow();
    return opener == top ? nullptr : opener;
}

FilterWindow::BeepHook &beepHook()
{
    static FilterWindow::BeepHook hook;
    return hook;
}

} // namespace

FilterWindow::FilterWindow(QWidget *parent) : QMainWindow(parent, applicationWindowFlags())
{
    setObjectName(QStringLiteral("FilterWindow"));
    setWindowIcon(ProductInfo::applicationIcon());
    // The threads of the preview, the pyramid and the thumbnails start with
    // the window, while the system still has room for them, and stay: a
    // limit lowered later, or another process taking what is left, leaves
    // the window the threads it has.
    WorkThreads::shared().grow();

    if (GeneralFilter *live = liveFilter()) {
        m_filterHasInPreviewTool = live->filter() && live->filter()->hasInPreviewTool();
        connect(live, &GeneralFilter::newSettingLoaded, this, &FilterWindow::OnNewSettingLoaded);
        if (IHostAdapter *adapter = live->host())
            connect(adapter, &IHostAdapter::ImagePyramidDone, this, &FilterWindow::ForceReloadOfImages);
    }
    connect(&m_redrawTimer, &QTimer::timeout, this, &FilterWindow::RedrawTimerTimeout);

    m_firstStepDone = true;
    m_secondStepDone = true;
    m_thumbnailRefreshPending = false;
    m_redrawTimer.start(10);

    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);

    m_placeholderImage.reset(new QImage(QStringLiteral(":/icons/Question.png")));
    m_firstStepDelay = 10;
    m_secondStepDelay = 500;
    // Long ago: the first images added take the focus.
    m_lastBatchSwitch.startAt(m_lastBatchSwitch.now() - 3600 * 1000);
    m_loadingNeutral = false;
}

FilterWindow::~FilterWindow()
{
    disconnectChildren();
}

void FilterWindow::disconnectChildren()
{
    // The children are taken down after the window's own parts (by QWidget),
    // and a preview that loses its size then still signals: nothing of
    // theirs may reach a window that is no longer one.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

GeneralFilter *FilterWindow::liveFilter()
{
    return GeneralFilter::instance();
}

IHostAdapter *FilterWindow::host()
{
    GeneralFilter *live = liveFilter();
    return live ? live->host() : nullptr;
}

void FilterWindow::setClock(const MonotonicClock *clock)
{
    if (!clock)
        clock = &MonotonicClock::steady();
    m_redrawClock = Stopwatch(clock);
    m_lastBatchSwitch = Stopwatch(clock);
    m_lastBatchSwitch.startAt(m_lastBatchSwitch.now() - 3600 * 1000);
}

FilterWindow::BeepHook FilterWindow::setBeepHook(BeepHook hook)
{
    BeepHook previous = beepHook();
    beepHook() = std::move(hook);
    return previous;
}

void FilterWindow::ringBell()
{
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

void FilterWindow::InitializeUI()
{
    BuildMainLayout();
    // The keyboard starts on the preview, where Return accepts and Escape
    // cancels; a field has them only while the user is in it, and a click
    // on the preview takes them back from the field.
    if (QWidget *view = previewViewWidget()) {
        view->setFocusPolicy(Qt::ClickFocus);
        view->setFocus(Qt::OtherFocusReason);
    }
    RestoreWindowState();
    UpdateWindowTitle();
    // Until the host's images are listed the strip is empty: Next and
    // Previous lead nowhere from the moment the window is shown.
    updateStepButtons();
    // The host's images are listed once the window is up.
    QTimer::singleShot(0, this, &FilterWindow::updateImagesFromHost);
}

void FilterWindow::PrepareParametersForOk()
{
}

void FilterWindow::OnOk()
{
    // Return reaches here also while the button is off: no photograph.
    if (m_okButton && !m_okButton->isEnabled())
        return;
    // What is being typed into a field is taken first; a value refused
    // there keeps the render from starting (the field says why).
    if (!finishEntryOf(focusWidget())) {
        ringBell();
        return;
    }
    emit rerunFilterComingSoon();
    PrepareParametersForOk();
    if (IHostAdapter *adapter = host())
        adapter->setParameters(adapter->currentImageID(), liveFilter()->parameters());
    m_cancelled = 0;
    close();
}

void FilterWindow::OnCancel()
{
    emit rerunFilterComingSoon();
    reject();
}

void FilterWindow::reject()
{
    m_cancelled = 1;
    close();
}

void FilterWindow::closeEvent(QCloseEvent *event)
{
    emit rerunFilterComingSoon();
    if (m_thumbnailRenderBusy) {
        // The render on the stack below must return before the window may
        // go: tell it to stop and try again shortly.
        m_lowPriorityAbort.aborted = true;
        if (m_redrawTimer.isActive())
            m_redrawTimer.stop();
        QTimer::singleShot(5, this, &QWidget::close);
        event->ignore();
        return;
    }
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        menu->close();
    SaveWindowState(m_cancelled == 0);
    // Closed, the window starts no more preview passes or thumbnails.
    m_closed = true;
    m_redrawTimer.stop();
    emit mainWindowClosed();
    event->accept();
}

bool FilterWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (keyFromElsewhere(watched, event))
        return true;
    if (m_defaultDivision && ((watched == m_mainSplitter && event->type() == QEvent::Resize) ||
                              (watched == m_batchList && event->type() == QEvent::Show))) {
        // The default division follows the window's height and the strip's
        // coming, once the layouts have followed.
        m_divisionTimer.start();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A click elsewhere in the window ends what is being typed into a
        // field first, as leaving the field does (buttons that take no
        // keyboard leave it in the field). A refused entry stops the click:
        // nothing acts on the value it would have replaced. The click is
        // looked at as the window gets it, before a widget that takes the
        // keyboard on a click has taken it from the field.
        auto *target = qobject_cast<QWidget *>(watched);
        if (watched == windowHandle() && windowHandle()) {
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPos());
            target = childAt(at);
        }
        QWidget *field = focusWidget();
        if (target && field && target != field && target->window() == this && !field->isAncestorOf(target) &&
            !finishEntryOf(field)) {
            ringBell();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::ApplicationDeactivate) {
        // Leaving the application while Space is held ends the look at the
        // original. A key held meanwhile is let go where this window does
        // not see it: pressed again in another program, it is that one's.
        if (spaceHeld())
            endSpaceHold();
        m_heldKeys.clear();
        return false;
    }
    if (event->type() == QEvent::WindowBlocked && watched == windowHandle() && windowHandle()) {
        // A dialog or message opened while a key is held down here (the
        // Control of Ctrl+O, Space) takes that key's release, if the window
        // is not refused it first: what the key began ends now, and its
        // repeats and release, wherever they come, act here no more.
        if (spaceHeld())
            endSpaceHold();
        m_heldKeys.clear();
        if (QWidget *view = previewViewWidget()) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &release);
        }
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride && openChoiceList() && keyAimedHere(watched)) {
        // A choice field's open list has the keyboard: Return chooses its
        // item and Escape closes it. The list closes without claiming the
        // key, which would otherwise go on to the window's OK and Cancel
        // shortcuts and end the run.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            event->accept();
        return false;
    }
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        isEntryKey(static_cast<QKeyEvent *>(event))) {
        // Return, Enter and Escape typed into a field confirm or abandon
        // the value typed there. They never reach OK or Cancel: a key meant
        // for a number must not render over the photographs or end the run.
        QWidget *focus = QApplication::focusWidget();
        if (isEditableField(focus) && focus->window() == window()) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return false;
            }
            // The field has had the key; what it leaves goes no further up.
            auto *widget = qobject_cast<QWidget *>(watched);
            return widget && widget != focus && widget->isAncestorOf(focus);
        }
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    const int key = keyEvent->key();
    const Qt::KeyboardModifiers modifiers = keyEvent->modifiers();

    // Keys aimed at a dialog, a message box or another window are theirs:
    // nothing in this window acts on them. Only the release of a key held
    // down here ends what the key began (the original shown, the zoom
    // tool's other direction), wherever the keyboard went meanwhile. A
    // release the program sent (another window's to its own preview) is
    // left to the window it was sent in: passed on here, it would come back.
    if (!keyAimedHere(watched)) {
        if (event->type() == QEvent::KeyRelease && !keyEvent->isAutoRepeat()) {
            if (key == Qt::Key_Space && spaceHeld())
                endSpaceHold();
            else if (isControlOrAlt(key) && keyEvent->spontaneous())
                forwardToPreviewView(watched, keyEvent);
        }
        return false;
    }

    if (event->type() == QEvent::KeyRelease) {
        if (keyEvent->isAutoRepeat())
            return key == Qt::Key_Space && !isTextField(watched);
        if (isTextField(watched))
            return false;
        if (key == Qt::Key_Space) {
            endSpaceHold();
            return true;
        }
        if (isControlOrAlt(key))
            forwardToPreviewView(watched, keyEvent);
        return false;
    }

    if (keyEvent->isAutoRepeat())
        return (key == Qt::Key_Space || key == Qt::Key_Comma || key == Qt::Key_Period) &&
               !isTextField(watched);

    if (m_beforeButton)
        m_beforeButton->setDown(false);
    showOriginal(false);

    if (isTextOrChoiceField(watched) || isTextOrChoiceField(QApplication::focusWidget()))
        return false;

    switch (key) {
    case Qt::Key_Space:
        beginSpaceHold();
        return true;
    case Qt::Key_H:
        if (modifiers == Qt::NoModifier) {
            setHandDrag();
            return true;
        }
        break;
    case Qt::Key_Z:
        if (modifiers == Qt::NoModifier) {
            setZoomTool();
            return true;
        }
        break;
    case Qt::Key_A:
        if (modifiers == Qt::NoModifier && m_inPreviewButton) {
            setInPreviewTool();
            return true;
        }
        break;
    default:
        break;
    }

    if (isControlOrAlt(key))
        forwardToPreviewView(watched, keyEvent);

    const bool stepsSettings = !qobject_cast<QComboBox *>(watched) && !qobject_cast<QAbstractSpinBox *>(watched);
    if (key == Qt::Key_Period && stepsSettings) {
        stepFactorySetting(true);
        return true;
    }
    if (key == Qt::Key_Comma && stepsSettings) {
        stepFactorySetting(false);
        return true;
    }
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_A:
            // In a number box it selects the box's text.
            if (!qobject_cast<QAbstractSpinBox *>(watched) &&
                !qobject_cast<QAbstractSpinBox *>(QApplication::focusWidget()) && selectAllBatchItems())
                return true;
            break;
        case Qt::Key_D:
            if (selectCurrentBatchItemOnly())
                return true;
            break;
        case Qt::Key_C:
            if (GeneralFilter *live = liveFilter()) {
                m_parameterClipboard = live->parameters();
                m_parameterClipboardFilled = true;
            }
            break;
        case Qt::Key_V:
            // Nothing copied, nothing pasted.
            if (batchListHasFocus() && m_parameterClipboardFilled) {
                BatchPasteOperation(m_parameterClipboard);
                // A paste is one step, once the controls show its set.
                AddStepToUndoStack();
            }
            break;
        default:
            break;
        }
    }
    return false;
}

bool FilterWindow::keyAimedHere(const QObject *watched) const
{
    // A key goes first to a window's surface, then to the widget with the
    // keyboard; the program itself sends some to objects of the window that
    // are no widgets (the preview's scene), which are the widget's they
    // belong to. The open list of one of the window's choice fields and its
    // menus are the window's own.
    const QWidget *top = keyWindowOf(watched);
    while (const QWidget *opener = openerOf(top))
        top = opener;
    return top == this;
}

bool FilterWindow::keyFromElsewhere(QObject *watched, QEvent *event)
{
    // Qt asks about a key's shortcuts (ShortcutOverride) before its press,
    // not always marking the question as the user's; a press or release the
    // program sends itself (on to the preview's view and scene) follows a
    // user's key already looked at here.
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride &&
        ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !event->spontaneous()))
        return false;
    // Every window of the program, this one, a dialog, a message or a
    // question a dialog's OK opens, is kept from a key pressed in another;
    // a menu or list takes the keys of the window that opened it.
    const QWidget *window = keyWindowOf(watched);
    QList<const QObject *> openers;
    for (const QWidget *opener = openerOf(window); opener && !openers.contains(opener); opener = openerOf(opener))
        openers << opener;
    if (m_heldKeys.pressedIn(static_cast<QKeyEvent *>(event), window, openers) || !window)
        return false;
    if (type == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

bool FilterWindow::spaceHeld() const
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property("spaceKeyHeld").toBool();
}

void FilterWindow::setSpaceHeld(bool held)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty("spaceKeyHeld", held);
}

void FilterWindow::beginSpaceHold()
{
    showOriginal(true);
    setSpaceHeld(true);
    previewViewSpacePressed();
}

void FilterWindow::endSpaceHold()
{
    setSpaceHeld(false);
    showOriginal(false);
    previewViewSpaceReleased();
}

void FilterWindow::forwardToPreviewView(QObject *watched, QKeyEvent *event)
{
    QWidget *view = previewViewWidget();
    if (!view || watched == view)
        return;
    // sendEvent clears the spontaneous mark: the view sees the key as one
    // the program sent.
    QCoreApplication::sendEvent(view, event);
}
