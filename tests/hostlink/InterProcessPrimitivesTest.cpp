// Shared buffers, named locks and change counters, between this process and
// forked children.
#include "HostLinkTestSupport.h"

#include "hostlink/InterProcessPrimitives.h"
#include "platform/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <stdexcept>
#include <thread>

using namespace hostlinktest;

namespace {

class SharedBuffers : public LeavesNothing
{
};

template <typename Body>
std::string thrownText(Body body)
{
    try {
        body();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "nothing thrown";
}

std::string openFails(const std::string &name)
{
    return thrownText([&] {
        IPCMemoryBuffer opener(false);
        opener.setName(name);
        opener.createOrOpen();
    });
}

} // namespace

TEST_F(SharedBuffers, UniqueBufferTakesTheNextNameWhenItGrows)
{
    IPCMemoryBuffer out("OutData", tag, 16, true);
    EXPECT_EQ(out.name(), "OutData" + tag + "0");
    EXPECT_EQ(out.size(), 16);

    EXPECT_FALSE(out.ensureSize(16));
    EXPECT_FALSE(out.ensureSize(8));
    EXPECT_EQ(out.name(), "OutData" + tag + "0");

    EXPECT_TRUE(out.ensureSize(32));
    EXPECT_EQ(out.name(), "OutData" + tag + "1");
    EXPECT_EQ(out.size(), 32);
    // The old object went with the growth; the new one is there.
    EXPECT_EQ(objectsOf(tag), std::vector<std::string>{"OutData" + tag + "1"});

    IPCMemoryBuffer second("OutData", tag, 16, true);
    EXPECT_EQ(second.name(), "OutData" + tag + "0");
}

TEST_F(SharedBuffers, UniqueBufferPassesOverNamesTakenByOthers)
{
    SharedMemory::Mapping squatter;
    ASSERT_EQ(SharedMemory::create("In" + tag + "0", 64, squatter), SharedMemory::CreateResult::Created);
    {
        IPCMemoryBuffer in("In", tag, 100, true);
        EXPECT_EQ(in.name(), "In" + tag + "1");
    }
    // Only the maker removes a name.
    EXPECT_EQ(objectsOf(tag), std::vector<std::string>{"In" + tag + "0"});
    SharedMemory::removeObject("In" + tag + "0");
}

TEST_F(SharedBuffers, OpenerNeitherGrowsNorHasDataBeforeOpening)
{
    IPCMemoryBuffer made("Param", tag, 64, false);
    IPCMemoryBuffer opener(false);
    EXPECT_EQ(opener.data(), nullptr);
    EXPECT_EQ(opener.size(), 0);
    opener.setName(made.name());
    opener.createOrOpen();
    EXPECT_EQ(opener.size(), 64);
    EXPECT_FALSE(opener.ensureSize(128));
    EXPECT_EQ(opener.name(), made.name());
    // Both see the same bytes.
    made.data()[63] = 0x5a;
    EXPECT_EQ(opener.data()[63], 0x5a);
}

TEST_F(SharedBuffers, ChildOpensTheBufferWithTheCreatorsSize)
{
    IPCMemoryBuffer made("OutData", tag, 2097152, true);
    made.data()[2097151] = 7;
    const std::string name = made.name();
    const pid_t child = forkChild([&] {
        IPCMemoryBuffer opener(false);
        opener.setName(name);
        opener.createOrOpen();
        SharedMemory::Mapping raw;
        if (SharedMemory::open(name, raw) != SharedMemory::OpenResult::Opened || raw.length() != 2097156)
            return 3;
        return opener.size() == 2097152 && opener.data()[2097151] == 7 ? 0 : 4;
    });
    EXPECT_EQ(waitForChild(child), 0);
}

TEST_F(SharedBuffers, ObjectsAreTheUsersAlone)
{
    IPCMemoryBuffer buffer("CCOutBuffer", tag, 10, true);
    NamedMutex mutex("lock" + tag, NamedMutex::Mode::Create);
    NamedCondition condition("cond" + tag, NamedCondition::Mode::Create);
    for (const std::string &name : {buffer.name(), "lock" + tag, "cond" + tag})
        EXPECT_EQ(SharedMemory::permissionsOf(name), 0600) << name;
}

TEST_F(SharedBuffers, OpeningWhatIsNotThereOrTooShortIsRefused)
{
    EXPECT_EQ(openFails("missing" + tag), "IPC cannot create file mapping");
    EXPECT_EQ(openFails("a/b" + tag), "IPC cannot create file mapping");

    struct Case
    {
        std::size_t length;
        std::int32_t sizeField;
    };
    // Too short to hold the size field; a size field beyond the object; a
    // negative size.
    for (const Case c : {Case{2, 0}, Case{8, 100}, Case{8, 5}, Case{16, -1}}) {
        const std::string name = "short" + tag;
        SharedMemory::Mapping made;
        ASSERT_EQ(SharedMemory::create(name, c.length, made), SharedMemory::CreateResult::Created);
        if (c.length >= 4)
            std::memcpy(made.view(), &c.sizeField, 4);
        EXPECT_EQ(openFails(name), "IPC cannot map view of file") << c.length << " " << c.sizeField;
        SharedMemory::removeObject(name);
    }
}

TEST_F(SharedBuffers, NewCounterReadsZeroInBothProcesses)
{
    NamedCondition made("bfipcreq" + tag + "cond", NamedCondition::Mode::Create);
    EXPECT_EQ(made.value(), 0);
    const pid_t child = forkChild([&] {
        NamedCondition opened("bfipcreq" + tag + "cond", NamedCondition::Mode::Open);
        if (opened.value() != 0)
            return 3;
        opened.increment();
        return 0;
    });
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_EQ(made.value(), 1);
}

TEST_F(SharedBuffers, LeftoverOfADeadRunIsMadeAgain)
{
    // A counter left by a run that died: same name, some count in it.
    const std::string name = "bfipcrsp" + tag + "cond";
    {
        SharedMemory::Mapping leftover;
        ASSERT_EQ(SharedMemory::create(name, 8, leftover), SharedMemory::CreateResult::Created);
        const std::int32_t stale[2] = {4, 77};
        std::memcpy(leftover.view(), stale, sizeof stale);
    }
    NamedCondition made(name, NamedCondition::Mode::Create);
    EXPECT_EQ(made.value(), 0);
}

TEST_F(SharedBuffers, OpeningALockThatIsNotThereFails)
{
    EXPECT_EQ(thrownText([&] { NamedMutex("nolock" + tag, NamedMutex::Mode::Open); }), "Cannot open NamedMutex");
    // Made but never readied (a maker that died half-way).
    SharedMemory::Mapping half;
    ASSERT_EQ(SharedMemory::create("half" + tag, 48, half), SharedMemory::CreateResult::Created);
    const std::int32_t size = 44;
    std::memcpy(half.view(), &size, 4);
    EXPECT_EQ(thrownText([&] { NamedMutex("half" + tag, NamedMutex::Mode::Open); }), "Cannot open NamedMutex");
    SharedMemory::removeObject("half" + tag);
}

TEST_F(SharedBuffers, LockOfAKilledHolderIsTaken)
{
    NamedMutex mutex("bfipcreq" + tag + "mutex", NamedMutex::Mode::Create);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = forkChild([&] {
        NamedMutex opened("bfipcreq" + tag + "mutex", NamedMutex::Mode::Open);
        opened.lock();
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            return 3;
        for (;;)
            ::pause();
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(child, SIGKILL);
    EXPECT_EQ(waitForChild(child), -1);
    ::close(ready[0]);
    ::close(ready[1]);

    // Taken as if released, and usable from then on.
    mutex.lock();
    mutex.unlock();
    mutex.lock();
    mutex.unlock();
}

TEST_F(SharedBuffers, LocksAreRecursiveForTheirThread)
{
    Mutex plain;
    NamedMutex named("rec" + tag, NamedMutex::Mode::Create);
    for (IMutex *m : {static_cast<IMutex *>(&plain), static_cast<IMutex *>(&named)}) {
        m->lock();
        m->lock();
        m->unlock();
        std::atomic<bool> taken{false};
        std::thread other([&] {
            m->lock();
            taken = true;
            m->unlock();
        });
        // Still held once: the other thread waits for the second release.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(taken);
        m->unlock();
        other.join();
        EXPECT_TRUE(taken);
    }
}

// A peer shrinks an object under a mapping of this process (the maker's
// and an opener's): reading and writing past the new end neither crashes
// nor reaches the object, and both mappings say they are no longer whole.
TEST_F(SharedBuffers, ObjectShrunkByThePeerReadsZerosAndIsNoLongerIntact)
{
    IPCMemoryBuffer made("shr" + tag, std::string(), 3 * 65536, false);
    IPCMemoryBuffer opened(false);
    opened.setName(made.name());
    opened.createOrOpen();
    std::memset(made.data(), 0x5a, std::size_t(made.size()));
    EXPECT_TRUE(made.intact());
    EXPECT_TRUE(opened.intact());

    const pid_t child = forkChild([&] {
        const int descriptor = ::shm_open(("/" + made.name()).c_str(), O_RDWR, 0);
        return descriptor >= 0 && ::ftruncate(descriptor, 4096) == 0 ? 0 : 3;
    });
    ASSERT_EQ(waitForChild(child), 0);

    for (IPCMemoryBuffer *buffer : {&made, &opened}) {
        EXPECT_FALSE(buffer->intact());
        std::vector<unsigned char> copy(std::size_t(buffer->size()));
        std::memcpy(copy.data(), buffer->data(), copy.size());
        // What is still the object's is read; the rest is zeros.
        EXPECT_EQ(copy[100], 0x5a);
        EXPECT_EQ(copy[copy.size() - 1], 0);
        buffer->data()[buffer->size() - 1] = 1;
        EXPECT_FALSE(buffer->intact());
    }
}

// A lock its holder keeps (a live peer that hangs), and bytes that are not
// a lock at all: the taker gives up after the patience (made short here)
// with the link's error, instead of waiting for good.
TEST_F(SharedBuffers, LockHeldTooLongOrBrokenIsNotWaitedFor)
{
    NamedMutex mutex("held" + tag, NamedMutex::Mode::Create);
    mutex.setPatience(std::chrono::milliseconds(1000));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = forkChild([&] {
        NamedMutex opened("held" + tag, NamedMutex::Mode::Open);
        opened.lock();
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            return 3;
        for (;;)
            ::pause();
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(thrownText([&] { mutex.lock(); }), "IPC lock not released");
    EXPECT_GE(std::chrono::steady_clock::now() - start, mutex.patience());
    ::kill(child, SIGKILL);
    waitForChild(child);
    ::close(ready[0]);
    ::close(ready[1]);

    // The peer writes over the lock: an owner that is no thread, a kind no
    // lock has.
    IPCMemoryBuffer object(false);
    object.setName("held" + tag);
    object.createOrOpen();
    std::memset(object.data() + 4, 0xff, 40);
    const std::string text = thrownText([&] { mutex.lock(); });
    EXPECT_TRUE(text == "IPC lock unusable" || text == "IPC lock not released") << text;
}

// A holder that the machine holds back (here stopped by a signal) for longer
// than the lock is ever held is waited for while its process runs, and the
// lock is taken once it lets go.
TEST_F(SharedBuffers, AHolderHeldBackIsWaitedForUntilItLetsGo)
{
    NamedMutex made("held" + tag, NamedMutex::Mode::Create);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = forkChild([&] {
        NamedMutex opened("held" + tag, NamedMutex::Mode::Open);
        opened.lock();
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            return 3;
        ::raise(SIGSTOP);
        opened.unlock();
        return 0;
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));

    const ProcessIdentity holder = ProcessIdentity::of(child);
    NamedMutex waiter("held" + tag, NamedMutex::Mode::Open, [holder] { return holder.isRunning(); });
    // Well past the seconds a loaded machine was seen to hold a process.
    const std::chrono::seconds heldBack(5);
    // Taken before the thread that lets the holder go is started: the wait
    // can then never look shorter than the holder was held.
    const auto start = std::chrono::steady_clock::now();
    std::thread resume([&] {
        std::this_thread::sleep_for(heldBack);
        ::kill(child, SIGCONT);
    });
    EXPECT_EQ(thrownText([&] { waiter.lock(); }), "nothing thrown");
    EXPECT_GE(std::chrono::steady_clock::now() - start, heldBack);
    waiter.unlock();
    resume.join();
    EXPECT_EQ(waitForChild(child), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// The peer's process ends while a lock stays held (by a process of its own
// that lives on): the wait ends at once, not after the patience.
TEST_F(SharedBuffers, ALockHeldWhenThePeerHasEndedIsNotWaitedFor)
{
    NamedMutex made("held" + tag, NamedMutex::Mode::Create);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = forkChild([&] {
        NamedMutex opened("held" + tag, NamedMutex::Mode::Open);
        opened.lock();
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            return 3;
        for (;;)
            ::pause();
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const pid_t peerPid = forkChild([]() -> int {
        for (;;)
            ::pause();
    });
    const ProcessIdentity peer = ProcessIdentity::of(peerPid);
    ::kill(peerPid, SIGKILL);
    waitForChild(peerPid);

    NamedMutex waiter("held" + tag, NamedMutex::Mode::Open, [peer] { return peer.isRunning(); });
    waiter.setPatience(std::chrono::minutes(10));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(thrownText([&] { waiter.lock(); }), "IPC lock not released");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    ::kill(holder, SIGKILL);
    waitForChild(holder);
    ::close(ready[0]);
    ::close(ready[1]);
}
