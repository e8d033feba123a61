// The decoder core: session slots, the step's read-decode-write and how it reports the end of a
// stream and codec failures.
#include "Qel_core_dec.h"
#include "graph_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace graphtest;

namespace {

// Table row for the scripted decoder, kept apart from the plain fake codec's row that it is copied
// from.
constexpr int kFakeDecoderId = 41;

// A decoder whose answers follow a script: CODEC_OK moves the coded bytes to the PCM pack.
struct DecoderScript {
    // With {CODEC_OK, CODEC_STREAM_END} the first call succeeds and each later one reports the
    // end. An empty list means CODEC_OK every time.
    std::vector<int> codes;   // answer of each call; the last one repeats
    size_t calls = 0;
    std::vector<int32_t> exitFull;  // the exit-busy flag at each call
    int ends = 0;
};

// Sets the answers only. Assigning the result to Decoder() also clears the call count and the
// records of earlier calls.
DecoderScript ScriptOf(std::vector<int> codes) {
    DecoderScript script;
    script.codes = std::move(codes);
    return script;
}

// One shared script, because FakeDecode is called through the codec table and receives no pointer
// to test data.
DecoderScript& Decoder() {
    static DecoderScript script;
    return script;
}

// Notes the busy flag before anything else, so calls that move no data are recorded too. On
// CODEC_OK it copies at most what the PCM pack has room for, empties the input and refreshes both
// states. With another code both packs stay as they were.
int FakeDecode(CodecState* state, CodecPack* in, CodecPack* out) {
    DecoderScript& d = Decoder();
    d.exitFull.push_back(state->ExitFull);
    const int code = d.codes.empty() ? CODEC_OK : d.codes[std::min(d.calls, d.codes.size() - 1)];
    ++d.calls;
    if (code == CODEC_OK && in->Pack.Length > 0) {
        const uint32_t n = std::min(in->Pack.Length, out->Pack.Capacity - out->Pack.Length);
        std::memcpy(out->Pack.Data + out->Pack.Length, in->Pack.Data, n);
        out->Pack.Length += n;
        in->Pack.Length = 0;
        UpdatePackState(&in->Pack);
        UpdatePackState(&out->Pack);
    }
    return code;
}

int FakeDecodeEnd(CodecState*, CodecPack*) {
    ++Decoder().ends;
    return CODEC_OK;
}

// Holds the decoder core's semaphore for a scope, waiting up to 5 seconds to get it. The steps
// below run under it.
struct DecHeld {
    DecHeld() { EXPECT_EQ(VOS_SmP(QelCoreDecSm(), 5000), VOS_OK); }
    ~DecHeld() { VOS_SmV(QelCoreDecSm()); }
};

// Drives the session by hand, with the semaphore held once across all the steps, so a test decides
// exactly how many have run.
void Step(DecSession* session, int times = 1) {
    DecHeld held;
    for (int i = 0; i < times; ++i) SessionDecPacket(session);
}

// Two fixed bytes followed by a 16-bit counter that lives as long as the process, so names stay
// distinct across tests until the counter wraps after 65536 calls.
void NextName(uint8_t name[4]) {
    static uint16_t counter = 0;
    ++counter;
    name[0] = 50;
    name[1] = 2;
    std::memcpy(name + 2, &counter, 2);
}

class DecTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine();
        // The decoder core is started once per process. The flag is set only after success, so a
        // failed start is tried again by the next test.
        static bool decStarted = false;
        if (!decStarted) {
            ASSERT_EQ(QelCoreDecInit(), 0);
            decStarted = true;
        }
        InstallFakeCodec();
        CodecTableRow& row = CodecTable.Rows[kFakeDecoderId];
        // Copies the row that InstallFakeCodec has just filled, so this has to come after it. Only
        // the two decode functions are then replaced.
        row = CodecTable.Rows[kFakeCodecId];
        row.Decode = FakeDecode;
        row.DecodeEnd = FakeDecodeEnd;
        Decoder() = DecoderScript{};
        // Removes results left by earlier tests, since the tests below count the messages they
        // find.
        DrainInbox();
        cb_ = InitOneCB(QEL_APP_FILE_TRANSCODER);
        ASSERT_NE(cb_, nullptr);
        ASSERT_EQ(VOS_QueueCreate("TDQ", 128, &queue_, 0, QEL_QUEUE_ITEM_SIZE), VOS_OK);
    }

    // Takes things down in order of use: entities leave their session, then their lists are freed,
    // then the session goes, and the queue and control block come last. The list pointers are read
    // beforehand because the entity is not to be touched once it is removed.
    void TearDown() override {
        for (DecSession* s : sessions_) {
            while (Entity* e = s->Entities) {
                EntryNode* entries = e->Entries;
                ExitNode* exits = e->Exits;
                ASSERT_EQ(QEL_DelEntityOnDecSession(e, s), 0);
                DeleteEntryList(QEL_MODULE_ROUTINE, entries);
                DeleteExitList(QEL_MODULE_DEC, exits);
            }
            EXPECT_EQ(Qel_DeleteOneDecSession(s), 0);
        }
        DrainQueue(queue_);
        VOS_QueueDelete(queue_);
        DeInitOneCB(cb_);
        DrainInbox();
    }

    // The queue exit is created from a record that carries the queue's id, so SetQueueRecord has
    // to run first.
    ExitNode* QueueExit() {
        uint8_t code = 0;
        ExitNode* exit = CreateOneExit(QEL_MODULE_DEC, 12, EXIT_KIND_QUEUE, &code, reinterpret_cast<const SourceRecord*>(&queueRecord_), nullptr);
        EXPECT_NE(exit, nullptr) << +code;
        return exit;
    }

    // Builds the whole chain of entry, entity and session around the given exit. The session is
    // listed in sessions_, which leaves its removal and that of its entity's lists to TearDown.
    DecSession* Pipeline(EntryScript* script, ExitNode* exit, int32_t entryKind = ENTRY_KIND_FILE) {
        EntryNode* entry = ScriptedEntry(script, entryKind, MakeSource("/in/song.mp3"));
        const CodecSet set = MakeCodecSet(kFakeDecoderId);
        uint8_t code = 0;
        Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_DECODER, entry, exit, &set, &code);
        EXPECT_NE(entity, nullptr) << +code;
        if (!entity) return nullptr;
        uint8_t name[4];
        NextName(name);
        DecSession* s = Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, entity, cb_, 10);
        EXPECT_NE(s, nullptr);
        if (s) sessions_.push_back(s);
        return s;
    }

    EntryScript& Script() { return scripts_.emplace_back(); }
    ExitRecorder& Recorder() { return recorders_.emplace_back(); }

    // Fills the queue with `n` messages as a decoder exit would.
    void Backlog(int n) {
        // Each message carries its own heap block of 4 bytes. The contents are left unset, as only
        // the number of messages matters here.
        for (int i = 0; i < n; ++i) {
            QelQueueItem item{};
            item.Module = QEL_MODULE_DEC;
            item.QueueId = queue_;
            item.Length = 4;
            item.Data = static_cast<uint8_t*>(VOS_MemAlloc(QEL_MODULE_DEC, 1, 4));
            ASSERT_EQ(VOS_QueueAsyWrite(queue_, &item, sizeof item), VOS_OK);
        }
    }

    // Deques, because adding an element at the end leaves references to the earlier ones valid,
    // while a vector could move them. Entries and exits keep using the addresses they were given.
    std::deque<EntryScript> scripts_;
    std::deque<ExitRecorder> recorders_;
    CoreCB* cb_ = nullptr;
    VOS_QueueId queue_ = VOS_INVALID_QUEUE;
    struct { uint32_t id; uint8_t rest[8968]; } queueRecord_{};
    std::vector<DecSession*> sessions_;

    void SetQueueRecord() { queueRecord_.id = queue_; }
};

// Seventeen sessions fit, the first plus sixteen more, and the next one is refused.
TEST_F(DecTest, SessionSlotsAreTheDecoderCountPlusOne) {
    EntryScript& script = Script();
    ExitRecorder& rec = Recorder();
    DecSession* first = Pipeline(&script, RecordingExit(&rec));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Status, SESSION_RUNNING);
    EXPECT_EQ(cb_->DecSession, first);
    // Sixteen more sessions on the same entity (never stepped): timer numbers up to 16.
    std::vector<DecSession*> more;
    for (int i = 0; i < 16; ++i) {
        uint8_t name[4];
        NextName(name);
        DecSession* s = Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, first->Entities, cb_, 10);
        ASSERT_NE(s, nullptr) << i;
        more.push_back(s);
    }
    EXPECT_EQ(more.back()->TimerNum, 16);
    uint8_t name[4];
    NextName(name);
    EXPECT_EQ(Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, first->Entities, cb_, 10), nullptr);
    // Refusals: a repeated name, no interval, no control block, a word CheckAttribute refuses.
    EXPECT_EQ(Qel_CreateOneDecSession(first->Name, ATTR_WORD_DECODER, first->Entities, cb_, 10), nullptr);
    // Frees slots before the remaining refusals, so that those come from the bad argument and not
    // from a full table.
    for (DecSession* s : more) EXPECT_EQ(Qel_DeleteOneDecSession(s), 0);
    NextName(name);
    EXPECT_EQ(Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, first->Entities, cb_, 0), nullptr);
    EXPECT_EQ(Qel_CreateOneDecSession(name, ATTR_WORD_DECODER, first->Entities, nullptr, 10), nullptr);
    EXPECT_EQ(Qel_CreateOneDecSession(name, 0x0F000000, first->Entities, cb_, 10), nullptr);
    EXPECT_EQ(Qel_DeleteOneDecSession(more.front()), QEL_INVALID_PARAMS);  // gone already
    EXPECT_EQ(QEL_SetDecSessionStatus(more.front(), 2), QEL_INVALID_PARAMS);
}

// Codec answer 85 is reported as error 23 and answer 70 as 22, both with result 255 and the path
// of the entry. The three further steps check that a failed session stays silent.
TEST_F(DecTest, CodecFailuresEndTheSessionWithTheirErrorCode) {
    struct Case {
        int codec;
        uint32_t error;
    };
    for (const Case c : {Case{85, 23}, Case{70, 22}}) {
        SCOPED_TRACE(c.codec);
        Decoder() = ScriptOf({c.codec});
        EntryScript& script = Script();
        script.chunks = {"frame"};
        ExitRecorder& rec = Recorder();
        DecSession* s = Pipeline(&script, RecordingExit(&rec));
        ASSERT_NE(s, nullptr);
        Step(s);
        const Posted posted = DrainInbox();
        ASSERT_EQ(posted.results.size(), 1u);
        EXPECT_EQ(posted.results[0].Module, QEL_MODULE_DEC);
        EXPECT_EQ(+posted.results[0].Result, 255);
        EXPECT_EQ(posted.results[0].Code, c.error);
        EXPECT_EQ(posted.results[0].Path, "/in/song.mp3");
        EXPECT_TRUE(rec.calls.empty());  // nothing written after a failure
        Step(s, 3);
        EXPECT_TRUE(DrainInbox().results.empty()) << "a session reports once";
    }
}

// One chunk is read, decoded and written per step, so two steps give "onetwo" with no report yet.
// The third read finds the script empty, returns the end of input, and the session reports
// success.
TEST_F(DecTest, DecodedPcmGoesToTheFirstExitAndTheEndOfTheFileIsReported) {
    EntryScript& script = Script();
    script.chunks = {"one", "two"};
    script.outCodeWhenEmpty = QEL_END_OF_INPUT;
    ExitRecorder& rec = Recorder();
    DecSession* s = Pipeline(&script, RecordingExit(&rec));
    ASSERT_NE(s, nullptr);
    Step(s, 2);
    EXPECT_EQ(rec.Written(), "onetwo");
    EXPECT_TRUE(DrainInbox().results.empty());
    Step(s);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 0);
    // Each entry is read once per step.
    EXPECT_EQ(script.steps.size(), 3u);
}

// The first step queues the PCM and the second gets the stream end, but one message is still
// waiting, so nothing is reported. Only the step after the queue has been emptied sends the
// result.
TEST_F(DecTest, StreamEndWaitsUntilTheQueueExitIsEmpty) {
    SetQueueRecord();
    Decoder() = ScriptOf({CODEC_OK, CODEC_STREAM_END});
    EntryScript& script = Script();
    script.chunks = {"pcm"};
    // A null-file entry: the end comes from the codec alone.
    DecSession* s = Pipeline(&script, QueueExit(), ENTRY_KIND_NULLFILE);
    ASSERT_NE(s, nullptr);
    Step(s, 2);
    EXPECT_EQ(VOS_QueueGetMsgNum(queue_), 1);
    EXPECT_TRUE(DrainInbox().results.empty());
    DrainQueue(queue_);
    Step(s);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 0);
    EXPECT_EQ(posted.results[0].Code, 0u);
}

// With 31 messages waiting the exit counts as busy: the codec is still called once per step, with
// its flag set to 1, but the entry is not read and the queue does not grow. Once drained, the next
// step reads the untouched chunk and adds exactly one message.
TEST_F(DecTest, BusyExitsDriveTheCodecOncePerStepWithoutWriting) {
    SetQueueRecord();
    EntryScript& script = Script();
    script.chunks = {"data"};
    DecSession* s = Pipeline(&script, QueueExit());
    ASSERT_NE(s, nullptr);
    Backlog(31);
    Step(s, 2);
    EXPECT_EQ(Decoder().calls, 2u);
    EXPECT_EQ(Decoder().exitFull, (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(script.steps.empty()) << "no read while the exits are busy";
    EXPECT_EQ(VOS_QueueGetMsgNum(queue_), 31);
    DrainQueue(queue_);
    Step(s);
    EXPECT_EQ(Decoder().exitFull.back(), 0);
    EXPECT_EQ(VOS_QueueGetMsgNum(queue_), 1);
}

// The removal itself calls the codec's end function. The session has no entity left afterwards, so
// TearDown's loop finds nothing to end a second time.
TEST_F(DecTest, RemovingAnEntityEndsItsCodecOnce) {
    EntryScript& script = Script();
    ExitRecorder& rec = Recorder();
    DecSession* s = Pipeline(&script, RecordingExit(&rec));
    ASSERT_NE(s, nullptr);
    Entity* e = s->Entities;
    EntryNode* entries = e->Entries;
    ExitNode* exits = e->Exits;
    ASSERT_EQ(QEL_DelEntityOnDecSession(e, s), 0);
    DeleteEntryList(QEL_MODULE_ROUTINE, entries);
    DeleteExitList(QEL_MODULE_DEC, exits);
    EXPECT_EQ(Decoder().ends, 1);
    EXPECT_EQ(QEL_DelEntityOnDecSession(nullptr, s), QEL_NULL_POINTER);
}

// The pointer is not that of a session, so the start fails while the caller holds the semaphore.
// The caller still releases it afterwards, so the failed start must not release it as well.
TEST_F(DecTest, FailedStartLeavesDecWithItsCount) {
    {
        DecHeld held;
        EXPECT_EQ(StartOneDecSession(reinterpret_cast<DecSession*>(&queueRecord_)), QEL_FAILED);
    }
    // "Dec" is free again, and only once.
    ASSERT_EQ(VOS_SmP(QelCoreDecSm(), 100), VOS_OK);
    // A second take has to time out. If the failed start had released the semaphore too, the count
    // would be two and this would succeed.
    EXPECT_NE(VOS_SmP(QelCoreDecSm(), 20), VOS_OK);
    VOS_SmV(QelCoreDecSm());
}

}  // namespace
