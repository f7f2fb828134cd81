// How the other end ended a connection, asked after this side's first
// descriptor of it is closed: a reset is told from an orderly close.
#include "platform/ConnectionEnd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of TCP sockets on the loopback: this side and the peer.
bool connectedPair(int &near, int &far)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = listener >= 0 && near >= 0 &&
                    ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
                    ::connect(near, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    far = ok ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    return ok && far >= 0;
}

// Waits until the end of the connection has reached this side.
void awaitEnd(int descriptor)
{
    pollfd waiting{descriptor, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
}

} // namespace

TEST(ConnectionEnd, AResetIsToldFromAnOrderlyClose)
{
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        int near = -1;
        int far = -1;
        ASSERT_TRUE(connectedPair(near, far));
        ConnectionEnd end;
        end.hold(near);
        EXPECT_FALSE(end.wasReset());
        if (reset) {
            const linger abortive{1, 0};
            ::setsockopt(far, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        ::close(far);
        awaitEnd(near);
        // As a library does when it reads the end: its descriptor goes.
        char byte = 0;
        EXPECT_LE(::recv(near, &byte, 1, 0), 0);
        ::close(near);
        EXPECT_EQ(end.wasReset(), reset);
        end.release();
        EXPECT_FALSE(end.wasReset());
    }
}
