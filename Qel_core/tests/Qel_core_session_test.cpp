// The core state both cores are built from, here as a decoder-shaped core of module 9.
#include "graph_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace graphtest;

namespace {

std::atomic<int> g_ticksRead{0};
std::mutex g_lastLock;
QelTick g_last{};
QelMediaCore g_dec;

void CountingTask(uint32_t, uint32_t, uint32_t, uint32_t) {
    for (;;) {
        QelTick tick{};
        if (!g_dec.ReadTick(&tick)) continue;
        {
            std::lock_guard<std::mutex> lock(g_lastLock);
            g_last = tick;
        }
        ++g_ticksRead;
    }
}

QelTick LastTick() {
    std::lock_guard<std::mutex> lock(g_lastLock);
    return g_last;
}

void NoRoutine(uint16_t, uint32_t) {}

struct DecLikeSession : QelSession {
    uint32_t Extra;
};

QelCoreConfig DecConfig(uint16_t timers) {
    QelCoreConfig c{};
    c.Module = QEL_MODULE_DEC;
    c.SmName = "Dec";
    c.QueueName = "T_D";
    c.TaskName = "DEC";
    c.TaskPriority = 170;
    c.TaskEntry = CountingTask;
    c.TimerRoutine = NoRoutine;
    c.TimerCount = timers;
    c.SsrcRows = 3;
    c.SessionSize = sizeof(DecLikeSession);
    c.TickKind = QEL_TICK_KIND_DEC;
    c.TickCode = QEL_TICK_CODE_DEC;
    return c;
}

class CoreStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine();
        if (!g_dec.Built()) {
            ASSERT_EQ(g_dec.Init(DecConfig(17)), QelMediaCore::InitFailure::None);
        }
    }
};

TEST_F(CoreStateTest, AFailedBuildLeavesNothingBehind) {
    QelMediaCore core;
    const int32_t freeBefore = VOS_MemGetFreeSize();
    EXPECT_EQ(core.Init(DecConfig(0)), QelMediaCore::InitFailure::TimerGroup);
    EXPECT_FALSE(core.Built());
    EXPECT_EQ(core.Sm(), 0u);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

TEST_F(CoreStateTest, TimerNumbersSsrcsAndSerials) {
    ASSERT_TRUE(g_dec.Take(1000));
    EXPECT_EQ(g_dec.FreeTimerNumber(), 0);
    std::vector<DecLikeSession*> sessions;
    for (uint16_t i = 0; i < 17; ++i) {
        auto* s = new (g_dec.AllocateRaw()) DecLikeSession{};
        s->TimerNum = static_cast<uint16_t>(g_dec.FreeTimerNumber());
        s->Serial = g_dec.NextSerial();
        s->Name[0] = static_cast<uint8_t>(i + 1);
        g_dec.Append(s);
        sessions.push_back(s);
    }
    EXPECT_EQ(sessions.back()->TimerNum, 16);  // the 17th of a group of 17
    EXPECT_EQ(g_dec.FreeTimerNumber(), -1);    // an 18th finds none
    const uint8_t name[4] = {5, 0, 0, 0};
    EXPECT_TRUE(g_dec.NameExists(name));
    EXPECT_EQ(g_dec.FindByTimerNumber(16), sessions.back());

    EXPECT_EQ(g_dec.AddSsrc(7), QelMediaCore::SsrcResult::Added);
    EXPECT_EQ(g_dec.AddSsrc(7), QelMediaCore::SsrcResult::Duplicate);
    EXPECT_EQ(g_dec.AddSsrc(8), QelMediaCore::SsrcResult::Added);
    EXPECT_EQ(g_dec.AddSsrc(9), QelMediaCore::SsrcResult::Added);
    EXPECT_EQ(g_dec.AddSsrc(10), QelMediaCore::SsrcResult::Full);
    EXPECT_TRUE(g_dec.DeleteSsrc(8));
    EXPECT_FALSE(g_dec.SsrcInTable(8));
    EXPECT_EQ(g_dec.AddSsrc(10), QelMediaCore::SsrcResult::Added);

    CoreCB cb{};
    sessions[3]->CB = &cb;
    EXPECT_EQ(QelCoreFindSessionCB(QEL_MODULE_DEC, sessions[3], sessions[3]->Serial), &cb);
    EXPECT_EQ(QelCoreFindSessionCB(QEL_MODULE_DEC, sessions[3], sessions[4]->Serial), nullptr);
    EXPECT_TRUE(g_dec.Unlink(sessions[3]));
    EXPECT_FALSE(g_dec.Unlink(sessions[3]));
    EXPECT_EQ(QelCoreFindSessionCB(QEL_MODULE_DEC, sessions[3], sessions[3]->Serial), nullptr);
    EXPECT_EQ(g_dec.FreeTimerNumber(), 3);  // the freed number comes back first

    for (DecLikeSession* s : sessions) {
        g_dec.Unlink(s);
        g_dec.Free(s);
    }
    for (uint32_t ssrc : {7u, 9u, 10u}) g_dec.DeleteSsrc(ssrc);
    g_dec.Give();
}

TEST_F(CoreStateTest, TickItemsCarryTheCoresKindAndCode) {
    const int before = g_ticksRead;
    int32_t waiting = -1;
    EXPECT_TRUE(g_dec.QueueTick(16, 17, &waiting));
    ASSERT_TRUE(vostest::WaitFor([&] { return g_ticksRead == before + 1; }));
    QelTick tick = LastTick();
    EXPECT_EQ(tick.Kind, QEL_TICK_KIND_DEC);
    EXPECT_EQ(tick.Code, QEL_TICK_CODE_DEC);
    EXPECT_EQ(tick.TimerNum, 16u);
    EXPECT_TRUE(g_dec.QueueTick(17, 17, &waiting));  // out of range: an item of zeros
    ASSERT_TRUE(vostest::WaitFor([&] { return g_ticksRead == before + 2; }));
    tick = LastTick();
    EXPECT_EQ(tick.Kind, 0u);
    EXPECT_EQ(tick.Code, 0u);
    EXPECT_EQ(tick.TimerNum, 0u);
}

}  // namespace
