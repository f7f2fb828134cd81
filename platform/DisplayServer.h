// Whether a window can be shown at all: the display server of the session.
#pragma once

#include <string>

// A connection to the display that Qt's default platform on this system
// (xcb) would use, the one DISPLAY names, open for as long as the object
// lives. Holding it while Qt makes its own connection keeps the two one
// step: an X server resets (and drops the connections being set up) when
// its last client leaves, so a look that closed its connection before Qt
// connected could itself make the server drop Qt's connection. Not open
// without DISPLAY (a session with WAYLAND_DISPLAY alone has no X server for
// that platform), nor when the server named cannot be reached (a display
// that was closed, an SSH session without forwarding). Where the program is
// built without xcb, a non-empty DISPLAY counts as open.
class DisplayServerConnection
{
public:
    DisplayServerConnection();
    ~DisplayServerConnection();
    DisplayServerConnection(const DisplayServerConnection &) = delete;
    DisplayServerConnection &operator=(const DisplayServerConnection &) = delete;

    bool isOpen() const { return m_open; }
    // The connection's socket, -1 when not open. What it reads tells, even
    // from a signal handler, whether the server is still there
    // (serverGone).
    int socket() const;

private:
    void *m_connection = nullptr; // the xcb connection
    bool m_open = false;
};

// True when the server at the other end of a display connection's socket
// has closed it (or the socket failed), waiting up to waitMs for that.
// Uses only calls that may be made in a signal handler; false for -1.
bool serverGone(int socket, int waitMs);

// Qt's xcb platform may read past what a server that died while it
// connected never sent, and fault. While such a guard is in place (from its
// making until release() or its end), a SIGSEGV or SIGBUS met while the
// server at the other end of socket (a connection to the same server held
// meanwhile) is gone, or goes within two seconds, writes line and a line
// break to standard error and ends the process with exit code 1. Any other
// fault goes to the handler before the guard, which is put back for it. One
// guard at a time; line is cut to 511 bytes.
class DisplayFaultGuard
{
public:
    DisplayFaultGuard(int socket, const std::string &line);
    ~DisplayFaultGuard();
    DisplayFaultGuard(const DisplayFaultGuard &) = delete;
    DisplayFaultGuard &operator=(const DisplayFaultGuard &) = delete;

    // The connection is made: faults go where they went before.
    void release();

private:
    bool m_active = true;
};

// True when the display accepts a connection (DisplayServerConnection).
// Opens and closes a connection on every call.
bool displayServerReachable();
