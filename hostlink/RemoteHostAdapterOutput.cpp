// The remote host adapter's output tiles: each tile sent and the wait for the plug-in to take it.
#include "hostlink/RemoteHostAdapter.h"

#include "hostlink/RemoteHostAdapterInternal.h"
#include "platform/Debugger.h"

#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <stdexcept>

using namespace RemoteHostAdapterDetail;

namespace {

constexpr int acknowledgementSliceMs = 1000;
// How much of a tile is copied between two looks for a request to end.
constexpr std::int64_t copyBandBytes = 8 << 20;

} // namespace

void RemoteHostAdapter::onOutputPixelsDone(msgBase *message)
{
    if (recordFrom<msgOutputPixelsDone>(message).status != 0)
        m_cancelled = true;
    m_outputPending = false;
    m_outputUnanswered = false;
}

// Output tiles.

bool RemoteHostAdapter::awaitOutputAcknowledgement()
{
    if (m_outputPending && m_outputUnanswered)
        return false;
    QElapsedTimer waiting;
    waiting.start();
    // Waited for while the plug-in lives, held back or not (a stopped
    // process, a queue lock it holds): the requests it sends meanwhile are
    // served, the request to end among them.
    while (m_outputPending) {
        if (m_exitRequested || linkDown())
            return false;
        checkForRequest(std::min(acknowledgementSliceMs, m_acknowledgementPatienceMs));
        if (!m_outputPending)
            break;
        if (m_exitRequested)
            return false;
        if (peerFoundGone())
            return false;
        if (waiting.elapsed() > m_acknowledgementPatienceMs) {
            m_outputUnanswered = true;
            return false;
        }
    }
    return true;
}

BFResult RemoteHostAdapter::writeOutputPixels(const BFImageBuffer &source)
{
    // Nothing goes out, and nothing is taken in, over a link that failed.
    if (m_cancelled || linkDown())
        return BFResult::Success;
    checkForRequest(0);
    // A cancel that was waiting in the queue stops this tile too, and so does
    // one that comes while the tile waits, with the acknowledgement of the
    // previous tile or on its own: once the user has cancelled, the plug-in
    // gets no more pixels.
    if (m_cancelled)
        return BFResult::Success;
    if (!awaitOutputAcknowledgement())
        return m_exitRequested || peerFoundGone() ? BFResult::Success : BFResult::Failure;
    if (m_cancelled)
        return BFResult::Success;

    const Rect &tile = source.bounds;
    const std::int64_t paddedRow = paddedRowBytes(tile.width(), source.bytesPerPixel);
    const std::int64_t bytes = paddedRow * std::max(tile.height(), 0);
    if (bytes > INT32_MAX - 4)
        return BFResult::Failure;
    bool recreated = false;
    try {
        recreated = m_outDataBuffer->ensureSize(std::int32_t(bytes));
    } catch (const InterProcessException &e) {
        debugOutput(std::string("No output buffer for the tile: ") + e.what());
        return BFResult::Failure;
    }
    const msgWriteOutputPixels record =
        makeWriteOutputPixels(tile, std::int32_t(paddedRow), source.bytesPerSample, source.samplesPerPixel,
                              pixelLayout({}), m_outDataBuffer->name(), recreated);
    if (bytes > 0) {
        BFImageBuffer out(m_outDataBuffer->data(), int(paddedRow), source.bytesPerSample, source.samplesPerPixel,
                          tile);
        // A large tile takes a while to copy: in bands, with a look for a
        // request to end between them. A plug-in that asked the run to end
        // gets no tile, and the run does not wait for the copy.
        const int band = int(std::max<std::int64_t>(1, copyBandBytes / std::max<std::int64_t>(paddedRow, 1)));
        for (int top = tile.top; top < tile.bottom; top += std::min(band, tile.bottom - top)) {
            out.copyFrom(Rect(tile.left, top, tile.right, top + std::min(band, tile.bottom - top)), source);
            if (stopWaiting())
                return BFResult::Success;
        }
    }
    if (!bufferStillIntact(*m_outDataBuffer, "the output tile"))
        return BFResult::Failure;
    m_outputPending = true;
    try {
        sendMessage(&record, sizeof record);
    } catch (const std::runtime_error &) {
        return BFResult::Failure;
    }
    return BFResult::Success;
}
