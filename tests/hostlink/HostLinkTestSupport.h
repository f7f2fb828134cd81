// Helpers of the host-link tests: connection names no other test run on this
// machine uses, second processes by fork, and the check that a test left no
// shared-memory object behind.
#pragma once

#include "hostlink/InterProcessPrimitives.h"
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace hostlinktest {

// "T" + this process's id + "n" + a count + "_": a valid connection name
// (at most 16 characters) that no other process makes at the same time and
// that no other name of this process contains.
inline std::string uniqueName()
{
    static int count = 0;
    return "T" + std::to_string(::getpid()) + "n" + std::to_string(count++) + "_";
}

inline std::vector<std::string> objectsOf(const std::string &name)
{
    return SharedMemory::objectNamesContaining(name);
}

// Runs body in a forked child, which ends with body's result as its exit
// code (without running anything of the parent's test framework).
inline pid_t forkChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    return pid;
}

// The child's exit code; -1 when it did not exit normally.
inline int waitForChild(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A named lock taken and held by a thread of its own (the lock is
// recursive within a thread: another thread stands for another process)
// until let go or destroyed. The constructor returns once it is held.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere(const std::string &name)
        : m_holder([this, name] {
              NamedMutex lock(name, NamedMutex::Mode::Open);
              lock.lock();
              m_held = true;
              while (!m_letGo)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              lock.unlock();
          })
    {
        while (!m_held)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LockHeldElsewhere() { letGo(); }
    LockHeldElsewhere(const LockHeldElsewhere &) = delete;
    LockHeldElsewhere &operator=(const LockHeldElsewhere &) = delete;

    void letGo()
    {
        m_letGo = true;
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_letGo{false};
    std::thread m_holder;
};

// A test fixture whose tag names every object the test makes; the test
// fails when one is left when it ends.
class LeavesNothing : public ::testing::Test
{
protected:
    const std::string tag = uniqueName();

    void TearDown() override
    {
        const std::vector<std::string> left = objectsOf(tag);
        EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? std::string() : left.front());
        for (const std::string &name : left)
            SharedMemory::removeObject(name);
    }
};

} // namespace hostlinktest
