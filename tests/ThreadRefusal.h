// A process that the system refuses further threads, as a user limited to a
// few processes is refused them (RLIMIT_NPROC, "ulimit -u", a container's
// limit): for a death test's child, which becomes a user of its own with
// that limit. Qt's global pool says nothing of a thread the system refuses
// it, and whoever waits for the work handed to that thread waits for ever,
// so the child ends itself with a signal after a while (watchdog) instead
// of keeping the suite waiting; the death test then sees a signal, not its
// exit code.
#pragma once

#include <QString>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace threadrefusal {

// A user and group that no one else uses: the limit counts that user's
// processes and threads across the whole machine. A test whose count must
// not be disturbed by another test running meanwhile takes an id of its own
// (the group's is the user's): 61236 the window program's, 61237 the image
// tests', 61238 the preview tests'.
constexpr uid_t uid = 61234;
constexpr gid_t gid = 61234;

// Empty when a test can make a limited user here; else why not.
inline QString unavailable()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("becoming a user limited to a few processes needs root");
}

// Makes the calling process, which must run no other thread, the limited
// user (the shared one unless another is named), allowed processes tasks in
// all (itself included): 1 refuses every further thread. False when it
// cannot.
inline bool limitToProcesses(rlim_t processes, uid_t user = uid)
{
    const rlimit limit{processes, processes};
    return ::setrlimit(RLIMIT_NPROC, &limit) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(user)) == 0 &&
           ::setuid(user) == 0;
}

// Ends the calling process with SIGALRM after seconds: a wait that never
// ends fails the death test instead of hanging the suite.
inline void watchdog(unsigned seconds)
{
    ::alarm(seconds);
}

} // namespace threadrefusal
