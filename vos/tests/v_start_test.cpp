// The whole layer, started the way the engine starts it.
#include "vos.h"

#include "v_test_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>

namespace {

using vostest::Inbox;
using vostest::kPatience;

constexpr uint32_t kPing = 8;  // answers by sending the message it got on to kPong
constexpr uint32_t kPong = 9;  // collects what it gets
constexpr uint32_t kTimerSender = 1;

Inbox g_pongInbox;
std::promise<void> g_phaseDone;
std::atomic<int> g_startedFlagInPhase{-1};
VOS_TimerGrpHandle g_timers = nullptr;

void PingRoutine(VOS_MsgHeader* pMsg) {
    pMsg->ulSendPid = kPing;
    pMsg->ulRecvPid = kPong;
    VOS_SendMsg(kPing, pMsg);  // the message goes on and stays alive after this routine
}

void PongRoutine(VOS_MsgHeader* pMsg) { g_pongInbox.Put(pMsg); }

// Expiry of the test timer: on TICK, under the layer's lock; only sends, never waits.
void TimerRoutine(uint16_t uwTmSn, uint32_t ulName) {
    VOS_MsgHeader* pMsg = VOS_AllocMsg(kTimerSender, sizeof(ulName));
    if (!pMsg) return;
    pMsg->ulRecvNode = VOS_LocalNodeId;
    pMsg->ulRecvPid = kPong;
    std::memcpy(VOS_MsgPayload(pMsg), &ulName, sizeof(ulName));
    (void)uwTmSn;
    VOS_SendMsg(kTimerSender, pMsg);
}

void PhaseDoneTask(uint32_t, uint32_t, uint32_t, uint32_t) { g_phaseDone.set_value(); }

uint32_t EngineGroupRoutine(uint32_t ulStage) {
    if (ulStage != 0) return 0;
    g_startedFlagInPhase = VOS_IsStarted();
    if (VOS_RegisterPid(kPing, nullptr, PingRoutine) != VOS_OK) return 1;
    if (VOS_RegisterPid(kPong, nullptr, PongRoutine) != VOS_OK) return 1;
    if (VOS_RegisterMsgTaskPrio(3, 8) != VOS_OK) return 1;
    if (VOS_InitReltimerGrp(&g_timers, kPing, 2, TimerRoutine) != VOS_OK) return 1;
    // Runs once the phase's routines are done and the group's message tasks exist.
    VOS_TaskId task;
    const uint32_t args[4] = {};
    return VOS_CreateTask("PHASE", &task, PhaseDoneTask, 15, 0x4000, args);
}

uint32_t FailingGroupRoutine(uint32_t ulStage) { return ulStage == 5 ? 1 : 0; }

TEST(LayerStart, RunsModulesMessagesAndTimers) {
    VOS_SetGroupInitRoutine(3, EngineGroupRoutine);
    VOS_Start();
    EXPECT_EQ(VOS_IsStarted(), 1);
    ASSERT_EQ(g_phaseDone.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(g_startedFlagInPhase, 0);  // phase routines run with the flag cleared
    // TICK, VCLK, VROOT, two message tasks each for groups 0 and 3, and the test's task.
    EXPECT_GE(VOS_GetTotalTaskNum(), 8u);
    EXPECT_EQ(VOS_GetCurrentTaskID(), VOS_INVALID_TASK);  // the starting thread is no task

    // A message to module 8 is sent on to module 9, on group 3's first message task.
    const uint32_t text = 0x50494E47;
    VOS_MsgHeader* pMsg = vostest::NewMsg(0, kPing, {0x47, 0x4E, 0x49, 0x50});
    ASSERT_NE(pMsg, nullptr);
    ASSERT_EQ(VOS_SendMsg(0, pMsg), VOS_OK);
    vostest::Received pong = g_pongInbox.Take();
    ASSERT_EQ(pong.bytes.size(), sizeof(VOS_MsgHeader) + 4);
    uint32_t got = 0;
    std::memcpy(&got, pong.Payload(), 4);
    EXPECT_EQ(got, text);
    EXPECT_EQ(pong.Header().ulSendPid, kPing);
    EXPECT_EQ(pong.ulTask, VOS_GetPidTask(kPong));

    // A relative timer fires on the real tick; its message is handled on the second task.
    ASSERT_EQ(VOS_StartRelTimerofGrp(g_timers, 1, 30, 0xC0FFEE, VOS_TIMER_ONESHOT), VOS_OK);
    vostest::Received fired = g_pongInbox.Take();
    ASSERT_EQ(fired.bytes.size(), sizeof(VOS_MsgHeader) + 4);
    std::memcpy(&got, fired.Payload(), 4);
    EXPECT_EQ(got, 0xC0FFEEu);
    EXPECT_EQ(fired.Header().ulSendPid, kTimerSender);
    EXPECT_EQ(fired.ulTask, VOS_GetPidSecondTask(kPong));
    EXPECT_NE(VOS_GetPidTask(kPong), VOS_GetPidSecondTask(kPong));

    // The tick advances the layer's clock.
    uint32_t high = 0, low = 0;
    ASSERT_EQ(VOS_GetTickTimeMs(&high, &low), VOS_OK);
    const uint64_t before = (uint64_t{high} << 32) | low;
    EXPECT_TRUE(vostest::WaitFor([before] {
        uint32_t h = 0, l = 0;
        VOS_GetTickTimeMs(&h, &l);
        return ((uint64_t{h} << 32) | l) >= before + 50;
    }));

    // After the last phase the static region's unused tail belongs to the heap, and the static
    // partition hands out nothing more.
    EXPECT_TRUE(vostest::WaitFor([] { return VOS_MemGetFreeSize() > int32_t(VOS_Config.ulHeapSize); }));
    EXPECT_EQ(VOS_MemAlloc(0, VOS_MEMPT_STATIC_NO, 16), nullptr);

    // Starting again changes nothing.
    VOS_Start();
    EXPECT_EQ(VOS_IsStarted(), 1);
}

TEST(LayerStartDeathTest, FailingPhaseRoutineEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VOS_SetGroupInitRoutine(3, FailingGroupRoutine);
            VOS_Start();
            // The phases run on VROOT; the process ends there.
            std::this_thread::sleep_for(kPatience);
            std::exit(0);
        },
        ::testing::ExitedWithCode(238), "");
}

}  // namespace
