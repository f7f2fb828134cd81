// How the other end ended a TCP connection: reset, or closed in order.
// Qt's sockets report both alike ("The remote host closed the
// connection") and close their descriptor at once; a hold of one's own on
// the connection lets the question be asked afterwards.
#pragma once

#include <QtGlobal>

class ConnectionEnd
{
public:
    ConnectionEnd() = default;
    ~ConnectionEnd() { release(); }
    ConnectionEnd(const ConnectionEnd &) = delete;
    ConnectionEnd &operator=(const ConnectionEnd &) = delete;

    // Holds the connected socket of descriptor with a descriptor of its
    // own: the connection stays open (unless the other end ends it) until
    // this lets go of it too.
    void hold(qintptr descriptor);
    // Lets go (closing the connection when nothing else holds it).
    void release();
    // The other end reset the connection held: false while it is open, when
    // it was closed in order, or when the system does not tell.
    bool wasReset() const;

private:
    int m_descriptor = -1;
};
