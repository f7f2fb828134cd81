// The session's display server, asked through xcb.
#include "platform/DisplayServer.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef AMPLIRO_HAVE_XCB
#include <xcb/xcb.h>
#endif

DisplayServerConnection::DisplayServerConnection()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return;
#ifdef AMPLIRO_HAVE_XCB
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    m_connection = connection;
    m_open = connection && !xcb_connection_has_error(connection);
#else
    m_open = true;
#endif
}

DisplayServerConnection::~DisplayServerConnection()
{
#ifdef AMPLIRO_HAVE_XCB
    // A connection that failed is still freed this way.
    if (m_connection)
        xcb_disconnect(static_cast<xcb_connection_t *>(m_connection));
#endif
}

bool displayServerReachable()
{
    return DisplayServerConnection().isOpen();
}
