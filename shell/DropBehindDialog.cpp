// The drop protocol of X11 (XDND, version 5) for a window that a dialog
// blocks: the target's half of it, for a list of URLs dropped as a copy.
#include "shell/DropBehindDialog.h"

#include <QApplication>
#include <QMimeData>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef AMPLIRO_HAVE_X11_DROPS
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#ifdef AMPLIRO_HAVE_X11_DROPS

struct DropBehindDialog::Atoms
{
    xcb_atom_t enter, position, status, leave, drop, finished, selection, typeList, actionCopy, uriList, property;
};

namespace {

// Bounds on what the dragging program sends: more types than any program
// offers, and more URLs than a drop of thousands of files takes.
constexpr quint32 MostTypes = 1024;
constexpr quint32 MostUriBytes = 1u << 20;
// The time it has to send the URLs once the drop is let go.
constexpr int DataDeadlineMs = 5000;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t windowOf(const QWidget *target)
{
    const QWidget *window = target ? target->window() : nullptr;
    return window && window->windowHandle() ? xcb_window_t(window->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

DropBehindDialog::DropBehindDialog(QWidget *target, QObject *parent)
    : QObject(parent), m_target(target), m_dataDeadline(new QTimer(this))
{
    m_dataDeadline->setSingleShot(true);
    m_dataDeadline->setInterval(DataDeadlineMs);
    connect(m_dataDeadline, &QTimer::timeout, this, [this] {
        if (m_awaitingData)
            finish(false);
    });
    xcb_connection_t *connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    if (!connection || !target)
        return;
    m_atoms = new Atoms{internAtom(connection, "XdndEnter"),    internAtom(connection, "XdndPosition"),
                        internAtom(connection, "XdndStatus"),   internAtom(connection, "XdndLeave"),
                        internAtom(connection, "XdndDrop"),     internAtom(connection, "XdndFinished"),
                        internAtom(connection, "XdndSelection"), internAtom(connection, "XdndTypeList"),
                        internAtom(connection, "XdndActionCopy"), internAtom(connection, "text/uri-list"),
                        internAtom(connection, "_AMPLIRO_DROPPED_URIS")};
    qApp->installNativeEventFilter(this);
}

DropBehindDialog::~DropBehindDialog()
{
    if (m_atoms && qApp)
        qApp->removeNativeEventFilter(this);
    delete m_atoms;
}

bool DropBehindDialog::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (!m_atoms || !m_target || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE:
        return clientMessage(event);
    case XCB_SELECTION_NOTIFY:
        return selectionNotify(event);
    default:
        return false;
    }
}

bool DropBehindDialog::blocked() const
{
    // Every dialog and message of the program is modal to the whole
    // application: one that is open blocks the window.
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && m_target && modal->window() != m_target->window();
}

bool DropBehindDialog::onTarget(int rootX, int rootY) const
{
    if (!m_target || !m_target->isVisible())
        return false;
    // The server counts in the screen's pixels, the widgets in Qt's.
    const qreal ratio = m_target->devicePixelRatioF() > 0 ? m_target->devicePixelRatioF() : 1.0;
    const QPoint at = (QPointF(rootX, rootY) / ratio).toPoint();
    return m_target->rect().contains(m_target->mapFromGlobal(at));
}

bool DropBehindDialog::offersUriList(quint32 source, const quint32 *types, bool moreTypes) const
{
    for (int i = 0; i < 3; ++i)
        if (types[i] == m_atoms->uriList)
            return true;
    if (!moreTypes)
        return false;
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, source, m_atoms->typeList, XCB_ATOM_ATOM, 0, MostTypes),
        nullptr);
    bool offered = false;
    if (reply && reply->format == 32) {
        const auto *listed = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !offered; ++i)
            offered = listed[i] == m_atoms->uriList;
    }
    std::free(reply);
    return offered;
}

bool DropBehindDialog::clientMessage(const void *message)
{
    const auto *event = static_cast<const xcb_client_message_event_t *>(message);
    const xcb_atom_t type = event->type;
    if (type != m_atoms->enter && type != m_atoms->position && type != m_atoms->leave && type != m_atoms->drop)
        return false;
    if (event->window != windowOf(m_target) || event->format != 32)
        return false;
    const quint32 *data = event->data.data32;

    // Every drag over the window is followed, Qt's too: a dialog that opens
    // while it is under way makes it this one's from then on, to its end,
    // also when the dialog has closed by then. Messages of any other
    // source are Qt's, which passes over those of a drag it did not see
    // begin.
    if (type == m_atoms->enter) {
        // A new drag: a drop whose files have not come ends refused. The
        // same window beginning anew has left that drop (a program that
        // ended may even leave its window's number to the next).
        if (m_awaitingData && data[0] != m_source)
            finish(false);
        reset();
        m_source = data[0];
        m_offersUris = offersUriList(m_source, data + 2, data[1] & 1);
        m_ours = blocked();
        return m_ours;
    }
    if (m_source == 0 || data[0] != m_source)
        return false;
    if (!m_ours && blocked())
        m_ours = true;
    if (type == m_atoms->position) {
        if (m_awaitingData)
            return true;
        const int rootX = int(data[2] >> 16);
        const int rootY = int(data[2] & 0xffff);
        m_accepting = m_offersUris && onTarget(rootX, rootY);
        // The target wants every move reported (an empty rectangle).
        if (m_ours)
            answer(m_atoms->status, m_accepting ? 3u : 2u,
                   m_accepting ? m_atoms->actionCopy : xcb_atom_t(XCB_ATOM_NONE));
        return m_ours;
    }
    const bool ours = m_ours;
    if (type == m_atoms->leave) {
        if (!m_awaitingData)
            reset();
    } else if (!ours) {
        // Qt's drop.
        reset();
    } else if (!m_awaitingData) {
        if (!m_accepting) {
            finish(false);
            return true;
        }
        // The URLs are asked of the dragging program as the selection's
        // value; they come in a property of the window.
        xcb_connection_t *connection = QX11Info::connection();
        const xcb_timestamp_t time = data[2] ? data[2] : XCB_CURRENT_TIME;
        xcb_convert_selection(connection, windowOf(m_target), m_atoms->selection, m_atoms->uriList,
                              m_atoms->property, time);
        xcb_flush(connection);
        m_awaitingData = true;
        m_dataDeadline->start();
    }
    return ours;
}

bool DropBehindDialog::selectionNotify(const void *message)
{
    const auto *event = static_cast<const xcb_selection_notify_event_t *>(message);
    if (!m_awaitingData || event->requestor != windowOf(m_target) || event->selection != m_atoms->selection)
        return false;
    if (event->property == XCB_ATOM_NONE) {
        finish(false);
        return true;
    }
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, event->requestor, event->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         MostUriBytes / 4),
        nullptr);
    QList<QUrl> urls;
    // A list larger than the bound (bytes left after it), or sent in
    // pieces (INCR), is refused whole. The list is read as Qt reads the
    // list of a drop on the window.
    if (reply && reply->format == 8 && reply->bytes_after == 0 && reply->type == m_atoms->uriList) {
        QMimeData list;
        list.setData(QStringLiteral("text/uri-list"),
                     QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply)));
        urls = list.urls();
    } else if (reply && reply->bytes_after != 0) {
        xcb_delete_property(connection, event->requestor, event->property);
    }
    std::free(reply);
    finish(!urls.isEmpty());
    if (!urls.isEmpty())
        QMetaObject::invokeMethod(this, [this, urls] { emit dropped(urls); }, Qt::QueuedConnection);
    return true;
}

void DropBehindDialog::answer(quint32 type, quint32 flags, quint32 action)
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_client_message_event_t reply;
    std::memset(&reply, 0, sizeof reply);
    reply.response_type = XCB_CLIENT_MESSAGE;
    reply.format = 32;
    reply.window = m_source;
    reply.type = type;
    reply.data.data32[0] = windowOf(m_target);
    reply.data.data32[1] = flags;
    // XdndStatus: the rectangle (none) and the action; XdndFinished: the
    // action in the third field.
    if (type == m_atoms->status)
        reply.data.data32[4] = action;
    else
        reply.data.data32[2] = action;
    // A source that is gone (its window with it) makes the server answer
    // with an error, which is this one's and not Qt's to report.
    xcb_discard_reply(connection, xcb_send_event_checked(connection, 0, m_source, XCB_EVENT_MASK_NO_EVENT,
                                                         reinterpret_cast<const char *>(&reply))
                                      .sequence);
    xcb_flush(connection);
}

void DropBehindDialog::finish(bool accepted)
{
    if (m_source != 0)
        answer(m_atoms->finished, accepted ? 1u : 0u, accepted ? m_atoms->actionCopy : xcb_atom_t(XCB_ATOM_NONE));
    reset();
}

void DropBehindDialog::reset()
{
    m_source = 0;
    m_ours = false;
    m_offersUris = false;
    m_accepting = false;
    m_awaitingData = false;
    m_dataDeadline->stop();
}

#else

struct DropBehindDialog::Atoms
{
};

DropBehindDialog::DropBehindDialog(QWidget *target, QObject *parent) : QObject(parent), m_target(target) {}

DropBehindDialog::~DropBehindDialog() = default;

bool DropBehindDialog::nativeEventFilter(const QByteArray &, void *, long *)
{
    return false;
}

#endif
