// A library that a test preloads into the program (LD_PRELOAD) to play a
// failing machine at one system call, which AMPLIRO_TEST_FAULT names:
//
//   CALL:EFFECT[:SKIP]
//
// CALL is flistxattr, fsync-folder (fsync of a folder), fsync-file (fsync
// of anything else) or pthread_create; EFFECT is an errno name (EIO,
// EAGAIN) that the call fails with, or "stall": the call says so on
// standard error ("test fault: stalled in CALL") and never returns. The
// first SKIP calls (0 when not given) pass. When AMPLIRO_TEST_FAULT_ARMED
// names a file, the fault strikes only while that file exists (a test
// creates it once the program has started, as a limit lowered then would),
// and only calls made meanwhile count towards SKIP. Every other call goes to
// the system as it would without the library.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Fault
{
    std::string call;
    int error = 0;
    bool stall = false;
    long skip = 0;
    std::string armed; // the file whose presence arms the fault; empty: always armed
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
        if (effect == "stall")
            parsed.stall = true;
        else if (effect == "EIO")
            parsed.error = EIO;
        else if (effect == "EAGAIN")
            parsed.error = EAGAIN;
        else if (effect == "ENOSPC")
            parsed.error = ENOSPC;
        else
            parsed.call.clear();
        return parsed;
    }();
    return f;
}

std::atomic<long> calls{0};

// Whether this call of name is the fault's: then errno is set, or the
// call stalls for good.
bool strikes(const char *name)
{
    const Fault &f = fault();
    if (f.call != name)
        return false;
    if (!f.armed.empty() && ::access(f.armed.c_str(), F_OK) != 0)
        return false;
    if (calls.fetch_add(1) < f.skip)
        return false;
    if (f.stall) {
        const std::string line = std::string("test fault: stalled in ") + name + "\n";
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
        for (;;)
            ::pause();
    }
    errno = f.error;
    return true;
}

template <typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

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

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *argument)
{
    static const auto next =
        real<int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>("pthread_create");
    if (strikes("pthread_create"))
        return errno;
    return next(thread, attributes, start, argument);
}

} // extern "C"
