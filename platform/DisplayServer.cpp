// The session's display server, asked through xcb.
#include "platform/DisplayServer.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef AMPLIRO_HAVE_XCB
#include <xcb/xcb.h>
#endif

bool displayServerReachable()
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        return false;
#ifdef AMPLIRO_HAVE_XCB
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool reachable = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return reachable;
#else
    return true;
#endif
}
