// The row gate between a render and the writer of its file: a writer waits
// for exactly the rows it asks for, and a failed render releases it with a
// refusal instead of leaving it waiting.
#include "app/RowGate.h"
#include "Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(RowGate, AWriterWaitsUntilItsRowsAreReleased)
{
    RowGate gate;
    std::atomic<int> answered{0};
    std::atomic<bool> answer{false};
    std::thread writer([&] {
        answer = gate.waitFor(40);
        answered = 1;
    });
    gate.release(10);
    gate.release(39);
    // Fewer rows than before change nothing.
    gate.release(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(answered.load(), 0);
    gate.release(40);
    writer.join();
    EXPECT_TRUE(answer.load());
    EXPECT_TRUE(gate.waitFor(40));
    EXPECT_TRUE(gate.waitFor(1));
}

TEST(RowGate, AFailedRenderRefusesEveryRowNotYetReleased)
{
    RowGate gate;
    gate.release(8);
    std::atomic<int> answered{0};
    bool answer = true;
    std::thread writer([&] {
        answer = gate.waitFor(9);
        answered = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(answered.load(), 0);
    gate.fail();
    writer.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(gate.waitFor(100));
    // What was released stays released.
    EXPECT_TRUE(gate.waitFor(8));
}

// What a test of a writer needs to see: how often it slept for rows the
// render had not released yet.
TEST(RowGate, CountsEachSleepForMissingRows)
{
    RowGate gate;
    gate.release(5);
    EXPECT_TRUE(gate.waitFor(5));
    EXPECT_EQ(gate.blockedWaits(), 0);
    const auto sleepsReach = [&](int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patient(10000));
        while (gate.blockedWaits() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        return gate.blockedWaits() >= n;
    };
    std::thread writer([&] { gate.waitFor(20); });
    EXPECT_TRUE(sleepsReach(1));
    // Too few rows: the writer goes back to sleep, and that counts again.
    gate.release(10);
    EXPECT_TRUE(sleepsReach(2));
    gate.release(20);
    writer.join();
    EXPECT_GE(gate.blockedWaits(), 2);
}
