// The end of a TCP connection, as the system's state of it tells.
#include "platform/ConnectionEnd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

void ConnectionEnd::hold(qintptr descriptor)
{
    release();
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void ConnectionEnd::release()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool ConnectionEnd::wasReset() const
{
    if (m_descriptor < 0)
        return false;
    // A reset takes the connection straight to CLOSE; an orderly close by
    // the other end leaves it waiting in CLOSE_WAIT for this side's.
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(m_descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE;
}
