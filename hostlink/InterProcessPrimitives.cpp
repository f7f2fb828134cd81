// Memory buffers, locks and change counters of the host link.
#include "hostlink/InterProcessPrimitives.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

namespace {

// Builds the host link's named objects on SharedMemory. A buffer maps an object that starts with
// its data size; a named mutex and a change counter each own one such buffer and keep a raw
// pointer into its mapping, so that buffer must stay mapped as long as they are used. Names made
// here are entered in a set under ownNamesMutex and taken out when their buffer lets go, which
// lets removeOwnSharedObjects clear the rest. An opening buffer needs its name set before
// createOrOpen.
const char *const cannotCreateMapping = "IPC cannot create file mapping";
const char *const cannotMapView = "IPC cannot map view of file";

// A unique buffer whose names are taken by objects that are not its own
// moves on this many times before it gives up.
constexpr int uniqueNameAttempts = 64;

// Named-mutex object: after the size field, a readiness flag, then the lock
// on an 8-byte boundary of the mapping.
constexpr std::int32_t mutexReadyOffset = 0;
// Counted from the data, which start 4 bytes into the mapping: data offset 4 is mapping offset 8.
constexpr std::int32_t mutexLockOffset = 4;
constexpr std::int32_t mutexDataSize = mutexLockOffset + std::int32_t(SharedMemory::lockSize);

// The names this process made and still holds.
std::mutex ownNamesMutex;
// Built on first use. Callers hold ownNamesMutex for as long as they use the reference.
std::set<std::string> &ownNames()
{
    static std::set<std::string> names;
    return names;
}

void remember(const std::string &name)
{
    const std::lock_guard<std::mutex> lock(ownNamesMutex);
    ownNames().insert(name);
}

void removeOwn(const std::string &name)
{
    {
        const std::lock_guard<std::mutex> lock(ownNamesMutex);
        ownNames().erase(name);
    }
    SharedMemory::removeObject(name);
}

} // namespace

// Calls removeObject directly because removeOwn would lock ownNamesMutex again, and a std::mutex
// cannot be taken twice by one thread.
void removeOwnSharedObjects()
{
    const std::lock_guard<std::mutex> lock(ownNamesMutex);
    for (const std::string &name : ownNames())
        SharedMemory::removeObject(name);
    ownNames().clear();
}

IPCMemoryBuffer::IPCMemoryBuffer(std::string prefix, std::string suffix, std::int32_t size, bool unique)
    : m_unique(unique), m_prefix(std::move(prefix)), m_size(size), m_creator(true), m_suffix(std::move(suffix))
{
    createOrOpen();
}

IPCMemoryBuffer::IPCMemoryBuffer(bool unique) : m_unique(unique) {}

IPCMemoryBuffer::~IPCMemoryBuffer()
{
    release();
}

// m_name and m_size stay as they are, since createOrOpen calls this first and then reads them.
// Clearing m_madeName keeps a second call from removing a name that someone may have taken since.
void IPCMemoryBuffer::release()
{
    m_mapping.reset();
    if (m_madeName)
        removeOwn(m_name);
    m_madeName = false;
}

void IPCMemoryBuffer::createOrOpen()
{
    release();
    if (!m_creator) {
        if (m_name.empty() || m_name.find('/') != std::string::npos)
            throw InterProcessException(cannotCreateMapping);
        SharedMemory::Mapping mapping;
        switch (SharedMemory::open(m_name, mapping)) {
        case SharedMemory::OpenResult::Opened:
            break;
        case SharedMemory::OpenResult::Missing:
        case SharedMemory::OpenResult::NotOurs:
            throw InterProcessException(cannotCreateMapping);
        case SharedMemory::OpenResult::Failed:
            throw InterProcessException(cannotMapView);
        }
        // Stays -1 when the object is too short to hold a size, so the test below refuses it. A
        // size of 100 needs an object of at least 104 bytes; the sum is made in 64 bits and cannot
        // wrap.
        std::int32_t size = -1;
        if (mapping.length() >= sizeof size)
            std::memcpy(&size, mapping.view(), sizeof size);
        // The peer's size field is believed only as far as the object
        // really reaches.
        if (size < 0 || std::uint64_t(size) + 4 > mapping.length())
            throw InterProcessException(cannotMapView);
        // Kept from this one reading: a size field the peer changes later does not alter what
        // size() answers.
        m_size = size;
        m_mapping = std::move(mapping);
        return;
    }

    if (m_size < 0 || m_size > INT32_MAX - 4)
        throw InterProcessException(cannotCreateMapping);
    const std::size_t length = std::size_t(m_size) + 4;
    bool leftoverRemoved = false;
    // A unique buffer tries a new counter value each time round. A fixed name gets two tries at
    // most: the first, and one more after a leftover was removed.
    for (int attempt = 0; attempt < uniqueNameAttempts; ++attempt) {
        m_name = m_prefix + m_suffix;
        if (m_unique)
            m_name += std::to_string(m_counter++);
        if (m_name.find('/') != std::string::npos)
            throw InterProcessException(cannotCreateMapping);
        SharedMemory::Mapping mapping;
        const SharedMemory::CreateResult result = SharedMemory::create(m_name, length, mapping);
        if (result == SharedMemory::CreateResult::Created) {
            std::memcpy(mapping.view(), &m_size, sizeof m_size);
            m_mapping = std::move(mapping);
            m_madeName = true;
            remember(m_name);
            return;
        }
        if (result == SharedMemory::CreateResult::Failed)
            throw InterProcessException(cannotCreateMapping);
        if (m_unique)
            continue;
        // The name carries its maker's process id, which is ours now: what
        // holds it is left from an earlier run that died. Another user's
        // object is never touched.
        if (leftoverRemoved || !SharedMemory::existsAndIsOurs(m_name) || !SharedMemory::removeObject(m_name))
            break;
        leftoverRemoved = true;
    }
    throw InterProcessException(cannotCreateMapping);
}

unsigned char *IPCMemoryBuffer::data() const
{
    return m_mapping.isMapped() ? m_mapping.view() + 4 : nullptr;
}

// m_size can hold a wanted or earlier size while nothing is mapped, so the mapping decides.
std::int32_t IPCMemoryBuffer::size() const
{
    return m_mapping.isMapped() ? m_size : 0;
}

bool IPCMemoryBuffer::ensureSize(std::int32_t newSize)
{
    if (!m_creator || newSize <= m_size)
        return false;
    // Pointers taken from data() earlier are dead from here on; after true the caller fetches
    // data() again, and for a unique buffer the new name().
    release();
    m_size = newSize;
    createOrOpen();
    return true;
}

namespace {

std::unique_ptr<IPCMemoryBuffer> openBuffer(const std::string &name)
{
    std::unique_ptr<IPCMemoryBuffer> buffer(new IPCMemoryBuffer(false));
    buffer->setName(name);
    buffer->createOrOpen();
    return buffer;
}

} // namespace

NamedMutex::NamedMutex(const std::string &name, Mode mode, PeerCheck peerRuns) : m_peerRuns(std::move(peerRuns))
{
    if (mode == Mode::Create) {
        try {
            m_object.reset(new IPCMemoryBuffer(name, std::string(), mutexDataSize, false));
        } catch (const InterProcessException &) {
            throw std::runtime_error("Cannot create NamedMutex");
        }
        m_lock = m_object->data() + mutexLockOffset;
        if (!SharedMemory::initLock(m_lock))
            throw std::runtime_error("Cannot create NamedMutex");
        // An opener uses the lock only once this says it is ready.
        __atomic_store_n(reinterpret_cast<std::int32_t *>(m_object->data() + mutexReadyOffset), 1,
                         __ATOMIC_RELEASE);
        return;
    }
    try {
        m_object = openBuffer(name);
    } catch (const InterProcessException &) {
        throw std::runtime_error("Cannot open NamedMutex");
    }
    // The size is tested first so that the flag is not read from an object too short for it. The
    // acquire load pairs with the maker's release store: whoever sees 1 also sees the finished
    // lock.
    if (m_object->size() < mutexDataSize ||
        __atomic_load_n(reinterpret_cast<const std::int32_t *>(m_object->data() + mutexReadyOffset),
                        __ATOMIC_ACQUIRE) != 1)
        throw std::runtime_error("Cannot open NamedMutex");
    m_lock = m_object->data() + mutexLockOffset;
}

NamedMutex::~NamedMutex() = default;

// The peer is asked about only after a slice has timed out, so a free lock is taken even when the
// peer has ended.
void NamedMutex::lock()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::duration left = m_patience - (Clock::now() - start);
        // With 100 ms of patience left the slice is 100 ms rather than 250. A late wake-up can
        // make left negative; zero then means one last try without waiting.
        const Clock::duration slice = std::max(std::min<Clock::duration>(left, waitSlice), Clock::duration::zero());
        switch (SharedMemory::takeLock(m_lock, slice)) {
        case SharedMemory::LockResult::Taken:
            return;
        case SharedMemory::LockResult::TimedOut:
            break;
        case SharedMemory::LockResult::Unusable:
            throw InterProcessException(lockUnusableText);
        }
        // Whoever holds the lock, a peer that has ended will not answer
        // what the lock guards.
        if ((m_peerRuns && !m_peerRuns()) || Clock::now() - start >= m_patience)
            throw InterProcessException(lockNotReleasedText);
    }
}

bool NamedMutex::tryLock()
{
    // An unusable lock answers false just like a held one; only lock() tells the two apart.
    return SharedMemory::takeLock(m_lock, std::chrono::nanoseconds::zero()) == SharedMemory::LockResult::Taken;
}

void NamedMutex::unlock()
{
    SharedMemory::releaseLock(m_lock);
}

NamedCondition::NamedCondition(const std::string &name, Mode mode)
{
    m_creator = mode == Mode::Create;
    if (m_creator) {
        // No starting value is written: a newly sized POSIX shared-memory object is filled with
        // zeros, so the counter reads 0.
        m_buffer.reset(new IPCMemoryBuffer(name, std::string(), 4, false));
    } else {
        m_buffer = openBuffer(name);
        if (m_buffer->size() < 4)
            throw InterProcessException(cannotMapView);
    }
    m_counter = reinterpret_cast<std::int32_t *>(m_buffer->data());
}

std::int32_t NamedCondition::value() const
{
    return SharedMemory::loadCounter(m_counter);
}

void NamedCondition::increment()
{
    SharedMemory::incrementCounter(m_counter);
}

// seen must be read before the caller looks at the queue. If it read 5 and a change then makes it
// 6, the wait ends at once instead of missing the change. A return may also mean that maximum has
// passed, so the caller looks again.
void NamedCondition::waitWhile(std::int32_t seen, std::chrono::nanoseconds maximum) const
{
    SharedMemory::waitWhileCounterIs(m_counter, seen, maximum);
}

void NamedCondition::setCreator(bool creator)
{
    m_creator = creator;
    m_buffer->setCreator(creator);
}
