// Shared memory on Linux: shm_open objects (the files of /dev/shm), robust
// process-shared pthread mutexes and futexes.
#include "platform/SharedMemory.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

static_assert(sizeof(pthread_mutex_t) == SharedMemory::lockSize,
              "the lock's size is part of the shared layout");

namespace SharedMemory {

namespace {

std::string objectPath(const std::string &name)
{
    return "/" + name;
}

// Maps all of an open object; null (and the descriptor closed) when it
// cannot be.
unsigned char *mapWhole(int descriptor, std::size_t length)
{
    void *view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        ::close(descriptor);
        return nullptr;
    }
    return static_cast<unsigned char *>(view);
}

} // namespace

Mapping::Mapping(Mapping &&other) noexcept
    : m_descriptor(other.m_descriptor), m_view(other.m_view), m_length(other.m_length)
{
    other.m_descriptor = -1;
    other.m_view = nullptr;
    other.m_length = 0;
}

Mapping &Mapping::operator=(Mapping &&other) noexcept
{
    if (this != &other) {
        reset();
        std::swap(m_descriptor, other.m_descriptor);
        std::swap(m_view, other.m_view);
        std::swap(m_length, other.m_length);
    }
    return *this;
}

Mapping::~Mapping()
{
    reset();
}

void Mapping::reset()
{
    if (m_view)
        ::munmap(m_view, m_length);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_view = nullptr;
    m_length = 0;
}

CreateResult create(const std::string &name, std::size_t length, Mapping &out)
{
    if (length == 0 || length > std::size_t(LLONG_MAX))
        return CreateResult::Failed;
    const std::string path = objectPath(name);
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
    if (!view) {
        ::shm_unlink(path.c_str());
        return CreateResult::Failed;
    }
    out = Mapping(descriptor, view, length);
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
    if (status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return OpenResult::NotOurs;
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(descriptor);
        return OpenResult::Failed;
    }
    const std::size_t length = std::size_t(status.st_size);
    unsigned char *view = mapWhole(descriptor, length);
    if (!view)
        return OpenResult::Failed;
    out = Mapping(descriptor, view, length);
    return OpenResult::Opened;
}

bool existsAndIsOurs(const std::string &name)
{
    const std::string path = objectPath(name);
    const int descriptor = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    struct stat status;
    const bool ours = ::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid();
    ::close(descriptor);
    return ours;
}

bool removeObject(const std::string &name)
{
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
    const int mode = ::fstat(descriptor, &status) == 0 ? int(status.st_mode & 07777) : -1;
    ::close(descriptor);
    return mode;
}

bool initLock(void *where)
{
    pthread_mutexattr_t attributes;
    if (::pthread_mutexattr_init(&attributes) != 0)
        return false;
    const bool set = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                     ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                     ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0;
    const bool made = set && ::pthread_mutex_init(static_cast<pthread_mutex_t *>(where), &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
    return made;
}

void takeLock(void *where)
{
    auto *mutex = static_cast<pthread_mutex_t *>(where);
    // A holder that died left what it guarded as it was; the lock is taken
    // all the same, as a lock abandoned by a thread is elsewhere.
    if (::pthread_mutex_lock(mutex) == EOWNERDEAD)
        ::pthread_mutex_consistent(mutex);
}

void releaseLock(void *where)
{
    ::pthread_mutex_unlock(static_cast<pthread_mutex_t *>(where));
}

std::int32_t loadCounter(const std::int32_t *counter)
{
    return __atomic_load_n(counter, __ATOMIC_ACQUIRE);
}

void incrementCounter(std::int32_t *counter)
{
    __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST);
    // Not the private form: the waiters are other processes.
    ::syscall(SYS_futex, counter, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void waitWhileCounterIs(const std::int32_t *counter, std::int32_t seen, std::chrono::nanoseconds maximum)
{
    if (maximum.count() <= 0)
        return;
    timespec limit;
    limit.tv_sec = time_t(maximum.count() / 1000000000);
    limit.tv_nsec = long(maximum.count() % 1000000000);
    ::syscall(SYS_futex, counter, FUTEX_WAIT, seen, &limit, nullptr, 0);
}

} // namespace SharedMemory
