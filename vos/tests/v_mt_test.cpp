/*
 * Exercises the error log twice: first by direct calls that fill it and read it back, then through
 * query messages sent to the maintenance module, whose answers land in an inbox and are unpacked
 * for checking. The log is shared by the whole process, so a test sets the level and starts from
 * an empty log before storing records. In the message tests the answer also serves as the
 * synchronisation point: a test looks at the effect of a query once its answer has been taken.
 */
#include "v_test_layer.h"

#include <vector>

namespace {

// The vector is sized to the log's capacity first so the snapshot has room for a full log, then
// cut to the number of records actually copied.
std::vector<VOS_ErrorRecord> Records() {
    std::vector<VOS_ErrorRecord> out(VOS_ERRLOG_RECORDS);
    out.resize(VOS_ErrLogSnapshot(out.data(), static_cast<uint32_t>(out.size())));
    return out;
}

// Levels are not cumulative thresholds: level 2 admits classes 0 and 1, but level 3 admits class 3
// alone, and values from 7 up admit nothing.
TEST(ErrorLog, LevelAdmitsClasses) {
    // Rows: level; columns: classes 0..3 (error numbers 0x0001, 0x4001, 0x8001, 0xC001).
    struct Row {
        uint8_t level;
        bool stored[4];
    } rows[] = {
        {0, {true, false, false, false}}, {1, {false, true, false, false}}, {2, {true, true, false, false}},
        {3, {false, false, false, true}}, {4, {true, true, true, false}},   {5, {false, false, false, true}},
        {6, {true, true, true, true}},    {7, {false, false, false, false}}, {255, {false, false, false, false}},
    };
    // The class is the top two bits of the error number: 0x8001 >> 14 is 2.
    const uint16_t numbers[4] = {0x0001, 0x4001, 0x8001, 0xC001};
    for (const Row& row : rows) {
        for (int c = 0; c < 4; ++c) {
            // Initialising inside the inner loop empties the log for each pair, so the count can
            // only be 0 or 1.
            VOS_ErrLogInit(row.level);
            VOS_RecordError("v_test", 10, VOS_ModuleBase(VOS_MID_TASK), numbers[c], 0, nullptr);
            EXPECT_EQ(VOS_ErrLogCount(), row.stored[c] ? 1u : 0u) << "level " << int(row.level) << " class " << c;
        }
    }
}

TEST(ErrorLog, RingKeepsTheLastFiftyWithSequenceNumbers) {
    VOS_ErrLogInit(2);
    // The line argument equals the expected sequence number, so a record that ended up in the
    // wrong place shows in both fields.
    for (uint32_t i = 1; i <= 60; ++i) VOS_RecordError("v_test", i, VOS_ModuleBase(VOS_MID_SM), 0x4001, 0, nullptr);
    EXPECT_EQ(VOS_ErrLogCount(), 50u);
    EXPECT_EQ(VOS_ErrLogSequence(), 60u);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 50u);
    for (uint32_t i = 0; i < 50; ++i) {
        // Sixty records in fifty places overwrite 1 to 10, so index 0 holds 11 and index 49 holds
        // 60. The unary plus makes a copy of the field, because the macro's reference parameters
        // should not bind to the record's field directly.
        EXPECT_EQ(+recs[i].ulSequence, 11 + i);
        EXPECT_EQ(+recs[i].ulLine, 11 + i);
    }
}

TEST(ErrorLog, RecordHoldsWhatWasReported) {
    VOS_ErrLogInit(2);
    const char para[] = {'a', 'b', 'c'};
    // The parameter bytes have no terminating zero; the length passed alone decides how much is
    // kept.
    VOS_RecordError("v_task", 123, VOS_ModuleBase(VOS_MID_TASK), 0x4011, sizeof para, para);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(+recs[0].ulSequence, 1u);
    EXPECT_EQ(+recs[0].ulModuleBase, 0x20000000u);
    EXPECT_EQ(+recs[0].uwErrNo, 0x4011);
    EXPECT_EQ(+recs[0].ulLine, 123u);
    ASSERT_EQ(+recs[0].ucParaLen, 3);
    EXPECT_EQ(+recs[0].aucPara[0], 'a');
    EXPECT_EQ(+recs[0].aucPara[2], 'c');
    EXPECT_NE(+recs[0].uwYear, 0);
}

TEST(ErrorLog, FailYieldsTheCodeAndKeepsTheWholeNumber) {
    VOS_ErrLogInit(2);
    // The returned code is the module base plus the number without its class bits: 0x20000000 and
    // 0x4011 give 0x20000011. The record still holds 0x4011, so the class is not lost there.
    EXPECT_EQ(VOS_FAIL(VOS_MID_TASK, 0x4011), 0x20000011u);
    EXPECT_EQ(VOS_FAIL(VOS_MID_MODULE, 0x0002), 0x20001402u);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(+recs[0].uwErrNo, 0x4011);
    EXPECT_EQ(+recs[1].ulModuleBase, 0x20001400u);
}

// ---------------------------------------------------------------- maintenance queries

// Queries go from test module 8 (group 3) to the maintenance module 2 as real messages; the
// answers come back to module 8.
constexpr uint32_t kAsker = 8;
// Filled by AskerRoutine and emptied by Take; an answer left here would be mistaken for the reply
// to a later query.
vostest::Inbox g_answers;

void AskerRoutine(VOS_MsgHeader* pMsg) { g_answers.Put(pMsg); }

struct Answer {
    vostest::Received r;
    VOS_MtReply head{};
    std::vector<uint8_t> data;  // from offset 36

    // Copies bytes because the vector's data need not be viewed as a 16-bit object. Call it only
    // on answers that carry a count, since it reads two bytes without checking the size.
    uint16_t Count() const {
        uint16_t n = 0;
        std::memcpy(&n, data.data(), sizeof n);
        return n;
    }
    // The records returned, starting at `from` bytes into the data.
    std::vector<VOS_ErrorRecord> Records(size_t from) const {
        // `from` must not exceed the data size, or the unsigned subtraction wraps. It is 0 for
        // plain record runs and 2 where a count comes first; 566 bytes from 2 give 564 / 282 = 2
        // records.
        std::vector<VOS_ErrorRecord> out((data.size() - from) / sizeof(VOS_ErrorRecord));
        if (!out.empty()) std::memcpy(out.data(), data.data() + from, out.size() * sizeof(VOS_ErrorRecord));
        return out;
    }
};

std::vector<uint32_t> Sequences(const std::vector<VOS_ErrorRecord>& recs) {
    std::vector<uint32_t> out;
    for (const VOS_ErrorRecord& r : recs) out.push_back(+r.ulSequence);
    return out;
}

// Both ends are included, so Range(11, 60) has 50 elements.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> out;
    for (uint32_t i = first; i <= last; ++i) out.push_back(i);
    return out;
}

// Uses the next sequence number as the line, so ulLine equals ulSequence in each record the
// current level admits.
void Store(uint16_t errNo, uint32_t times = 1) {
    for (uint32_t i = 0; i < times; ++i) {
        VOS_RecordError("v_test", VOS_ErrLogSequence() + 1, VOS_ModuleBase(VOS_MID_SM), errNo, 0, nullptr);
    }
}

class MaintenanceQueries : public ::testing::Test {
protected:
    // Runs once for the suite, so the layer keeps running from test to test and each test must
    // clean up its own messages and log state.
    static void SetUpTestSuite() {
        vostest::LayerPlan plan;
        plan.modules = {{kAsker, nullptr, AskerRoutine}};
        vostest::StartLayer(plan);
    }

    // Blocks must be free again before a test allocates messages. The initialisation also undoes a
    // level left by an earlier test, such as 6 from RecordsByClass.
    void SetUp() override {
        ASSERT_TRUE(vostest::WaitForFreeBlocks(2000));
        VOS_ErrLogInit(2);
    }

    void TearDown() override { EXPECT_EQ(g_answers.Pending(), 0u); }

    // Sends a query; the argument is a byte (class, level) or, with `wide`, a 16-bit count.
    static void Send(uint16_t cmd, uint16_t arg, bool wide, uint8_t cls = VOS_MT_CLASS, uint32_t tag = 0x51E2A7C4u) {
        // The length counts what follows the header: tag 4, command 2, class 1 and a one-byte
        // argument make 8, and a 16-bit count makes 9.
        VOS_MsgHeader* m = VOS_AllocMsg(kAsker, wide ? 9 : 8);
        ASSERT_NE(m, nullptr);
        m->ulRecvNode = VOS_LocalNodeId;
        m->ulRecvPid = VOS_MT_PID;
        auto* q = reinterpret_cast<VOS_MtQuery*>(m);
        q->ulTag = tag;
        q->usCommand = cmd;
        q->ucClass = cls;
        if (wide)
            q->unArg.usCount = arg;
        else
            q->unArg.ucValue = static_cast<uint8_t>(arg);
        ASSERT_EQ(VOS_SendMsg(kAsker, m), VOS_OK);
    }

    static Answer Take() {
        Answer a;
        a.r = g_answers.Take();
        // An ASSERT macro cannot be used in a function that returns a value, so a short answer is
        // reported by hand and returned with a zeroed head and no data.
        if (a.r.bytes.size() < sizeof(VOS_MtReply)) {
            ADD_FAILURE() << "answer too short: " << a.r.bytes.size();
            return a;
        }
        std::memcpy(&a.head, a.r.bytes.data(), sizeof a.head);
        a.data.assign(a.r.bytes.begin() + sizeof(VOS_MtReply), a.r.bytes.end());
        return a;
    }

    // Keeps one query outstanding at a time, so the next answer belongs to it. Queries that get no
    // answer must go through Send instead.
    static Answer Ask(uint16_t cmd, uint16_t arg = 0, bool wide = false) {
        Send(cmd, arg, wide);
        Answer a = Take();
        EXPECT_EQ(a.head.usCommand, cmd);
        return a;
    }
    static Answer AskN(uint16_t cmd, uint16_t n) { return Ask(cmd, n, true); }
};

TEST_F(MaintenanceQueries, CountAnswerCarriesTheRequest) {
    Store(0x4001, 5);
    Send(VOS_MT_COUNT, 0, false, VOS_MT_CLASS, 0xCAFE0001u);
    const Answer a = Take();
    EXPECT_EQ(a.head.stHeader.ulSendNode, VOS_LocalNodeId);
    // The sender field is 0 although the query went to VOS_MT_PID, so the tag and command are what
    // tie an answer to its query.
    EXPECT_EQ(a.head.stHeader.ulSendPid, 0u);
    EXPECT_EQ(a.head.stHeader.ulRecvNode, VOS_LocalNodeId);
    EXPECT_EQ(a.head.stHeader.ulRecvPid, kAsker);
    EXPECT_EQ(+a.head.ulTag, 0xCAFE0001u);
    EXPECT_EQ(a.head.usCommand, VOS_MT_COUNT);
    EXPECT_EQ(a.head.ucZero, 0);
    EXPECT_EQ(a.head.ucClass, VOS_MT_CLASS);
    EXPECT_EQ(+a.head.ulReqNode, VOS_LocalNodeId);
    EXPECT_EQ(+a.head.ulReqPid, kAsker);
    EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
    // The 18 bytes after the message header are tag 4, command 2, zero 1, class 1, requester 4 + 4
    // and status 2; the count adds 2.
    EXPECT_EQ(a.head.stHeader.usLength, 18 + 2);
    EXPECT_EQ(a.Count(), 5);
}

TEST_F(MaintenanceQueries, RecordRunsOldestFirst) {
    Store(0x4001, 60);  // records 11..60 held
    struct Case {
        uint16_t cmd;
        uint16_t n;
        std::vector<uint32_t> sequences;
    } cases[] = {
        {VOS_MT_NEWEST, 3, {58, 59, 60}},  {VOS_MT_NEWEST, 50, Range(11, 60)}, {VOS_MT_NEWEST, 900, Range(11, 60)},
        {VOS_MT_NEWEST, 0, {}},            {VOS_MT_OLDEST, 2, {11, 12}},       {VOS_MT_OLDEST, 51, Range(11, 60)},
        {VOS_MT_ALL, 0, Range(11, 60)},
    };
    // A count above the 50 held, such as 51 or 900, is cut to what exists; 0 gives a successful
    // answer without records, while VOS_MT_ALL disregards the count.
    for (const Case& c : cases) {
        const Answer a = AskN(c.cmd, c.n);
        EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
        // Three records give 18 + 3 * 282 = 864 bytes.
        EXPECT_EQ(a.head.stHeader.usLength, 18 + 282 * c.sequences.size()) << c.cmd << "/" << c.n;
        const auto recs = a.Records(0);
        EXPECT_EQ(Sequences(recs), c.sequences) << c.cmd << "/" << c.n;
        for (const VOS_ErrorRecord& r : recs) EXPECT_EQ(+r.ulLine, +r.ulSequence);
    }
    // Answers of 50 records were sent without a broken guard word (that would have been recorded).
    EXPECT_EQ(VOS_ErrLogSequence(), 60u);
}

TEST_F(MaintenanceQueries, RecordsByClass) {
    VOS_ErrLogInit(6);
    // The low digits 1 to 6 mark the order of storing, which shows that a class filter keeps age
    // order and does not group by class.
    for (uint16_t errNo : {0x0001, 0x4002, 0x8003, 0xC004, 0x4005, 0x0006}) Store(errNo);
    struct Case {
        uint16_t cmd;
        uint8_t cls;
        std::vector<uint16_t> errNos;
    } cases[] = {
        {VOS_MT_BY_CLASS, 1, {0x4002, 0x4005}},
        {VOS_MT_BY_CLASS, 3, {0xC004}},
        {VOS_MT_BY_CLASS, 4, {}},
        {VOS_MT_UP_TO_CLASS, 1, {0x0001, 0x4002, 0x4005, 0x0006}},
        {VOS_MT_UP_TO_CLASS, 3, {0x0001, 0x4002, 0x8003, 0xC004, 0x4005, 0x0006}},
    };
    for (const Case& c : cases) {
        const Answer a = Ask(c.cmd, c.cls);
        EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
        // These answers put a 16-bit count before the records, so a class with no match still
        // returns 2 bytes and VOS_MT_DONE, provided the log itself is not empty.
        EXPECT_EQ(a.head.stHeader.usLength, 18 + 2 + 282 * c.errNos.size());
        EXPECT_EQ(a.Count(), c.errNos.size());
        std::vector<uint16_t> got;
        for (const VOS_ErrorRecord& r : a.Records(2)) got.push_back(+r.uwErrNo);
        EXPECT_EQ(got, c.errNos) << c.cmd << "/" << int(c.cls);
    }
}

TEST_F(MaintenanceQueries, SetAndReadTheLevel) {
    Answer a = Ask(VOS_MT_SET_LEVEL, 7);
    EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
    EXPECT_EQ(a.head.stHeader.usLength, 18);
    for (uint16_t errNo : {0x0001, 0x4001, 0x8001, 0xC001}) Store(errNo);
    EXPECT_EQ(VOS_ErrLogCount(), 0u) << "level 7 stores nothing";

    a = Ask(VOS_MT_GET_LEVEL);
    EXPECT_EQ(a.head.stHeader.usLength, 18 + 1);
    ASSERT_EQ(a.data.size(), 1u);
    EXPECT_EQ(a.data[0], 7);

    Ask(VOS_MT_SET_LEVEL, 2);
    Store(0x4001);
    EXPECT_EQ(VOS_ErrLogCount(), 1u);
    // at() throws on an answer without data, which the framework reports as a failure instead of
    // reading past the end.
    EXPECT_EQ(Ask(VOS_MT_GET_LEVEL).data.at(0), 2);
}

TEST_F(MaintenanceQueries, ClearOldest) {
    Store(0x4001, 10);
    Answer a = AskN(VOS_MT_CLEAR_OLDEST, 3);
    EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
    EXPECT_EQ(a.head.stHeader.usLength, 18);
    EXPECT_EQ(Ask(VOS_MT_COUNT).Count(), 7);
    // Clearing the oldest does not renumber: removing 1 to 3 leaves 4 to 10, and the next record
    // becomes 11.
    EXPECT_EQ(Sequences(AskN(VOS_MT_ALL, 0).Records(0)), Range(4, 10));

    Store(0x4001);  // the ring goes on after the erased records
    EXPECT_EQ(Sequences(AskN(VOS_MT_NEWEST, 2).Records(0)), (std::vector<uint32_t>{10, 11}));

    AskN(VOS_MT_CLEAR_OLDEST, 8);  // N not below the count: everything
    EXPECT_EQ(Ask(VOS_MT_COUNT).Count(), 0);
}

TEST_F(MaintenanceQueries, ClearAll) {
    Store(0x4001, 55);
    const Answer a = Ask(VOS_MT_CLEAR_ALL);
    EXPECT_EQ(a.head.usStatus, VOS_MT_DONE);
    EXPECT_EQ(a.head.stHeader.usLength, 18);
    EXPECT_EQ(Ask(VOS_MT_COUNT).Count(), 0);
    Store(0x4001);
    // Unlike clearing the oldest, clearing everything restarts the sequence at 1.
    EXPECT_EQ(Sequences(AskN(VOS_MT_ALL, 0).Records(0)), (std::vector<uint32_t>{1}));
}

TEST_F(MaintenanceQueries, UnknownCommand) {
    Store(0x4001, 3);
    for (uint16_t cmd : {10, 0xFFFF}) {
        const Answer a = Ask(cmd, 1);
        EXPECT_EQ(a.head.usStatus, VOS_MT_UNKNOWN_COMMAND) << cmd;
        EXPECT_EQ(a.head.stHeader.usLength, 18) << cmd;
    }
    // The refused commands neither change the log nor add a record of their own.
    EXPECT_EQ(VOS_ErrLogCount(), 3u);
}

TEST_F(MaintenanceQueries, OnlyTheMaintenanceClassIsAnswered) {
    Store(0x4001, 4);
    // No answer is taken between these sends, because the first two queries get none. Distinct
    // tags show which query the answer belongs to, and a count of 0 would mean the clear had been
    // carried out.
    Send(VOS_MT_COUNT, 0, false, 11, 0x1111u);
    Send(VOS_MT_CLEAR_ALL, 0, false, 0, 0x2222u);
    Send(VOS_MT_COUNT, 0, false, VOS_MT_CLASS, 0x3333u);
    const Answer a = Take();
    EXPECT_EQ(+a.head.ulTag, 0x3333u) << "the first answer is to the third query";
    EXPECT_EQ(a.Count(), 4) << "the clear of another class was ignored";
}

TEST_F(MaintenanceQueries, EmptyLog) {
    // An empty log gives its own status for record queries, before the class or count matters;
    // counting and clearing still succeed.
    for (uint16_t cmd : {VOS_MT_NEWEST, VOS_MT_BY_CLASS, VOS_MT_UP_TO_CLASS, VOS_MT_OLDEST, VOS_MT_ALL}) {
        const Answer a = AskN(cmd, 5);
        EXPECT_EQ(a.head.usStatus, VOS_MT_LOG_EMPTY) << cmd;
        EXPECT_EQ(a.head.stHeader.usLength, 18) << cmd;
    }
    const Answer count = Ask(VOS_MT_COUNT);
    EXPECT_EQ(count.head.usStatus, VOS_MT_DONE);
    EXPECT_EQ(count.Count(), 0);
    EXPECT_EQ(AskN(VOS_MT_CLEAR_OLDEST, 1).head.usStatus, VOS_MT_DONE);
}

TEST_F(MaintenanceQueries, NoMessageForTheAnswerIsRecorded) {
    // The query is allocated before the pool is drained, since afterwards there would be no
    // message left to ask with.
    VOS_MsgHeader* query = VOS_AllocMsg(kAsker, 8);
    ASSERT_NE(query, nullptr);
    std::vector<VOS_MsgHeader*> filler;
    while (VOS_MsgHeader* m = VOS_AllocMsg(0, 1)) filler.push_back(m);

    query->ulRecvNode = VOS_LocalNodeId;
    query->ulRecvPid = VOS_MT_PID;
    auto* q = reinterpret_cast<VOS_MtQuery*>(query);
    q->ulTag = 0x0A0B0C0Du;
    q->usCommand = VOS_MT_COUNT;
    q->ucClass = VOS_MT_CLASS;
    ASSERT_EQ(VOS_SendMsg(kAsker, query), VOS_OK);
    // With no answer to wait for, the error record is the only sign that the query has been
    // handled. The filler must stay allocated until then, or the answer could be built after all.
    EXPECT_TRUE(vostest::WaitFor([] { return vostest::LogHolds(VOS_MID_MT, VOS_MTERR_NO_REPLY_MSG); }));
    for (VOS_MsgHeader* m : filler) EXPECT_EQ(VOS_FreeMsg(0, m), VOS_OK);

    const VOS_ErrorRecord rec = vostest::NewestError();
    EXPECT_EQ(+rec.ulModuleBase, 0x20000C00u);
    EXPECT_EQ(+rec.uwErrNo, VOS_MTERR_NO_REPLY_MSG);
    ASSERT_EQ(rec.ucParaLen, 7);
    // The parameter holds the start of the query as it lies in memory: the tag with its low byte
    // first, the two command bytes, then the class.
    const uint8_t para[7] = {0x0D, 0x0C, 0x0B, 0x0A, VOS_MT_COUNT, 0, VOS_MT_CLASS};
    EXPECT_EQ(std::memcmp(rec.aucPara, para, 7), 0);
    EXPECT_EQ(Ask(VOS_MT_COUNT).head.usStatus, VOS_MT_DONE) << "answers again once messages are free";
}

}  // namespace
