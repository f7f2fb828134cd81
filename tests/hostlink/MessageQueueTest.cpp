// Message queues: slot order, waits for room and for messages, limits of a
// slot, headers that a hostile peer might write, and a lock another holds.
#include "HostLinkTestSupport.h"

#include "hostlink/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace hostlinktest;

namespace {

class Queues : public LeavesNothing
{
protected:
    std::string queueName() const { return "bfipcreq" + tag + "1234"; }
};

struct Message
{
    std::int32_t selector = 0;
    std::int32_t number = 0;
};

// The queue's data as the other process sees them.
struct QueueView
{
    explicit QueueView(const std::string &name) : buffer(false)
    {
        buffer.setName(name);
        buffer.createOrOpen();
    }
    std::int32_t headerInt(int i) const
    {
        std::int32_t v;
        std::memcpy(&v, buffer.data() + 4 * i, 4);
        return v;
    }
    int readIndex() const { return headerInt(2); }
    int occupied(int slot) const { return headerInt(3 + slot); }
    Message slotMessage(int slot) const
    {
        Message m;
        std::memcpy(&m, buffer.data() + 12 + 4 * 10 + 768 * slot, sizeof m);
        return m;
    }
    IPCMemoryBuffer buffer;
};

bool sendNumber(MessageQueue &q, int number, int timeoutMs = 0)
{
    const Message m{7, number};
    return q.send(&m, sizeof m, timeoutMs);
}

int receiveNumber(MessageQueue &q, int timeoutMs = 0)
{
    unsigned char slot[768];
    if (!q.timedReceive(slot, sizeof slot, timeoutMs))
        return -1;
    Message m;
    std::memcpy(&m, slot, sizeof m);
    return m.number;
}

} // namespace

TEST_F(Queues, TenSendsFillTheSlotsFromTheReadIndexOn)
{
    MessageQueue q(queueName().c_str(), 10, 768);
    // Move the read index to 3.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sendNumber(q, -1));
        ASSERT_EQ(receiveNumber(q), -1);
    }
    QueueView view(queueName());
    EXPECT_EQ(view.buffer.size(), 7732);
    EXPECT_EQ(view.headerInt(0), 10);
    EXPECT_EQ(view.headerInt(1), 768);
    EXPECT_EQ(view.readIndex(), 3);

    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(sendNumber(q, k));
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(view.occupied((3 + k) % 10), 1);
        EXPECT_EQ(view.slotMessage((3 + k) % 10).number, k);
    }
    // Full: the eleventh waits for its time-out and fails.
    EXPECT_FALSE(sendNumber(q, 10, 50));
    EXPECT_EQ(view.readIndex(), 3);
}

TEST_F(Queues, SendWaitingOnAFullQueueLandsLastWhenTheReaderTakesOne)
{
    MessageQueue q(queueName().c_str(), 10, 768);
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(sendNumber(q, k));
    const std::string name = queueName();
    const pid_t child = forkChild([&] {
        MessageQueue reader(name.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unsigned char slot[768];
        return reader.tryReceive(slot, sizeof slot) ? 0 : 3;
    });
    EXPECT_TRUE(sendNumber(q, 10, 10000));
    EXPECT_EQ(waitForChild(child), 0);
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(receiveNumber(q), k);
    EXPECT_EQ(receiveNumber(q), -1);
}

TEST_F(Queues, MessagesArriveInOrderAcrossTheWrap)
{
    MessageQueue q(queueName().c_str(), 10, 768);
    const std::string name = queueName();
    const pid_t sender = forkChild([&] {
        MessageQueue peer(name.c_str());
        for (int k = 0; k < 25; ++k)
            if (!sendNumber(peer, k, 10000))
                return 3;
        return 0;
    });
    for (int k = 0; k < 25; ++k)
        EXPECT_EQ(receiveNumber(q, 10000), k);
    EXPECT_EQ(waitForChild(sender), 0);
}

TEST_F(Queues, EmptyQueueAndSlotLimits)
{
    MessageQueue q(queueName().c_str(), 10, 768);
    unsigned char buffer[1000];
    EXPECT_FALSE(q.timedReceive(buffer, 768, 0));
    EXPECT_FALSE(q.tryReceive(buffer, 768));

    std::vector<unsigned char> big(769, 0x11);
    EXPECT_FALSE(q.send(big.data(), 769, 0));
    QueueView view(queueName());
    EXPECT_EQ(view.occupied(0), 0);

    std::vector<unsigned char> full(768, 0x22);
    ASSERT_TRUE(q.send(full.data(), 768, 0));
    std::memset(buffer, 0xaa, sizeof buffer);
    ASSERT_TRUE(q.tryReceive(buffer, sizeof buffer));
    EXPECT_EQ(buffer[767], 0x22);
    for (std::size_t i = 768; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
}

TEST_F(Queues, HostileHeadersAreRefusedOrKeptInside)
{
    struct Case
    {
        std::int32_t slotCount, slotSize, readIndex;
        std::int32_t dataSize; // of the buffer the header sits in
        bool opens;
    };
    const Case cases[] = {
        {0, 768, 0, 7732, false},
        {1000000, 768, 0, 7732, false},
        {10, 1, 0, 7732, false},
        {10, 768, 0, 7000, false},      // slots beyond the buffer
        {10, 70000, 0, 7732, false},    // slot size above the limit
        {-3, 768, 0, 7732, false},
        {10, 768, 57, 7732, true},      // read index taken modulo 10
        {10, 768, -13, 7732, true},
    };
    for (const Case &c : cases) {
        const std::string name = queueName();
        NamedMutex mutex(MessageQueue::mutexNameFor(name), NamedMutex::Mode::Create);
        NamedCondition condition(MessageQueue::conditionNameFor(name), NamedCondition::Mode::Create);
        IPCMemoryBuffer buffer(name, std::string(), c.dataSize, false);
        const std::int32_t header[3] = {c.slotCount, c.slotSize, c.readIndex};
        std::memcpy(buffer.data(), header, sizeof header);

        if (!c.opens) {
            try {
                MessageQueue opened(name.c_str());
                ADD_FAILURE() << "opened with " << c.slotCount << " slots of " << c.slotSize;
            } catch (const InterProcessException &e) {
                EXPECT_STREQ(e.what(), "IPC cannot map view of file");
            }
            continue;
        }
        MessageQueue opened(name.c_str());
        EXPECT_TRUE(sendNumber(opened, 42));
        EXPECT_EQ(receiveNumber(opened), 42);
    }
}

// Another process holds the lock: a message stored before it took the lock
// is seen without it, one not stored is not; a lock found taken at every
// look for the lock's patience fails the queue.
TEST_F(Queues, LooksPastALockAnotherHolds)
{
    MessageQueue reader(queueName().c_str(), 10, 768);
    MessageQueue writer(queueName().c_str());
    reader.setLockPatience(std::chrono::milliseconds(300));
    const Message exit{24, 0};
    ASSERT_TRUE(sendNumber(writer, 1));
    ASSERT_TRUE(writer.send(&exit, sizeof exit, 0));

    LockHeldElsewhere holder(MessageQueue::mutexNameFor(queueName()));
    // The patience runs from the first look that found the lock taken. A
    // machine may hold this thread back past it between the looks: the
    // queue has failed then, as it should.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader.holds(24));
    EXPECT_FALSE(reader.holds(25));
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
        EXPECT_FALSE(reader.failed());
    }
    while (!reader.failed() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        reader.holds(24);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(reader.failed());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300) - std::chrono::milliseconds(20));
    holder.letGo();
}
