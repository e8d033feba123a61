/*
 * Boots the layer once with modules spread over three groups and then checks how modules are
 * registered, initialised and served by message tasks. The initialisation routines append to a
 * shared trace while the layer starts, and a later test compares that trace with the expected
 * order. Messages to module 8 end up in an inbox, and waiting there for one's own message shows
 * that the task has worked through what was queued before it. The death tests boot a layer in a
 * process of their own and expect it to end with exit code 238.
 */
#include "v_test_layer.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using vostest::Inbox;
using vostest::NewMsg;
using vostest::Received;

// ---------------------------------------------------------------- the running layer

// Group 1: module 5 with an initialisation routine only, and a priority index (so no tasks).
// Group 2: module 7 with a message routine, but no priority index (so no tasks).
// Group 3: modules 9, 8 (registered in that order) with both routines and 10 with an
// initialisation routine only; priority index 8.
std::mutex g_traceMutex;
std::vector<std::string> g_trace;
std::atomic<bool> g_startedSeenInInit{false};

// Adds an entry such as "8:3" for module 8 at stage 3. The started flag is noted in a variable
// that is never cleared, so one early sight of it during the start is still visible to the test.
void Trace(const char* who, uint32_t stage) {
    if (VOS_IsStarted()) g_startedSeenInInit = true;
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace.push_back(std::string(who) + ":" + std::to_string(stage));
}

Inbox g_inbox8;
// Counts calls of the routines offered in registrations that must not replace the existing ones.
std::atomic<int> g_otherCalls{0};

void Routine8(VOS_MsgHeader* pMsg) { g_inbox8.Put(pMsg); }
void Routine9(VOS_MsgHeader*) {}
void Routine7(VOS_MsgHeader*) {}
void OtherRoutine(VOS_MsgHeader*) { ++g_otherCalls; }
uint32_t OtherInit(uint32_t) {
    ++g_otherCalls;
    return 0;
}

uint32_t Init5(uint32_t s) { return Trace("5", s), 0; }
uint32_t Init8(uint32_t s) { return Trace("8", s), 0; }
uint32_t Init9(uint32_t s) { return Trace("9", s), 0; }
uint32_t Init10(uint32_t s) { return Trace("10", s), 0; }
uint32_t Group3Trace(uint32_t s) { return Trace("g3", s), 0; }

// The routine is called for all twelve stages but registers at stage 0 alone; a second
// registration of module 5 would be refused and turn into a failed start. The modules' own stages
// follow the group's, so module 5 is known in time.
uint32_t Group1(uint32_t s) {
    Trace("g1", s);
    if (s == 0 && (VOS_RegisterPid(5, Init5, nullptr) != VOS_OK || VOS_RegisterMsgTaskPrio(1, 0) != VOS_OK)) return 1;
    return 0;
}

uint32_t Group2(uint32_t s) {
    Trace("g2", s);
    if (s == 0 && VOS_RegisterPid(7, nullptr, Routine7) != VOS_OK) return 1;
    return 0;
}

class ModuleRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the layer starts, because these groups' phases run during the start.
        VOS_SetGroupInitRoutine(1, Group1);
        VOS_SetGroupInitRoutine(2, Group2);
        vostest::LayerPlan plan;
        plan.modules = {{9, Init9, Routine9}, {8, Init8, Routine8}, {10, Init10, nullptr}};
        plan.pfnExtra = Group3Trace;
        vostest::StartLayer(plan);
    }

    void SetUp() override {
        // Tests count free blocks, so messages of an earlier test must have been released before
        // the next one begins.
        ASSERT_TRUE(vostest::WaitForFreeBlocks(2000));
        VOS_ErrLogInit(2);
    }

    // Sends to module 8 and waits for it; everything queued to group 3's first task before it has
    // been handled.
    Received Sync8(uint32_t ulFromPid = 3) {
        // With the default sender the message goes through the group's first task. Sender 1 takes
        // the second task, and the wait then says nothing about the first task's queue.
        VOS_MsgHeader* m = NewMsg(ulFromPid, 8, {'s'});
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(VOS_SendMsg(ulFromPid, m), VOS_OK);
        Received r = g_inbox8.Take();
        EXPECT_EQ(r.pAddress, m);
        return r;
    }
};

// The trace has 84 entries: twelve each for g1, 5, g2 and g3, then 36 for the three modules.
// Module 7 adds none, having no initialisation routine.
TEST_F(ModuleRegistry, PhasesRunGroupRoutinesThenModulesStageByStage) {
    std::vector<std::string> expected;
    auto stages = [&](const char* who) {
        for (uint32_t s = 0; s < 12; ++s) expected.push_back(std::string(who) + ":" + std::to_string(s));
    };
    stages("g1");  // phase 1
    stages("5");
    stages("g2");  // phase 5
    stages("g3");  // phase 6: the group routine's stages, then each stage for the modules in pid order
    for (uint32_t s = 0; s < 12; ++s) {
        for (const char* pid : {"8", "9", "10"}) expected.push_back(std::string(pid) + ":" + std::to_string(s));
    }
    std::lock_guard<std::mutex> lock(g_traceMutex);
    EXPECT_EQ(g_trace, expected);
    EXPECT_FALSE(g_startedSeenInInit) << "the started flag is clear while a phase's routines run";
    EXPECT_EQ(VOS_IsStarted(), 1);
}

TEST_F(ModuleRegistry, MessageTasksPerGroup) {
    const VOS_TaskId sys1 = VOS_GetPidTask(0), sys2 = VOS_GetPidSecondTask(0);
    const VOS_TaskId qel1 = VOS_GetPidTask(8), qel2 = VOS_GetPidSecondTask(8);
    for (VOS_TaskId t : {sys1, sys2, qel1, qel2}) EXPECT_NE(t, VOS_INVALID_TASK);
    EXPECT_NE(sys1, sys2);
    EXPECT_NE(qel1, qel2);
    EXPECT_NE(sys1, qel1);
    for (uint32_t pid = 0; pid <= 4; ++pid) {
        EXPECT_EQ(VOS_GetPidTask(pid), sys1) << pid;
        EXPECT_EQ(VOS_GetPidSecondTask(pid), sys2) << pid;
    }
    // Tasks belong to the group, not to the module: 11 to 13 register nothing at start and still
    // report group 3's tasks.
    for (uint32_t pid = 8; pid <= 13; ++pid) {
        EXPECT_EQ(VOS_GetPidTask(pid), qel1) << pid;
        EXPECT_EQ(VOS_GetPidSecondTask(pid), qel2) << pid;
    }
    // Group 1's module has no message routine; group 2 never set a priority index.
    for (uint32_t pid : {5u, 6u, 7u, 14u}) {
        EXPECT_EQ(VOS_GetPidTask(pid), VOS_INVALID_TASK) << pid;
        EXPECT_EQ(VOS_GetPidSecondTask(pid), VOS_INVALID_TASK) << pid;
    }
    for (VOS_TaskId t : {sys1, sys2, qel1, qel2}) EXPECT_NE(VOS_GetTaskQueue(t), VOS_INVALID_QUEUE);

    // The failed send gives the message's block back, so the test must not free it.
    VOS_MsgHeader* m = NewMsg(3, 7, {1});
    EXPECT_EQ(VOS_SendMsg(3, m), 0x20000405u);
}

TEST_F(ModuleRegistry, RegisteringTwiceKeepsTheFirstRoutines) {
    EXPECT_EQ(VOS_RegisterPid(8, OtherInit, OtherRoutine), 0x20001402u);
    // The unary plus hands over the value instead of a reference to the record's field.
    EXPECT_EQ(+vostest::NewestError().uwErrNo, VOS_MODERR_REGISTERED);
    Sync8();  // still Routine8
    EXPECT_EQ(g_otherCalls, 0);
}

// 14 is the first pid out of range, and a registration with neither routine is refused too. The
// closing registration of 13 succeeds once per process.
TEST_F(ModuleRegistry, RegistrationRefusals) {
    struct Case {
        uint32_t pid;
        VOS_PidInitRoutine init;
        VOS_PidMsgRoutine msg;
    } cases[] = {{14, OtherInit, OtherRoutine}, {13, nullptr, nullptr}, {0xFFFFFFFFu, OtherInit, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(VOS_RegisterPid(c.pid, c.init, c.msg), 0x20001400u) << c.pid;
    // The refused call left module 13 unregistered.
    EXPECT_EQ(VOS_RegisterPid(13, OtherInit, nullptr), VOS_OK);
}

// Group 4 and index 13 are the first values out of range. The last row puts back the index 0 that
// Group1 had set.
TEST_F(ModuleRegistry, PriorityIndexRules) {
    struct Case {
        uint32_t fid;
        uint32_t index;
        VOS_ErrorCode code;
    } cases[] = {{4, 0, 0x20001400u}, {1, 13, 0x20001400u}, {1, 12, VOS_OK}, {1, 0, VOS_OK}};
    for (const Case& c : cases) EXPECT_EQ(VOS_RegisterMsgTaskPrio(c.fid, c.index), c.code) << c.fid << "/" << c.index;
}

TEST_F(ModuleRegistry, TimerSenderMessagesGoToTheSecondTask) {
    EXPECT_EQ(Sync8(1).ulTask, VOS_GetPidSecondTask(8));
    EXPECT_EQ(Sync8(4).ulTask, VOS_GetPidTask(8));
}

TEST_F(ModuleRegistry, MessageForAModuleWithoutMessageRoutineIsDropped) {
    VOS_MsgHeader* m = NewMsg(3, 10, {1});
    // The send succeeds since group 3 has tasks; the drop happens on receipt. Sync8 uses the same
    // sender and so the same queue, and its own block is then the one still in use.
    ASSERT_EQ(VOS_SendMsg(3, m), VOS_OK);
    EXPECT_EQ(Sync8().ulFreeBlocks, 2000u - 1) << "the dropped message was released";
    EXPECT_TRUE(vostest::LogHolds(VOS_MID_MODULE, VOS_MODERR_NO_MSG_ROUTINE));
}

// Four bad addresses arrive in all, but no more than two in a row. Without the reset by Sync8's
// message, the first one of round two would be the third failure and end the process.
TEST_F(ModuleRegistry, AGoodMessageResetsTheFailedReads) {
    const VOS_QueueId queue = VOS_GetTaskQueue(VOS_GetPidTask(8));
    uint32_t notPool = 0;
    VOS_MsgHeader* bogus = reinterpret_cast<VOS_MsgHeader*>(&notPool);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2; ++i) ASSERT_EQ(VOS_QueueAsyWrite(queue, &bogus, sizeof bogus), VOS_OK);
        Sync8();
    }
}

TEST_F(ModuleRegistry, StartCheckRefusesMisplacedRows) {
    EXPECT_STREQ(VOS_FidStaticRecord[0].achName, "VOS_SYS");
    EXPECT_STREQ(VOS_FidStaticRecord[3].achName, "QEL");
    const uint32_t phases[4] = {0, 1, 5, 6};
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(+VOS_FidStaticRecord[j].ulStartPhase, phases[j]);

    VOS_LockGuard guard;  // the message tasks read these tables
    // Each change is undone before the next one is tried, so every code stems from a single
    // misplaced row, and the tables are whole again when the guard is released.
    std::swap(VOS_PidFidMap[3], VOS_PidFidMap[4]);
    EXPECT_EQ(VOS_ModuleTablesInit(), 0x2000141Du);
    std::swap(VOS_PidFidMap[3], VOS_PidFidMap[4]);
    VOS_FidStaticRecord[2].ulFid = 1;
    EXPECT_EQ(VOS_ModuleTablesInit(), 0x2000141Eu);
    VOS_FidStaticRecord[2].ulFid = 2;
}

// ---------------------------------------------------------------- fatal paths (fresh processes)

class ModuleRegistryDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs the test program anew for the child instead of continuing from a
    // plain fork, which matters when the parent already has threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

uint32_t FailAtStage5(uint32_t s) {
    std::fprintf(stderr, "stage %u\n", s);
    return s == 5 ? 1 : 0;
}

void Idle(uint32_t, uint32_t, uint32_t, uint32_t) {}

// Fills the task table, so that the group's message tasks cannot be created.
uint32_t FillTaskTable(uint32_t s) {
    // Stage 0 comes before the group's message tasks are created, so they find no room.
    if (s != 0) return 0;
    VOS_TaskId id;
    const uint32_t args[4] = {};
    while (VOS_CreateTask("IDLE", &id, Idle, 15, 0x4000, args) == VOS_OK) {
    }
    std::fprintf(stderr, "task table full\n");
    return 0;
}

// Each boots the layer in the death test's own process and waits for it to end that process.
void BootWithFailingInit() {
    vostest::LayerPlan plan;
    plan.modules = {{8, FailAtStage5, nullptr}};
    vostest::BootLayer(plan);
    std::this_thread::sleep_for(vostest::kPatience);
}

void BootWithFullTaskTable() {
    vostest::LayerPlan plan;
    // The message routine is needed here: a group without one gets no message tasks, and nothing
    // would fail.
    plan.modules = {{8, nullptr, Routine9}};
    plan.pfnExtra = FillTaskTable;
    vostest::BootLayer(plan);
    std::this_thread::sleep_for(vostest::kPatience);
}

void FeedThreeBadAddresses() {
    vostest::LayerPlan plan;
    plan.modules = {{8, nullptr, Routine9}};
    // Waits for a started layer, as the task and its queue must exist before the addresses can be
    // written.
    vostest::StartLayer(plan);
    const VOS_QueueId queue = VOS_GetTaskQueue(VOS_GetPidTask(8));
    uint32_t notPool = 0;
    VOS_MsgHeader* bogus = reinterpret_cast<VOS_MsgHeader*>(&notPool);
    for (int i = 0; i < 3; ++i) VOS_QueueAsyWrite(queue, &bogus, sizeof bogus);
    std::this_thread::sleep_for(vostest::kPatience);
}

TEST_F(ModuleRegistryDeathTest, InitRoutineFailingAtStage5EndsTheProcess) {
    // The pattern is anchored at the end, so stage 6 must not run after the failure at stage 5.
    EXPECT_EXIT(BootWithFailingInit(), ::testing::ExitedWithCode(238), "stage 4\nstage 5\n$");
}

TEST_F(ModuleRegistryDeathTest, MessageTaskThatCannotBeCreatedEndsTheProcess) {
    EXPECT_EXIT(BootWithFullTaskTable(), ::testing::ExitedWithCode(238), "task table full");
}

TEST_F(ModuleRegistryDeathTest, ThreeFailedReadsInARowEndTheProcess) {
    EXPECT_EXIT(FeedThreeBadAddresses(), ::testing::ExitedWithCode(238), "");
}

}  // namespace
