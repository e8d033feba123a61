/*
 * Checks counting semaphores through the VOS_Sm calls: how many can exist, which handles are
 * refused, the bounds of the count, and how blocked takes end. Each test creates its own
 * semaphores and deletes them before it ends. The blocking tests park threads in VOS_SmP and poll
 * VOS_SmWaiters until both are counted, and only then give or delete, so the outcome does not hang
 * on thread timing.
 */
#include "v_test_tasks.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Semaphores : public ::testing::Test {
protected:
    void SetUp() override {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
    }

    // A failed create is reported but does not stop the test: the caller then gets 0, a handle the
    // other calls refuse with 0x20000201.
    VOS_SmId Create(uint32_t init) {
        VOS_SmId id = 0;
        EXPECT_EQ(VOS_SmCreate("test", init, 0, &id), VOS_OK);
        return id;
    }
};

TEST_F(Semaphores, TableHandsOut399AndRefusesThe400th) {
    std::vector<VOS_SmId> ids;
    for (int i = 0; i < 399; ++i) {
        VOS_SmId id = 0;
        ASSERT_EQ(VOS_SmCreate("many", 0, 0, &id), VOS_OK) << "create " << i + 1;
        ASSERT_NE(id, 0u);
        ids.push_back(id);
    }
    // Set up just before the create that must fail, so the single record read back below comes
    // from that refusal.
    VOS_ErrLogInit(2);
    VOS_SmId extra = 0;
    EXPECT_EQ(VOS_SmCreate("many", 0, 0, &extra), 0x20000200u);
    EXPECT_EQ(extra, 0u);
    VOS_ErrorRecord rec{};
    ASSERT_EQ(VOS_ErrLogSnapshot(&rec, 1), 1u);
    // The unary plus hands EXPECT_EQ a temporary value, so no reference to the record's field
    // itself is bound.
    EXPECT_EQ(+rec.ulModuleBase, 0x20000200u);

    // A freed block is handed out again.
    ASSERT_EQ(VOS_SmDelete(ids.back()), VOS_OK);
    ids.pop_back();
    ASSERT_EQ(VOS_SmCreate("many", 0, 0, &extra), VOS_OK);
    ids.push_back(extra);

    for (VOS_SmId id : ids) EXPECT_EQ(VOS_SmDelete(id), VOS_OK);
}

TEST_F(Semaphores, UnknownIdsAreRefused) {
    const VOS_SmId deleted = Create(1);
    ASSERT_EQ(VOS_SmDelete(deleted), VOS_OK);
    // The next semaphore takes the same control block but never the deleted one's handle, so a
    // stale handle cannot take or give counts of it.
    const VOS_SmId reused = Create(1);
    EXPECT_NE(reused, deleted);
    int local = 0;
    // Three kinds of bad handle: zero, one whose semaphore is gone, and a number that was not
    // handed out.
    for (VOS_SmId id : {VOS_SmId{0}, deleted, reinterpret_cast<VOS_SmId>(&local)}) {
        EXPECT_EQ(VOS_SmP(id, 10), 0x20000201u);
        EXPECT_EQ(VOS_Sm_AsyP(id), 0x20000201u);
        EXPECT_EQ(VOS_SmV(id), 0x20000201u);
        EXPECT_EQ(VOS_SmDelete(id), 0x20000201u);
    }
    EXPECT_EQ(VOS_Sm_AsyP(reused), VOS_OK);
    EXPECT_EQ(VOS_SmDelete(reused), VOS_OK);
}

TEST_F(Semaphores, CountStaysWithinZeroAnd1024) {
    VOS_SmId id = 0;
    EXPECT_EQ(VOS_SmCreate("big", 1025, 0, &id), 0x20000200u);

    // 1023 plus one give reaches 1024, and the next give is refused. The take and give after it go
    // 1023, 1024, which works only if the refused give added nothing.
    const VOS_SmId full = Create(1023);
    EXPECT_EQ(VOS_SmV(full), VOS_OK);
    EXPECT_EQ(VOS_SmV(full), 0x20000205u);
    EXPECT_EQ(VOS_Sm_AsyP(full), VOS_OK);
    EXPECT_EQ(VOS_SmV(full), VOS_OK);
    EXPECT_EQ(VOS_SmDelete(full), VOS_OK);

    const VOS_SmId empty = Create(0);
    EXPECT_EQ(VOS_Sm_AsyP(empty), 0x20000204u);
    EXPECT_EQ(VOS_SmV(empty), VOS_OK);
    EXPECT_EQ(VOS_SmV(empty), VOS_OK);
    EXPECT_EQ(VOS_Sm_AsyP(empty), VOS_OK);
    EXPECT_EQ(VOS_Sm_AsyP(empty), VOS_OK);
    EXPECT_EQ(VOS_Sm_AsyP(empty), 0x20000204u);
    EXPECT_EQ(VOS_SmDelete(empty), VOS_OK);
}

TEST_F(Semaphores, WaitWithoutLimitEndsWithAGiveOneWaiterPerCount) {
    const VOS_SmId id = Create(0);
    std::atomic<int> done{0};
    // The start value matches no expected code, so a result that was not stored fails the checks.
    std::atomic<uint32_t> results[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) waiters.emplace_back([&, i] {
        // A timeout of 0 waits without limit, so only a give or a delete ends it.
        results[i] = VOS_SmP(id, 0);
        ++done;
    });
    ASSERT_TRUE(WaitUntil([&] { return VOS_SmWaiters(id) == 2; }));
    EXPECT_EQ(done, 0);

    ASSERT_EQ(VOS_SmV(id), VOS_OK);
    ASSERT_TRUE(WaitUntil([&] { return done == 1; }));
    EXPECT_EQ(VOS_SmWaiters(id), 1u);
    ASSERT_EQ(VOS_SmV(id), VOS_OK);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(results[0], VOS_OK);
    EXPECT_EQ(results[1], VOS_OK);
    // Both counts were taken.
    EXPECT_EQ(VOS_Sm_AsyP(id), 0x20000204u);
    EXPECT_EQ(VOS_SmDelete(id), VOS_OK);
}

TEST_F(Semaphores, TimedWaitFailsAfterItsTimeoutAndLeavesTheCount) {
    const VOS_SmId id = Create(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VOS_SmP(id, 50), 0x20000204u);
    // Only the lower bound is checked, since scheduling may stretch the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // The failed wait took nothing: one give is one take.
    ASSERT_EQ(VOS_SmV(id), VOS_OK);
    EXPECT_EQ(VOS_SmP(id, 50), VOS_OK);
    EXPECT_EQ(VOS_Sm_AsyP(id), 0x20000204u);
    EXPECT_EQ(VOS_SmDelete(id), VOS_OK);
}

TEST_F(Semaphores, DeletingWakesItsWaitersWithAFailedWait) {
    const VOS_SmId id = Create(0);
    std::atomic<uint32_t> results[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::vector<std::thread> waiters;
    // One unlimited wait and one of 60000 ms: deletion must end both with the code of a timed-out
    // wait, 0x20000204, not the unknown-handle code that later calls get.
    for (int i = 0; i < 2; ++i) waiters.emplace_back([&, i] { results[i] = VOS_SmP(id, i == 0 ? 0 : 60000); });
    ASSERT_TRUE(WaitUntil([&] { return VOS_SmWaiters(id) == 2; }));

    EXPECT_EQ(VOS_SmDelete(id), VOS_OK);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(results[0], 0x20000204u);
    EXPECT_EQ(results[1], 0x20000204u);
    EXPECT_EQ(VOS_SmV(id), 0x20000201u);

    // The freed block serves a new semaphore at once.
    const VOS_SmId again = Create(1);
    EXPECT_EQ(VOS_SmP(again, 0), VOS_OK);
    EXPECT_EQ(VOS_SmDelete(again), VOS_OK);
}

}  // namespace
