// The named objects the program shares with the host application's
// plug-in: memory buffers that record their own size, locks, and the change
// counters that waiting parties watch.
//
// The plug-in makes and opens the same objects by the same names, so what
// follows binds it as much as the program. On Linux:
//
// - Every object is a POSIX shared-memory object named "/" + its name
//   (shm_open), readable and writable by its user alone (mode 0600). Its
//   maker creates it exclusively (O_CREAT | O_EXCL), sizes it to its data
//   size + 4 bytes, maps it and writes the data size as an int32 at offset
//   0; the data follow from offset 4. An opener refuses an object that is
//   not its user's, or that is shorter than its size field + 4 bytes. Only
//   the process that made an object removes its name (shm_unlink), when it
//   lets the object go; a peer's mapping stays valid after that.
// - A name that is taken when an object is made: a unique buffer moves on to
//   its next counter (the name it ends up with travels in the messages that
//   use it); any other object's name carries its maker's process id, so one
//   of this user is a dead run's leftover and is removed and made again,
//   while one of another user is refused.
// - A named mutex is the object <name> with 4 + 40 data bytes: at offset 4
//   an int32 that its maker sets to 1 once the lock is ready, at offset 8 a
//   process-shared, robust, recursive pthread mutex (glibc x86-64 layout,
//   40 bytes). A lock whose holder died is made consistent and taken. A
//   lock is waited for while the peer's process runs, however long the
//   machine holds the holder back, up to a patience of minutes; a lock
//   still held after that (a holder that hangs), one held while the peer's
//   process ended, and bytes that are not a lock are not waited for any
//   longer: the taker treats the link as failed.
// - Either side may shrink or remove an object of the other: every mapping
//   tells whether it is still whole (intact()), and an access past a shrunk
//   object's end reads zeros instead of ending the process.
// - A change counter is the 8-byte object of a 4-byte buffer: the int32
//   counter at offset 4. It is incremented atomically, only while the lock
//   of its queue is held, and every increment wakes the waiters of the
//   futex at that address (FUTEX_WAKE, not the private form). Waiters sleep
//   on it (FUTEX_WAIT) in slices of at most 1 ms, so a peer that only
//   increments is still noticed.
#pragma once

#include "platform/SharedMemory.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// A failure of the host link's shared objects, with a fixed text.
class InterProcessException : public std::exception
{
public:
    explicit InterProcessException(const char *description) : m_description(description) {}
    const char *what() const noexcept override { return m_description.c_str(); }
    const std::string &description() const { return m_description; }

private:
    std::string m_description;
};

// A lock; each lock() needs its unlock(). Owned through shared pointers of
// the concrete type, never deleted through this interface.
class IMutex
{
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~IMutex() = default;
};

// Holds an IMutex for one scope.
class ScopedLock
{
public:
    explicit ScopedLock(IMutex &mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~ScopedLock()
    {
        if (m_held)
            m_mutex.unlock();
    }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

    void unlock()
    {
        m_mutex.unlock();
        m_held = false;
    }
    void relock()
    {
        m_mutex.lock();
        m_held = true;
    }

private:
    IMutex &m_mutex;
    bool m_held = true;
};

// A block of shared memory in a named object whose first four bytes record
// the number of data bytes after them.
//
// A creating buffer makes its object at once (prefix + suffix, and with
// unique set the counter of this buffer object, which then counts up: the
// unique buffer "OutData" + "X" is OutDataX0, after one growth OutDataX1).
// An opening buffer is empty until its user sets the name of an existing
// object and calls createOrOpen, which takes the size from the object.
// Failures throw InterProcessException: "IPC cannot create file mapping"
// when the object cannot be made or is not there (or is another user's),
// "IPC cannot map view of file" when it cannot be mapped or is too short.
class IPCMemoryBuffer
{
public:
    // Creating. size >= 0.
    IPCMemoryBuffer(std::string prefix, std::string suffix, std::int32_t size, bool unique);
    // Opening; nothing is mapped yet.
    explicit IPCMemoryBuffer(bool unique);
    IPCMemoryBuffer(const IPCMemoryBuffer &) = delete;
    IPCMemoryBuffer &operator=(const IPCMemoryBuffer &) = delete;
    // Unmaps; removes the object's name when this buffer made it.
    ~IPCMemoryBuffer();

    void createOrOpen();
    // The data (4 bytes into the object); null while nothing is mapped.
    unsigned char *data() const;
    // Data bytes; 0 while nothing is mapped.
    std::int32_t size() const;
    // Whether the object still holds every mapped byte (see the top of this
    // file); false while nothing is mapped. Checked before and after each
    // batch of accesses: data read while it was false are not the peer's.
    bool intact() const { return m_mapping.intact(); }
    // Grows a creating buffer: a new object (under the next name for a
    // unique buffer), the old contents not carried over, the old name
    // removed. False, with nothing changed, for a size not above the
    // current one or an opening buffer. When making the new object throws,
    // nothing is mapped afterwards.
    bool ensureSize(std::int32_t newSize);

    const std::string &name() const { return m_name; }
    // The object an opening buffer opens.
    void setName(const std::string &name) { m_name = name; }
    // Whether this buffer makes its objects (and may grow); a queue's
    // buffer may be given this later. Who removes a name does not change
    // with it: always the buffer that made the object.
    bool creator() const { return m_creator; }
    void setCreator(bool creator) { m_creator = creator; }

private:
    void release();

    bool m_unique = false;
    std::string m_name;
    std::string m_prefix;
    std::int32_t m_size = 0;
    bool m_creator = false;
    std::string m_suffix;
    std::int32_t m_counter = 0;
    SharedMemory::Mapping m_mapping;
    bool m_madeName = false;
};

// A named lock shared with the peer process. Creating: "Cannot create
// NamedMutex"; opening a lock that is not there (or not ready):
// "Cannot open NamedMutex" (both std::runtime_error).
//
// lock() waits in slices. A holder that died is noticed by the system and
// the lock taken as released. Between slices the wait asks peerRuns (when
// given) whether the peer's process still runs: a process that the machine
// or a debugger holds back still runs, and is waited for. lock() throws
// InterProcessException "IPC lock not released" once the peer's process
// has ended while the lock is still held, or the lock stayed held for the
// patience (a peer that hangs), and "IPC lock unusable" when the peer
// broke the lock; the lock is then not held.
class NamedMutex : public IMutex
{
public:
    enum class Mode { Create, Open };
    // Whether the process on the other side of the link still runs.
    using PeerCheck = std::function<bool()>;
    // Either side holds the lock only to copy a message, but a loaded
    // machine may hold a process back for seconds at a time: only minutes
    // tell a holder that hangs.
    static constexpr std::chrono::milliseconds defaultPatience{2 * 60 * 1000};
    // How often a wait asks whether the peer still runs.
    static constexpr std::chrono::milliseconds waitSlice{250};
    // The texts of lock()'s failures.
    static constexpr const char *lockUnusableText = "IPC lock unusable";
    static constexpr const char *lockNotReleasedText = "IPC lock not released";

    NamedMutex(const std::string &name, Mode mode, PeerCheck peerRuns = PeerCheck());
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;
    ~NamedMutex();

    void lock() override;
    void unlock() override;
    // Takes the lock only when no one holds it; never waits, never throws.
    bool tryLock();
    bool intact() const { return m_object->intact(); }
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }
    std::chrono::milliseconds patience() const { return m_patience; }

private:
    std::unique_ptr<IPCMemoryBuffer> m_object;
    void *m_lock = nullptr;
    PeerCheck m_peerRuns;
    std::chrono::milliseconds m_patience = defaultPatience;
};

// An unnamed lock of this process; the thread that holds it may take it
// again.
class Mutex : public IMutex
{
public:
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Removes the name of every object that this process made and has not
// removed yet. For an end of the process that skips the destructors (on this
// platform a name outlives its process).
void removeOwnSharedObjects();

// A shared change counter: every change of a queue adds one, and a waiting
// party watches it for a change instead of a condition variable.
class NamedCondition
{
public:
    enum class Mode { Create, Open };
    // Creating: a new counter reading 0. Opening: the peer's counter (the
    // buffer's exceptions when it is missing or too short).
    NamedCondition(const std::string &name, Mode mode);
    NamedCondition(const NamedCondition &) = delete;
    NamedCondition &operator=(const NamedCondition &) = delete;

    std::int32_t value() const;
    bool intact() const { return m_buffer->intact(); }
    // Only while the lock of its queue is held.
    void increment();
    // Sleeps while the counter still reads seen, at most maximum.
    void waitWhile(std::int32_t seen, std::chrono::nanoseconds maximum) const;

    bool creator() const { return m_creator; }
    void setCreator(bool creator);

private:
    std::unique_ptr<IPCMemoryBuffer> m_buffer;
    std::int32_t *m_counter = nullptr;
    bool m_creator = false;
};
