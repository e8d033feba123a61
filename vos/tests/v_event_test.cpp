/*
 * Checks event bits posted to a task: a successful read takes the bits it awaits, and the others
 * stay pending for a later read. Where a task is needed, its body does the reads and keeps their
 * outcome in Read objects. The test thread starts the task, usually posts the bits, and compares
 * the outcomes after ThreadsEnded, when the body has finished writing them. Polling the waiting
 * state, or semaphores, settles the order of reads and posts.
 */
#include "v_test_tasks.h"

#include <atomic>
#include <chrono>

namespace {

using Events = TaskTest;

// One event read, as a task saw it.
struct Read {
    // All ones mark a read that has not run. The fields are atomic because the task writes them
    // and the test thread reads them.
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::atomic<uint32_t> bits{0xFFFFFFFFu};

    void Do(uint32_t events, uint32_t flags, uint32_t timeout) {
        uint32_t got = 0xFFFFFFFFu;
        result = VOS_EventRead(events, flags, timeout, &got);
        bits = got;
    }
};

TEST_F(Events, AllModeWakesOnceWhenEveryAwaitedBitCame) {
    Read wait, after;
    TaskBody body{[&] {
        // A timeout of 0 does not mean an immediate return: the read waits here until both bits
        // have come, and VOS_EV_NOWAIT is what turns waiting off.
        wait.Do(0x3, 0, 0);
        after.Do(0x3, VOS_EV_NOWAIT, 0);
    }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    // Posting has to wait until the task is blocked, or the check of a half-met wait below could
    // run too early.
    ASSERT_TRUE(WaitUntil([&] { return VOS_EventIsWaiting(id) == 1; }));

    EXPECT_EQ(VOS_EventWrite(id, 0x1), VOS_OK);
    EXPECT_EQ(VOS_EventIsWaiting(id), 1);  // half of what it needs
    EXPECT_EQ(VOS_EventWrite(id, 0x2), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(wait.result, VOS_OK);
    EXPECT_EQ(wait.bits, 0x3u);
    // Both bits were consumed by the one wake.
    EXPECT_EQ(after.result, 0x20000105u);
    EXPECT_EQ(after.bits, 0u);
}

TEST_F(Events, AnyModeWakesOnTheFirstAwaitedBitAndOthersStayPending) {
    Read wait, rest;
    TaskBody body{[&] {
        wait.Do(0x3, VOS_EV_ANY, 0);
        rest.Do(0, 0, 0);  // everything pending
    }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    ASSERT_TRUE(WaitUntil([&] { return VOS_EventIsWaiting(id) == 1; }));

    EXPECT_EQ(VOS_EventWrite(id, 0x4), VOS_OK);  // not awaited
    EXPECT_EQ(VOS_EventIsWaiting(id), 1);
    EXPECT_EQ(VOS_EventWrite(id, 0x2), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(wait.result, VOS_OK);
    EXPECT_EQ(wait.bits, 0x2u);
    EXPECT_EQ(rest.result, VOS_OK);
    EXPECT_EQ(rest.bits, 0x4u);
}

TEST_F(Events, ReadWithoutWaitingTakesWhatIsPresent) {
    // Rows: bits pending before, the read, its result and the bits it returns, then what stays.
    struct Row {
        // For pending 0x5, an any-mode read of 0x3 returns 0x5 & 0x3 = 0x1 and leaves 0x4. In the
        // second row the all-mode read fails but still reports the 0x1 it found.
        uint32_t pending, events, flags, result, bits, left;
    } rows[] = {
        {0x0, 0x1, VOS_EV_NOWAIT, 0x20000105u, 0x0, 0x0},
        {0x1, 0x3, VOS_EV_NOWAIT, 0x20000105u, 0x1, 0x1},  // a partial find consumes nothing
        {0x5, 0x3, VOS_EV_NOWAIT | VOS_EV_ANY, VOS_OK, 0x1, 0x4},
        {0x7, 0x3, VOS_EV_NOWAIT, VOS_OK, 0x3, 0x4},
        {0x6, 0x2, 0, VOS_OK, 0x2, 0x4},  // met at once: no wait
    };
    for (const Row& row : rows) {
        Read read, left;
        TaskBody body{[&] {
            // The task posts to itself, so the bits are pending before the read starts.
            VOS_EventWrite(VOS_GetCurrentTaskID(), row.pending);
            read.Do(row.events, row.flags, 0);
            // A read of no particular bits collects what is left, and returns even when that is
            // nothing.
            left.Do(0, 0, 0);
        }};
        VOS_TaskId id = 0;
        ASSERT_EQ(body.Start(&id), VOS_OK);
        EXPECT_TRUE(ThreadsEnded());
        EXPECT_EQ(read.result, row.result) << "pending " << row.pending << " read " << row.events;
        EXPECT_EQ(read.bits, row.bits) << "pending " << row.pending << " read " << row.events;
        EXPECT_EQ(left.bits, row.left) << "pending " << row.pending << " read " << row.events;
    }
}

TEST_F(Events, BitsPostedWhileNotWaitingSatisfyTheNextRead) {
    const VOS_SmId gate = NewSm();
    Read first, second;
    TaskBody body{[&] {
        VOS_SmP(gate, 0);
        first.Do(0x1, 0, 0);
        second.Do(0x4, VOS_EV_NOWAIT, 0);
    }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    EXPECT_EQ(VOS_EventWrite(id, 0x1), VOS_OK);
    EXPECT_EQ(VOS_EventWrite(id, 0x4), VOS_OK);
    // Blocking on the gate semaphore does not count as waiting for an event.
    EXPECT_EQ(VOS_EventIsWaiting(id), 0);
    ASSERT_EQ(VOS_SmV(gate), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());
    EXPECT_EQ(first.result, VOS_OK);
    EXPECT_EQ(first.bits, 0x1u);
    EXPECT_EQ(second.result, VOS_OK);
    EXPECT_EQ(second.bits, 0x4u);
    EXPECT_EQ(VOS_SmDelete(gate), VOS_OK);
}

TEST_F(Events, PostAfterATimeoutStaysPendingAndWakesNoLaterReadEarly) {
    // timedOut tells the test thread that the first read has expired; posted tells the task that
    // the late bit has been written.
    const VOS_SmId timedOut = NewSm(), posted = NewSm();
    Read first, other, again;
    std::chrono::steady_clock::duration firstTook{}, otherTook{};
    TaskBody body{[&] {
        auto start = std::chrono::steady_clock::now();
        first.Do(0x1, 0, 30);
        firstTook = std::chrono::steady_clock::now() - start;
        VOS_SmV(timedOut);
        VOS_SmP(posted, 0);
        // The late bit is pending, not half-delivered: a read of another bit still waits its time.
        start = std::chrono::steady_clock::now();
        other.Do(0x4, 0, 30);
        otherTook = std::chrono::steady_clock::now() - start;
        again.Do(0x1, VOS_EV_NOWAIT, 0);
    }};
    VOS_TaskId id = 0;
    ASSERT_EQ(body.Start(&id), VOS_OK);
    ASSERT_EQ(VOS_SmP(timedOut, 0), VOS_OK);
    EXPECT_EQ(VOS_EventWrite(id, 0x1), VOS_OK);
    ASSERT_EQ(VOS_SmV(posted), VOS_OK);
    EXPECT_TRUE(ThreadsEnded());

    EXPECT_EQ(first.result, 0x20000104u);
    EXPECT_EQ(first.bits, 0u);
    // Just a lower bound is checked, because the scheduler may add delay.
    EXPECT_GE(firstTook, std::chrono::milliseconds(30));
    EXPECT_EQ(other.result, 0x20000104u);
    EXPECT_EQ(other.bits, 0u);
    EXPECT_GE(otherTook, std::chrono::milliseconds(30));
    EXPECT_EQ(again.result, VOS_OK);
    EXPECT_EQ(again.bits, 0x1u);
    EXPECT_EQ(VOS_SmDelete(timedOut), VOS_OK);
    EXPECT_EQ(VOS_SmDelete(posted), VOS_OK);
}

TEST_F(Events, CallerAndTargetMustBeTasks) {
    uint32_t bits = 0xABCD;
    // The caller is the test thread, not a task, so the read is refused and bits keeps its old
    // value.
    EXPECT_EQ(VOS_EventRead(0x1, 0, 10, &bits), 0x20000101u);
    EXPECT_EQ(bits, 0xABCDu);
    for (VOS_TaskId id : {0u, 1u, 100u, 101u}) EXPECT_EQ(VOS_EventWrite(id, 0x1), 0x20000101u) << id;
}

}  // namespace
