/*
 * Runs real tasks through the layer's task calls and checks creation, start, id reuse, deletion
 * and the queue kept for a task. A test hands a callable to a TaskBody, starts it, and then waits
 * for the task threads to end before it reads results or lets the callable go. Semaphores with a
 * count of 0 hold tasks alive where a test needs them running, and the started flag holds new
 * tasks back before their entry. The fixture demands zero tasks before and after each test, so the
 * expected ids can be exact numbers.
 */
#include "v_test_tasks.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Row {
    uint32_t priority;
    int win32;
};

TEST(TaskPriority, LayerPrioritiesMapOntoTheThreadPriorities) {
    // Priorities 0 to 13 map in pairs, so 4 and 5 both give -1; from 14 up the sampled values give
    // 0, the normal thread priority.
    const Row rows[] = {{0, -15}, {1, -15}, {2, -2},  {3, -2},  {4, -1},  {5, -1},  {6, 0},    {7, 0},   {8, 1},
                        {9, 1},   {10, 2},  {11, 2},  {12, 15}, {13, 15}, {14, 0},  {15, 0},   {170, 0}, {255, 0}};
    for (const Row& row : rows) EXPECT_EQ(VOS_TaskWin32Priority(row.priority), row.win32) << row.priority;
}

using Tasks = TaskTest;

TEST_F(Tasks, NullEntryIsRefusedWithItsClassedNumber) {
    VOS_ErrLogInit(2);
    // 77 is a marker: a refused creation must leave the caller's id variable as it was.
    VOS_TaskId id = 77;
    const uint32_t args[4] = {};
    EXPECT_EQ(VOS_CreateTask("none", &id, nullptr, 15, 0x4000, args), 0x20000011u);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(VOS_GetTaskNum(), 0u);
    VOS_ErrorRecord rec{};
    ASSERT_EQ(VOS_ErrLogSnapshot(&rec, 1), 1u);
    // The unary plus passes a temporary value, so the macro binds no reference to the record's
    // field.
    EXPECT_EQ(+rec.ulModuleBase, 0x20000000u);
    EXPECT_EQ(+rec.uwErrNo, 0x4011);
}

TEST_F(Tasks, PriorityAbove255IsRefusedAnd255Runs) {
    TaskBody body{[] {}};
    VOS_TaskId id = 77;
    const uint32_t total = VOS_GetTotalTaskNum();
    EXPECT_EQ(body.Start(&id, 256), 0x20000001u);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(VOS_GetTotalTaskNum(), total);
    EXPECT_EQ(body.Start(&id, 255), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
}

TEST_F(Tasks, HundredTasksFitAndThe101stIsRefused) {
    // The count starts at 0, so each task blocks in its body and keeps its id until the test
    // releases it.
    const VOS_SmId gate = NewSm();
    TaskBody body{[gate] { VOS_SmP(gate, 0); }};
    const uint32_t total = VOS_GetTotalTaskNum();
    std::set<VOS_TaskId> ids;
    for (int i = 0; i < 100; ++i) {
        VOS_TaskId id = 0;
        ASSERT_EQ(body.Start(&id), VOS_OK) << "task " << i + 1;
        ids.insert(id);
    }
    // 100 distinct ids with lowest 1 and highest 100 can only be the full range 1 to 100.
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 100u);
    EXPECT_EQ(VOS_GetTaskNum(), 100u);
    EXPECT_EQ(VOS_GetTotalTaskNum(), total + 100);

    VOS_TaskId extra = 77;
    EXPECT_EQ(body.Start(&extra), 0x20000001u);
    EXPECT_EQ(extra, 77u);
    EXPECT_EQ(VOS_GetTaskNum(), 100u);
    EXPECT_EQ(VOS_GetTotalTaskNum(), total + 100);
    for (VOS_TaskId id = 1; id <= 100; ++id) EXPECT_EQ(VOS_TaskIsValid(id), 1) << id;

    // One release per waiting task; the semaphore may be deleted only after their threads have
    // ended.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(VOS_SmV(gate), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(VOS_GetTaskNum(), 0u);
    EXPECT_EQ(VOS_SmDelete(gate), VOS_OK);
}

// What a task saw of itself.
struct Seen {
    std::atomic<uint32_t> args[4];
    std::atomic<VOS_TaskId> id{0};
    std::atomic<int> runs{0};
} g_seen;

// A plain function, because a task entry carries no captures; it reports through g_seen, which the
// test reads once the thread is gone.
void RecordSelf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    g_seen.args[0] = a;
    g_seen.args[1] = b;
    g_seen.args[2] = c;
    g_seen.args[3] = d;
    g_seen.id = VOS_GetCurrentTaskID();
    ++g_seen.runs;
}

TEST_F(Tasks, EntryGetsItsArgumentsAndItsIdWhichIsFreedWhenItReturns) {
    // Values with the top bit set show that arguments arrive as full 32-bit numbers.
    const uint32_t args[4] = {1, 0xFFFFFFFFu, 3, 0x80000000u};
    const uint32_t total = VOS_GetTotalTaskNum();
    g_seen.runs = 0;
    VOS_TaskId first = 0;
    ASSERT_EQ(VOS_CreateTask("rec", &first, RecordSelf, 15, 0x4000, args), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(g_seen.id, first);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_seen.args[i], args[i]);
    EXPECT_EQ(VOS_GetTaskNum(), 0u);
    EXPECT_EQ(VOS_TaskIsValid(first), 0);

    VOS_TaskId second = 0;
    ASSERT_EQ(VOS_CreateTask("rec", &second, RecordSelf, 15, 0, args), VOS_OK);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(g_seen.runs, 2);
    // The total counts creations and does not fall when a task ends, while VOS_GetTaskNum is back
    // at 0.
    EXPECT_EQ(VOS_GetTotalTaskNum(), total + 2);
}

TEST_F(Tasks, ThreadsThatAreNoTasksHaveNoId) {
    EXPECT_EQ(VOS_GetCurrentTaskID(), VOS_INVALID_TASK);
    VOS_TaskId other = 0;
    std::thread([&] { other = VOS_GetCurrentTaskID(); }).join();
    EXPECT_EQ(other, VOS_INVALID_TASK);
}

TEST_F(Tasks, NewTaskWaitsForTheStartedFlag) {
    VOS_SetStartedFlag(0);
    std::atomic<bool> ran{false};
    std::atomic<int> flagSeen{-1};
    TaskBody body{[&] {
        flagSeen = VOS_IsStarted();
        ran = true;
    }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    // Waiting for the count of flag waiters proves the thread has reached its wait; without this,
    // the check that it has not run could pass merely because the thread was slow.
    ASSERT_TRUE(WaitUntil([] { return VOS_TaskFlagWaiters() == 1; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(VOS_TaskIsValid(id), 1);

    VOS_SetStartedFlag(1);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_TRUE(ran);
    EXPECT_EQ(flagSeen, 1);
}

TEST_F(Tasks, TaskDeletedBeforeItRanNeverRunsNotEvenUnderItsReusedId) {
    VOS_SetStartedFlag(0);
    std::atomic<int> oldRuns{0}, newRuns{0};
    TaskBody oldBody{[&] { ++oldRuns; }};
    TaskBody newBody{[&] { ++newRuns; }};

    VOS_TaskId oldId = 0;
    ASSERT_EQ(oldBody.Start(&oldId), VOS_OK);
    ASSERT_TRUE(WaitUntil([] { return VOS_TaskFlagWaiters() == 1; }));
    // Deletion frees the id at once, although the thread behind it is still waiting for the flag.
    EXPECT_EQ(VOS_DeleteTask(oldId), VOS_OK);
    EXPECT_EQ(VOS_GetTaskNum(), 0u);

    // The old thread still waits for the flag while its id goes to the new task.
    VOS_TaskId newId = 0;
    ASSERT_EQ(newBody.Start(&newId), VOS_OK);
    EXPECT_EQ(newId, oldId);
    // Two waiters now share one id, so when the flag is set the old thread must find out by
    // something other than its id that it was deleted.
    ASSERT_TRUE(WaitUntil([] { return VOS_TaskFlagWaiters() == 2; }));

    VOS_SetStartedFlag(1);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(oldRuns, 0);
    EXPECT_EQ(newRuns, 1);
}

TEST_F(Tasks, TaskDeletingItselfUnwindsItsStack) {
    std::atomic<bool> unwound{false}, after{false};
    std::atomic<VOS_TaskId> seenId{0};
    for (bool byOwnId : {false, true}) {
        unwound = after = false;
        TaskBody body{[&] {
            UnwindMark mark{unwound};
            seenId = VOS_GetCurrentTaskID();
            // Id 0 stands for the calling task, so both rounds delete the caller; the mark's
            // destructor must run and the line after the call must not.
            VOS_DeleteTask(byOwnId ? seenId.load() : 0);
            after = true;
        }};
        VOS_TaskId id = 0;
        ASSERT_EQ(body.Start(&id), VOS_OK);
        EXPECT_TRUE(ThreadsEnded());
        EXPECT_EQ(seenId, id);
        EXPECT_TRUE(unwound) << byOwnId;
        EXPECT_FALSE(after) << byOwnId;
        EXPECT_EQ(VOS_GetTaskNum(), 0u);
    }
}

TEST_F(Tasks, DeleteRefusesWhatIsNoTask) {
    EXPECT_EQ(VOS_DeleteTask(0), 0x20000005u);  // the caller is no task
    // 1 and 100 are in range but unused, the other two lie beyond the last id; all get the same
    // error.
    for (VOS_TaskId id : {1u, 100u, 101u, 0xFFFFFFFFu}) EXPECT_EQ(VOS_DeleteTask(id), 0x20000000u) << id;
}

// How a victim task waits when another task deletes it.
enum class WaitKind { Semaphore, Event };
// GoogleTest finds this by argument lookup and prints the name instead of raw bytes.
void PrintTo(WaitKind kind, std::ostream* os) { *os << (kind == WaitKind::Semaphore ? "semaphore" : "event"); }

class DeleteWaitingTask : public TaskTest, public ::testing::WithParamInterface<WaitKind> {};

TEST_P(DeleteWaitingTask, EndsThatTaskAtItsWaitAndNeverTheCaller) {
    const VOS_SmId block = NewSm();
    std::atomic<bool> unwound{false}, waitReturned{false};
    TaskBody victim{[&] {
        UnwindMark mark{unwound};
        uint32_t bits = 0;
        if (GetParam() == WaitKind::Semaphore)
            VOS_SmP(block, 0);
        else
            VOS_EventRead(0x1, 0, 0, &bits);
        waitReturned = true;
    }};
    VOS_TaskId victimId = 0;
    ASSERT_EQ(victim.Start(&victimId), VOS_OK);
    // The victim must already be blocked, or the deletion could hit it before its wait and test
    // something else.
    ASSERT_TRUE(WaitUntil([&] {
        return GetParam() == WaitKind::Semaphore ? VOS_SmWaiters(block) == 1 : VOS_EventIsWaiting(victimId) == 1;
    }));

    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::atomic<bool> callerGoesOn{false};
    std::atomic<VOS_TaskId> callerId{0};
    // The deletion comes from a second task, so the test can see that the caller keeps its own id
    // and runs on.
    TaskBody deleter{[&] {
        result = VOS_DeleteTask(victimId);
        callerId = VOS_GetCurrentTaskID();
        callerGoesOn = true;
    }};
    VOS_TaskId deleterId = 0;
    ASSERT_EQ(deleter.Start(&deleterId), VOS_OK);

    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(result, VOS_OK);
    EXPECT_TRUE(callerGoesOn);
    EXPECT_EQ(callerId, deleterId);
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(waitReturned);
    EXPECT_EQ(VOS_GetTaskNum(), 0u);
    EXPECT_EQ(VOS_DeleteTask(victimId), 0x20000000u);

    // The semaphore kept its count: nothing was taken by the ended wait.
    EXPECT_EQ(VOS_SmV(block), VOS_OK);
    // The release made the count 1: the first try takes it and the second finds 0. Had the ended
    // wait still claimed a unit, the first try would fail.
    EXPECT_EQ(VOS_Sm_AsyP(block), VOS_OK);
    EXPECT_EQ(VOS_Sm_AsyP(block), 0x20000204u);
    EXPECT_EQ(VOS_SmDelete(block), VOS_OK);
}

INSTANTIATE_TEST_SUITE_P(Waits, DeleteWaitingTask, ::testing::Values(WaitKind::Semaphore, WaitKind::Event),
                         [](const auto& info) { return info.param == WaitKind::Semaphore ? "Semaphore" : "Event"; });

TEST_F(Tasks, TaskQueueIsKeptPerTask) {
    const VOS_SmId gate = NewSm();
    TaskBody body{[gate] { VOS_SmP(gate, 0); }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    // 0xFFFFFFFF means no queue, and is also the answer for an id that is no task.
    EXPECT_EQ(VOS_GetTaskQueue(id), 0xFFFFFFFFu);
    EXPECT_EQ(VOS_SetTaskQueue(id, 7), VOS_OK);
    EXPECT_EQ(VOS_GetTaskQueue(id), 7u);

    ASSERT_EQ(VOS_SmV(gate), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(VOS_SetTaskQueue(id, 7), 0x20000000u);
    EXPECT_EQ(VOS_GetTaskQueue(id), 0xFFFFFFFFu);
    EXPECT_EQ(VOS_SetTaskQueue(0, 7), 0x20000000u);
    EXPECT_EQ(VOS_GetTaskQueue(101), 0xFFFFFFFFu);

    // A new task under the same id starts without a queue.
    ASSERT_EQ(body.Start(&id), VOS_OK);
    // The id is reused, so the 7 stored by the earlier task must not show through.
    EXPECT_EQ(VOS_GetTaskQueue(id), 0xFFFFFFFFu);
    ASSERT_EQ(VOS_SmV(gate), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(VOS_SmDelete(gate), VOS_OK);
}

}  // namespace
