// Request dispatch and the client end of the host link.
#include "hostlink/Proxy.h"

#include "filter/SettingLimits.h"
#include "platform/Debugger.h"
#include "platform/FileNameCodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <unistd.h>

ProxyBase::ProxyBase() : m_requestLock(new Mutex) {}

ProxyBase::~ProxyBase()
{
    m_requestLock.reset();
    m_handlers.clear();
    m_incoming.reset();
    m_outgoing.reset();
    m_name.clear();
}

void ProxyBase::setChannels(const boost::shared_ptr<ProxyChannel> &incoming,
                            const boost::shared_ptr<ProxyChannel> &outgoing)
{
    m_incoming = incoming;
    m_outgoing = outgoing;
}

void ProxyBase::setPeerProcessId(std::uint32_t pid)
{
    m_peerProcessId = pid;
    // An id beyond the signed range names no process here, and must never
    // reach kill() as a negative number (a process group).
    m_peer = pid > 0 && pid <= std::uint32_t(INT_MAX) ? ProcessIdentity::of(qint64(pid)) : ProcessIdentity();
}

void ProxyBase::registerHandler(int selector, Handler handler)
{
    m_handlers[selector] = handler;
}

void ProxyBase::handleRequest(msgBase *message)
{
    const auto it = m_handlers.find(message->selector);
    if (it == m_handlers.end()) {
        debugOutput("Unknown selector in handleRequest: " + std::to_string(message->selector) +
                    " (the message is dropped).");
        return;
    }
    it->second(message);
}

void ProxyBase::sendResponse(const void *data, int length)
{
    if (!m_incoming)
        throw std::runtime_error("Unable to send response");
    RoomWait wait(*this);
    for (;;) {
        if (m_incoming->sendResponse(data, length, wait.nextSliceMs()))
            return;
        // Asked first: a lock wait that it ended leaves the queue failed.
        if (!waitGoesOn())
            return;
        // The queue's failure says what happened to it.
        if (m_incoming->failed())
            return;
        if (wait.over()) {
            failLink("an answer found no room in " + m_incoming->responseQueueName() + " " + wait.waitedText());
            return;
        }
    }
}

bool ProxyBase::checkForRequest(int timeoutMs)
{
    if (!m_incoming)
        return false;
    alignas(8) unsigned char record[slotBytes];
    bool received = m_incoming->tryReceiveRequest(record, slotBytes);
    if (!received && timeoutMs > 0)
        received = m_incoming->receiveRequest(record, slotBytes, timeoutMs);
    if (!received)
        return false;
    handleRequest(reinterpret_cast<msgBase *>(record));
    return true;
}

bool ProxyBase::channelsFailed() const
{
    return (m_incoming && m_incoming->failed()) || (m_outgoing && m_outgoing->failed());
}

void ProxyBase::failLink(const std::string &why)
{
    {
        const std::lock_guard<std::mutex> lock(m_failureMutex);
        if (m_linkFailure.empty())
            m_linkFailure = why;
    }
    setBroken();
}

std::string ProxyBase::linkFailure() const
{
    {
        const std::lock_guard<std::mutex> lock(m_failureMutex);
        if (!m_linkFailure.empty())
            return m_linkFailure;
    }
    if (m_incoming && m_incoming->failed())
        return m_incoming->failureText();
    if (m_outgoing && m_outgoing->failed())
        return m_outgoing->failureText();
    return std::string();
}

void ProxyBase::setLockPatience(std::chrono::milliseconds patience)
{
    if (m_incoming)
        m_incoming->setLockPatience(patience);
    if (m_outgoing)
        m_outgoing->setLockPatience(patience);
}

bool ProxyBase::isPeerAlive() const
{
    if (m_peerProcessId == 0)
        return true;
    return m_peer.isRunning();
}

bool ProxyBase::lookAtPeer()
{
    if (m_peerProcessId == 0)
        return true;
    const ProcessIdentity::State state = m_peer.state();
    const bool stopped = state == ProcessIdentity::State::Stopped;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(m_lookMutex);
    // Between a look that found it running and one that found it stopped
    // it stopped at some moment: that time counts as held back too, so the
    // peer is never charged for time it could not use.
    if (m_lastLook != std::chrono::steady_clock::time_point() && (stopped || m_lastLookStopped) && now > m_lastLook)
        m_heldBack += now - m_lastLook;
    m_lastLook = now;
    m_lastLookStopped = stopped;
    return state != ProcessIdentity::State::Gone;
}

std::chrono::nanoseconds ProxyBase::peerHeldBack()
{
    const std::lock_guard<std::mutex> lock(m_lookMutex);
    return m_heldBack;
}

bool ProxyBase::waitGoesOn()
{
    if (!lookAtPeer()) {
        setBroken();
        return false;
    }
    return !stopWaiting();
}

RoomWait::RoomWait(ProxyBase &proxy) : m_proxy(proxy)
{
    m_proxy.lookAtPeer();
    m_start = std::chrono::steady_clock::now();
    m_heldBackAtStart = m_proxy.peerHeldBack();
}

long long RoomWait::totalMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

long long RoomWait::runningMs()
{
    const auto heldBack = m_proxy.peerHeldBack() - m_heldBackAtStart;
    return std::max<long long>(
        0, totalMs() - std::chrono::duration_cast<std::chrono::milliseconds>(heldBack).count());
}

int RoomWait::nextSliceMs()
{
    const long long left = ProxyBase::roomTimeoutMs - runningMs();
    return int(std::max<long long>(0, std::min<long long>(left, ProxyBase::waitSliceMs)));
}

bool RoomWait::over()
{
    m_waitedMs = totalMs();
    m_ranOut = runningMs() >= ProxyBase::roomTimeoutMs;
    return m_ranOut || m_waitedMs >= m_proxy.heldBackRoomLimitMs();
}

std::string RoomWait::waitedText() const
{
    if (m_ranOut)
        return "for " + std::to_string(ProxyBase::roomTimeoutMs) + " ms while the plug-in ran";
    return "for " + std::to_string(m_waitedMs) + " ms, the plug-in held back meanwhile";
}

bool ClientProxy::isValidConnectionName(const std::string &name)
{
    if (name.size() > std::size_t(maxConnectionNameLength))
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::string ClientProxy::requestQueueName(const std::string &connectionName, std::uint32_t pid)
{
    return "bfipcreq" + connectionName + std::to_string(std::int32_t(pid));
}

std::string ClientProxy::responseQueueName(const std::string &connectionName, std::uint32_t pid)
{
    return "bfipcrsp" + connectionName + std::to_string(std::int32_t(pid));
}

std::string ClientProxy::requestQueueName(std::uint32_t pid) const
{
    return requestQueueName(name(), pid);
}

std::string ClientProxy::responseQueueName(std::uint32_t pid) const
{
    return responseQueueName(name(), pid);
}

ClientProxy::ClientProxy(const std::string &connectionName, std::uint32_t peerProcessId)
{
    if (!isValidConnectionName(connectionName)) {
        // Quoted as every value from an argument is: no byte of it acts on
        // the terminal or breaks the line, and no name reads as another.
        const QString shown = shownSettingText(decodeFileName(QByteArray::fromStdString(connectionName)));
        throw std::runtime_error("The connection name \"" + shown.toUtf8().toStdString() +
                                 "\" is not valid: it may hold at most 16 letters, digits, '_' and '-'.");
    }
    setPeerProcessId(peerProcessId);
    setName(connectionName);
    // A lock of either pair is waited for while the plug-in runs (held back
    // by the machine or not): it guards what only the plug-in can answer.
    // A user of the link may end the wait sooner (stopWaiting); while the
    // proxy is being made or taken apart, the base's answer holds: never.
    const NamedMutex::PeerCheck peerRuns = [this] { return waitGoesOn(); };
    const boost::shared_ptr<ProxyChannel> incoming(
        new ProxyChannel(requestQueueName(peerProcessId), responseQueueName(peerProcessId), 0, peerRuns));
    const std::uint32_t own = std::uint32_t(::getpid());
    const boost::shared_ptr<ProxyChannel> outgoing(
        new ProxyChannel(requestQueueName(own), responseQueueName(own), 1, peerRuns));
    setChannels(incoming, outgoing);
    registerHandler(0, [this](msgBase *message) { onPing(message); });
}

void ClientProxy::onPing(msgBase *)
{
    const msgPingResponse response = emptyRecord<msgPingResponse>(HostLinkSelector::PingResponse);
    sendResponse(&response, sizeof response);
}
