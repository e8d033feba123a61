#include "v_test_tasks.h"

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- running code on tasks

// Task bodies are kept until the program ends, and everything a body touches is its own (captured
// by value or shared), so a failed test never leaves a task writing into a finished test's stack.
std::mutex g_bodiesMutex;
std::vector<std::unique_ptr<TaskBody>> g_bodies;

std::future<void> RunInTask(std::function<void()> fn, VOS_TaskId* pTask = nullptr) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    TaskBody* body;
    {
        std::lock_guard<std::mutex> lock(g_bodiesMutex);
        g_bodies.push_back(std::make_unique<TaskBody>(TaskBody{[fn = std::move(fn), done] {
            fn();
            done->set_value();
        }}));
        body = g_bodies.back().get();
    }
    VOS_TaskId task = VOS_INVALID_TASK;
    EXPECT_EQ(body->Start(&task), VOS_OK);
    if (pTask != nullptr) *pTask = task;
    return ended;
}

// Waits for a task body to end; a generous limit turns a hang into a failure.
::testing::AssertionResult Ended(std::future<void>& done) {
    if (done.wait_for(30s) == std::future_status::ready) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "task did not end";
}

// Whether a task is inside a semaphore wait right now (not merely on its way there).
bool WaitsOnSemaphore(VOS_TaskId task) {
    std::shared_ptr<VOS_Semaphore> sm;
    {
        VOS_LockGuard guard;
        if (auto ctx = VOS_TaskCtxOf(task)) sm = ctx->pWaitSm;
    }
    return sm && sm->Waiters() > 0;
}

// What a read on a task gave.
struct ReadOutcome {
    int32_t ret = -2;
    std::string data;
    std::chrono::steady_clock::duration elapsed{};
};

// Starts a task that reads once; the outcome is valid when the future is ready.
std::future<void> ReadInTask(VOS_QueueId id, uint32_t timeout, uint32_t bufSize, const std::shared_ptr<ReadOutcome>& out,
                             VOS_TaskId* pTask = nullptr) {
    return RunInTask(
        [id, timeout, bufSize, out] {
        std::vector<char> buf(bufSize);
        const auto start = std::chrono::steady_clock::now();
        out->ret = VOS_QueueRead(id, timeout, buf.data(), bufSize);
        out->elapsed = std::chrono::steady_clock::now() - start;
        if (out->ret > 0) out->data.assign(buf.data(), static_cast<size_t>(out->ret));
        },
        pTask);
}

// ---------------------------------------------------------------- fixture

VOS_ErrorRecord LastRecord() {
    std::vector<VOS_ErrorRecord> recs(VOS_ERRLOG_RECORDS);
    recs.resize(VOS_ErrLogSnapshot(recs.data(), static_cast<uint32_t>(recs.size())));
    return recs.empty() ? VOS_ErrorRecord{} : recs.back();
}

// Every test starts with the tables built, the flag set and no task, and leaves no task behind.
class QueueTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        VOS_ErrLogInit(2);
    }
    void TearDown() override {
        for (VOS_QueueId id : made_) VOS_QueueDelete(id);
        TaskTest::TearDown();
    }

    VOS_QueueId Make(uint32_t length, uint32_t maxSize) {
        VOS_QueueId id = VOS_INVALID_QUEUE;
        EXPECT_EQ(VOS_QueueCreate("TestQueue", length, &id, 0, maxSize), VOS_OK);
        made_.push_back(id);
        return id;
    }
    // For queues a test deletes itself.
    void Forget(VOS_QueueId id) { std::erase(made_, id); }

    static VOS_ErrorCode Put(VOS_QueueId id, uint32_t value) { return VOS_QueueAsyWrite(id, &value, sizeof value); }
    static int64_t Take(VOS_QueueId id) {
        uint32_t value = 0;
        const int32_t n = VOS_QueueAsyRead(id, &value, sizeof value);
        return n == sizeof value ? int64_t{value} : int64_t{n};
    }

    std::vector<VOS_QueueId> made_;
};

// ---------------------------------------------------------------- writes and reads without waiting

TEST_F(QueueTest, LengthZeroHoldsOneHundredAndRefusesTheNextInOrder) {
    const VOS_QueueId id = Make(0, 4);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(Put(id, 1000 + i), VOS_OK) << i;

    const uint32_t before = VOS_ErrLogCount();
    EXPECT_EQ(Put(id, 9999), 0x2000050Au);
    ASSERT_EQ(VOS_ErrLogCount(), before + 1);
    EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);  // the queue module, not the ring queue's
    EXPECT_EQ(LastRecord().uwErrNo & 0xFF, 0x0A);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 100);

    for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(Take(id), 1000 + i);

    // An empty queue read without waiting is quiet.
    const uint32_t quiet = VOS_ErrLogCount();
    EXPECT_EQ(Take(id), -1);
    EXPECT_EQ(VOS_ErrLogCount(), quiet);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 0);
}

TEST_F(QueueTest, HeadWritesAreReadFirstAcrossTheRingsEnd) {
    const VOS_QueueId id = Make(4, 4);
    uint32_t v = 7;
    // On an empty queue the head steps back from slot 0 to the last slot.
    ASSERT_EQ(VOS_QueueUrgAsyWrite(id, &v, sizeof v), VOS_OK);
    ASSERT_EQ(Put(id, 1), VOS_OK);
    ASSERT_EQ(Put(id, 2), VOS_OK);
    v = 9;
    ASSERT_EQ(VOS_QueueUrgAsyWrite(id, &v, sizeof v), VOS_OK);
    EXPECT_EQ(Put(id, 3), 0x2000050Au);  // 4 slots in use
    EXPECT_EQ(VOS_QueueUrgAsyWrite(id, &v, sizeof v), 0x2000050Au);
    for (int64_t want : {9, 7, 1, 2}) EXPECT_EQ(Take(id), want);
    EXPECT_EQ(Take(id), -1);
}

TEST_F(QueueTest, MessagesKeepTheirOwnLength) {
    const VOS_QueueId id = Make(3, 8);
    ASSERT_EQ(VOS_QueueAsyWrite(id, "abc", 3), VOS_OK);
    ASSERT_EQ(VOS_QueueAsyWrite(id, "12345678", 8), VOS_OK);
    char buf[16] = {};
    ASSERT_EQ(VOS_QueueAsyRead(id, buf, sizeof buf), 3);  // a buffer larger than the maximum is fine
    EXPECT_EQ(std::string(buf, 3), "abc");
    ASSERT_EQ(VOS_QueueAsyRead(id, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "12345678");
}

TEST_F(QueueTest, BufferBelowTheMaximumFailsAndKeepsTheMessage) {
    const VOS_QueueId id = Make(2, 8);
    ASSERT_EQ(VOS_QueueAsyWrite(id, "hi", 2), VOS_OK);
    char buf[8] = {};
    EXPECT_EQ(VOS_QueueAsyRead(id, buf, 7), -1);
    EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);

    auto out = std::make_shared<ReadOutcome>();
    auto done = ReadInTask(id, 0, 7, out);
    ASSERT_TRUE(Ended(done));
    EXPECT_EQ(out->ret, -1);

    EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
    ASSERT_EQ(VOS_QueueAsyRead(id, buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "hi");
}

// ---------------------------------------------------------------- reads that wait

TEST_F(QueueTest, ReadWithoutLimitWaitsForAWrite) {
    const VOS_QueueId id = Make(4, 8);
    auto out = std::make_shared<ReadOutcome>();
    VOS_TaskId task = VOS_INVALID_TASK;
    auto done = ReadInTask(id, 0, 8, out, &task);

    ASSERT_TRUE(WaitUntil([&] { return WaitsOnSemaphore(task); }));
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 1u);
    EXPECT_NE(done.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(VOS_QueueAsyWrite(id, "ping", 4), VOS_OK);

    ASSERT_TRUE(Ended(done));
    EXPECT_EQ(out->ret, 4);
    EXPECT_EQ(out->data, "ping");
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 0u);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 0);
}

TEST_F(QueueTest, TimedReadOnAnEmptyQueueGivesUpAfterItsTimeout) {
    const VOS_QueueId id = Make(4, 8);
    auto out = std::make_shared<ReadOutcome>();
    auto done = ReadInTask(id, 50, 8, out);
    ASSERT_TRUE(Ended(done));
    EXPECT_EQ(out->ret, -1);
    EXPECT_GE(out->elapsed, 45ms);
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 0u);  // it left the waiting list

    // The queue still works for the next reader.
    ASSERT_EQ(VOS_QueueAsyWrite(id, "x", 1), VOS_OK);
    auto next = std::make_shared<ReadOutcome>();
    auto done2 = ReadInTask(id, 50, 8, next);
    ASSERT_TRUE(Ended(done2));
    EXPECT_EQ(next->ret, 1);
}

TEST_F(QueueTest, ReadIsForTasksOnly) {
    const VOS_QueueId id = Make(4, 4);
    ASSERT_EQ(Put(id, 5), VOS_OK);
    uint32_t v = 0;
    EXPECT_EQ(VOS_QueueRead(id, 10, &v, sizeof v), -1);  // this thread is no task of the layer
    EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
}

TEST_F(QueueTest, TwentyFirstWaiterIsRefusedAtOnce) {
    const VOS_QueueId id = Make(32, 4);
    std::vector<std::shared_ptr<ReadOutcome>> outs;
    std::vector<std::future<void>> dones;
    for (int i = 0; i < 20; ++i) {
        outs.push_back(std::make_shared<ReadOutcome>());
        dones.push_back(ReadInTask(id, 0, 4, outs.back()));
    }
    ASSERT_TRUE(WaitUntil([&] { return VOS_QueueGetWaiterNum(id) == 20; }));

    // Refused by the queue, not ended by a timeout of the semaphore.
    auto extra = std::make_shared<ReadOutcome>();
    auto extraDone = ReadInTask(id, 30000, 4, extra);
    ASSERT_TRUE(Ended(extraDone));
    EXPECT_EQ(extra->ret, -1);
    EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 20u);

    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(Put(id, i), VOS_OK);
    std::set<uint32_t> got;
    for (size_t i = 0; i < dones.size(); ++i) {
        ASSERT_TRUE(Ended(dones[i]));
        ASSERT_EQ(outs[i]->ret, 4);
        uint32_t v;
        std::memcpy(&v, outs[i]->data.data(), sizeof v);
        got.insert(v);
    }
    EXPECT_EQ(got.size(), 20u);  // each message went to exactly one reader
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 0);
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 0u);
}

TEST_F(QueueTest, EachWritersMessagesArriveInOrder) {
    constexpr uint32_t kPerWriter = 2000;
    const VOS_QueueId id = Make(8, 4);  // small, so that writers meet a full queue often
    auto seen = std::make_shared<std::vector<uint32_t>>();
    auto done = RunInTask([id, seen] {
        for (uint32_t i = 0; i < 2 * kPerWriter; ++i) {
            uint32_t v = 0;
            if (VOS_QueueRead(id, 0, &v, sizeof v) != sizeof v) return;
            seen->push_back(v);
        }
    });
    auto writer = [id](uint32_t tag) {
        for (uint32_t i = 0; i < kPerWriter;) {
            const uint32_t v = tag << 16 | i;
            if (VOS_QueueAsyWrite(id, &v, sizeof v) == VOS_OK)
                ++i;
            else
                std::this_thread::yield();  // full: the reader makes room
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    ASSERT_TRUE(Ended(done));
    ASSERT_EQ(seen->size(), 2 * kPerWriter);
    uint32_t next[3] = {0, 0, 0};
    for (uint32_t v : *seen) {
        const uint32_t tag = v >> 16;
        ASSERT_TRUE(tag == 1 || tag == 2);
        ASSERT_EQ(v & 0xFFFF, next[tag]++) << "writer " << tag;
    }
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 0);
}

// ---------------------------------------------------------------- deletion under a waiting reader

TEST_F(QueueTest, DeleteWakesAWaitingReaderAndTheIdIsReused) {
    const VOS_QueueId id = Make(4, 8);
    Forget(id);
    auto out = std::make_shared<ReadOutcome>();
    VOS_TaskId task = VOS_INVALID_TASK;
    auto done = ReadInTask(id, 0, 8, out, &task);
    ASSERT_TRUE(WaitUntil([&] { return WaitsOnSemaphore(task); }));
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 1u);

    ASSERT_EQ(VOS_QueueDelete(id), VOS_OK);
    ASSERT_TRUE(Ended(done));
    EXPECT_EQ(out->ret, -1);

    const VOS_QueueId again = Make(4, 8);
    EXPECT_EQ(again, id);
    ASSERT_EQ(VOS_QueueAsyWrite(again, "new", 3), VOS_OK);
    char buf[8];
    ASSERT_EQ(VOS_QueueAsyRead(again, buf, sizeof buf), 3);
}

TEST_F(QueueTest, ReaderTaskDeletedWhileWaitingLeavesTheWaitingList) {
    const VOS_QueueId id = Make(4, 8);
    auto out = std::make_shared<ReadOutcome>();
    VOS_TaskId task = VOS_INVALID_TASK;
    auto done = ReadInTask(id, 0, 8, out, &task);
    ASSERT_TRUE(WaitUntil([&] { return WaitsOnSemaphore(task); }));
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 1u);

    ASSERT_EQ(VOS_DeleteTask(task), VOS_OK);
    ASSERT_TRUE(ThreadsEnded());
    EXPECT_EQ(out->ret, -2);  // the read never returned
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 0u);

    // The message a new reader waits for is not lost to the deleted one.
    auto next = std::make_shared<ReadOutcome>();
    auto nextDone = ReadInTask(id, 0, 8, next);
    ASSERT_TRUE(WaitUntil([&] { return VOS_QueueGetWaiterNum(id) == 1; }));
    ASSERT_EQ(VOS_QueueAsyWrite(id, "after", 5), VOS_OK);
    ASSERT_TRUE(Ended(nextDone));
    EXPECT_EQ(next->data, "after");
}

// A reader that has been given a message of a queue that is deleted (and its id taken by a new
// queue) before the reader gets back to copy it must neither touch the old storage nor take the
// new queue's message.
TEST_F(QueueTest, ReaderWokenForADeletedQueueLeavesTheNewQueueAlone) {
    const VOS_QueueId id = Make(4, 8);
    Forget(id);
    auto out = std::make_shared<ReadOutcome>();
    VOS_TaskId task = VOS_INVALID_TASK;
    auto done = ReadInTask(id, 0, 8, out, &task);
    ASSERT_TRUE(WaitUntil([&] { return WaitsOnSemaphore(task); }));
    EXPECT_EQ(VOS_QueueGetWaiterNum(id), 1u);

    VOS_QueueId again = VOS_INVALID_QUEUE;
    // The reader is inside its wait, which takes a count without the layer's lock; holding the lock
    // keeps the woken reader from its copy until all of this is done.
    VOS_Lock();
    EXPECT_EQ(VOS_QueueAsyWrite(id, "old", 3), VOS_OK);
    // Once a read without waiting cannot have the message, the waiting reader holds its count.
    const bool claimed = WaitUntil([id] {
        char buf[8];
        if (VOS_QueueAsyRead(id, buf, sizeof buf) == -1) return true;
        VOS_QueueAsyWrite(id, "old", 3);
        return false;
    });
    EXPECT_TRUE(claimed);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
    EXPECT_EQ(VOS_QueueDelete(id), VOS_OK);
    EXPECT_EQ(VOS_QueueCreate("TestQueue", 4, &again, 0, 8), VOS_OK);
    EXPECT_EQ(VOS_QueueAsyWrite(again, "new", 3), VOS_OK);
    VOS_Unlock();
    made_.push_back(again);

    ASSERT_TRUE(Ended(done));
    EXPECT_EQ(out->ret, -1);
    EXPECT_EQ(again, id);
    EXPECT_EQ(VOS_QueueGetMsgNum(again), 1);
    char buf[8];
    ASSERT_EQ(VOS_QueueAsyRead(again, buf, sizeof buf), 3);
    EXPECT_EQ(std::string(buf, 3), "new");
}

// ---------------------------------------------------------------- creation and counters

TEST_F(QueueTest, MoreThan1024SlotsCannotBeCreatedAndTheEntryIsGivenBack) {
    const VOS_QueueId first = Make(1, 4);
    ASSERT_EQ(VOS_QueueDelete(first), VOS_OK);
    Forget(first);

    VOS_QueueId id = 0;
    EXPECT_EQ(VOS_QueueCreate("Big", 1025, &id, 0, 4), 0x20000502u);
    EXPECT_EQ(id, VOS_INVALID_QUEUE);
    EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);

    const VOS_QueueId largest = Make(1024, 4);
    EXPECT_EQ(largest, first);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(Put(largest, i), VOS_OK) << i;
    EXPECT_EQ(Put(largest, 1024), 0x2000050Au);
    EXPECT_EQ(Take(largest), 0);
}

TEST_F(QueueTest, TotalQueueNumberNeverDecreases) {
    const uint32_t start = VOS_GetTotalQueNum();
    const VOS_QueueId a = Make(1, 4);
    EXPECT_EQ(VOS_GetTotalQueNum(), start + 1);
    ASSERT_EQ(VOS_QueueDelete(a), VOS_OK);
    Forget(a);
    EXPECT_EQ(VOS_GetTotalQueNum(), start + 1);
    const VOS_QueueId b = Make(1, 4);
    EXPECT_EQ(b, a);
    EXPECT_EQ(VOS_GetTotalQueNum(), start + 2);
    VOS_QueueId bad;
    EXPECT_NE(VOS_QueueCreate("Bad", 0, &bad, 2, 4), VOS_OK);  // a refused creation does not count
    EXPECT_EQ(VOS_GetTotalQueNum(), start + 2);
}

TEST_F(QueueTest, NoFreeEntryOnceIdsOneToOneHundredAreInUse) {
    VOS_QueueId id = 0;
    VOS_ErrorCode rc;
    size_t made = 0;
    while ((rc = VOS_QueueCreate("Fill", 1, &id, 1, 4)) == VOS_OK) {
        made_.push_back(id);
        ASSERT_LE(++made, 100u);
    }
    EXPECT_EQ(rc, 0x20000501u);
    for (VOS_QueueId q = 1; q <= 100; ++q) EXPECT_EQ(VOS_QueueGetMsgNum(q), 0) << q;
}

// ---------------------------------------------------------------- bad arguments

TEST_F(QueueTest, BadArgumentsOfEachOperation) {
    const VOS_QueueId id = Make(4, 8);
    const VOS_QueueId gone = Make(4, 8);
    ASSERT_EQ(VOS_QueueDelete(gone), VOS_OK);
    Forget(gone);
    ASSERT_EQ(VOS_QueueAsyWrite(id, "keep", 4), VOS_OK);  // reads below must not take it

    char data[16] = "0123456789";
    struct Arg {
        const char* what;
        VOS_QueueId id;
        bool nullBuffer;
        uint32_t size;
    };
    const struct WriteRow {
        Arg arg;
        VOS_ErrorCode code;  // of both writes
    } writeRows[] = {
        {{"id 0 (never in use)", 0, false, 4}, 0x20000503}, {{"id 101", 101, false, 4}, 0x20000500},
        {{"queue not in use", gone, false, 4}, 0x20000503}, {{"null buffer", id, true, 4}, 0x20000500},
        {{"size 0", id, false, 0}, 0x20000500},             {{"size above the maximum", id, false, 9}, 0x20000500},
    };
    for (const WriteRow& row : writeRows) {
        SCOPED_TRACE(row.arg.what);
        void* buf = row.arg.nullBuffer ? nullptr : data;
        const uint32_t before = VOS_ErrLogCount();
        EXPECT_EQ(VOS_QueueAsyWrite(row.arg.id, buf, row.arg.size), row.code);
        EXPECT_EQ(VOS_QueueUrgAsyWrite(row.arg.id, buf, row.arg.size), row.code);
        EXPECT_EQ(VOS_ErrLogCount(), before + 2);
        EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);
        EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
    }

    // Both reads give -1 with a record and leave the message where it is.
    const Arg readRows[] = {
        {"id 0 (never in use)", 0, false, 8}, {"id 101", 101, false, 8}, {"queue not in use", gone, false, 8},
        {"null buffer", id, true, 8},         {"size 0", id, false, 0},  {"size below the maximum", id, false, 7},
    };
    for (const Arg& row : readRows) {
        SCOPED_TRACE(row.what);
        const uint32_t before = VOS_ErrLogCount();
        EXPECT_EQ(VOS_QueueAsyRead(row.id, row.nullBuffer ? nullptr : data, row.size), -1);
        EXPECT_EQ(VOS_ErrLogCount(), before + 1);
        EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);

        auto ret = std::make_shared<int32_t>(-2);
        auto done = RunInTask([row, ret] {
            std::array<char, 16> local{};
            *ret = VOS_QueueRead(row.id, 30000, row.nullBuffer ? nullptr : local.data(), row.size);
        });
        ASSERT_TRUE(Ended(done));
        EXPECT_EQ(*ret, -1);
        EXPECT_EQ(VOS_ErrLogCount(), before + 2);
        EXPECT_EQ(+LastRecord().ulModuleBase, 0x20000500u);
        EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
    }

    // Message count, deletion and creation.
    struct IdRow {
        const char* what;
        VOS_QueueId id;
    } idRows[] = {{"id 0", 0}, {"id 101", 101}, {"queue not in use", gone}};
    for (const IdRow& row : idRows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(VOS_QueueGetMsgNum(row.id), -1);
        EXPECT_EQ(VOS_QueueDelete(row.id), 0x20000500u);
    }
    VOS_QueueId out = 0;
    EXPECT_EQ(VOS_QueueCreate("Opt", 4, &out, 2, 8), 0x20000500u);
    EXPECT_EQ(VOS_QueueCreate("Null", 4, nullptr, 0, 8), 0x20000500u);
    EXPECT_EQ(VOS_QueueGetMsgNum(id), 1);
}

}  // namespace
