// The two ends of the host link: a dispatcher of the peer's requests by
// selector, and the client proxy through which the program reaches the host
// application's plug-in.
#pragma once

#include "hostlink/HostLinkMessages.h"
#include "hostlink/MessageQueue.h"
#include "platform/ProcessIdentity.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Each side makes one pair of queues (its outgoing channel: its requests
// and the answers to them) and opens the peer's pair (its incoming channel:
// the peer's requests and the answers it gives). Requests of the peer are
// taken one at a time by checkForRequest and handed to the handler of their
// selector on the calling thread.
class ProxyBase
{
public:
    // Gets the received record, a whole queue slot (768 bytes) of which
    // the record fills the start.
    using Handler = boost::function<void(msgBase *)>;

    // No peer, no channels, no handlers, a new request lock, not broken.
    ProxyBase();
    // Lets go, in this order, of the request lock, the handlers, the
    // incoming channel, the outgoing channel and the name.
    virtual ~ProxyBase();
    ProxyBase(const ProxyBase &) = delete;
    ProxyBase &operator=(const ProxyBase &) = delete;

    // Replaces an earlier handler of the selector.
    void registerHandler(int selector, Handler handler);
    // Calls the handler of the record's selector. A selector without one is
    // written to the debug output and dropped: a stray message from the peer
    // must not end the run. Exceptions of the handler pass through.
    void handleRequest(msgBase *message);
    // Answers the peer on the incoming channel's response queue, waiting for
    // room as RoomWait says. An answer that finds none, or whose queue has
    // failed, fails the link (failLink, linkFailure) and is dropped; so is
    // one whose wait for room ends (waitGoesOn).
    void sendResponse(const void *data, int length);
    // Takes one waiting request (waiting up to timeoutMs when there is none
    // and timeoutMs > 0) and handles it; whether one was taken.
    bool checkForRequest(int timeoutMs);
    // Whether the peer still runs: always with peer id 0; never once it was
    // found gone, or when it was not running when its id was given. A peer
    // that the machine holds back (stopped by a signal or a debugger) still
    // runs.
    bool isPeerAlive() const;
    // How long the peer has been seen held back (stopped) so far, from the
    // looks at its process that waitGoesOn makes: the time between two
    // looks counts when either found it stopped. A wait takes the growth
    // during the wait off its own time. Any thread.
    std::chrono::nanoseconds peerHeldBack();

    std::uint32_t peerProcessId() const { return m_peerProcessId; }
    // Names the peer and takes its identity now (its start time), so that a
    // later process that gets the same id is not taken for it.
    void setPeerProcessId(std::uint32_t pid);

    const boost::shared_ptr<ProxyChannel> &incomingChannel() const { return m_incoming; }
    const boost::shared_ptr<ProxyChannel> &outgoingChannel() const { return m_outgoing; }
    // Taken around one request and its response on the outgoing channel.
    IMutex &requestLock() const { return *m_requestLock; }
    // Set by the users of the outgoing channel once the link has failed;
    // never cleared.
    bool broken() const { return m_broken; }
    void setBroken() { m_broken = true; }
    // Whether a queue of either channel failed: its objects shrunk by the
    // peer, or its lock broken, held past the lock's patience or held while
    // the peer's process ended (MessageQueue::failed).
    bool channelsFailed() const;
    // The link failed in a way its user found (a buffer shrunk, a request
    // left unanswered, a record that found no room): the proxy is broken,
    // and the first reason is kept. Any thread.
    void failLink(const std::string &why);
    // What made the link fail: the first reason given to failLink, else what
    // happened to a failed queue; empty while the link stands.
    std::string linkFailure() const;
    // How long a lock of the channels' queues may stay with another process
    // before the link counts as failed (MessageQueue); the locks' own
    // patience unless set.
    void setLockPatience(std::chrono::milliseconds patience);

    static constexpr int slotBytes = ProxyQueue::slotSize;
    // How long a record or an answer for the peer waits for room in a
    // queue while the peer runs (RoomWait).
    static constexpr int roomTimeoutMs = 10000;
    // How long it waits in all, while the peer is held back (as long as a
    // request waits for the peer's answer).
    static constexpr int heldBackRoomTimeoutMs = 5 * 60 * 1000;
    // The wait in all that RoomWait allows: heldBackRoomTimeoutMs unless
    // set (shorter, for tests). Set before the waits it is for begin.
    void setHeldBackRoomLimit(std::chrono::milliseconds limit) { m_heldBackRoomLimitMs = limit.count(); }
    long long heldBackRoomLimitMs() const { return m_heldBackRoomLimitMs; }
    // How long a wait on the peer goes at a time before it asks
    // stopWaiting.
    static constexpr int waitSliceMs = 250;

    // Whether the waits on the peer (for room in a queue, for a queue's
    // lock) should end now although the peer still runs: never, unless a
    // user of the link says otherwise. Asked between slices of a wait.
    virtual bool stopWaiting() { return false; }
    // Whether a wait on the peer goes on: not once stopWaiting says so, nor
    // once the peer's process has ended, which breaks the link as well
    // (nothing can pass it any more, and its users stop at once). The test
    // every wait for room in a queue or for a queue's lock makes between its
    // slices (waitSliceMs at most), so that a peer that dies meanwhile ends
    // the wait as soon as its end is seen, not when the wait runs out. Any
    // thread.
    bool waitGoesOn();

protected:
    void setChannels(const boost::shared_ptr<ProxyChannel> &incoming,
                     const boost::shared_ptr<ProxyChannel> &outgoing);
    void setName(const std::string &name) { m_name = name; }
    const std::string &name() const { return m_name; }

private:
    friend class RoomWait;
    // Looks at the peer's process: whether it still runs (held back or
    // not), noting the time it was held back (peerHeldBack).
    bool lookAtPeer();

    std::uint32_t m_peerProcessId = 0;
    ProcessIdentity m_peer;
    // The looks at the peer's process: when the last was, whether it found
    // the peer stopped, and the time found held back so far.
    std::mutex m_lookMutex;
    std::chrono::steady_clock::time_point m_lastLook;
    bool m_lastLookStopped = false;
    std::chrono::nanoseconds m_heldBack{0};
    std::atomic<long long> m_heldBackRoomLimitMs{heldBackRoomTimeoutMs};
    std::string m_name;
    boost::shared_ptr<ProxyChannel> m_outgoing;
    boost::shared_ptr<ProxyChannel> m_incoming;
    std::map<std::int32_t, Handler> m_handlers;
    boost::shared_ptr<Mutex> m_requestLock;
    std::atomic<bool> m_broken{false};
    mutable std::mutex m_failureMutex;
    std::string m_linkFailure;
};

// How long a record or an answer has waited for room in a queue of the
// peer. Only the time the peer's process runs counts towards
// ProxyBase::roomTimeoutMs: a peer that the machine holds back (stopped by
// a signal or a debugger) cannot make room, so its stop is waited for, up
// to ProxyBase::heldBackRoomLimitMs (five minutes) in all. The wait looks
// at the peer between its slices (ProxyBase::waitGoesOn), which is what
// tells the held-back time; a peer that dies is noticed there as well.
class RoomWait
{
public:
    // Starts the wait now, after a look at the peer.
    explicit RoomWait(ProxyBase &proxy);

    // The longest next slice: ProxyBase::waitSliceMs, or what is left of
    // the peer's running time if less (at least 0).
    int nextSliceMs();
    // Whether the wait has run out: roomTimeoutMs of the peer's running
    // time, or the proxy's heldBackRoomLimitMs (five minutes) in all.
    bool over();
    // How long the wait that over() found run out waited, for a report:
    // "for 10000 ms while the plug-in ran", or "for 300000 ms, the plug-in
    // held back meanwhile".
    std::string waitedText() const;

private:
    long long totalMs() const;
    long long runningMs();

    ProxyBase &m_proxy;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::nanoseconds m_heldBackAtStart;
    // What over() found: the time waited in all, and whether the running
    // time ran out (else the whole wait did).
    long long m_waitedMs = 0;
    bool m_ranOut = false;
};

// The program's end of the link to the plug-in with connection name C and
// process id H. The plug-in's pair "bfipcreq" + C + H and "bfipcrsp" + C + H
// must exist: the proxy opens them (incoming), then makes its own pair
// under its own process id P (outgoing), and answers pings. The locks of
// both pairs are waited for while waitGoesOn says so, up to the locks'
// patience (NamedMutex); a wait it ends fails as a lock not released would.
// Exceptions of opening or making a queue leave the constructor; whatever
// it had made by then is removed again.
class ClientProxy : public ProxyBase
{
public:
    // A connection name is at most 16 of [A-Za-z0-9_-] (empty allowed): it
    // becomes part of shared-memory names and of the 32-byte buffer-name
    // fields of the messages. Any other is refused with a
    // std::runtime_error that names it.
    static constexpr int maxConnectionNameLength = 16;
    static bool isValidConnectionName(const std::string &name);

    ClientProxy(const std::string &connectionName, std::uint32_t peerProcessId);

    // "bfipcreq" / "bfipcrsp" + connection name + pid as a signed decimal.
    std::string requestQueueName(std::uint32_t pid) const;
    std::string responseQueueName(std::uint32_t pid) const;
    static std::string requestQueueName(const std::string &connectionName, std::uint32_t pid);
    static std::string responseQueueName(const std::string &connectionName, std::uint32_t pid);

    const std::string &connectionName() const { return name(); }

    // Selector 0: answers 1.
    void onPing(msgBase *message);
};
