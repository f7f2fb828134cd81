// The session's display server, asked through xcb.
#include "platform/DisplayServer.h"

#include "platform/StandardErrorRelay.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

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

int DisplayServerConnection::socket() const
{
#ifdef AMPLIRO_HAVE_XCB
    if (m_open)
        return xcb_get_file_descriptor(static_cast<xcb_connection_t *>(m_connection));
#endif
    return -1;
}

bool serverGone(int socket, int waitMs)
{
    if (socket < 0)
        return false;
    // Polled again in slices: a server that is being killed closes its
    // connections one after another.
    for (int waited = 0;; waited += 50) {
        pollfd watched{};
        watched.fd = socket;
        watched.events = POLLIN | POLLRDHUP;
        const int ready = ::poll(&watched, 1, waited < waitMs ? 50 : 0);
        if (ready < 0 && errno != EINTR)
            return false;
        if (watched.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
            return true;
        if (watched.revents & POLLIN) {
            // Readable: the end of the stream, or an error, is a server
            // gone; data still unread is not.
            char byte = 0;
            const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return true;
            if (got > 0 && waited < waitMs) {
                // Unread data makes the socket readable at once: wait out
                // the slice without polling for it.
                const timespec slice{0, 50 * 1000 * 1000};
                ::nanosleep(&slice, nullptr);
            }
        }
        if (waited >= waitMs)
            return false;
    }
}

namespace {

// What the fault handler writes, made before any fault.
char faultLine[512];
std::size_t faultLineLength = 0;
int faultSocket = -1;
std::atomic<bool> guarding{false};
struct sigaction previousSegv;
struct sigaction previousBus;

void faultWhileConnecting(int signal)
{
    // Qt may find its own connection closed a moment before the dying
    // server closes this one.
    if (guarding.load() && serverGone(faultSocket, 2000)) {
        flushStandardErrorRelay(100);
        const ssize_t written = ::write(standardErrorDescriptor(), faultLine, faultLineLength);
        Q_UNUSED(written);
        ::_exit(1);
    }
    // Met again, the fault goes to the handler before (or ends the
    // process with its signal).
    sigaction(signal, signal == SIGBUS ? &previousBus : &previousSegv, nullptr);
}

} // namespace

DisplayFaultGuard::DisplayFaultGuard(int socket, const std::string &line)
{
    const std::string text = line + "\n";
    faultLineLength = std::min(text.size(), sizeof faultLine);
    std::memcpy(faultLine, text.data(), faultLineLength);
    faultLine[faultLineLength - 1] = '\n';
    faultSocket = socket;
    guarding.store(true);
    struct sigaction fault {};
    fault.sa_handler = &faultWhileConnecting;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = 0;
    sigaction(SIGSEGV, &fault, &previousSegv);
    sigaction(SIGBUS, &fault, &previousBus);
}

DisplayFaultGuard::~DisplayFaultGuard()
{
    release();
}

void DisplayFaultGuard::release()
{
    if (!m_active)
        return;
    m_active = false;
    guarding.store(false);
    sigaction(SIGSEGV, &previousSegv, nullptr);
    sigaction(SIGBUS, &previousBus, nullptr);
}

bool displayServerReachable()
{
    return DisplayServerConnection().isOpen();
}
