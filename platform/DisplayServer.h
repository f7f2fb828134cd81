// Whether a window can be shown at all: the display server of the session.
#pragma once

// True when the display that Qt's default platform on this system (xcb)
// would use accepts a connection: DISPLAY names an X server that answers.
// False without DISPLAY (a session with WAYLAND_DISPLAY alone has no X
// server for that platform), and when the server named cannot be reached
// (a display that was closed, an SSH session without forwarding). Where the
// program is built without xcb, a non-empty DISPLAY counts as reachable.
// Opens and closes a connection on every call.
bool displayServerReachable();
