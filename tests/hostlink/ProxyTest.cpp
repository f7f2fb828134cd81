// The client proxy against the plug-in's side of the queues: names, pings,
// stray selectors and the watch over the peer process.
#include "ConditionWait.h"
#include "HostLinkTestSupport.h"

#include "hostlink/Proxy.h"
#include "platform/ProcessIdentity.h"
#include "plugin-double/PluginSide.h"
#include "Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

using namespace hostlinktest;

namespace {

class Proxies : public LeavesNothing
{
};

// A plug-in id that is nobody's queue but the test's own.
constexpr std::uint32_t pluginPid = 1;

} // namespace

TEST(ProxyNames, TwelveNamesOfOneConnection)
{
    EXPECT_EQ(ClientProxy::requestQueueName("X", 1234), "bfipcreqX1234");
    EXPECT_EQ(ClientProxy::responseQueueName("X", 1234), "bfipcrspX1234");
    EXPECT_EQ(ClientProxy::requestQueueName("X", 5678), "bfipcreqX5678");
    EXPECT_EQ(ClientProxy::responseQueueName("X", 5678), "bfipcrspX5678");
    std::vector<std::string> names;
    for (const std::uint32_t pid : {1234u, 5678u})
        for (const std::string &q : {ClientProxy::requestQueueName("X", pid), ClientProxy::responseQueueName("X", pid)})
            for (const std::string &n : {q, MessageQueue::mutexNameFor(q), MessageQueue::conditionNameFor(q)})
                names.push_back(n);
    const std::vector<std::string> expected = {
        "bfipcreqX1234", "bfipcreqX1234mutex", "bfipcreqX1234cond", "bfipcrspX1234", "bfipcrspX1234mutex",
        "bfipcrspX1234cond", "bfipcreqX5678", "bfipcreqX5678mutex", "bfipcreqX5678cond", "bfipcrspX5678",
        "bfipcrspX5678mutex", "bfipcrspX5678cond"};
    EXPECT_EQ(names, expected);
    // An id above the signed range is written as the plug-in writes it.
    EXPECT_EQ(ClientProxy::requestQueueName("X", 0xffffffffu), "bfipcreqX-1");
}

TEST(ProxyNames, ConnectionNamesThatCannotBeNamesAreRefused)
{
    struct Case
    {
        const char *name;
        bool valid;
    };
    for (const Case c : {Case{"", true}, Case{"Ab9_-", true}, Case{"abcdefghijklmnop", true},
                         Case{"abcdefghijklmnopq", false}, Case{"a/b", false}, Case{"..", false},
                         Case{"a b", false}, Case{"é", false}})
        EXPECT_EQ(ClientProxy::isValidConnectionName(c.name), c.valid) << c.name;
    EXPECT_THROW(ClientProxy("a/b", pluginPid), std::runtime_error);
    EXPECT_THROW(ClientProxy("abcdefghijklmnopq", pluginPid), std::runtime_error);
}

TEST_F(Proxies, WithoutThePluginsQueuesNothingIsMade)
{
    try {
        ClientProxy proxy(tag, pluginPid);
        ADD_FAILURE() << "made without the plug-in";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Cannot open NamedMutex");
    }
}

TEST_F(Proxies, PingIsAnsweredAndAStraySelectorIsDropped)
{
    PluginSide plugin(tag, pluginPid);
    ClientProxy proxy(tag, pluginPid);
    ASSERT_TRUE(plugin.openProgram(std::uint32_t(::getpid())));

    const std::int32_t stray = 99;
    const std::int32_t ping = 0;
    ASSERT_TRUE(plugin.sendRequest(&stray, 4));
    ASSERT_TRUE(plugin.sendRequest(&ping, 4));
    EXPECT_TRUE(proxy.checkForRequest(0));
    EXPECT_TRUE(proxy.checkForRequest(0));
    EXPECT_FALSE(proxy.checkForRequest(0));

    unsigned char answer[768];
    ASSERT_TRUE(plugin.receiveResponse(answer, sizeof answer, 1000));
    const unsigned char one[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(answer, one, 4), 0);
    EXPECT_FALSE(plugin.receiveResponse(answer, sizeof answer, 0));
}

TEST_F(Proxies, RequestWaitsForItsTimeOut)
{
    PluginSide plugin(tag, pluginPid);
    ClientProxy proxy(tag, pluginPid);
    int handled = 0;
    proxy.registerHandler(22, [&](msgBase *) { ++handled; });
    const pid_t child = forkChild([&] {
        PluginSide *late = &plugin; // the queues are shared with the child
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::int32_t render = 22;
        return late->sendRequest(&render, 4) ? 0 : 3;
    });
    EXPECT_TRUE(proxy.checkForRequest(10000));
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_EQ(handled, 1);
}

TEST(PeerWatch, PeerIsAliveUntilItEnds)
{
    ProxyBase proxy;
    EXPECT_TRUE(proxy.isPeerAlive());
    proxy.setPeerProcessId(0);
    EXPECT_TRUE(proxy.isPeerAlive());

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = forkChild([&] {
        char c;
        return ::read(gate[0], &c, 1) == 1 ? 0 : 3;
    });
    proxy.setPeerProcessId(std::uint32_t(child));
    EXPECT_TRUE(proxy.isPeerAlive());
    const char c = 1;
    ASSERT_EQ(::write(gate[1], &c, 1), 1);
    // Ended but not yet reaped (a zombie), then reaped.
    siginfo_t info;
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(proxy.isPeerAlive());
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_FALSE(proxy.isPeerAlive());
    ::close(gate[0]);
    ::close(gate[1]);

    // An id that would be a process group for kill() names no peer.
    proxy.setPeerProcessId(0xffffffffu);
    EXPECT_FALSE(proxy.isPeerAlive());
}

// The time the peer's process is stopped (held back by the machine) is
// told by the looks that every wait makes at it: it grows while the peer
// is stopped, and not while it runs. Waits for room take it off their ten
// seconds.
TEST(PeerWatch, TimeThePeerIsHeldBackIsToldApart)
{
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = forkChild([&] {
        char c;
        return ::read(gate[0], &c, 1) == 1 ? 0 : 3;
    });
    ProxyBase proxy;
    proxy.setPeerProcessId(std::uint32_t(child));
    const ProcessIdentity peer = ProcessIdentity::of(child);
    using Clock = std::chrono::steady_clock;
    const auto lookFor = [&](std::chrono::milliseconds time) {
        const Clock::time_point end = Clock::now() + time;
        while (Clock::now() < end) {
            EXPECT_TRUE(proxy.waitGoesOn());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    // Running: nothing.
    lookFor(std::chrono::milliseconds(200));
    EXPECT_EQ(proxy.peerHeldBack().count(), 0);

    // Stopped: it grows as the looks go on, by no more than the time since
    // the last look that found the peer running.
    const Clock::time_point beforeLastRunningLook = Clock::now();
    EXPECT_TRUE(proxy.waitGoesOn());
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return peer.state() == ProcessIdentity::State::Stopped; }));
    EXPECT_TRUE(waitFor([&] {
        EXPECT_TRUE(proxy.waitGoesOn());
        return proxy.peerHeldBack() >= std::chrono::milliseconds(300);
    }));
    EXPECT_LE(proxy.peerHeldBack(), Clock::now() - beforeLastRunningLook);

    // Running again: the look that finds it so counts the time since the
    // last, no later one anything.
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_TRUE(waitFor([&] { return peer.state() == ProcessIdentity::State::Running; }));
    EXPECT_TRUE(proxy.waitGoesOn());
    const std::chrono::nanoseconds heldBack = proxy.peerHeldBack();
    lookFor(std::chrono::milliseconds(200));
    EXPECT_EQ(proxy.peerHeldBack(), heldBack);

    const char c = 1;
    ASSERT_EQ(::write(gate[1], &c, 1), 1);
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_FALSE(proxy.waitGoesOn());
    ::close(gate[0]);
    ::close(gate[1]);
}

// An answer that finds no room while the plug-in is stopped waits for it,
// since a stopped process cannot make room, but not for ever: the wait
// ends once it has lasted the cap in all (five minutes, shortened here),
// and the link fails naming the wait. A plug-in left stopped would
// otherwise keep the program waiting for good.
TEST_F(Proxies, AnAnswerWaitsForAStoppedPluginNoLongerThanTheCapInAll)
{
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = forkChild([&] {
        char c;
        return ::read(gate[0], &c, 1) == 1 ? 0 : 3;
    });
    // The plug-in's process goes whatever the test found.
    struct Reaper
    {
        pid_t child;
        int gate[2];
        ~Reaper()
        {
            ::kill(child, SIGKILL);
            waitForChild(child);
            ::close(gate[0]);
            ::close(gate[1]);
        }
    } reaper{child, {gate[0], gate[1]}};

    PluginSide plugin(tag, std::uint32_t(child));
    ClientProxy proxy(tag, std::uint32_t(child));
    const std::int32_t answer = 1;
    // The plug-in reads none of the answers: its queue fills up.
    int stored = 0;
    while (proxy.incomingChannel()->sendResponse(&answer, 4, 0))
        ++stored;
    EXPECT_GT(stored, 0);
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    const ProcessIdentity peer = ProcessIdentity::of(child);
    ASSERT_TRUE(waitFor([&] { return peer.state() == ProcessIdentity::State::Stopped; }));

    const std::chrono::milliseconds cap(1500);
    proxy.setHeldBackRoomLimit(cap);
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread answering([&] {
        proxy.sendResponse(&answer, 4);
        done = true;
    });
    // Far beyond the cap; a wait without one ends only once the plug-in is
    // gone.
    const bool ended = waitFor([&] { return bool(done); }, patient(15000));
    if (!ended)
        ::kill(child, SIGKILL);
    answering.join();
    ASSERT_TRUE(ended) << "the answer still waited for the stopped plug-in after 60 s";
    EXPECT_GE(std::chrono::steady_clock::now() - start, cap);
    EXPECT_TRUE(proxy.broken());
    const std::string failure = proxy.linkFailure();
    const std::string queue = proxy.incomingChannel()->responseQueueName();
    EXPECT_EQ(failure.rfind("an answer found no room in " + queue + " for ", 0), 0u) << failure;
    EXPECT_NE(failure.find(" ms, the plug-in held back meanwhile"), std::string::npos) << failure;
}
