// What the remote host adapter's files share: the request-and-reply exchange and the buffers' row padding.
#pragma once

#include "hostlink/RemoteHostAdapter.h"
#include "platform/Debugger.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace RemoteHostAdapterDetail {

constexpr int sendTimeoutMs = 10000;
// A reply is awaited in slices that ask whether the plug-in still lives; a
// live but silent plug-in is waited for without limit, with a line in the
// debug output every minute.
constexpr int replySliceMs = 1000;
constexpr int replyReportEveryMs = 60000;

inline std::int64_t paddedRowBytes(std::int64_t width, std::int64_t bytesPerPixel)
{
    return (width * bytesPerPixel + 3) / 4 * 4;
}

} // namespace RemoteHostAdapterDetail

template <typename Reply>
Reply RemoteHostAdapter::requestExchange(const void *request, int length, std::int32_t expectedSelector)
{
    if (broken())
        throw std::runtime_error("Coms are broken");
    ScopedLock lock(requestLock());
    if (!outgoingChannel()->sendRequest(request, length, RemoteHostAdapterDetail::sendTimeoutMs)) {
        setBroken();
        debugOutput("Unable to post message on outgoing channel.");
        throw std::runtime_error("Unable to post message on outgoing channel.");
    }
    alignas(8) unsigned char slot[slotBytes];
    int waited = 0;
    while (!outgoingChannel()->receiveResponse(slot, slotBytes, RemoteHostAdapterDetail::replySliceMs)) {
        if (peerFoundGone()) {
            debugOutput("The remote process is not running.");
            throw std::runtime_error("The remote process is not running.");
        }
        waited += RemoteHostAdapterDetail::replySliceMs;
        if (waited % RemoteHostAdapterDetail::replyReportEveryMs == 0)
            debugOutput("The remote process is running but is not responding.");
    }
    const Reply reply = recordFrom<Reply>(slot);
    if (reply.selector != expectedSelector)
        throw std::runtime_error("Unexpected selector received.");
    return reply;
}
