#include "v_lque.h"

#include "v_test_tasks.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <string>

namespace {

class RingTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        VOS_ErrLogInit(2);
    }
    void TearDown() override {
        if (index_ != 0) VOS_LQueDelete(index_);
        TaskTest::TearDown();
    }
    uint32_t Make(uint32_t slots, uint32_t maxSize) {
        EXPECT_EQ(VOS_LQueCreate("RingTest", slots, maxSize, &index_), VOS_OK);
        return index_;
    }
    uint32_t index_ = 0;
};

// Tail and head writes and reads against a model, with the head and the tail crossing the ring's
// end several times and messages of different lengths.
TEST_F(RingTest, FollowsADequeAcrossTheRingsEnd) {
    const uint32_t ring = Make(5, 6);
    enum Op { Tail, Head, Read };
    const struct Step {
        Op op;
        const char* text;
    } steps[] = {
        {Tail, "a"},     {Tail, "bb"},   {Read, ""},     {Tail, "ccc"},  {Tail, "dddd"}, {Tail, "eeeee"},
        {Tail, "ffffff"}, {Tail, "g"},   {Read, ""},     {Read, ""},     {Head, "H1"},   {Head, "H2"},
        {Tail, "x"},     {Read, ""},     {Read, ""},     {Read, ""},     {Head, "H3"},   {Head, "H4"},
        {Head, "H5"},    {Head, "H6"},   {Read, ""},     {Read, ""},     {Read, ""},     {Read, ""},
        {Read, ""},      {Read, ""},     {Head, "only"}, {Read, ""},     {Read, ""},
    };
    std::deque<std::string> model;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        if (s.op == Read) {
            char buf[6] = {};
            const int32_t n = VOS_LQueRead(ring, buf, sizeof buf, false);
            if (model.empty()) {
                EXPECT_EQ(n, -1);
                continue;
            }
            ASSERT_EQ(n, static_cast<int32_t>(model.front().size()));
            EXPECT_EQ(std::string(buf, n), model.front());
            model.pop_front();
        } else {
            const uint32_t len = static_cast<uint32_t>(std::strlen(s.text));
            const VOS_ErrorCode rc = VOS_LQueWrite(ring, s.text, len, s.op == Head);
            if (model.size() == 5) {
                EXPECT_EQ(rc, 0x2000150Au);
                continue;
            }
            ASSERT_EQ(rc, VOS_OK);
            if (s.op == Head)
                model.push_front(s.text);
            else
                model.push_back(s.text);
        }
        EXPECT_EQ(VOS_LQueMsgNum(ring), model.size());
    }
}

// The ring's codes carry its own module and are recorded by no one but the named-queue layer.
TEST_F(RingTest, CodesAreReturnedNotRecorded) {
    uint32_t ring = 0;
    EXPECT_EQ(VOS_LQueCreate("Big", VOS_LQUE_MAX_SLOTS + 1, 4, &ring), 0x20001502u);
    const uint32_t one = Make(1, 4);
    uint32_t v = 1;
    ASSERT_EQ(VOS_LQueWrite(one, &v, sizeof v, false), VOS_OK);
    EXPECT_EQ(VOS_LQueWrite(one, &v, sizeof v, false), 0x2000150Au);
    EXPECT_EQ(VOS_LQueWrite(one, &v, 5, false), 0x20001500u);
    EXPECT_EQ(VOS_ErrLogCount(), 0u);
}

// A reader without a count of its own must leave a message whose count a waiting reader holds.
TEST_F(RingTest, MessageClaimedByAWaitingReaderIsNotTakenWithoutACount) {
    const uint32_t ring = Make(2, 4);
    uint32_t v = 42;
    ASSERT_EQ(VOS_LQueWrite(ring, &v, sizeof v, false), VOS_OK);
    ASSERT_EQ(VOS_Sm_AsyP(VOS_LQueUsedSm(ring)), VOS_OK);  // what a woken reader holds

    uint32_t out = 0;
    EXPECT_EQ(VOS_LQueRead(ring, &out, sizeof out, false), -1);
    EXPECT_EQ(VOS_LQueMsgNum(ring), 1u);
    EXPECT_EQ(VOS_LQueRead(ring, &out, sizeof out, true), 4);
    EXPECT_EQ(out, 42u);
    // The free-slot count came back: both slots can be written again.
    ASSERT_EQ(VOS_LQueWrite(ring, &v, sizeof v, false), VOS_OK);
    ASSERT_EQ(VOS_LQueWrite(ring, &v, sizeof v, false), VOS_OK);
}

TEST_F(RingTest, KeepsTheLastTenRefusalsWithTheirWriters) {
    const uint32_t ring = Make(1, 4);
    uint32_t v = 0;
    ASSERT_EQ(VOS_LQueWrite(ring, &v, sizeof v, false), VOS_OK);
    for (int i = 0; i < 11; ++i) ASSERT_EQ(VOS_LQueWrite(ring, &v, sizeof v, false), 0x2000150Au);

    // The twelfth refusal from a task, at the head.
    std::atomic<bool> written{false};
    TaskBody writer{[&] {
        uint32_t w = 0;
        VOS_LQueWrite(ring, &w, sizeof w, true);
        written = true;
    }};
    VOS_TaskId task = VOS_INVALID_TASK;
    ASSERT_EQ(writer.Start(&task), VOS_OK);
    ASSERT_TRUE(WaitUntil([&] { return written.load(); }));
    ASSERT_TRUE(ThreadsEnded());

    VOS_LQueRefusal kept[VOS_LQUE_REFUSALS] = {};
    ASSERT_EQ(VOS_LQueGetRefusals(ring, kept), 12u);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(kept[i].ulTaskId, VOS_INVALID_TASK) << i;  // no task
    EXPECT_EQ(kept[9].ulTaskId, task);
    for (const VOS_LQueRefusal& r : kept) EXPECT_EQ(r.ulValue, VOS_LQUE_REFUSAL_VALUE);
    EXPECT_EQ(VOS_LQueMsgNum(ring), 1u);
}

}  // namespace
