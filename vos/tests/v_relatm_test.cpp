#include "vos.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kPool = 4000;
constexpr uint32_t kPid = 9;

struct Fire {
    uint16_t sn;
    uint32_t name;
    uint32_t processing;  // which tick processing of the test it happened in
    uint32_t freeBlocks;  // blocks free while the routine ran
};

// What the routines saw, and an optional action of the test run inside the routine.
std::vector<Fire> g_fires;
uint32_t g_processing = 0;
std::function<void(uint16_t, uint32_t)> g_onFire;

void Record(uint16_t sn, uint32_t name) {
    g_fires.push_back({sn, name, g_processing, VOS_RelTimerFreeCount()});
    if (g_onFire) g_onFire(sn, name);
}

// Drives the tick by hand: a fake monotonic clock fed to the timer procedure, then one processing.
class RelTimer : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_TickInit();
        g_fires.clear();
        g_processing = 0;
        g_onFire = nullptr;
        VOS_TimerProc(m_nowMs);
    }

    void TearDown() override {
        g_onFire = nullptr;
        for (VOS_TimerGrpHandle grp : m_groups) EXPECT_EQ(VOS_FreeRelTimerGrp(grp), VOS_OK);
        EXPECT_EQ(VOS_RelTimerFreeCount(), kPool) << "timer blocks leaked";
    }

    VOS_TimerGrpHandle Group(uint16_t timers, VOS_TimeOutRoutine routine = Record) {
        VOS_TimerGrpHandle grp = nullptr;
        EXPECT_EQ(VOS_InitReltimerGrp(&grp, kPid, timers, routine), VOS_OK);
        m_groups.push_back(grp);
        return grp;
    }

    void Forget(VOS_TimerGrpHandle grp) { std::erase(m_groups, grp); }

    // k ticks of the clock, then one processing; returns the ticks processed.
    uint32_t Tick(uint32_t k = 1) {
        m_nowMs += 10ull * k;
        VOS_TimerProc(m_nowMs);
        ++g_processing;
        return VOS_TickProcess();
    }

    std::vector<uint16_t> FiredNumbers() const {
        std::vector<uint16_t> out;
        for (const Fire& f : g_fires) out.push_back(f.sn);
        return out;
    }

    uint64_t m_nowMs = 1'000'000;
    std::vector<VOS_TimerGrpHandle> m_groups;
};

TEST_F(RelTimer, OneShotExpiresAfterItsWholeTicks) {
    // Length in ms -> the tick processing (one tick each) it expires in. Under one tick: the next.
    const struct {
        uint32_t ms;
        uint32_t processing;
    } rows[] = {{0, 1}, {5, 1}, {9, 1}, {10, 1}, {19, 1}, {20, 2}, {25, 2}, {99, 9}, {100, 10}};
    VOS_TimerGrpHandle grp = Group(1);
    for (const auto& row : rows) {
        g_fires.clear();
        g_processing = 0;
        ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, row.ms, 0xAB00 + row.ms, VOS_TIMER_ONESHOT), VOS_OK);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(Tick(), 1u);
        ASSERT_EQ(g_fires.size(), 1u) << row.ms << " ms";
        EXPECT_EQ(g_fires[0].processing, row.processing) << row.ms << " ms";
        EXPECT_EQ(g_fires[0].name, 0xAB00 + row.ms);
        EXPECT_EQ(g_fires[0].freeBlocks, kPool) << "a one-shot is stopped before its routine runs";
    }
}

TEST_F(RelTimer, EqualExpiriesFireInStartOrder) {
    VOS_TimerGrpHandle grp = Group(12);
    // Same length, started in the order 3, 1, 4, 0, 2 with other timers around them.
    for (uint16_t sn : {3, 1, 4, 0, 2}) ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, 50, sn, VOS_TIMER_ONESHOT), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 5, 40, 5, VOS_TIMER_ONESHOT), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 6, 60, 6, VOS_TIMER_ONESHOT), VOS_OK);
    // Started two ticks later, due at the same tick as the 50 ms ones: after them.
    Tick(2);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 7, 30, 7, VOS_TIMER_ONESHOT), VOS_OK);
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{5, 3, 1, 4, 0, 2, 7, 6}));
}

TEST_F(RelTimer, StallIsCaughtUpPeriodicFiresOncePerPeriod) {
    VOS_TimerGrpHandle grp = Group(2);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 100, 1, VOS_TIMER_PERIODIC), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 1, 250, 2, VOS_TIMER_ONESHOT), VOS_OK);

    // The timer procedure is not called for 300 ms: its next call counts 30 ticks.
    m_nowMs += 300;
    VOS_TimerProc(m_nowMs);
    EXPECT_EQ(VOS_TickPending(), 30u);
    ++g_processing;
    EXPECT_EQ(VOS_TickProcess(), 30u);
    EXPECT_EQ(VOS_TickPending(), 0u);
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0, 0, 1, 0}));
    // Blocks in use while each routine ran: the periodic timer is already running again.
    std::vector<uint32_t> inUse;
    for (const Fire& f : g_fires) inUse.push_back(kPool - f.freeBlocks);
    EXPECT_EQ(inUse, (std::vector<uint32_t>{2, 2, 1, 1}));

    // The next period is measured from the last expiry tick (tick 30): it fires at tick 40.
    g_fires.clear();
    for (int i = 0; i < 9; ++i) Tick();
    EXPECT_TRUE(g_fires.empty());
    Tick();
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0}));
}

TEST_F(RelTimer, SubTickPeriodicCountsAsOneTick) {
    VOS_TimerGrpHandle grp = Group(2);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 0, 0, VOS_TIMER_PERIODIC), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 1, 5, 1, VOS_TIMER_PERIODIC), VOS_OK);
    Tick();
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0, 1}));
    g_fires.clear();
    EXPECT_EQ(Tick(30), 30u);  // a stall: once per tick passed, and the processing ends
    EXPECT_EQ(g_fires.size(), 60u);
}

TEST_F(RelTimer, RoutineRestartingASubTickOneShotFiresOncePerProcessing) {
    VOS_TimerGrpHandle grp = Group(1);
    g_onFire = [grp](uint16_t sn, uint32_t) { EXPECT_EQ(VOS_StartRelTimerofGrp(grp, sn, 3, 0, VOS_TIMER_ONESHOT), VOS_OK); };
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 3, 0, VOS_TIMER_ONESHOT), VOS_OK);
    for (uint32_t i = 1; i <= 3; ++i) {
        Tick();
        EXPECT_EQ(g_fires.size(), i);
    }
    g_onFire = nullptr;
}

TEST_F(RelTimer, StopOfATimerNotRunningSucceeds) {
    VOS_TimerGrpHandle grp = Group(2);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 0), VOS_OK);  // never started
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 20, 0, VOS_TIMER_ONESHOT), VOS_OK);
    Tick(2);
    ASSERT_EQ(g_fires.size(), 1u);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 0), VOS_OK);  // expired
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 1, 20, 1, VOS_TIMER_PERIODIC), VOS_OK);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 1), VOS_OK);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 1), VOS_OK);  // stopped twice
    Tick(5);
    EXPECT_EQ(g_fires.size(), 1u);
}

TEST_F(RelTimer, StartingARunningTimerRestartsItWithTheNewLength) {
    VOS_TimerGrpHandle grp = Group(1);
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 100, 1, VOS_TIMER_ONESHOT), VOS_OK);
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(VOS_StartRelTimerofGrp(grp, 0, 30, 2, VOS_TIMER_ONESHOT), VOS_OK);
    EXPECT_EQ(VOS_RelTimerFreeCount(), kPool - 1);
    for (int i = 0; i < 20; ++i) Tick();
    ASSERT_EQ(g_fires.size(), 1u);
    EXPECT_EQ(g_fires[0].processing, 8u);
    EXPECT_EQ(g_fires[0].name, 2u);
}

TEST_F(RelTimer, PoolOfFourThousandBlocks) {
    VOS_TimerGrpHandle grp = Group(kPool + 1);
    for (uint16_t sn = 0; sn < kPool; ++sn) ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, 100000, sn, VOS_TIMER_ONESHOT), VOS_OK);
    EXPECT_EQ(VOS_RelTimerFreeCount(), 0u);
    EXPECT_EQ(VOS_StartRelTimerofGrp(grp, kPool, 10, 0, VOS_TIMER_ONESHOT), 0x20000600u);
    EXPECT_EQ(VOS_StartRelTimer(nullptr, kPid, 10, 0, 0, VOS_TIMER_ONESHOT, nullptr), 0x20000604u);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, kPool), VOS_OK) << "the refused start left its slot empty";
    // A running timer of a full pool can still be restarted: its own block comes back first.
    EXPECT_EQ(VOS_StartRelTimerofGrp(grp, 17, 20, 17, VOS_TIMER_ONESHOT), VOS_OK);
    Tick(2);
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{17}));
    EXPECT_EQ(VOS_StartRelTimerofGrp(grp, kPool, 10, 0, VOS_TIMER_ONESHOT), VOS_OK);
}

TEST_F(RelTimer, FreeingAGroupStopsItsTimers) {
    VOS_TimerGrpHandle other = Group(1);
    VOS_TimerGrpHandle grp = Group(8);
    for (uint16_t sn = 0; sn < 8; ++sn)
        ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, 10 * (sn + 1), sn, sn % 2 ? VOS_TIMER_PERIODIC : VOS_TIMER_ONESHOT), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(other, 0, 50, 99, VOS_TIMER_ONESHOT), VOS_OK);
    Tick();
    ASSERT_EQ(FiredNumbers(), (std::vector<uint16_t>{0}));
    ASSERT_EQ(VOS_FreeRelTimerGrp(grp), VOS_OK);
    Forget(grp);
    EXPECT_EQ(VOS_RelTimerFreeCount(), kPool - 1);
    g_fires.clear();
    Tick(20);
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0})) << "only the other group's timer";
    EXPECT_EQ(g_fires[0].name, 99u);
}

TEST_F(RelTimer, RoutineMayStopOrFreeTimersDueAtTheSameTick) {
    VOS_TimerGrpHandle grp = Group(3);
    // Timer 0's routine stops timer 1, due at the same tick: 1 never fires, 2 does.
    g_onFire = [grp](uint16_t sn, uint32_t) {
        if (sn == 0) {
            EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 1), VOS_OK);
        }
    };
    for (uint16_t sn = 0; sn < 3; ++sn) ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, 30, sn, VOS_TIMER_ONESHOT), VOS_OK);
    Tick(3);
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0, 2}));

    // Timer 0's routine frees its own group while timers 1 and 2 are due: they are stopped.
    g_fires.clear();
    for (uint16_t sn = 0; sn < 3; ++sn) ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, 30, sn, VOS_TIMER_PERIODIC), VOS_OK);
    g_onFire = [this, grp](uint16_t, uint32_t) {
        EXPECT_EQ(VOS_FreeRelTimerGrp(grp), VOS_OK);
        Forget(grp);
    };
    Tick(3);
    g_onFire = nullptr;
    Tick(10);
    EXPECT_EQ(FiredNumbers(), (std::vector<uint16_t>{0}));
}

TEST_F(RelTimer, TimerWithoutGroupOrRoutineExpiresSilently) {
    VOS_TimerGrpHandle silent = Group(1, nullptr);
    ASSERT_EQ(VOS_StartRelTimer(nullptr, kPid, 20, 1, 0, VOS_TIMER_ONESHOT, nullptr), VOS_OK);
    VOS_TimerHandle slot = nullptr;
    ASSERT_EQ(VOS_StartRelTimer(&slot, kPid, 10, 2, 0, VOS_TIMER_PERIODIC, nullptr), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimerofGrp(silent, 0, 10, 3, VOS_TIMER_PERIODIC), VOS_OK);
    Tick(5);
    EXPECT_TRUE(g_fires.empty());
    EXPECT_EQ(VOS_RelTimerFreeCount(), kPool - 2) << "the one-shot went back to the pool";
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(VOS_StopRelTimer(&slot), VOS_OK);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(RelTimer, SingleTimersWithASlot) {
    VOS_TimerGrpHandle grp = Group(1);
    VOS_TimerHandle slot = nullptr;
    ASSERT_EQ(VOS_StartRelTimer(&slot, kPid, 50, 0xCAFE, 7, VOS_TIMER_ONESHOT, grp), VOS_OK);
    ASSERT_NE(slot, nullptr);
    Tick(3);
    // Restarted with its stored length: five ticks from now.
    ASSERT_EQ(VOS_RestartRelTimer(&slot), VOS_OK);
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_TRUE(g_fires.empty());
    Tick();
    ASSERT_EQ(g_fires.size(), 1u);
    EXPECT_EQ(g_fires[0].sn, 7);
    EXPECT_EQ(g_fires[0].name, 0xCAFEu);
    EXPECT_EQ(slot, nullptr) << "a one-shot's slot is cleared at expiry";

    // Starting into a slot that holds a running timer replaces it.
    ASSERT_EQ(VOS_StartRelTimer(&slot, kPid, 100, 1, 1, VOS_TIMER_PERIODIC, grp), VOS_OK);
    ASSERT_EQ(VOS_StartRelTimer(&slot, kPid, 20, 2, 2, VOS_TIMER_ONESHOT, grp), VOS_OK);
    EXPECT_EQ(VOS_RelTimerFreeCount(), kPool - 1);
    Tick(2);
    EXPECT_EQ(g_fires.back().sn, 2);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(RelTimer, FailuresReturnTheirCodes) {
    VOS_TimerGrpHandle grp = Group(2);
    VOS_TimerGrpHandle none = nullptr;
    EXPECT_EQ(VOS_InitReltimerGrp(nullptr, kPid, 1, Record), 0x20000603u);
    EXPECT_EQ(VOS_InitReltimerGrp(&none, kPid, 0, Record), 0x20000603u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(VOS_StartRelTimerofGrp(nullptr, 0, 10, 0, VOS_TIMER_ONESHOT), 0x20000608u);
    EXPECT_EQ(VOS_StartRelTimerofGrp(grp, 2, 10, 0, VOS_TIMER_ONESHOT), 0x20000609u);
    EXPECT_EQ(VOS_StartRelTimerofGrp(grp, 0, 10, 0, 2), 0x20000600u);
    EXPECT_EQ(VOS_StopRelTimerofGrp(nullptr, 0), 0x20000608u);
    EXPECT_EQ(VOS_StopRelTimerofGrp(grp, 2), 0x20000609u);
    EXPECT_EQ(VOS_FreeRelTimerGrp(nullptr), 0x20000603u);

    EXPECT_EQ(VOS_StartRelTimer(nullptr, kPid, 10, 0, 0, VOS_TIMER_PERIODIC, nullptr), 0x20000603u);
    VOS_TimerHandle slot = nullptr;
    EXPECT_EQ(VOS_StartRelTimer(&slot, kPid, 10, 0, 0, 2, nullptr), 0x20000603u);
    EXPECT_EQ(slot, nullptr);

    EXPECT_EQ(VOS_StopRelTimer(nullptr), 0x20000607u);
    EXPECT_EQ(VOS_StopRelTimer(&slot), VOS_OK);  // empty slot
    int notABlock = 0;
    VOS_TimerHandle outside = &notABlock;
    EXPECT_EQ(VOS_StopRelTimer(&outside), 0x20000607u);
    EXPECT_EQ(VOS_RestartRelTimer(nullptr), 0x20000603u);
    EXPECT_EQ(VOS_RestartRelTimer(&outside), 0x20000607u);
    EXPECT_EQ(VOS_RestartRelTimer(&slot), 0x20000607u);  // empty slot: no block

    // A slot holding another slot's block, and a slot holding a block that is no longer running.
    ASSERT_EQ(VOS_StartRelTimer(&slot, kPid, 1000, 0, 0, VOS_TIMER_ONESHOT, nullptr), VOS_OK);
    VOS_TimerHandle copy = slot;
    EXPECT_EQ(VOS_StopRelTimer(&copy), 0x20000603u);
    EXPECT_EQ(VOS_RestartRelTimer(&copy), 0x2000060Au);
    ASSERT_EQ(VOS_StopRelTimer(&slot), VOS_OK);
    slot = copy;
    EXPECT_EQ(VOS_StopRelTimer(&slot), 0x20000606u);
    EXPECT_EQ(VOS_RestartRelTimer(&slot), 0x2000060Au);
    slot = nullptr;
}

// Runs random starts, stops and tick processings of various lengths against a model of the
// running list: timers expire at start tick + max(1, length / 10), equal expiries in the order
// they were put in, periodic timers put in again at their expiry tick.
TEST_F(RelTimer, RandomWorkloadFiresAsTheModelSays) {
    constexpr uint16_t kTimers = 300;
    VOS_TimerGrpHandle grp = Group(kTimers);
    std::mt19937 rng(20081120);

    struct Running {
        uint64_t expiry;
        uint64_t seq;
        uint32_t period;  // 0: one-shot
    };
    std::map<uint16_t, Running> running;
    std::set<std::tuple<uint64_t, uint64_t, uint16_t>> order;  // (expiry, seq, sn)
    uint64_t now = 0;
    uint64_t seq = 0;

    auto put = [&](uint16_t sn, uint64_t expiry, uint32_t period) {
        running[sn] = {expiry, ++seq, period};
        order.insert({expiry, seq, sn});
    };
    auto remove = [&](uint16_t sn) {
        auto it = running.find(sn);
        if (it == running.end()) return;
        order.erase({it->second.expiry, it->second.seq, sn});
        running.erase(it);
    };

    for (int op = 0; op < 4000; ++op) {
        const uint32_t what = rng() % 10;
        const auto sn = static_cast<uint16_t>(rng() % kTimers);
        if (what < 5) {
            const uint32_t ms = rng() % 4 == 0 ? rng() % 10 : rng() % 3000;
            const bool periodic = rng() % 4 == 0;
            ASSERT_EQ(VOS_StartRelTimerofGrp(grp, sn, ms, sn, periodic ? VOS_TIMER_PERIODIC : VOS_TIMER_ONESHOT), VOS_OK);
            const uint32_t ticks = ms / 10 == 0 ? 1 : ms / 10;
            remove(sn);
            put(sn, now + ticks, periodic ? ticks : 0);
        } else if (what < 7) {
            ASSERT_EQ(VOS_StopRelTimerofGrp(grp, sn), VOS_OK);
            remove(sn);
        } else {
            const uint32_t k = rng() % 3 == 0 ? 1 + rng() % 40 : 1;
            g_fires.clear();
            ASSERT_EQ(Tick(k), k);
            now += k;
            std::vector<uint16_t> expected;
            while (!order.empty() && std::get<0>(*order.begin()) <= now) {
                const auto [expiry, s, id] = *order.begin();
                const uint32_t period = running[id].period;
                remove(id);
                if (period) put(id, expiry + period, period);
                expected.push_back(id);
            }
            ASSERT_EQ(FiredNumbers(), expected) << "operation " << op;
        }
        ASSERT_EQ(VOS_RelTimerFreeCount(), kPool - running.size()) << "operation " << op;
    }
}

}  // namespace
