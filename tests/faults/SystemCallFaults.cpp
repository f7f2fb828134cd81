// A library that a test preloads into the program (LD_PRELOAD) to play a
// failing machine at one system call, which AMPLIRO_TEST_FAULT names:
//
//   CALL:EFFECT[:SKIP]
//
// CALL is flistxattr, fsync-folder (fsync of a folder), fsync-file (fsync
// of anything else), fstatat (the look at a name in an opened folder) or
// pthread_create; EFFECT is an errno name (EIO,
// EAGAIN) that the call fails with, "stall": the call says so on standard
// error ("test fault: stalled in CALL") and never returns, or "wait": the
// call says so ("test fault: waiting in CALL"), waits until the program's
// own handler of SIGINT or SIGTERM has run (the request to stop came while
// the call was under way) and then goes to the system. The first SKIP
// calls (0 when not given) pass. When AMPLIRO_TEST_FAULT_ARMED
// names a file, the fault strikes only while that file exists (a test
// creates it once the program has started, as a limit lowered then would),
// and only calls made meanwhile count towards SKIP. When
// AMPLIRO_TEST_FAULT_NAME is set, fstatat strikes only at a look at that
// name (its last path component as the call is given it), and only those
// looks count towards SKIP. Every other call goes to
// the system as it would without the library.
//
// CALL save-K (K from 1) names every call to the system that the thread
// saving the K-th new file of the run makes through the C library (opens,
// reads, writes, looks, flushes, links, renames, closes, and the like),
// from the open that makes that file (an unnamed file, O_TMPFILE) on, up to
// the program's end. EFFECT SIGINT or SIGTERM: the call goes to the system
// as usual, and once it has returned the signal is raised on that thread,
// as a request to stop that arrives right after the call; SKIP counts the
// calls before it. EFFECT list: each call is noted by its name, one a line,
// in the file that AMPLIRO_TEST_FAULT_LIST names, and nothing else is done.
// Calls the library makes for itself, and those of the program's handler
// of the signal, are not counted.
//
// Built a second time as the allocation faults library (only that one
// replaces malloc, which a sanitizer's runtime must keep for itself), CALL
// qt-thread-malloc with EFFECT ENOMEM plays a thread that Qt starts
// (one whose start routine lies in Qt's core library: its pool's, its
// event loops') in an address space with no room left: every malloc,
// calloc and realloc of that thread fails with ENOMEM from its first step
// on. The first SKIP such threads (0 when not given) run as usual.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Fault
{
    std::string call;
    int error = 0;
    bool stall = false;
    bool wait = false;
    long skip = 0;
    std::string armed; // the file whose presence arms the fault; empty: always armed
    std::string entry; // the only name an fstatat strikes at; empty: any
    // save-K: the new file whose saving thread's calls count (from 1), and
    // what is done at them: the signal raised after one, or the list.
    int save = 0;
    int raise = 0;
    std::string list;
};

const Fault &fault()
{
    static const Fault f = [] {
        Fault parsed;
        const char *text = std::getenv("AMPLIRO_TEST_FAULT");
        if (!text)
            return parsed;
        const std::string value(text);
        const std::size_t first = value.find(':');
        if (first == std::string::npos)
            return parsed;
        const std::size_t second = value.find(':', first + 1);
        parsed.call = value.substr(0, first);
        const std::string effect = value.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                       : second - first - 1);
        if (second != std::string::npos)
            parsed.skip = std::strtol(value.c_str() + second + 1, nullptr, 10);
        if (const char *armed = std::getenv("AMPLIRO_TEST_FAULT_ARMED"))
            parsed.armed = armed;
        if (const char *entry = std::getenv("AMPLIRO_TEST_FAULT_NAME"))
            parsed.entry = entry;
        if (parsed.call.compare(0, 5, "save-") == 0) {
            parsed.save = std::atoi(parsed.call.c_str() + 5);
            if (effect == "SIGINT")
                parsed.raise = SIGINT;
            else if (effect == "SIGTERM")
                parsed.raise = SIGTERM;
            else if (effect == "list" && std::getenv("AMPLIRO_TEST_FAULT_LIST"))
                parsed.list = std::getenv("AMPLIRO_TEST_FAULT_LIST");
            if (parsed.save < 1 || (parsed.raise == 0 && parsed.list.empty()))
                parsed.call.clear();
            return parsed;
        }
        if (effect == "stall")
            parsed.stall = true;
        else if (effect == "wait")
            parsed.wait = true;
        else if (effect == "EIO")
            parsed.error = EIO;
        else if (effect == "EAGAIN")
            parsed.error = EAGAIN;
        else if (effect == "ENOSPC")
            parsed.error = ENOSPC;
        else if (effect == "ENOMEM")
            parsed.error = ENOMEM;
        else
            parsed.call.clear();
        return parsed;
    }();
    return f;
}

std::atomic<long> calls{0};

// The handlers the program gave SIGINT and SIGTERM, which the library
// calls from its own (when the fault waits for them), and how many times
// one of them has run.
struct sigaction programHandlers[NSIG];
std::atomic<long> programHandlersRun{0};

extern "C" void throughProgramHandler(int signal, siginfo_t *info, void *context)
{
    const struct sigaction &handler = programHandlers[signal];
    if (handler.sa_flags & SA_SIGINFO)
        handler.sa_sigaction(signal, info, context);
    else
        handler.sa_handler(signal);
    programHandlersRun.fetch_add(1);
}

bool setsAHandler(const struct sigaction *action)
{
    if (!action)
        return false;
    if (action->sa_flags & SA_SIGINFO)
        return action->sa_sigaction != nullptr;
    return action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
}

void say(const char *what, const char *name)
{
    const std::string line = std::string("test fault: ") + what + " in " + name + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

// Whether this call of name is the fault's: then errno is set, or the
// call stalls for good. A call that waits goes to the system once it has.
bool strikes(const char *name, const char *entry = nullptr)
{
    const Fault &f = fault();
    if (f.call != name)
        return false;
    if (!f.entry.empty()) {
        const char *slash = entry ? std::strrchr(entry, '/') : nullptr;
        if (!entry || f.entry != (slash ? slash + 1 : entry))
            return false;
    }
    if (!f.armed.empty() && ::access(f.armed.c_str(), F_OK) != 0)
        return false;
    if (calls.fetch_add(1) < f.skip)
        return false;
    if (f.stall) {
        say("stalled", name);
        for (;;)
            ::pause();
    }
    if (f.wait) {
        const long before = programHandlersRun.load();
        say("waiting", name);
        while (programHandlersRun.load() == before) {
            const timespec moment{0, 1000000};
            ::nanosleep(&moment, nullptr);
        }
        return false;
    }
    errno = f.error;
    return true;
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The thread that saves the watched file (save-K), once it has made it; and
// whether the library is at work of its own on it (its own calls, the
// program's handler of the signal raised), which does not count. In the
// initial TLS block: a look at them never allocates or calls the system.
__attribute__((tls_model("initial-exec"))) thread_local bool savingThread = false;
__attribute__((tls_model("initial-exec"))) thread_local bool ownWork = false;
std::atomic<int> newFiles{0};
std::atomic<long> saveCalls{0};

// A new file made by this thread (the flags of its open): the K-th makes it
// the thread watched.
void madeFile(long result, int flags)
{
    const Fault &f = fault();
    if (f.save == 0 || result < 0 || (flags & O_TMPFILE) != O_TMPFILE)
        return;
    if (newFiles.fetch_add(1) + 1 == f.save)
        savingThread = true;
}

// A call of the watched thread has returned: noted in the list, or the
// signal raised after the one it is due after. errno stays the call's.
void called(const char *name)
{
    if (!savingThread || ownWork)
        return;
    const Fault &f = fault();
    const int savedErrno = errno;
    ownWork = true;
    const long n = saveCalls.fetch_add(1);
    if (!f.list.empty()) {
        const int fd = int(::syscall(SYS_openat, AT_FDCWD, f.list.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                                     0600));
        if (fd >= 0) {
            const std::string line = std::string(name) + "\n";
            ::syscall(SYS_write, fd, line.data(), line.size());
            ::syscall(SYS_close, fd);
        }
    } else if (n == f.skip) {
        ::raise(f.raise);
    }
    ownWork = false;
    errno = savedErrno;
}

// The call's result, after the call has been noted.
template <typename Result>
Result noted(const char *name, Result result)
{
    called(name);
    return result;
}

#ifdef AMPLIRO_TEST_ALLOCATION_FAULTS
// Set for the life of a thread whose allocations fail. In the initial TLS
// block: a look at it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local bool allocationsFail = false;

struct StartedThread
{
    void *(*start)(void *);
    void *argument;
};

void *startFailingAllocations(void *started)
{
    const StartedThread thread = *static_cast<StartedThread *>(started);
    delete static_cast<StartedThread *>(started);
    allocationsFail = true;
    return thread.start(thread.argument);
}

// Whether a thread with this start routine is one Qt starts.
bool startsInQt(void *(*start)(void *))
{
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void *>(start), &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libQt5Core") != nullptr;
}

#endif

} // namespace

#ifdef AMPLIRO_TEST_ALLOCATION_FAULTS
extern "C" {

void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);

void *malloc(size_t size)
{
    if (allocationsFail) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (allocationsFail) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    if (allocationsFail && size > 0) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}

} // extern "C"
#endif

extern "C" {

// The program's handlers of SIGINT and SIGTERM are called through the
// library's while a fault waits for them.
int sigaction(int signal, const struct sigaction *action, struct sigaction *previous)
{
    static const auto next = real<int (*)(int, const struct sigaction *, struct sigaction *)>("sigaction");
    if (!fault().wait || !setsAHandler(action) || (signal != SIGINT && signal != SIGTERM))
        return next(signal, action, previous);
    programHandlers[signal] = *action;
    struct sigaction through = *action;
    through.sa_sigaction = &throughProgramHandler;
    through.sa_flags |= SA_SIGINFO;
    return next(signal, &through, previous);
}

ssize_t flistxattr(int fd, char *list, size_t size)
{
    static const auto next = real<ssize_t (*)(int, char *, size_t)>("flistxattr");
    if (strikes("flistxattr"))
        return -1;
    return noted("flistxattr", next(fd, list, size));
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    struct stat status;
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    if (strikes(folder ? "fsync-folder" : "fsync-file"))
        return -1;
    return noted("fsync", next(fd));
}

int fstatat(int folder, const char *name, struct stat *status, int flags)
{
    static const auto next = real<int (*)(int, const char *, struct stat *, int)>("fstatat");
    if (strikes("fstatat", name))
        return -1;
    return noted("fstatat", next(folder, name, status, flags));
}

int fstatat64(int folder, const char *name, struct stat64 *status, int flags)
{
    static const auto next = real<int (*)(int, const char *, struct stat64 *, int)>("fstatat64");
    if (strikes("fstatat", name))
        return -1;
    return noted("fstatat", next(folder, name, status, flags));
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *argument)
{
    static const auto next =
        real<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    if (strikes("pthread_create"))
        return errno;
#ifdef AMPLIRO_TEST_ALLOCATION_FAULTS
    if (fault().call == "qt-thread-malloc" && startsInQt(start) && strikes("qt-thread-malloc")) {
        auto *started = new StartedThread{start, argument};
        const int result = next(thread, attributes, &startFailingAllocations, started);
        if (result != 0)
            delete started;
        return result;
    }
#endif
    return next(thread, attributes, start, argument);
}

// The calls a save makes, noted for save-K (and otherwise passed on).

#define AMPLIRO_OPEN_WRAPPER(NAME)                                                                                    \
    int NAME(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static const auto next = real<int (*)(const char *, int, ...)>(#NAME);                                         \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                           \
            va_list rest;                                                                                              \
            va_start(rest, flags);                                                                                     \
            mode = va_arg(rest, mode_t);                                                                               \
            va_end(rest);                                                                                              \
        }                                                                                                              \
        const int result = next(path, flags, mode);                                                                    \
        madeFile(result, flags);                                                                                       \
        return noted("open", result);                                                                                  \
    }
AMPLIRO_OPEN_WRAPPER(open)
AMPLIRO_OPEN_WRAPPER(open64)

#define AMPLIRO_OPENAT_WRAPPER(NAME)                                                                                  \
    int NAME(int folder, const char *path, int flags, ...)                                                             \
    {                                                                                                                  \
        static const auto next = real<int (*)(int, const char *, int, ...)>(#NAME);                                    \
        mode_t mode = 0;                                                                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                           \
            va_list rest;                                                                                              \
            va_start(rest, flags);                                                                                     \
            mode = va_arg(rest, mode_t);                                                                               \
            va_end(rest);                                                                                              \
        }                                                                                                              \
        const int result = next(folder, path, flags, mode);                                                            \
        madeFile(result, flags);                                                                                       \
        return noted("openat", result);                                                                                \
    }
AMPLIRO_OPENAT_WRAPPER(openat)
AMPLIRO_OPENAT_WRAPPER(openat64)

// A call passed on as it is, noted under its name.
#define AMPLIRO_NOTED_WRAPPER(RESULT, NAME, PARAMETERS, ARGUMENTS)                                                    \
    RESULT NAME PARAMETERS                                                                                             \
    {                                                                                                                  \
        static const auto next = real<RESULT(*) PARAMETERS>(#NAME);                                                    \
        return noted(#NAME, next ARGUMENTS);                                                                           \
    }
AMPLIRO_NOTED_WRAPPER(ssize_t, write, (int fd, const void *data, size_t size), (fd, data, size))
AMPLIRO_NOTED_WRAPPER(ssize_t, pwrite64, (int fd, const void *data, size_t size, off64_t at), (fd, data, size, at))
AMPLIRO_NOTED_WRAPPER(ssize_t, read, (int fd, void *data, size_t size), (fd, data, size))
AMPLIRO_NOTED_WRAPPER(int, close, (int fd), (fd))
AMPLIRO_NOTED_WRAPPER(int, fdatasync, (int fd), (fd))
AMPLIRO_NOTED_WRAPPER(int, fchmod, (int fd, mode_t mode), (fd, mode))
AMPLIRO_NOTED_WRAPPER(int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
AMPLIRO_NOTED_WRAPPER(int, fstat, (int fd, struct stat *status), (fd, status))
AMPLIRO_NOTED_WRAPPER(int, fstat64, (int fd, struct stat64 *status), (fd, status))
AMPLIRO_NOTED_WRAPPER(int, statx, (int folder, const char *name, int flags, unsigned mask, struct statx *status),
                      (folder, name, flags, mask, status))
AMPLIRO_NOTED_WRAPPER(ssize_t, fgetxattr, (int fd, const char *name, void *value, size_t size),
                      (fd, name, value, size))
AMPLIRO_NOTED_WRAPPER(int, fsetxattr, (int fd, const char *name, const void *value, size_t size, int flags),
                      (fd, name, value, size, flags))
AMPLIRO_NOTED_WRAPPER(ssize_t, readlinkat, (int folder, const char *name, char *buffer, size_t size),
                      (folder, name, buffer, size))
AMPLIRO_NOTED_WRAPPER(int, linkat, (int from, const char *name, int to, const char *newName, int flags),
                      (from, name, to, newName, flags))
AMPLIRO_NOTED_WRAPPER(int, renameat, (int from, const char *name, int to, const char *newName),
                      (from, name, to, newName))
AMPLIRO_NOTED_WRAPPER(int, renameat2, (int from, const char *name, int to, const char *newName, unsigned flags),
                      (from, name, to, newName, flags))
AMPLIRO_NOTED_WRAPPER(int, unlinkat, (int folder, const char *name, int flags), (folder, name, flags))

} // extern "C"
