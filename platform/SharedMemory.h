// Named shared memory between processes of one user: POSIX shared-memory
// objects, a lock that lives inside one, and a counter that waiters sleep
// on. What the host link builds its buffers, locks and queues from.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SharedMemory {

enum class CreateResult {
    Created,
    NameTaken, // an object of that name exists (whoever made it)
    Failed     // any other refusal of the system (no memory, a bad name)
};

enum class OpenResult {
    Opened,
    Missing,
    NotOurs, // belongs to another user: never mapped
    Failed
};

class Mapping;

// Makes the object named name (without the leading "/", which is added)
// only when no object of that name exists, readable and writable by this
// user alone (0600), length bytes long, zero-filled, and maps all of it.
CreateResult create(const std::string &name, std::size_t length, Mapping &out);
// Opens an existing object of this user and maps all of it, as long as it
// is at the moment of opening.
OpenResult open(const std::string &name, Mapping &out);

// One mapped object. Moves, never copies; unmaps and closes on destruction
// (the object's name stays until removeObject).
class Mapping
{
public:
    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    Mapping(Mapping &&other) noexcept;
    Mapping &operator=(Mapping &&other) noexcept;
    ~Mapping();

    // Unmaps and closes now.
    void reset();

    bool isMapped() const { return m_view != nullptr; }
    unsigned char *view() const { return m_view; }
    // Bytes mapped: the whole object.
    std::size_t length() const { return m_length; }
    // Whether every mapped byte is still the object's: false once another
    // process shrank the object below the mapping (an access past its end
    // then read zeros instead of ending this process, see below), or when
    // the object's size cannot be read. Ask before and after each batch of
    // accesses to memory that a peer can shrink.
    bool intact() const;

private:
    friend CreateResult create(const std::string &, std::size_t, Mapping &);
    friend OpenResult open(const std::string &, Mapping &);
    Mapping(int descriptor, unsigned char *view, std::size_t length);

    int m_descriptor = -1;
    unsigned char *m_view = nullptr;
    std::size_t m_length = 0;
    int m_guardSlot = -1; // its entry among the guarded mappings, or -1
};

// Every mapping is guarded: when another process shrinks an object, an
// access to the part of the mapping past the object's new end would raise
// SIGBUS and end this process. Instead, that part of the mapping is
// replaced by private zero-filled memory, the access goes on, and the
// mapping reports !intact() from then on. Signals of any other cause keep
// their usual effect. At most maxGuardedMappings mappings are guarded at a
// time; a mapping beyond them is refused (create and open answer Failed).
constexpr int maxGuardedMappings = 256;

// Whether an object of that name exists and belongs to this user.
bool existsAndIsOurs(const std::string &name);
// Removes the name; mappings of it stay valid until unmapped. False when
// there was no such object or it could not be removed.
bool removeObject(const std::string &name);
// Names (without "/") of the objects that exist now and contain part.
std::vector<std::string> objectNamesContaining(const std::string &part);
// The permission bits of the object's mode, -1 when it does not exist.
int permissionsOf(const std::string &name);

// A lock inside shared memory that several processes and threads take:
// recursive (each take needs its release), and robust: a lock whose holder
// died is taken by the next who asks, as if released. Place it at an
// address aligned to alignof(std::max_align_t) or at least 8.
constexpr std::size_t lockSize = 40;
// Prepares the lock at where (lockSize zero bytes). False on failure.
bool initLock(void *where);
enum class LockResult {
    Taken,
    TimedOut, // still held by someone else after the patience
    Unusable  // not a lock (bytes another process wrote), or not recoverable
};
// Takes the lock, waiting at most patience for its holder. A holder that
// died leaves what it guarded as it was; the lock is made consistent and
// taken all the same, as a lock abandoned by a thread is elsewhere.
LockResult takeLock(void *where, std::chrono::nanoseconds patience);
void releaseLock(void *where);

// A 32-bit counter in shared memory that waiters sleep on.
std::int32_t loadCounter(const std::int32_t *counter);
// Adds one (wrapping at 32 bits) and wakes every process waiting on it.
void incrementCounter(std::int32_t *counter);
// Sleeps while the counter still holds seen, for at most maximum (and less
// when woken, or spuriously). Never longer than maximum.
void waitWhileCounterIs(const std::int32_t *counter, std::int32_t seen,
                        std::chrono::nanoseconds maximum);

} // namespace SharedMemory
