// Task results, back-pressure and progress of the steps.
#include "graph_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace graphtest;

namespace {

constexpr uint32_t kE = QEL_MODULE_ENC;

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine();
        DrainInbox();
        session_.Serial = 4711;
    }
    EncSession session_{};
};

EntryNode* NodeOfKind(int32_t kind, const std::string& path, int32_t httpFlag = 1) {
    static std::vector<std::unique_ptr<EntryNode>> nodes;
    nodes.push_back(std::make_unique<EntryNode>());
    EntryNode* node = nodes.back().get();
    node->Kind = kind;
    const SourceRecord src = MakeSource(path);
    switch (kind) {
        case ENTRY_KIND_FILE: node->Body.File.Source = src; break;
        case ENTRY_KIND_NULLFILE: node->Body.Null.Source = src; break;
        case ENTRY_KIND_NET:
            node->Body.Http.HttpFlag = httpFlag;
            node->Body.Http.Source = src;
            break;
        default: break;
    }
    return node;
}

TEST_F(SessionEndTest, TheEndOfAnEntryIsPostedByKind) {
    struct Case {
        const char* name;
        int32_t kind;
        std::string path;
        bool posts;
    };
    const std::vector<Case> cases = {
        {"HTTP entry", ENTRY_KIND_NET, "http://127.0.0.1/a.mp3", true},
        {"file entry", ENTRY_KIND_FILE, "/music/a.wav", true},
        {"Windows Media file", ENTRY_KIND_FILE, "/music/a.WMA", false},
        {"Ogg file", ENTRY_KIND_FILE, "/music/a.OgG", false},
        {"queue entry", ENTRY_KIND_QUEUE, "", false},
        {"null file", ENTRY_KIND_NULLFILE, "/music/n.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncSession session{};
        session.Serial = 9;
        TriggerReadFileEnd(kE, NodeOfKind(c.kind, c.path), &session);
        const Posted posted = DrainInbox();
        if (!c.posts) {
            EXPECT_TRUE(posted.results.empty());
            EXPECT_EQ(session.Ended, 0);
            continue;
        }
        ASSERT_EQ(posted.results.size(), 1u);
        const TaskResult& r = posted.results[0];
        EXPECT_EQ(r.Module, 10);
        EXPECT_EQ(+r.Result, 0);
        EXPECT_EQ(r.Code, 0u);
        EXPECT_EQ(r.Session, &session);
        EXPECT_EQ(r.Serial, 9u);
        EXPECT_EQ(r.Path, c.path);
    }
}

TEST_F(SessionEndTest, ASessionPostsItsResultOnceAndKeepsItsFirstEnd) {
    EntryNode* entry = NodeOfKind(ENTRY_KIND_FILE, "/music/a.wav");
    for (int i = 0; i < 50; ++i) TriggerReadFileEnd(kE, entry, &session_);
    EXPECT_EQ(ProcessCodeEnd(kE, &session_, 255, 248, entry), 0);
    EXPECT_EQ(ProcessReadFileEnd(kE, &session_, "/other"), 0);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 0);
    EXPECT_EQ(posted.results[0].Path, "/music/a.wav");
}

TEST_F(SessionEndTest, ACodecEndCarriesItsResultCodeAndTheEntrysPath) {
    struct Case {
        const char* name;
        EntryNode* entry;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"file", NodeOfKind(ENTRY_KIND_FILE, "/in/a.wav"), "/in/a.wav"},
        {"null file", NodeOfKind(ENTRY_KIND_NULLFILE, "/in/n.wav"), "/in/n.wav"},
        {"HTTP", NodeOfKind(ENTRY_KIND_NET, "http://127.0.0.1/x"), "http://127.0.0.1/x"},
        {"UDP", NodeOfKind(ENTRY_KIND_NET, "udp", 0), ""},
        {"queue", NodeOfKind(ENTRY_KIND_QUEUE, ""), ""},
        {"no entry", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncSession session{};
        EXPECT_EQ(ProcessCodeEnd(QEL_MODULE_DEC, &session, 255, 23, c.entry), 0);
        const Posted posted = DrainInbox();
        ASSERT_EQ(posted.results.size(), 1u);
        EXPECT_EQ(posted.results[0].Module, 9);
        EXPECT_EQ(+posted.results[0].Result, 255);
        EXPECT_EQ(posted.results[0].Code, 23u);
        EXPECT_EQ(posted.results[0].Path, c.path);
    }
    EXPECT_EQ(ProcessCodeEnd(kE, nullptr, 0, 0, nullptr), 252);
    EXPECT_EQ(ProcessCodeEnd(7, &session_, 0, 0, nullptr), 252);
}

TEST_F(SessionEndTest, AResultWithoutMessageMemoryIsPostedByALaterStep) {
    // Take every message block there is.
    std::vector<VOS_MsgHeader*> hoard;
    for (uint16_t size : {8000, 1000, 100}) {
        while (VOS_MsgHeader* m = VOS_AllocMsg(kE, size)) hoard.push_back(m);
    }
    EXPECT_EQ(ProcessReadFileEnd(kE, &session_, "/in/a.wav"), 251);
    EXPECT_EQ(session_.Ended, 1);
    EXPECT_EQ(session_.ResultPosted, 0);
    for (VOS_MsgHeader* m : hoard) VOS_FreeMsg(kE, m);
    EXPECT_EQ(RepostSessionEnd(kE, &session_), 0);
    EXPECT_EQ(RepostSessionEnd(kE, &session_), 0);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(posted.results[0].Path, "/in/a.wav");
}

struct TestQueue {
    TestQueue() { EXPECT_EQ(VOS_QueueCreate("BQ", 128, &id, 0, sizeof(QelQueueItem)), VOS_OK); }
    ~TestQueue() { VOS_QueueDelete(id); }
    void Fill(int n) {
        QelQueueItem item{};
        for (int i = 0; i < n; ++i) ASSERT_EQ(VOS_QueueAsyWrite(id, &item, sizeof item), VOS_OK);
    }
    VOS_QueueId id = VOS_INVALID_QUEUE;
};

ExitNode QueueExit(VOS_QueueId id) {
    ExitNode node{};
    node.Kind = EXIT_KIND_QUEUE;
    node.Body.Queue.QueueId = id;
    return node;
}

TEST_F(SessionEndTest, BackPressureOfQueueExits) {
    struct Case {
        int waiting;
        uint8_t available;
        int idle;
        int busy;
    };
    for (const Case& c : {Case{0, 0, 1, 0}, Case{1, 0, 0, 0}, Case{15, 0, 0, 0}, Case{16, 0, 0, 1}, Case{30, 0, 0, 1},
                          Case{31, 255, 0, 1}}) {
        SCOPED_TRACE(c.waiting);
        TestQueue queue;
        queue.Fill(c.waiting);
        ExitNode exit = QueueExit(queue.id);
        EXPECT_EQ(IsExitAvailable(&exit), c.available);
        EXPECT_EQ(IsExitListIdle(&exit), c.idle);
        EXPECT_EQ(IsQueueExitBusy(&exit), c.busy);
    }
    ExitNode file{};
    file.Kind = EXIT_KIND_FILE;
    EXPECT_EQ(IsExitAvailable(&file), 0);
    EXPECT_EQ(IsExitListIdle(&file), 1);
    EXPECT_EQ(IsQueueExitBusy(&file), 0);
    EXPECT_EQ(IsExitAvailable(nullptr), 252);
    EXPECT_EQ(IsExitListIdle(nullptr), 1);
    EXPECT_EQ(IsQueueExitBusy(nullptr), 1);
    ExitNode gone = QueueExit(99);  // a queue whose count cannot be read counts as full
    EXPECT_EQ(IsExitAvailable(&gone), 255);
}

std::vector<int32_t> Percents(const Posted& posted) {
    std::vector<int32_t> out;
    for (const TaskProgress& p : posted.progress) out.push_back(p.Percent);
    return out;
}

uint8_t Refresh(EncSession* s, uint32_t ms, uint64_t octets) {
    const QelDynaInfo info{ms, octets};
    return RefreshDynaInfoOfSession(kE, s, &info);
}

TEST_F(SessionEndTest, DurationRuleReportsGrowthAndEvery300thCall) {
    session_.TotalSeconds = 100;
    Refresh(&session_, 50000, 5000);
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{50}));
    for (int i = 0; i < 600; ++i) Refresh(&session_, 50999, 5000);  // still 50 %
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{50, 50}));
    Refresh(&session_, 51000, 5100);
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{51}));
    EXPECT_EQ(session_.LastPercent, 51);
    EXPECT_EQ(session_.OctetsReported, 5100u);
}

TEST_F(SessionEndTest, NeitherDurationNorSizeReportsZeroPerSecondAndPerKilobyte) {
    Refresh(&session_, 1000, 10);    // a second passed
    Refresh(&session_, 1500, 20);    // same second, few bytes
    Refresh(&session_, 1600, 1100);  // more than 1024 new bytes
    Refresh(&session_, 1700, 1200);
    Refresh(&session_, 2000, 1300);  // the next second
    Refresh(&session_, 0, 2400);     // no time at all, more than 1024 bytes
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(SessionEndTest, SizeRuleReportsGrowthAndMovement) {
    session_.TotalSize = 100000;
    Refresh(&session_, 1000, 10000);         // first: 10
    Refresh(&session_, 2000, 10500);         // 10 again, 500 bytes: nothing
    Refresh(&session_, 3000, 11600);         // 11
    Refresh(&session_, 4000, 11999);         // nothing
    Refresh(&session_, 5000, 11999 + 1025);  // 13: grew
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{10, 11, 13}));

    EncSession big{};
    big.TotalSize = 10000000;
    Refresh(&big, 1000, 5000);  // 0, first
    Refresh(&big, 2000, 6100);  // 0, but more than 1024 bytes moved
    Refresh(&big, 3000, 6200);  // nothing
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{0, 0}));

    // Below one second every call counts as the first.
    EncSession young{};
    young.TotalSize = 100000;
    Refresh(&young, 10, 10000);
    Refresh(&young, 20, 10000);
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{10, 10}));
}

TEST_F(SessionEndTest, SegmentSessionsReportTheJobsShare) {
    for (uint32_t ms : {0u, 40u}) {
        SCOPED_TRACE(ms);
        CoreCB cb{};
        EncSession a{}, b{}, stranger{};
        for (EncSession* s : {&a, &b}) {
            s->CB = &cb;
            s->Segmented = 1;
            s->TotalSize = 1000;
        }
        stranger.OctetsReported = 400;  // another job's session in the list
        a.Next = &stranger;
        stranger.Next = &b;
        cb.EncSession = &a;
        Refresh(&a, ms, 200);
        Refresh(&b, ms, 300);
        const Posted posted = DrainInbox();
        ASSERT_EQ(posted.progress.size(), 2u);
        EXPECT_EQ(posted.progress[0].Percent, 20);
        EXPECT_EQ(posted.progress[0].Session, &a);
        EXPECT_EQ(posted.progress[1].Percent, 50);
        Refresh(&a, ms, 300);
        EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{60}));
    }
}

TEST_F(SessionEndTest, ProgressCallsThatReportNothing) {
    EncSession orphan{};
    orphan.Segmented = 1;
    orphan.TotalSize = 1000;
    EXPECT_EQ(Refresh(&orphan, 10, 500), 0);  // a segment without its job
    EXPECT_EQ(Refresh(&session_, 0, 0), 0);
    const QelDynaInfo info{1000, 1};
    EXPECT_EQ(RefreshDynaInfoOfSession(QEL_MODULE_DEC, &session_, &info), 1);
    EXPECT_EQ(RefreshDynaInfoOfSession(7, &session_, &info), 252);
    EXPECT_EQ(RefreshDynaInfoOfSession(kE, nullptr, &info), 0);
    EXPECT_TRUE(DrainInbox().progress.empty());
}

TEST_F(SessionEndTest, APercentAbove100IsReportedAndLoggedAsUnexpected) {
    standins::ClearLog();
    session_.TotalSize = 1000;
    Refresh(&session_, 10, 1500);
    EXPECT_EQ(Percents(DrainInbox()), (std::vector<int32_t>{150}));
    EXPECT_TRUE(standins::LogHas("Unexpected(RefreshDynaInfoOfSession): Percents:150; Bytes: 1500!"));
}

TEST_F(SessionEndTest, ProgressMessagesNameTheSession) {
    EXPECT_EQ(TaskDynaInfoToRoutine(kE, nullptr, 1), 252);
    EXPECT_EQ(TaskDynaInfoToRoutine(12, &session_, 1), 252);
    EXPECT_EQ(TaskDynaInfoToRoutine(kE, &session_, 42), 0);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.progress.size(), 1u);
    EXPECT_EQ(posted.progress[0].Module, 10);
    EXPECT_EQ(posted.progress[0].Percent, 42);
    EXPECT_EQ(posted.progress[0].Session, &session_);
}

}  // namespace
