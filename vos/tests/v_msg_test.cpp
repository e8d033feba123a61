#include "v_test_layer.h"

#include <algorithm>

namespace {

using vostest::Inbox;
using vostest::NewMsg;
using vostest::Received;

constexpr uint32_t kBlocks = 2000;
constexpr uint32_t kPidA = 8;  // group 3: records, and on request sends the message on to B
constexpr uint32_t kPidB = 9;  // group 3: records
constexpr uint32_t kPidNoTasks = 7;  // group 2: no message tasks

Inbox g_inboxA;
Inbox g_inboxB;

// What module A's routine does besides recording, chosen by the first payload byte.
constexpr uint8_t kRecord = 0;
constexpr uint8_t kForward = 1;  // send the message on to B, then try to send it again
constexpr uint8_t kHold = 2;     // keep A's task in the routine until the gate opens
// Send the message on to B through the group's second message task (as the timer sender's
// messages go), and return only once B's routine holds it; B keeps it until its gate opens.
constexpr uint8_t kForwardAcross = 3;
// Send the message to a module that does not exist (the send frees it), take the freed blocks
// again for a new message and send that across to B as above.
constexpr uint8_t kFailThenReuse = 4;
VOS_ErrorCode g_forwardFirst = 0;
VOS_ErrorCode g_forwardSecond = 0;
std::promise<void> g_gate;
std::promise<void> g_gateB;
std::promise<void> g_inB;
VOS_MsgHeader* g_reused = nullptr;

// Sends pMsg to B through the second task of B's group; waits until B's routine has it.
void SendAcrossToB(VOS_MsgHeader* pMsg) {
    pMsg->ulRecvPid = kPidB;
    pMsg->ulSendPid = 1;
    g_forwardSecond = VOS_SendMsg(kPidA, pMsg);
    if (g_forwardSecond == VOS_OK) g_inB.get_future().wait();
}

void RoutineA(VOS_MsgHeader* pMsg) {
    g_inboxA.Put(pMsg);
    if (pMsg->usLength > 0 && VOS_MsgPayload(pMsg)[0] == kForward) {
        pMsg->ulRecvPid = kPidB;
        g_forwardFirst = VOS_SendMsg(kPidA, pMsg);
        g_forwardSecond = VOS_SendMsg(kPidA, pMsg);  // now queued: refused, and not freed
    }
    if (pMsg->usLength > 0 && VOS_MsgPayload(pMsg)[0] == kHold) g_gate.get_future().wait();
    if (pMsg->usLength > 0 && VOS_MsgPayload(pMsg)[0] == kForwardAcross) SendAcrossToB(pMsg);
    if (pMsg->usLength > 0 && VOS_MsgPayload(pMsg)[0] == kFailThenReuse) {
        pMsg->ulRecvPid = 14;
        g_forwardFirst = VOS_SendMsg(kPidA, pMsg);
        g_reused = vostest::NewMsg(kPidA, kPidB, {kFailThenReuse});
        if (g_reused) SendAcrossToB(g_reused);
    }
}

void RoutineB(VOS_MsgHeader* pMsg) {
    g_inboxB.Put(pMsg);
    const uint8_t kind = pMsg->usLength > 0 ? VOS_MsgPayload(pMsg)[0] : kRecord;
    if (kind == kForwardAcross || kind == kFailThenReuse) {
        g_inB.set_value();
        g_gateB.get_future().wait();
    }
}

class MsgPool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vostest::LayerPlan plan;
        plan.modules = {{kPidA, nullptr, RoutineA}, {kPidB, nullptr, RoutineB}};
        vostest::StartLayer(plan);
    }

    void SetUp() override {
        VOS_ErrLogInit(2);
        ASSERT_TRUE(vostest::WaitForFreeBlocks(kBlocks)) << "an earlier test left messages behind";
    }

    void TearDown() override {
        for (VOS_MsgHeader* m : held_) EXPECT_EQ(VOS_FreeMsg(0, m), VOS_OK);
        held_.clear();
        EXPECT_TRUE(vostest::WaitForFreeBlocks(kBlocks)) << "messages left behind";
    }

    VOS_MsgHeader* Hold(VOS_MsgHeader* m) {
        if (m) held_.push_back(m);
        return m;
    }

    void Release(VOS_MsgHeader* m) {
        held_.erase(std::find(held_.begin(), held_.end(), m));
        ASSERT_EQ(VOS_FreeMsg(0, m), VOS_OK);
    }

    // Allocates one-block messages until only `left` blocks are free.
    void FillTo(uint32_t left) {
        while (VOS_GetMsgFreeBlockNum() > left) ASSERT_NE(Hold(VOS_AllocMsg(0, 1)), nullptr);
    }

    // Sends a message to A and waits for it: every message queued to A before it has been handled
    // and released. Returns what A saw (free blocks while A's routine held this message).
    Received SyncA() {
        VOS_MsgHeader* m = NewMsg(3, kPidA, {kRecord, 'S'});
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(VOS_SendMsg(3, m), VOS_OK);
        Received r = g_inboxA.Take();
        EXPECT_EQ(r.pAddress, m);
        return r;
    }

    std::vector<VOS_MsgHeader*> held_;
};

TEST_F(MsgPool, BlocksNeededFollowTheLength) {
    struct Case {
        uint16_t length;
        uint32_t blocks;
    } cases[] = {{0, 1}, {106, 1}, {107, 2}, {234, 2}, {235, 3}, {65535, 513}};
    for (const Case& c : cases) {
        const uint32_t before = VOS_GetMsgFreeBlockNum();
        VOS_MsgHeader* m = Hold(VOS_AllocMsg(5, c.length));
        ASSERT_NE(m, nullptr) << c.length;
        EXPECT_EQ(before - VOS_GetMsgFreeBlockNum(), c.blocks) << c.length;
        EXPECT_EQ(m->ulSendNode, VOS_LocalNodeId);
        EXPECT_EQ(m->ulSendPid, 5u);
        EXPECT_EQ(m->usLength, c.length);
    }
}

TEST_F(MsgPool, AllocationRefusals) {
    EXPECT_EQ(VOS_AllocMsg(14, 10), nullptr);
    EXPECT_EQ(+vostest::NewestError().uwErrNo, VOS_MSGERR_SEND_PID);

    FillTo(1);
    EXPECT_EQ(VOS_AllocMsg(0, 107), nullptr);  // two blocks wanted, one free
    EXPECT_EQ(+vostest::NewestError().uwErrNo, VOS_MSGERR_NO_BLOCKS);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), 1u);
    EXPECT_NE(Hold(VOS_AllocMsg(0, 106)), nullptr);  // the last block still fits one
    EXPECT_EQ(VOS_AllocMsg(0, 0), nullptr);
}

TEST_F(MsgPool, SearchWrapsToBlocksBeforeTheRover) {
    FillTo(0);
    std::vector<VOS_MsgHeader*> byAddress = held_;
    std::sort(byAddress.begin(), byAddress.end());
    ASSERT_EQ(byAddress.size(), kBlocks);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(byAddress.back()) - reinterpret_cast<uint8_t*>(byAddress.front()),
              128 * (kBlocks - 1));

    // Take the pool's last block again, so that the rover stands at the end.
    Release(byAddress.back());
    ASSERT_EQ(Hold(VOS_AllocMsg(0, 1)), byAddress.back());

    // A single free block, then two adjacent ones, all before the rover.
    Release(byAddress[50]);
    Release(byAddress[100]);
    Release(byAddress[101]);
    VOS_MsgHeader* two = Hold(VOS_AllocMsg(0, 107));
    EXPECT_EQ(two, byAddress[100]);
    EXPECT_EQ(Hold(VOS_AllocMsg(0, 1)), byAddress[50]);
}

TEST_F(MsgPool, UsedPercent) {
    EXPECT_EQ(VOS_GetMsgUsedPercent(), 0u);
    for (int i = 0; i < 99; ++i) Hold(VOS_AllocMsg(0, 106));
    EXPECT_EQ(VOS_GetMsgUsedPercent(), 4u);
    Hold(VOS_AllocMsg(0, 106));
    EXPECT_EQ(VOS_GetMsgUsedPercent(), 5u);
}

TEST_F(MsgPool, FreeChecksOwnerAddressAndState) {
    VOS_MsgHeader* m = Hold(VOS_AllocMsg(0, 200));  // two blocks
    uint32_t notPool = 0;
    EXPECT_EQ(VOS_FreeMsg(14, m), 0x20000408u);
    EXPECT_EQ(VOS_FreeMsg(0, reinterpret_cast<VOS_MsgHeader*>(&notPool)), 0x20000401u);
    EXPECT_EQ(VOS_FreeMsg(0, reinterpret_cast<VOS_MsgHeader*>(reinterpret_cast<uint8_t*>(m) + 1)), 0x20000401u);
    EXPECT_EQ(VOS_FreeMsg(0, reinterpret_cast<VOS_MsgHeader*>(reinterpret_cast<uint8_t*>(m) + 128)), 0x20000402u)
        << "a continuation block is no message";
    EXPECT_EQ(VOS_FreeMsgAfterUse(m), 0x20000402u) << "allocated, never received";
    EXPECT_EQ(VOS_FreeMsgAfterUse(reinterpret_cast<VOS_MsgHeader*>(&notPool)), 0x20000401u);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), kBlocks - 2);

    Release(m);
    const uint32_t freeNow = VOS_GetMsgFreeBlockNum();
    EXPECT_EQ(VOS_FreeMsg(0, m), 0x20000402u);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), freeNow) << "freed twice";
}

TEST_F(MsgPool, FailedSendGivesTheBlocksBack) {
    struct Case {
        const char* what;
        uint32_t recvNode;
        uint32_t recvPid;
        VOS_ErrorCode code;
    } cases[] = {
        {"receiver pid 14", VOS_LocalNodeId, 14, 0x20000404u},
        {"foreign node", 0, kPidA, 0x2000040Au},
        {"group without message tasks", VOS_LocalNodeId, kPidNoTasks, 0x20000405u},
        {"group 1", VOS_LocalNodeId, 5, 0x20000405u},
    };
    for (const Case& c : cases) {
        VOS_MsgHeader* m = VOS_AllocMsg(3, 300);  // three blocks
        ASSERT_NE(m, nullptr);
        m->ulRecvNode = c.recvNode;
        m->ulRecvPid = c.recvPid;
        EXPECT_EQ(VOS_SendMsg(3, m), c.code) << c.what;
        EXPECT_EQ(VOS_GetMsgFreeBlockNum(), kBlocks) << c.what;
    }
}

TEST_F(MsgPool, RefusedSendLeavesTheMessageAlone) {
    // Checks before the state check: nothing happens to the message.
    VOS_MsgHeader* m = Hold(NewMsg(3, kPidA, {kRecord}));
    uint32_t notPool = 0;
    EXPECT_EQ(VOS_SendMsg(14, m), 0x20000408u);
    EXPECT_EQ(VOS_SendMsg(3, reinterpret_cast<VOS_MsgHeader*>(&notPool)), 0x20000401u);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), kBlocks - 1);

    // A message that is already free is not freed again.
    Release(m);
    EXPECT_EQ(VOS_SendMsg(3, m), 0x20000402u);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), kBlocks);
    EXPECT_EQ(VOS_FreeMsg(0, m), 0x20000402u);
}

TEST_F(MsgPool, RoundTripToAModule) {
    VOS_MsgHeader* m = NewMsg(3, kPidA, {kRecord, 'h', 'i'});
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    const Received r = g_inboxA.Take();
    EXPECT_EQ(r.pAddress, m);
    EXPECT_EQ(r.ulTask, VOS_GetPidTask(kPidA));
    EXPECT_EQ(r.ulFreeBlocks, kBlocks - 1);
    EXPECT_EQ(r.Header().ulSendPid, 3u);
    EXPECT_EQ(r.Header().ulRecvPid, kPidA);
    ASSERT_EQ(r.Header().usLength, 3);
    EXPECT_EQ(r.Payload()[2], 'i');
    EXPECT_EQ(SyncA().ulFreeBlocks, kBlocks - 1) << "the first message was released";
}

TEST_F(MsgPool, RoutineThatSendsItsMessageOnKeepsItAlive) {
    VOS_MsgHeader* m = NewMsg(3, kPidA, {kForward, 'x', 'y'});
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    const Received atA = g_inboxA.Take();
    const Received atB = g_inboxB.Take();
    EXPECT_EQ(g_forwardFirst, VOS_OK);
    EXPECT_EQ(g_forwardSecond, 0x20000402u);
    EXPECT_EQ(atA.pAddress, m);
    EXPECT_EQ(atB.pAddress, m);
    EXPECT_EQ(atB.Header().ulRecvPid, kPidB);
    EXPECT_EQ(std::vector<uint8_t>(atB.bytes.begin() + 18, atB.bytes.end()),
              std::vector<uint8_t>(atA.bytes.begin() + 18, atA.bytes.end()));
    EXPECT_EQ(atB.Payload()[2], 'y');
    EXPECT_EQ(atB.ulFreeBlocks, kBlocks - 1) << "the message was freed after A's routine";
    EXPECT_EQ(g_inboxB.Pending(), 0u) << "the refused second send delivered nothing";
    EXPECT_EQ(SyncA().ulFreeBlocks, kBlocks - 1);
}

// A routine that sends its message to a module served by another message task: that task may get
// it, and be inside its own routine, before the first task's release runs. The release leaves it
// to the task that holds it now.
TEST_F(MsgPool, MessageSentOnToAnotherMessageTaskLivesUntilThatRoutineReturns) {
    g_gateB = {};
    g_inB = {};
    VOS_MsgHeader* m = NewMsg(3, kPidA, {kForwardAcross, 'q'});
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    const Received atA = g_inboxA.Take();
    const Received atB = g_inboxB.Take();
    EXPECT_EQ(atB.pAddress, m);
    EXPECT_NE(atB.ulTask, atA.ulTask) << "B's message came through the group's other task";
    EXPECT_EQ(atB.ulTask, VOS_GetPidSecondTask(kPidB));

    // A's routine has returned and released once this sync message reaches A; B still holds m.
    EXPECT_EQ(SyncA().ulFreeBlocks, kBlocks - 2) << "m stays B's while B's routine runs";
    EXPECT_EQ(g_forwardSecond, VOS_OK);  // A's routine has returned: its result is there to read
    g_gateB.set_value();
    EXPECT_TRUE(vostest::WaitForFreeBlocks(kBlocks)) << "B's release frees m";
    EXPECT_FALSE(vostest::LogHolds(VOS_MID_MSG, VOS_MSGERR_BAD_STATE)) << "nothing released twice";
}

// A failed send frees the message at once. When its blocks have been taken again by the time the
// routine returns, the release does not touch them.
TEST_F(MsgPool, FailedForwardFreesOnceAndTheReleaseLeavesTheBlocksAlone) {
    g_gateB = {};
    g_inB = {};
    g_reused = nullptr;
    FillTo(1);
    VOS_MsgHeader* m = NewMsg(3, kPidA, {kFailThenReuse});
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(VOS_GetMsgFreeBlockNum(), 0u);
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    g_inboxA.Take();
    const Received atB = g_inboxB.Take();
    EXPECT_EQ(g_forwardFirst, 0x20000404u);
    ASSERT_EQ(g_reused, m) << "the only free block was taken again";
    EXPECT_EQ(atB.pAddress, m);

    // One block for the sync message; A's release ran before A sees it.
    Release(held_.back());
    EXPECT_EQ(SyncA().ulFreeBlocks, 0u) << "the reused blocks are still B's";
    g_gateB.set_value();
    EXPECT_TRUE(vostest::WaitFor([] { return VOS_GetMsgFreeBlockNum() == 2; })) << "m freed by B's release";
}

TEST_F(MsgPool, FullTaskQueueRefusesAndGivesTheBlocksBack) {
    VOS_MsgHeader* hold = NewMsg(3, kPidA, {kHold});
    ASSERT_EQ(VOS_SendMsg(3, hold), VOS_OK);
    EXPECT_EQ(g_inboxA.Take().pAddress, hold);  // A's first task now waits at the gate

    // A message task's queue has 768 slots.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(VOS_SendMsg(3, NewMsg(3, kPidA, {kRecord})), VOS_OK) << i;
    const uint32_t freeNow = VOS_GetMsgFreeBlockNum();
    VOS_MsgHeader* refused = VOS_AllocMsg(3, 300);
    ASSERT_NE(refused, nullptr);
    refused->ulRecvNode = VOS_LocalNodeId;
    refused->ulRecvPid = kPidA;
    EXPECT_EQ(VOS_SendMsg(3, refused), 0x20000406u);
    EXPECT_EQ(VOS_GetMsgFreeBlockNum(), freeNow);

    g_gate.set_value();
    for (int i = 0; i < 768; ++i) g_inboxA.Take();
}

TEST_F(MsgPool, OverwrittenGuardIsRecordedAtSendAndDroppedOnReceipt) {
    VOS_MsgHeader* m = NewMsg(3, kPidA, std::vector<uint8_t>(106, kRecord));
    // The block after m stays taken, so that no allocation rewrites its guard word meanwhile.
    VOS_MsgHeader* next = Hold(VOS_AllocMsg(0, 1));
    ASSERT_EQ(reinterpret_cast<uint8_t*>(next) - reinterpret_cast<uint8_t*>(m), 128);
    VOS_MsgPayload(m)[106] = 0;  // one byte too many: the next block's guard word
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    EXPECT_TRUE(vostest::LogHolds(VOS_MID_MSG, VOS_MSGERR_GUARD)) << "recorded by the send";

    const Received sync = SyncA();  // the only message A sees
    EXPECT_EQ(sync.Payload()[1], 'S');
    EXPECT_EQ(sync.ulFreeBlocks, kBlocks - 2) << "the broken message was freed";
    EXPECT_EQ(vostest::CountErrors(VOS_MID_MSG, VOS_MSGERR_GUARD), 2u) << "once at the send, once on receipt";
}

TEST_F(MsgPool, ReceiverLeavesForeignAddressesAlone) {
    // Addresses that did not come through VOS_SendMsg: one outside the pool, one of a free message.
    VOS_MsgHeader* freed = VOS_AllocMsg(0, 1);
    ASSERT_EQ(VOS_FreeMsg(0, freed), VOS_OK);
    uint32_t notPool = 0;
    VOS_MsgHeader* bogus[2] = {reinterpret_cast<VOS_MsgHeader*>(&notPool), freed};
    const VOS_QueueId queue = VOS_GetTaskQueue(VOS_GetPidTask(kPidA));
    for (VOS_MsgHeader* p : bogus) ASSERT_EQ(VOS_QueueAsyWrite(queue, &p, sizeof p), VOS_OK);

    EXPECT_EQ(SyncA().ulFreeBlocks, kBlocks - 1) << "the free message was not freed again";
    EXPECT_TRUE(vostest::LogHolds(VOS_MID_MSG, VOS_MSGERR_NOT_POOL_MSG));
    EXPECT_TRUE(vostest::LogHolds(VOS_MID_MSG, VOS_MSGERR_BAD_STATE));
    EXPECT_EQ(notPool, 0u);
}

TEST_F(MsgPool, GetMsgTaskIds) {
    // Ids 1..100 are task ids: 100 gets as far as looking for the task's queue.
    struct Case {
        VOS_TaskId id;
        uint16_t errNo;
    } cases[] = {{0, VOS_MSGERR_TASK_ID}, {101, VOS_MSGERR_TASK_ID}, {100, VOS_MSGERR_NO_TASK}};
    for (const Case& c : cases) {
        VOS_ErrLogInit(2);
        EXPECT_EQ(VOS_GetMsg(c.id), nullptr);
        EXPECT_EQ(+vostest::NewestError().uwErrNo, c.errNo) << c.id;
    }
}

}  // namespace
