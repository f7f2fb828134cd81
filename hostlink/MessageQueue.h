// The message queues of the host link: fixed slots in a named buffer, a
// named lock and a change counter, and the pair of queues (requests and
// responses) that each side makes under its own name.
#pragma once

#include "hostlink/InterProcessPrimitives.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// A queue of fixed-size messages in the buffer named Q, guarded by the
// named mutex Q + "mutex" and watched through the change counter Q + "cond".
//
// Layout of the buffer's data (int32 fields): slot count n, slot size m,
// read index, n occupied flags (1 holds a message, 0 free), then the n
// slots of m bytes. The occupied slots form one run from the read index
// upwards (modulo n), so messages arrive in the order they were sent. A
// message fills the start of its slot; the rest of the slot keeps what was
// there.
//
// Waits release the lock and sleep on the change counter. Sends and
// receives report a full or empty queue only by returning false; they never
// throw. The lock is waited for as NamedMutex says: while peerRuns (when
// given) says the peer's process runs, up to the lock's patience. A queue
// whose objects a peer shrank, or whose lock it held past that or broke,
// has failed: that operation and every later one return false, and
// failed() says so. Not internally synchronised beyond the named lock: a
// queue object is used by one thread at a time.
class MessageQueue
{
public:
    static constexpr int maxSlotCount = 64;
    static constexpr int minSlotSize = 4;
    static constexpr int maxSlotSize = 65536;

    // Makes the queue (mutex, counter, then the buffer, whose header is
    // written under the lock). slotCount 1..64, slotSize 4..65536.
    MessageQueue(const char *name, int slotCount, int slotSize,
                 NamedMutex::PeerCheck peerRuns = NamedMutex::PeerCheck());
    // Opens the peer's queue. A header whose slot count or size lies
    // outside those ranges, or whose slots do not fit in the buffer, is
    // refused with "IPC cannot map view of file"; the counts are then kept
    // from this moment on.
    explicit MessageQueue(const char *name, NamedMutex::PeerCheck peerRuns = NamedMutex::PeerCheck());
    MessageQueue(const MessageQueue &) = delete;
    MessageQueue &operator=(const MessageQueue &) = delete;

    // Stores the message in the first free slot from the read index on.
    // When the queue is full it waits until the counter moves or timeoutMs
    // passed and looks once more. A message longer than a slot is refused
    // (false) and nothing is copied.
    bool send(const void *data, int length, int timeoutMs);
    // Takes the message at the read index without waiting. At most a slot
    // is copied; the rest of buffer is zero-filled.
    bool tryReceive(void *buffer, int length);
    // As tryReceive, waiting up to timeoutMs for the counter to move when
    // the queue is empty, then looking once more.
    bool timedReceive(void *buffer, int length, int timeoutMs);
    // Whether a message that begins with the int32 selector waits in the
    // queue. Takes nothing out and never waits. With the lock free at once
    // it looks under the lock. With the lock held by someone else it looks
    // without it, at the messages stored before the holder took it: a stored
    // message is not changed until this side takes it out, so one seen there
    // was sent; one the holder is storing is not seen yet. A lock found taken
    // at every such look for the lock's patience counts as held that long
    // (the queue has failed), as if a wait for it had run out.
    bool holds(std::int32_t selector);

    // What an attempt to store a message came to.
    enum class GuardedSend {
        Sent,    // stored
        Full,    // no room: nothing stored
        Refused, // a message with the guarding selector waits: nothing stored
        Busy,    // a lock was not free at once: nothing stored
        Failed   // a queue has failed (or the message is too long): nothing stored
    };
    // Stores the message if the lock is free at once and there is room;
    // never waits.
    GuardedSend trySend(const void *data, int length);
    // Stores data in target (as target.trySend) unless a message that begins
    // with selector waits in this queue. The look and the store happen while
    // this queue's lock is held, so a message that another process stores
    // here comes either before the look or after the store; nothing is
    // waited for meanwhile. With wait this queue's lock is waited for as
    // lock() says; without, Busy when it is not free at once (as when
    // target's is not).
    GuardedSend sendUnlessHolding(std::int32_t selector, MessageQueue &target, const void *data, int length,
                                  bool wait);
    // Waits up to timeoutMs for a free slot (the counter moving when there is
    // none); whether there may be one now.
    bool waitForRoom(int timeoutMs);
    // Waits for the lock as lock() says and lets it go again; false (the
    // queue has failed) when it could not be taken.
    bool awaitLock();

    // Why the queue failed: its objects shrunk (or written over), its lock
    // held past the lock's patience (or while the peer ended), or the lock
    // found unusable. The first cause stays.
    enum class Failure { None, Shrunk, LockHeld, LockUnusable };
    bool failed() const { return failure() != Failure::None; }
    Failure failure() const { return Failure(m_failure.load()); }
    // What happened to the queue, for a report; empty while it stands.
    std::string failureText() const;
    int slotCount() const { return m_slotCount; }
    int slotSize() const { return m_slotSize; }
    const std::string &name() const { return m_name; }
    bool creator() const { return m_creator; }
    // The creator flag of the queue, its buffer and its counter.
    void setCreator(bool creator);
    // How long the queue's lock is waited for while its holder runs
    // (NamedMutex::setPatience).
    void setLockPatience(std::chrono::milliseconds patience);

    static std::string mutexNameFor(const std::string &queueName) { return queueName + "mutex"; }
    static std::string conditionNameFor(const std::string &queueName) { return queueName + "cond"; }
    // Data bytes of a queue of n slots of m bytes: 12 + n * (m + 4).
    static std::int64_t dataSizeFor(int slotCount, int slotSize);

private:
    std::int32_t *header() const;
    std::int32_t *occupied() const;
    unsigned char *slot(int index) const;
    int readIndex() const;
    int findFreeSlot() const;
    void take(int index, void *buffer, int length);
    // Waits (lock released) until the counter differs from seen or timeoutMs
    // passed; whether it moved.
    bool waitForChange(std::int32_t seen, int timeoutMs) const;
    // Whether the queue's objects are still whole; marks the queue failed
    // when not.
    bool stillIntact();
    // Whether a message with the selector waits; with the lock held.
    bool holdsLocked(std::int32_t selector) const;
    // The same without the lock, from what the holder cannot change.
    bool holdsWithoutLock(std::int32_t selector) const;
    // The stored messages from the read index on, for one whose first word
    // is selector; concurrent: read as single words another process may
    // write meanwhile.
    bool scanFor(std::int32_t selector, bool concurrent) const;
    // The lock was taken by this side, or found taken by someone else.
    void lockTaken() { m_lockBusySince.store(0, std::memory_order_relaxed); }
    void lockFoundBusy();
    // Records the cause unless the queue failed before.
    void fail(Failure cause);
    // A wait for the lock that threw: held too long, or unusable.
    void lockFailed(const InterProcessException &e);

    bool m_creator = false;
    // Atomic, like the look below: a program thread other than the poll's
    // may send on a queue (MessageQueue is otherwise one thread's at a time).
    std::atomic<int> m_failure{int(Failure::None)};
    boost::shared_ptr<IPCMemoryBuffer> m_buffer;
    boost::shared_ptr<NamedMutex> m_mutex;
    boost::shared_ptr<NamedCondition> m_condition;
    std::string m_name;
    std::string m_mutexName;
    std::string m_conditionName;
    int m_slotCount = 0;
    int m_slotSize = 0;
    // Since when every look found the lock taken by someone else, in
    // nanoseconds of the steady clock; 0 while the last look found it free.
    std::atomic<std::int64_t> m_lockBusySince{0};
};

// A queue held by a channel: mode with a non-zero low byte makes it with
// the program's 10 slots of 768 bytes, mode 0 opens it. peerRuns goes to
// the queue's lock.
class ProxyQueue
{
public:
    static constexpr int slotCount = 10;
    static constexpr int slotSize = 768;

    ProxyQueue(const std::string &name, int mode, NamedMutex::PeerCheck peerRuns = NamedMutex::PeerCheck());
    MessageQueue &queue() const { return *m_queue; }

private:
    boost::shared_ptr<MessageQueue> m_queue;
};

// One side's pair of queues: its requests travel on the request queue and
// the answers to them on the response queue. Mode 1 makes both (request
// queue first), mode 0 opens them. Their locks are waited for while
// peerRuns (when given) says the peer's process runs (NamedMutex).
class ProxyChannel
{
public:
    ProxyChannel(const std::string &requestName, const std::string &responseName, int mode,
                 const NamedMutex::PeerCheck &peerRuns = NamedMutex::PeerCheck());
    // The response queue goes before the request queue.
    ~ProxyChannel();

    bool sendRequest(const void *data, int length, int timeoutMs);
    bool receiveResponse(void *buffer, int length, int timeoutMs);
    bool tryReceiveRequest(void *buffer, int length);
    bool receiveRequest(void *buffer, int length, int timeoutMs);
    // Sends on the response queue (how a side answers the peer's requests
    // that arrived on this channel).
    bool sendResponse(const void *data, int length, int timeoutMs);
    // Whether a request of the selector waits on the request queue
    // (MessageQueue::holds).
    bool requestWaiting(std::int32_t selector) const;
    // Sends a request on other's request queue unless a request of the
    // selector waits on this channel's, looked at under the lock of this
    // channel's request queue (MessageQueue::sendUnlessHolding).
    MessageQueue::GuardedSend sendRequestOnUnless(ProxyChannel &other, std::int32_t selector, const void *data,
                                                  int length, bool wait);
    // Waits up to timeoutMs for room in the request queue, or for its lock
    // (MessageQueue::waitForRoom, MessageQueue::awaitLock).
    bool waitForRequestRoom(int timeoutMs);
    bool awaitRequestLock();
    // The patience of both queues' locks (MessageQueue::setLockPatience).
    void setLockPatience(std::chrono::milliseconds patience);
    // Whether either queue has failed (MessageQueue::failed), and what
    // happened to the first of them that did (empty while both stand).
    bool failed() const;
    std::string failureText() const;

    // Stores mode, and its low byte as the creator flag of both queues,
    // their buffers and their counters: who may grow a buffer. Which
    // process removes the objects' names never changes.
    void setMode(int mode);
    int mode() const { return m_mode; }
    const std::string &requestQueueName() const { return m_requestName; }
    const std::string &responseQueueName() const { return m_responseName; }

private:
    int m_mode = 0;
    std::string m_requestName;
    std::string m_responseName;
    boost::shared_ptr<ProxyQueue> m_requestQueue;
    boost::shared_ptr<ProxyQueue> m_responseQueue;
};
