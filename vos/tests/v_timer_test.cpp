#include "vos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

class Tick : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_TickInit();
    }
};

TEST_F(Tick, TimerProcCountsTenMsBoundariesPassed) {
    // Calls of the timer procedure (fake monotonic ms) -> ticks it counts.
    const struct {
        uint64_t nowMs;
        uint32_t ticks;
    } calls[] = {
        {1234, 0},  // the first call only remembers the time
        {1236, 0},  // same 10 ms step
        {1240, 1},  // one boundary passed
        {1299, 5},  // 1240 -> 1299: boundaries 1250..1290
        {1300, 1},
        {1300, 0},  // no time passed
        {1600, 30}, // a stall of 300 ms
        {1590, 0},  // a clock that went back counts nothing
        {1610, 1},  // and counts on from where it was seen last
    };
    uint32_t pending = 0;
    uint64_t total = 0;
    for (const auto& call : calls) {
        VOS_TimerProc(call.nowMs);
        pending += call.ticks;
        total += call.ticks;
        EXPECT_EQ(VOS_TickPending(), pending) << "at " << call.nowMs;
        EXPECT_EQ(VOS_TickTotal(), total) << "at " << call.nowMs;
    }
    EXPECT_EQ(VOS_TickProcess(), pending);
    EXPECT_EQ(VOS_TickPending(), 0u);
    EXPECT_EQ(VOS_TickProcess(), 0u);
    EXPECT_EQ(VOS_TickTotal(), total) << "processing does not change the total";
    EXPECT_EQ(VOS_GetTickCount(), total);
}

TEST_F(Tick, FirstCallAfterALongTimeCountsNothing) {
    VOS_TimerProc(987'654'321'000ull);
    EXPECT_EQ(VOS_TickPending(), 0u);
    VOS_TimerProc(987'654'321'010ull);
    EXPECT_EQ(VOS_TickPending(), 1u);
}

TEST_F(Tick, ProcessingFeedsTheSubSecondCount) {
    VOS_TimerProc(0);
    VOS_TimerProc(990);
    EXPECT_EQ(VOS_TickProcess(), 99u);
    EXPECT_EQ(VOS_TickSubSecond(), 99u);
    VOS_TimerProc(1000);
    EXPECT_EQ(VOS_TickProcess(), 1u);
    EXPECT_EQ(VOS_TickSubSecond(), 0u);
}

// The layer's timer thread drives the timer procedure from the monotonic clock. It runs until the
// process ends, so it is started in a child process of its own.
TEST(TickThread, CountsTicksFromTheClock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VOS_BuildTables();
            if (VOS_TimerThreadStart() != VOS_OK || VOS_TimerThreadStart() != VOS_OK) std::_Exit(1);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (VOS_TickTotal() < 5) {
                if (std::chrono::steady_clock::now() > giveUp) std::_Exit(2);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::_Exit(VOS_TickPending() >= 5 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

// Set by the expiry routine of the task test.
std::mutex g_firedMutex;
std::condition_variable g_firedCv;
uint32_t g_firedName = 0;

void OnExpiry(uint16_t, uint32_t ulName) {
    {
        std::lock_guard<std::mutex> lock(g_firedMutex);
        g_firedName = ulName;
    }
    g_firedCv.notify_all();
}

// The whole chain as the layer runs it: the timer thread signals "CLCK1", VCLK posts to TICK,
// TICK advances the timers and calls the routine. Exits 0 once the routine has run.
[[noreturn]] void RunTickChain() {
    VOS_BuildTables();
    const uint32_t noArgs[4] = {0, 0, 0, 0};
    VOS_TaskId tick = VOS_INVALID_TASK;
    VOS_TaskId clock = VOS_INVALID_TASK;
    if (VOS_CreateTask("TICK", &tick, VOS_TickTaskEntry, 15, 0x4000, noArgs) != VOS_OK) std::_Exit(1);
    const uint32_t clockArgs[4] = {tick, 0, 0, 0};
    if (VOS_CreateTask("VCLK", &clock, VOS_ClockTaskEntry, 15, 0x4000, clockArgs) != VOS_OK) std::_Exit(2);
    VOS_SetStartedFlag(1);
    VOS_TimerGrpHandle grp = nullptr;
    if (VOS_InitReltimerGrp(&grp, 9, 1, OnExpiry) != VOS_OK) std::_Exit(3);
    if (VOS_StartRelTimerofGrp(grp, 0, 30, 0x7157, VOS_TIMER_ONESHOT) != VOS_OK) std::_Exit(4);
    if (VOS_TimerThreadStart() != VOS_OK) std::_Exit(5);
    std::unique_lock<std::mutex> lock(g_firedMutex);
    const bool fired = g_firedCv.wait_for(lock, std::chrono::seconds(60), [] { return g_firedName != 0; });
    std::_Exit(fired && g_firedName == 0x7157 ? 0 : 6);
}

// The tasks and the timer thread live until the process ends: the chain runs in a child process.
TEST(TickTasks, ChainFromTimerThreadToExpiryRoutine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunTickChain(), ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

}  // namespace
