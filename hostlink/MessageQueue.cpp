// Message queues and channels of the host link.
#include "hostlink/MessageQueue.h"

#include "image/Rect.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Waits are sliced so that a counter the peer moves without waking anyone
// is still seen within a millisecond.
constexpr std::chrono::nanoseconds waitSlice = std::chrono::milliseconds(1);

// The three int32 fields ahead of the flags are slot count, slot size and read index; dataSizeFor
// and occupied both build on this number, so a new field must change it.
constexpr int headerInts = 3;

// Takes 64-bit values and must pass before dataSizeFor is trusted: within these limits the largest
// queue needs 12 + 64 * 65540 = 4194572 bytes, which still fits the int32 size given to the
// buffer.
bool validCounts(std::int64_t slotCount, std::int64_t slotSize)
{
    return slotCount >= 1 && slotCount <= MessageQueue::maxSlotCount && slotSize >= MessageQueue::minSlotSize &&
           slotSize <= MessageQueue::maxSlotSize;
}

} // namespace

std::int64_t MessageQueue::dataSizeFor(int slotCount, int slotSize)
{
    // With 10 slots of 768 bytes this gives 12 + 10 * 772 = 7732; the 4 in each term is the slot's
    // occupied flag.
    return 4 * headerInts + std::int64_t(slotCount) * (std::int64_t(slotSize) + 4);
}

MessageQueue::MessageQueue(const char *name, int slotCount, int slotSize, NamedMutex::PeerCheck peerRuns)
    : m_creator(true), m_name(name), m_mutexName(mutexNameFor(m_name)), m_conditionName(conditionNameFor(m_name))
{
    if (!validCounts(slotCount, slotSize))
        throw InterProcessException("IPC cannot create file mapping");
    m_mutex.reset(new NamedMutex(m_mutexName, NamedMutex::Mode::Create, std::move(peerRuns)));
    m_condition.reset(new NamedCondition(m_conditionName, NamedCondition::Mode::Create));
    if (!m_mutex)
        throw InterProcessException("IPC cannot create mutex");
    // The lock is held from before the buffer exists until the header is complete, so an opener
    // that takes the same lock does not read half a header.
    ScopedLock lock(*m_mutex);
    m_buffer.reset(new IPCMemoryBuffer(m_name, std::string(), std::int32_t(dataSizeFor(slotCount, slotSize)), false));
    m_slotCount = slotCount;
    m_slotSize = slotSize;
    std::int32_t *h = header();
    h[0] = slotCount;
    h[1] = slotSize;
    std::fill(occupied(), occupied() + slotCount, 0);
    h[2] = 0;
}

MessageQueue::MessageQueue(const char *name, NamedMutex::PeerCheck peerRuns)
    : m_creator(false), m_name(name), m_mutexName(mutexNameFor(m_name)), m_conditionName(conditionNameFor(m_name))
{
    m_mutex.reset(new NamedMutex(m_mutexName, NamedMutex::Mode::Open, std::move(peerRuns)));
    m_condition.reset(new NamedCondition(m_conditionName, NamedCondition::Mode::Open));
    if (!m_mutex)
        throw InterProcessException("IPC cannot open mutex");
    ScopedLock lock(*m_mutex);
    m_buffer.reset(new IPCMemoryBuffer(false));
    m_buffer->setName(m_name);
    m_buffer->createOrOpen();
    // The peer's header decides where every later copy goes: it must
    // describe slots that lie inside the buffer.
    const std::int32_t *h = reinterpret_cast<const std::int32_t *>(m_buffer->data());
    // The order of the tests matters: the size is checked before the header is read, and the
    // counts are checked before they are multiplied into a size.
    if (m_buffer->size() < 4 * headerInts || !validCounts(h[0], h[1]) ||
        dataSizeFor(h[0], h[1]) > m_buffer->size())
        throw InterProcessException("IPC cannot map view of file");
    m_slotCount = h[0];
    m_slotSize = h[1];
}

// The mutex is left out: it keeps the role it was given at construction.
void MessageQueue::setCreator(bool creator)
{
    m_creator = creator;
    m_buffer->setCreator(creator);
    m_condition->setCreator(creator);
}

std::int32_t *MessageQueue::header() const
{
    return reinterpret_cast<std::int32_t *>(m_buffer->data());
}

std::int32_t *MessageQueue::occupied() const
{
    return header() + headerInts;
}

// Uses the slot count and size kept in this object, not the header, so a later write to the header
// cannot move a copy. With 10 slots of 768 bytes the slots start at byte 12 + 40 = 52, and slot 3
// at 52 + 2304 = 2356.
unsigned char *MessageQueue::slot(int index) const
{
    return reinterpret_cast<unsigned char *>(occupied() + m_slotCount) + std::ptrdiff_t(index) * m_slotSize;
}

// The index lies in shared memory where the peer can write it, so it is reduced by the slot count
// at every read and not trusted as stored.
int MessageQueue::readIndex() const
{
    return positiveModulo(header()[2], m_slotCount);
}

// Searching from the read index keeps the run of messages unbroken, and with it their order. With
// 10 slots, read index 8 and slots 8, 9 and 0 occupied, the result is 1. Call it with the lock
// held.
int MessageQueue::findFreeSlot() const
{
    const int first = readIndex();
    for (int k = 0; k < m_slotCount; ++k) {
        const int i = (first + k) % m_slotCount;
        // Only 0 means free, while the readers accept only 1 as a message; a flag with another
        // value is neither filled nor taken.
        if (occupied()[i] == 0)
            return i;
    }
    return -1;
}

// The caller reads seen under the lock and then releases it. A change made between that release
// and the first test here ends the wait at once and is not missed.
bool MessageQueue::waitForChange(std::int32_t seen, int timeoutMs) const
{
    // A negative timeout counts as 0; the counter is still compared once before the time is looked
    // at.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (m_condition->value() != seen)
            return true;
        const Clock::duration left = end - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        m_condition->waitWhile(seen, std::min<std::chrono::nanoseconds>(left, waitSlice));
    }
}

void MessageQueue::fail(Failure cause)
{
    int none = int(Failure::None);
    // The exchange succeeds only from None, so a later cause does not replace the first one.
    m_failure.compare_exchange_strong(none, int(cause));
}

void MessageQueue::lockFailed(const InterProcessException &e)
{
    // The two causes are told apart by the exception's text alone; an exception with a different
    // text is recorded as a lock held too long.
    fail(e.description() == NamedMutex::lockUnusableText ? Failure::LockUnusable : Failure::LockHeld);
}

std::string MessageQueue::failureText() const
{
    switch (failure()) {
    case Failure::None:
        break;
    case Failure::Shrunk:
        return "its queue " + m_name + " was shrunk";
    // The patience is read when the text is made, so a change after the failure shows up in the
    // report.
    case Failure::LockHeld:
        return "the lock of " + m_name + " was held for more than " + std::to_string(m_mutex->patience().count()) +
               " ms";
    case Failure::LockUnusable:
        return "the lock of " + m_name + " was made unusable";
    }
    return std::string();
}

// Failure is final: once a cause is recorded the objects are not examined again and the result
// stays false. Operations call this before touching the buffer and again before reporting success.
bool MessageQueue::stillIntact()
{
    if (!failed() && !(m_buffer->intact() && m_mutex->intact() && m_condition->intact()))
        fail(Failure::Shrunk);
    return !failed();
}

// The timeout covers only the wait for the counter; waiting for the lock, up to twice, comes on
// top of it. Null data is accepted when length is 0.
bool MessageQueue::send(const void *data, int length, int timeoutMs)
{
    if (length < 0 || length > m_slotSize || (length > 0 && !data) || !stillIntact())
        return false;
    try {
        ScopedLock lock(*m_mutex);
        lockTaken();
        int free = findFreeSlot();
        if (free < 0) {
            const std::int32_t seen = m_condition->value();
            lock.unlock();
            // The result is not needed, since the slots are searched again either way. Another
            // sender may have filled the freed slot first, and then the send gives up without a
            // second wait.
            waitForChange(seen, timeoutMs);
            lock.relock();
            lockTaken();
            free = findFreeSlot();
            if (free < 0) {
                // Called for its effect: failed() then tells a full queue from a broken one,
                // though both return false.
                stillIntact();
                return false;
            }
        }
        if (length > 0)
            std::memcpy(slot(free), data, std::size_t(length));
        occupied()[free] = 1;
        m_condition->increment();
    } catch (const InterProcessException &e) {
        lockFailed(e);
        return false;
    }
    // Written into an object that shrank meanwhile: the peer got nothing.
    return stillIntact();
}

// Needs the lock and an occupied slot. A 1000-byte buffer gets 768 bytes from a 768-byte slot and
// 232 zeros; a 100-byte buffer gets the first 100, and the rest of the message is given up with
// the slot.
void MessageQueue::take(int index, void *buffer, int length)
{
    const int copied = std::min(length, m_slotSize);
    if (copied > 0)
        std::memcpy(buffer, slot(index), std::size_t(copied));
    if (length > copied)
        std::memset(static_cast<unsigned char *>(buffer) + copied, 0, std::size_t(length - copied));
    // A sender woken by this still has to take the lock before it searches, so it finds the flag
    // and the index already updated.
    m_condition->increment();
    occupied()[index] = 0;
    header()[2] = (index + 1) % m_slotCount;
}

bool MessageQueue::tryReceive(void *buffer, int length)
{
    return timedReceive(buffer, length, 0);
}

bool MessageQueue::timedReceive(void *buffer, int length, int timeoutMs)
{
    if (length < 0 || (length > 0 && !buffer) || !stillIntact())
        return false;
    try {
        ScopedLock lock(*m_mutex);
        lockTaken();
        int index = readIndex();
        // Looking at one slot is enough: the messages run on from the read index, so if this slot
        // is empty the queue is empty.
        if (occupied()[index] != 1) {
            // Nothing there: said so, and whether the queue still stands
            // told through failed().
            if (timeoutMs <= 0) {
                stillIntact();
                return false;
            }
            const std::int32_t seen = m_condition->value();
            lock.unlock();
            const bool moved = waitForChange(seen, timeoutMs);
            lock.relock();
            lockTaken();
            index = readIndex();
            // One movement of the counter ends the wait, whatever caused it, so false can come
            // back before timeoutMs has passed.
            if (!moved || occupied()[index] != 1) {
                stillIntact();
                return false;
            }
        }
        take(index, buffer, length);
    } catch (const InterProcessException &e) {
        lockFailed(e);
        return false;
    }
    // Read from an object that shrank meanwhile: zeros, not a message.
    return stillIntact();
}

bool MessageQueue::holdsLocked(std::int32_t selector) const
{
    return scanFor(selector, false);
}

bool MessageQueue::holdsWithoutLock(std::int32_t selector) const
{
    // Only this side takes messages out, so the read index and the run of
    // occupied slots from it stay as the last holder left them, and so do
    // the stored messages. A sender sets a slot's flag once its message is
    // in; a message still being stored is not taken for one. The loads are
    // single aligned words; another process may write meanwhile.
    return scanFor(selector, true);
}

bool MessageQueue::scanFor(std::int32_t selector, bool concurrent) const
{
    const int first = concurrent ? positiveModulo(__atomic_load_n(&header()[2], __ATOMIC_RELAXED), m_slotCount)
                                 : readIndex();
    for (int k = 0; k < m_slotCount; ++k) {
        const int index = (first + k) % m_slotCount;
        const auto flag = concurrent ? __atomic_load_n(&occupied()[index], __ATOMIC_ACQUIRE) : occupied()[index];
        // The first slot without a message ends the run, so nothing beyond it needs a look.
        if (flag != 1)
            return false;
        std::int32_t held = 0;
        // A slot has at least 4 bytes, so this copy stays inside it.
        std::memcpy(&held, slot(index), 4);
        if (held == selector)
            return true;
    }
    return false;
}

// Measures how long the lock has been found taken across separate looks, since tryLock itself does
// not wait. With a patience of 5000 ms, a first busy look at 100 s and another at 105 s fail the
// queue, unless lockTaken reset the start in between.
void MessageQueue::lockFoundBusy()
{
    // At least 1, because 0 stands for no busy period.
    const std::int64_t now = std::max<std::int64_t>(
        1, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    std::int64_t since = 0;
    // Succeeds only for the first busy look, which just starts the period; otherwise since
    // receives the stored start.
    if (m_lockBusySince.compare_exchange_strong(since, now, std::memory_order_relaxed))
        return;
    if (std::chrono::nanoseconds(now - since) >= m_mutex->patience())
        fail(Failure::LockHeld);
}

bool MessageQueue::holds(std::int32_t selector)
{
    if (!stillIntact())
        return false;
    if (m_mutex->tryLock()) {
        lockTaken();
        const bool found = holdsLocked(selector);
        m_mutex->unlock();
        // The objects are checked again only after a match; a miss returns false either way.
        return found && stillIntact();
    }
    lockFoundBusy();
    if (failed())
        return false;
    const bool found = holdsWithoutLock(selector);
    // Read from an object that shrank meanwhile: zeros, not a message.
    return found && stillIntact();
}

namespace {

// Lets go of a lock taken without a ScopedLock.
struct Release
{
    // Create a Release only once the lock is taken, because its destructor unlocks without asking.
    NamedMutex &mutex;
    ~Release() { mutex.unlock(); }
};

} // namespace

MessageQueue::GuardedSend MessageQueue::trySend(const void *data, int length)
{
    if (length < 0 || length > m_slotSize || (length > 0 && !data) || !stillIntact())
        return GuardedSend::Failed;
    if (!m_mutex->tryLock()) {
        lockFoundBusy();
        return failed() ? GuardedSend::Failed : GuardedSend::Busy;
    }
    const Release release{*m_mutex};
    lockTaken();
    const int free = findFreeSlot();
    // Full is reported only while the objects are whole, since flags read from a shrunk object say
    // nothing about room.
    if (free < 0)
        return stillIntact() ? GuardedSend::Full : GuardedSend::Failed;
    if (length > 0)
        std::memcpy(slot(free), data, std::size_t(length));
    occupied()[free] = 1;
    m_condition->increment();
    // Written into an object that shrank meanwhile: the peer got nothing.
    return stillIntact() ? GuardedSend::Sent : GuardedSend::Failed;
}

// Failed can stem from either queue, so failed() has to be asked of both. The length is checked
// only by target.trySend, so a waiting selector gives Refused even for a message that is too long.
MessageQueue::GuardedSend MessageQueue::sendUnlessHolding(std::int32_t selector, MessageQueue &target,
                                                          const void *data, int length, bool wait)
{
    if (!stillIntact())
        return GuardedSend::Failed;
    try {
        if (wait) {
            m_mutex->lock();
        } else if (!m_mutex->tryLock()) {
            lockFoundBusy();
            return failed() ? GuardedSend::Failed : GuardedSend::Busy;
        }
    } catch (const InterProcessException &e) {
        lockFailed(e);
        return GuardedSend::Failed;
    }
    const Release release{*m_mutex};
    lockTaken();
    const bool held = holdsLocked(selector);
    if (!stillIntact())
        return GuardedSend::Failed;
    // The guard is released after this expression is evaluated, so the store happens under both
    // locks. The second lock is only tried, so two processes taking the pair in opposite order do
    // not wait for each other here.
    return held ? GuardedSend::Refused : target.trySend(data, length);
}

// Reserves nothing: another sender may take the slot first, and a moved counter need not mean a
// free one. The caller has to try its send again.
bool MessageQueue::waitForRoom(int timeoutMs)
{
    if (!stillIntact())
        return false;
    try {
        ScopedLock lock(*m_mutex);
        lockTaken();
        if (findFreeSlot() >= 0)
            return true;
        const std::int32_t seen = m_condition->value();
        lock.unlock();
        return waitForChange(seen, timeoutMs);
    } catch (const InterProcessException &e) {
        lockFailed(e);
        return false;
    }
}

// Lets a caller that was told Busy wait for the holder; success also ends the busy period kept by
// lockFoundBusy.
bool MessageQueue::awaitLock()
{
    if (!stillIntact())
        return false;
    try {
        ScopedLock lock(*m_mutex);
        lockTaken();
    } catch (const InterProcessException &e) {
        lockFailed(e);
        return false;
    }
    return stillIntact();
}

void MessageQueue::setLockPatience(std::chrono::milliseconds patience)
{
    // The same value is the limit in lockFoundBusy and the figure in failureText.
    m_mutex->setPatience(patience);
}

// Only the low byte of mode decides: 1 creates the queue, while 0x100 opens it.
ProxyQueue::ProxyQueue(const std::string &name, int mode, NamedMutex::PeerCheck peerRuns)
    : m_queue((mode & 0xff) != 0 ? new MessageQueue(name.c_str(), slotCount, slotSize, std::move(peerRuns))
                                 : new MessageQueue(name.c_str(), std::move(peerRuns)))
{
}

ProxyChannel::ProxyChannel(const std::string &requestName, const std::string &responseName, int mode,
                           const NamedMutex::PeerCheck &peerRuns)
    : m_mode(mode), m_requestName(requestName), m_responseName(responseName)
{
    m_requestQueue.reset(new ProxyQueue(requestName, mode, peerRuns));
    m_responseQueue.reset(new ProxyQueue(responseName, mode, peerRuns));
}

ProxyChannel::~ProxyChannel()
{
    m_responseQueue.reset();
    m_requestQueue.reset();
}

bool ProxyChannel::sendRequest(const void *data, int length, int timeoutMs)
{
    return m_requestQueue->queue().send(data, length, timeoutMs);
}

bool ProxyChannel::receiveResponse(void *buffer, int length, int timeoutMs)
{
    return m_responseQueue->queue().timedReceive(buffer, length, timeoutMs);
}

bool ProxyChannel::tryReceiveRequest(void *buffer, int length)
{
    return m_requestQueue->queue().tryReceive(buffer, length);
}

bool ProxyChannel::receiveRequest(void *buffer, int length, int timeoutMs)
{
    return m_requestQueue->queue().timedReceive(buffer, length, timeoutMs);
}

bool ProxyChannel::sendResponse(const void *data, int length, int timeoutMs)
{
    return m_responseQueue->queue().send(data, length, timeoutMs);
}

// Const for the channel only: the look can still mark the queue failed or start its busy period.
bool ProxyChannel::requestWaiting(std::int32_t selector) const
{
    return m_requestQueue->queue().holds(selector);
}

// This channel's request lock is taken first and other's is then tried, so Busy may refer to
// either queue.
MessageQueue::GuardedSend ProxyChannel::sendRequestOnUnless(ProxyChannel &other, std::int32_t selector,
                                                           const void *data, int length, bool wait)
{
    return m_requestQueue->queue().sendUnlessHolding(selector, other.m_requestQueue->queue(), data, length, wait);
}

bool ProxyChannel::waitForRequestRoom(int timeoutMs)
{
    return m_requestQueue->queue().waitForRoom(timeoutMs);
}

// Waits for this channel's request lock only; if the other channel's lock was the busy one, call
// it there.
bool ProxyChannel::awaitRequestLock()
{
    return m_requestQueue->queue().awaitLock();
}

void ProxyChannel::setLockPatience(std::chrono::milliseconds patience)
{
    m_requestQueue->queue().setLockPatience(patience);
    m_responseQueue->queue().setLockPatience(patience);
}

bool ProxyChannel::failed() const
{
    return m_requestQueue->queue().failed() || m_responseQueue->queue().failed();
}

std::string ProxyChannel::failureText() const
{
    const std::string request = m_requestQueue->queue().failureText();
    // When both queues have failed, only the request queue's text is returned.
    return request.empty() ? m_responseQueue->queue().failureText() : request;
}

void ProxyChannel::setMode(int mode)
{
    m_mode = mode;
    const bool creator = (mode & 0xff) != 0;
    m_requestQueue->queue().setCreator(creator);
    m_responseQueue->queue().setCreator(creator);
}
