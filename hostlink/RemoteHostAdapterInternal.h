// What the remote host adapter's files share: the request-and-reply exchange and the buffers' row padding.
#pragma once

#include "hostlink/RemoteHostAdapter.h"
#include "platform/Debugger.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace RemoteHostAdapterDetail {

// A reply is awaited in slices that ask whether the plug-in still lives and
// whether it asked the run to end; a live but silent plug-in gets a line in
// the debug output every minute, up to the adapter's reply patience.
constexpr int replySliceMs = ProxyBase::waitSliceMs;
constexpr int replyReportEveryMs = 60000;
constexpr const char *exitRequestedText = "The plug-in asked the run to end.";

inline std::int64_t paddedRowBytes(std::int64_t width, std::int64_t bytesPerPixel)
{
    return (width * bytesPerPixel + 3) / 4 * 4;
}

} // namespace RemoteHostAdapterDetail

template <typename Reply>
Reply RemoteHostAdapter::requestExchange(const void *request, int length, std::int32_t expectedSelector)
{
    // Nothing more is asked of a plug-in that asked the run to end (an
    // answer to an earlier request could still come, and be taken for this
    // one's).
    if (m_exitRequested)
        throw std::runtime_error(RemoteHostAdapterDetail::exitRequestedText);
    // A link that failed has been said to have failed (peerFoundGone); the
    // run ends through the poll.
    if (broken()) {
        peerFoundGone();
        throw std::runtime_error("Coms are broken");
    }
    ScopedLock lock(requestLock());
    RoomWait wait(*this);
    if (!postRecord(request, length, wait)) {
        if (m_exitRequested)
            throw std::runtime_error(RemoteHostAdapterDetail::exitRequestedText);
        if (!peerFoundGone())
            linkFailedBecause("a request found no room in " + outgoingChannel()->requestQueueName() + " " +
                              wait.waitedText());
        throw std::runtime_error("Unable to post message on outgoing channel.");
    }
    alignas(8) unsigned char slot[slotBytes];
    const auto asked = std::chrono::steady_clock::now();
    const auto waitedMs = [asked] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    };
    long long reports = 0;
    for (;;) {
        const long long left = std::max<long long>(0, m_replyPatienceMs - waitedMs());
        const int slice = int(std::min<long long>(RemoteHostAdapterDetail::replySliceMs, left));
        if (outgoingChannel()->receiveResponse(slot, slotBytes, slice))
            break;
        if (stopWaiting())
            throw std::runtime_error(RemoteHostAdapterDetail::exitRequestedText);
        if (peerFoundGone())
            throw std::runtime_error("The remote process is not running.");
        const long long waited = waitedMs();
        if (waited >= m_replyPatienceMs) {
            // An answer that came later could be taken for the next
            // request's: the link is given up.
            linkFailedBecause("a request was left unanswered for " + std::to_string(waited) + " ms");
            throw std::runtime_error("The remote process is running but is not responding.");
        }
        if (waited / RemoteHostAdapterDetail::replyReportEveryMs > reports) {
            reports = waited / RemoteHostAdapterDetail::replyReportEveryMs;
            debugOutput("The remote process is running but is not responding.");
        }
    }
    const Reply reply = recordFrom<Reply>(slot);
    if (reply.selector != expectedSelector)
        throw std::runtime_error("Unexpected selector received.");
    return reply;
}
