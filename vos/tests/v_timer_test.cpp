#include "vos.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
