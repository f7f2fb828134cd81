// Shared memory on Linux: shm_open objects (the files of /dev/shm), robust
// process-shared pthread mutexes and futexes.
#include "platform/SharedMemory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

// initLock builds the mutex in place in shared memory, so a platform whose pthread_mutex_t has
// another size must fail to compile instead of writing over the bytes after it.
static_assert(sizeof(pthread_mutex_t) == SharedMemory::lockSize,
              "the lock's size is part of the shared layout");

namespace SharedMemory {

namespace {

// The slash is added here alone: objectNamesContaining returns names without it, so they can be
// passed straight back to open or removeObject.
std::string objectPath(const std::string &name)
{
    return "/" + name;
}

// Maps all of an open object; null (and the descriptor closed) when it
// cannot be.
unsigned char *mapWhole(int descriptor, std::size_t length)
{
    // MAP_SHARED is what carries writes, the mutexes and the counters to the other processes that
    // map the same object.
    void *view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        ::close(descriptor);
        return nullptr;
    }
    return static_cast<unsigned char *>(view);
}

// The guarded mappings, read by the signal handler without a lock: an
// entry is in use while start is not 0. Entries are taken and given back
// under guardMutex.
struct GuardEntry
{
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::size_t> length{0};
    std::atomic<bool> damaged{false};
};

GuardEntry guardEntries[maxGuardedMappings];
std::mutex guardMutex;
// Filled when onBusError is installed; faults outside the guarded mappings are passed on to it.
struct sigaction previousBusAction;
// Has to be a power of two, as onBusError rounds addresses with masks made from it.
std::uintptr_t pageBytes = 4096;

// Handles an access beyond the end of an object that another process has shrunk. Once zero pages
// are mapped there, returning runs the faulting instruction again and it succeeds; the damage
// shows only through Mapping::intact.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardEntry &entry : guardEntries) {
        const std::uintptr_t start = entry.start.load(std::memory_order_acquire);
        const std::size_t length = entry.length.load(std::memory_order_acquire);
        // Comparing the offset with length avoids computing start + length. An entry just given
        // back, with its length already 0, is skipped too, since no offset is below 0.
        if (start == 0 || address < start || address - start >= length)
            continue;
        // The object ends before this page now: from here to the end of the
        // mapping, zeros of our own stand in for what is gone. Through the
        // system call itself: nothing here may take a lock.
        const std::uintptr_t from = address & ~(pageBytes - 1);
        // With 4096-byte pages, start 0x10000, length 0x2710 and a fault at 0x11234, from is
        // 0x11000 and end 0x13000: two pages are replaced, and the one at 0x10000 stays shared.
        const std::uintptr_t end = (start + length + pageBytes - 1) & ~(pageBytes - 1);
        // MAP_FIXED replaces the pages at their old address, so pointers into the view stay valid.
        // The new pages are private: what is written there no longer reaches the other processes.
        const long mapped = ::syscall(SYS_mmap, from, end - from, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (std::uintptr_t(mapped) == from) {
            entry.damaged.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a shrunk object of ours: what would have happened without us.
    if ((previousBusAction.sa_flags & SA_SIGINFO) && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
        previousBusAction.sa_handler) {
        previousBusAction.sa_handler(signal);
        return;
    }
    // The faulting access runs again and meets the default action.
    ::signal(SIGBUS, SIG_DFL);
}

void installBusHandler()
{
    // Installing twice would store onBusError as its own predecessor, and a fault that is not ours
    // would then call it without end.
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        if (page > 0)
            pageBytes = std::uintptr_t(page);
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = onBusError;
        // SA_SIGINFO supplies the faulting address. SA_NODEFER leaves SIGBUS unblocked while the
        // handler runs, so a second fault in there, or in the handler it passes on to, is
        // delivered as well.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
}

// An entry for the mapping; -1 when all are taken.
int guard(unsigned char *view, std::size_t length)
{
    // The handler is in place before the entry is published and before the caller gets to use the
    // view.
    installBusHandler();
    const std::lock_guard<std::mutex> lock(guardMutex);
    for (int i = 0; i < maxGuardedMappings; ++i) {
        GuardEntry &entry = guardEntries[i];
        if (entry.start.load(std::memory_order_relaxed) != 0)
            continue;
        // A reused entry may still carry the mark of its former mapping, which would make the new
        // one look damaged from the start.
        entry.damaged.store(false, std::memory_order_relaxed);
        entry.length.store(length, std::memory_order_release);
        // Stored last, because a start other than 0 is what makes the handler use the entry; the
        // release order lets it see the matching length.
        entry.start.store(reinterpret_cast<std::uintptr_t>(view), std::memory_order_release);
        return i;
    }
    return -1;
}

void unguard(int slot)
{
    if (slot < 0)
        return;
    const std::lock_guard<std::mutex> lock(guardMutex);
    guardEntries[slot].start.store(0, std::memory_order_release);
    guardEntries[slot].length.store(0, std::memory_order_release);
}

} // namespace

// Takes over the descriptor and the view. When no guard entry is free the slot is -1 and nothing
// is thrown, so create and open check it afterwards.
Mapping::Mapping(int descriptor, unsigned char *view, std::size_t length)
    : m_descriptor(descriptor), m_view(view), m_length(length), m_guardSlot(guard(view, length))
{
}

// The view keeps its address, so the guard entry stays valid and just changes hands. The emptied
// source then has nothing to release in its destructor.
Mapping::Mapping(Mapping &&other) noexcept
    : m_descriptor(other.m_descriptor), m_view(other.m_view), m_length(other.m_length),
      m_guardSlot(other.m_guardSlot)
{
    other.m_descriptor = -1;
    other.m_view = nullptr;
    other.m_length = 0;
    other.m_guardSlot = -1;
}

Mapping &Mapping::operator=(Mapping &&other) noexcept
{
    if (this != &other) {
        // Releases the old mapping now; the swaps then leave other with the empty values.
        reset();
        std::swap(m_descriptor, other.m_descriptor);
        std::swap(m_view, other.m_view);
        std::swap(m_length, other.m_length);
        std::swap(m_guardSlot, other.m_guardSlot);
    }
    return *this;
}

Mapping::~Mapping()
{
    reset();
}

void Mapping::reset()
{
    // Must come before munmap: the system may give the freed addresses to another mapping, and the
    // handler would then lay zeros over foreign memory.
    unguard(m_guardSlot);
    m_guardSlot = -1;
    if (m_view)
        ::munmap(m_view, m_length);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_view = nullptr;
    m_length = 0;
}

bool Mapping::intact() const
{
    // The mark outlasts the shrinking: if the object is cut and later grown back, its size looks
    // right again, but the replaced pages are still private zeros.
    if (!m_view || m_guardSlot < 0 || guardEntries[m_guardSlot].damaged.load(std::memory_order_acquire))
        return false;
    struct stat status;
    // Finds a shrunk object before any access has faulted. The answer holds for this moment only,
    // as another process can change the size right afterwards.
    return ::fstat(m_descriptor, &status) == 0 && status.st_size >= 0 && std::size_t(status.st_size) >= m_length;
}

CreateResult create(const std::string &name, std::size_t length, Mapping &out)
{
    // mmap refuses a length of 0, and the upper bound keeps the conversion to off_t from turning
    // negative.
    if (length == 0 || length > std::size_t(LLONG_MAX))
        return CreateResult::Failed;
    const std::string path = objectPath(name);
    // O_EXCL lets one of several simultaneous creators win; the others get NameTaken. Until
    // ftruncate the object has size 0, and open answers Failed for it.
    const int descriptor = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor < 0)
        return errno == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
    // The umask could only have narrowed 0600; make sure of the exact mode.
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(descriptor, off_t(length)) != 0) {
        ::close(descriptor);
        ::shm_unlink(path.c_str());
        return CreateResult::Failed;
    }
    unsigned char *view = mapWhole(descriptor, length);
    // mapWhole has already closed the descriptor; the name must go too, or later calls would get
    // NameTaken for an object nobody set up.
    if (!view) {
        ::shm_unlink(path.c_str());
        return CreateResult::Failed;
    }
    out = Mapping(descriptor, view, length);
    // The assignment has already released what out held before, so after this failure out is
    // empty.
    if (out.m_guardSlot < 0) {
        out.reset();
        ::shm_unlink(path.c_str());
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

OpenResult open(const std::string &name, Mapping &out)
{
    const std::string path = objectPath(name);
    const int descriptor = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return OpenResult::Missing;
        return errno == EACCES ? OpenResult::NotOurs : OpenResult::Failed;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return OpenResult::Failed;
    }
    // Opening can succeed on another user's object if its mode allows it, so the owner is compared
    // as well.
    if (status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return OpenResult::NotOurs;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(descriptor);
        return OpenResult::Failed;
    }
    // The size is taken once: later growth is not mapped, and later shrinking is left to the guard
    // and intact.
    const std::size_t length = std::size_t(status.st_size);
    unsigned char *view = mapWhole(descriptor, length);
    if (!view)
        return OpenResult::Failed;
    out = Mapping(descriptor, view, length);
    if (out.m_guardSlot < 0) {
        out.reset();
        return OpenResult::Failed;
    }
    return OpenResult::Opened;
}

bool existsAndIsOurs(const std::string &name)
{
    const std::string path = objectPath(name);
    const int descriptor = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    struct stat status;
    // An object that exists but cannot be opened for reading has already given false above, just
    // like a missing one.
    const bool ours = ::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid();
    ::close(descriptor);
    return ours;
}

bool removeObject(const std::string &name)
{
    // Only the name goes: processes that have the object mapped keep using it, and a new object
    // can be created under the same name.
    return ::shm_unlink(objectPath(name).c_str()) == 0;
}

std::vector<std::string> objectNamesContaining(const std::string &part)
{
    std::vector<std::string> names;
    // shm_open keeps its objects as the files of this tmpfs.
    DIR *folder = ::opendir("/dev/shm");
    if (!folder)
        return names;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.find(part) != std::string::npos)
            names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

int permissionsOf(const std::string &name)
{
    const int descriptor = ::shm_open(objectPath(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    struct stat status;
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    const int mode = ::fstat(descriptor, &status) == 0 ? int(status.st_mode & 07777) : -1;
    ::close(descriptor);
    return mode;
}

bool initLock(void *where)
{
    pthread_mutexattr_t attributes;
    if (::pthread_mutexattr_init(&attributes) != 0)
        return false;
    // Robust makes the death of an owner show up as EOWNERDEAD instead of blocking the others for
    // good. Recursive lets the owning thread take the lock again; it must then release it as many
    // times.
    const bool set = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                     ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                     ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
    const bool made = set && ::pthread_mutex_init(static_cast<pthread_mutex_t *>(where), &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
    return made;
}

LockResult takeLock(void *where, std::chrono::nanoseconds patience)
{
    auto *mutex = static_cast<pthread_mutex_t *>(where);
    timespec limit;
    ::clock_gettime(CLOCK_MONOTONIC, &limit);
    // The deadline is absolute. At tv_nsec 900000000, a patience of 250 ms gives 1150000000: one
    // second is carried and 150000000 remains. Negative patience counts as 0, which still takes a
    // free lock.
    const std::int64_t nanoseconds = std::max<std::int64_t>(patience.count(), 0) + limit.tv_nsec;
    limit.tv_sec += time_t(nanoseconds / 1000000000);
    limit.tv_nsec = long(nanoseconds % 1000000000);
    switch (::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &limit)) {
    case 0:
        return LockResult::Taken;
    case EOWNERDEAD:
        // The last owner died holding the lock, and this thread owns it now. Unlocking without
        // marking it consistent makes the mutex unusable for good, which later callers meet in the
        // default case.
        if (::pthread_mutex_consistent(mutex) == 0)
            return LockResult::Taken;
        ::pthread_mutex_unlock(mutex);
        return LockResult::Unusable;
    case ETIMEDOUT:
        return LockResult::TimedOut;
    default:
        return LockResult::Unusable;
    }
}

void releaseLock(void *where)
{
    ::pthread_mutex_unlock(static_cast<pthread_mutex_t *>(where));
}

std::int32_t loadCounter(const std::int32_t *counter)
{
    // Acquire pairs with the increment: whoever sees the new count also sees what was written
    // before it.
    return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

void incrementCounter(std::int32_t *counter)
{
    // The increment must precede the wake: a waiter arriving in between finds the value changed
    // and does not sleep.
    __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST);
    // Not the private form: the waiters are other processes.
    ::syscall(SYS_futex, counter, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void waitWhileCounterIs(const std::int32_t *counter, std::int32_t seen, std::chrono::nanoseconds maximum)
{
    if (maximum.count() <= 0)
        return;
    // Unlike takeLock's deadline, this is a relative time. The kernel sleeps only if the counter
    // still equals seen; a signal can also end the wait, so callers have to read the counter
    // again.
    timespec limit;
    limit.tv_sec = time_t(maximum.count() / 1000000000);
    limit.tv_nsec = long(maximum.count() % 1000000000);
    ::syscall(SYS_futex, counter, FUTEX_WAIT, seen, &limit, nullptr, 0);
}

} // namespace SharedMemory
