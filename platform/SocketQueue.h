// What the system still holds of what this side sent on a connection.
#pragma once

#include <QtGlobal>

namespace SocketQueue {

// The bytes written to the connected stream socket of descriptor that the
// other end has not acknowledged yet (sent or still waiting to be); -1 when
// the system does not tell.
qint64 unacknowledgedBytes(qintptr descriptor);

} // namespace SocketQueue
