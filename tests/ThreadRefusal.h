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
#include <sys/types.h>
#include <unistd.h>

namespace threadrefusal {

// The user and group id of a limited user of the calling process's own.
// The limit counts that user's processes and threads across the whole
// machine, so an id shared by two processes would let one's threads count
// against the other's limit (copies of the tests running at once, a death
// test's child beside a program run by another test): the id is the
// process's id moved into a range that no account uses, and no two
// processes that run at the same time have the same.
inline id_t idOfThisProcess()
{
    constexpr id_t firstId = 1u << 30;
    return firstId + id_t(::getpid());
}

// Empty when a test can make a limited user here; else why not.
inline QString unavailable()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("becoming a user limited to a few processes needs root");
}

// Makes the calling process, which must run no other thread, the limited
// user, allowed processes tasks in all (itself included): 1 refuses every
// further thread. False when it cannot.
inline bool limitToProcesses(rlim_t processes)
{
    const rlimit limit{processes, processes};
    const id_t id = idOfThisProcess();
    return ::setrlimit(RLIMIT_NPROC, &limit) == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(id)) == 0 &&
           ::setuid(uid_t(id)) == 0;
}

// Ends the calling process with SIGALRM after seconds: a wait that never
// ends fails the death test instead of hanging the suite.
inline void watchdog(unsigned seconds)
{
    ::alarm(seconds);
}

} // namespace threadrefusal
