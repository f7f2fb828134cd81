// The send queue of a socket, as the system counts it.
#include "platform/SocketQueue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace SocketQueue {

qint64 unacknowledgedBytes(qintptr descriptor)
{
    if (descriptor < 0)
        return -1;
    // For a TCP socket: what is in its send queue, that is written and not
    // acknowledged by the other end.
    int queued = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    return queued;
}

} // namespace SocketQueue
