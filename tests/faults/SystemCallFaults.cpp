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
// Built a second time as the allocation faults library (only that one
// replaces malloc, which a sanitizer's runtime must keep for itself), CALL
// qt-thread-malloc with EFFECT ENOMEM plays a thread that Qt starts
// (one whose start routine lies in Qt's core library: its pool's, its
// event loops') in an address space with no room left: every malloc,
// calloc and realloc of that thread fails with ENOMEM from its first step
// on. The first SKIP such threads (0 when not given) run as usual.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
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
    return next(fd, list, size);
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    struct stat status;
    const bool folder = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    if (strikes(folder ? "fsync-folder" : "fsync-file"))
        return -1;
    return next(fd);
}

int fstatat(int folder, const char *name, struct stat *status, int flags)
{
    static const auto next = real<int (*)(int, const char *, struct stat *, int)>("fstatat");
    if (strikes("fstatat", name))
        return -1;
    return next(folder, name, status, flags);
}

int fstatat64(int folder, const char *name, struct stat64 *status, int flags)
{
    static const auto next = real<int (*)(int, const char *, struct stat64 *, int)>("fstatat64");
    if (strikes("fstatat", name))
        return -1;
    return next(folder, name, status, flags);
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

} // extern "C"
