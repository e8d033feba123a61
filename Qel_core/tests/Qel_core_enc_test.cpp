// The encoder core: sessions, ticks and steps.
#include "graph_test_support.h"
#include "loader.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <set>

using namespace graphtest;
using corvasso::testing::TempFolder;

namespace {

// The module id under which the control block lookup knows encoder sessions; the same session
// asked for under QEL_MODULE_DEC is not found.
constexpr uint32_t kE = QEL_MODULE_ENC;
// The encoder's session slots in the start-up properties.
constexpr uint16_t QEL_ENC_SESSIONS = 16;

// Holds "Enc" as the task does around a step.
struct EncHeld {
    // The lock lasts as long as the object, so the test's own thread and the encoder task are not
    // inside a step at the same moment. A wait that does not succeed within its limit of 5000 is
    // recorded as a test failure.
    EncHeld() { EXPECT_EQ(VOS_SmP(QelCoreEncSm(), 5000), VOS_OK); }
    ~EncHeld() { VOS_SmV(QelCoreEncSm()); }
};

// Calls the step routine directly, past the timer and the tick queue, so a test knows exactly how
// many steps its session got. The whole batch runs under one hold of "Enc", which keeps the task
// from putting steps of its own in between.
void Step(EncSession* session, int times = 1) {
    EncHeld held;
    for (int i = 0; i < times; ++i) SessionEncPacket(session);
}

// One job's worth of graph: entries, entities, exits and sessions, removed at the end.
class EncTest : public ::testing::Test {
protected:
    // The inbox is emptied before the test begins, because many tests count the posted results
    // exactly and a leftover from an earlier test would be counted too.
    void SetUp() override {
        StartEngine();
        InstallFakeCodec();
        DrainInbox();
        cb_ = InitOneCB(QEL_APP_FILE_DOWNLOADER);
        ASSERT_NE(cb_, nullptr);
    }

    // Takes the graph down from the inside out: entities off their sessions, then the sessions,
    // then the control blocks the sessions were made on. A test that leaves one entity on several
    // sessions must clear Entities on all but one of them, or the entity would be removed twice.
    void TearDown() override {
        for (EncSession* s : sessions_) {
            while (s->Entities) {
                Entity* e = s->Entities;
                // Both lists are noted before the removal and deleted after it: taking an entity
                // off still drains its codec into the exits, and the entity itself is not read
                // again afterwards.
                EntryNode* entries = e->Entries;
                ExitNode* exits = e->Exits;
                ASSERT_EQ(QEL_DelEntityOnEncSession(e, s), 0);
                DeleteEntryList(QEL_MODULE_ROUTINE, entries);
                DeleteExitList(QEL_MODULE_ROUTINE, exits);
            }
            EXPECT_EQ(Qel_DeleteOneEncSession(s), 0);
        }
        for (CoreCB* cb : {cb_, cb2_}) {
            if (cb) DeInitOneCB(cb);
        }
        DrainInbox();
    }

    // Makes an entity around the given entry and exit with the fake codec. A failure is recorded
    // but null is still returned, so a caller such as Pipeline has to check for it.
    Entity* NewEntity(EntryNode* entry, ExitNode* exit, const FakeCodecConfig& config = FakeCodecConfig{},
                      uint32_t attr = ATTR_WORD_DOWNLOAD) {
        // Has to be set before CreateOneEntity, because the codec instance is made in there and
        // takes its behaviour from this configuration.
        NextCodecConfig() = config;
        const CodecSet set = MakeCodecSet();
        uint8_t code = 0;
        Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, attr, entry, exit, &set, &code);
        // The unary plus turns the uint8_t into an int, so the message shows a number and not a
        // character.
        EXPECT_NE(entity, nullptr) << +code;
        return entity;
    }

    // Builds a session name no earlier call has used, since a name already in use is refused with
    // 213. Two bytes are fixed and two hold a counter that runs on across tests; the first call
    // gives 50, 3 and the counter value 1. Names would repeat only after 65536 calls.
    static void NextName(uint8_t name[4]) {
        static uint16_t counter = 0;
        ++counter;
        name[0] = 50;
        name[1] = 3;
        std::memcpy(name + 2, &counter, 2);
    }

    // Creates a session, on cb_ unless another control block is given, and registers it for
    // TearDown. A new session is in SESSION_STOPPED, so the status is set only when the caller
    // wants something else.
    EncSession* NewSession(Entity* entity, CoreCB* cb = nullptr, uint32_t status = SESSION_RUNNING) {
        uint8_t name[4];
        NextName(name);
        // Starts at a value other than 0, so the check for 0 below proves that the creation wrote
        // the code.
        uint8_t code = 99;
        EncSession* s = Qel_CreateOneEncSession(name, ATTR_WORD_DOWNLOAD, entity, cb ? cb : cb_, &code, 10);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        EXPECT_EQ(+code, 0);
        sessions_.push_back(s);
        if (status != SESSION_STOPPED) {
            EXPECT_EQ(QEL_SetEncSessionStatus(s, status), 0);
        }
        return s;
    }

    // A session reading the script into one entity that writes to the recorder.
    EncSession* Pipeline(EntryScript* script, ExitRecorder* rec, int32_t entryKind = ENTRY_KIND_FILE,
                         const FakeCodecConfig& config = FakeCodecConfig{}, int32_t method = 0,
                         const std::string& path = "/in/source.bin") {
        // For ENTRY_KIND_NET the length and range in Body.Http.Open are left to the caller, who
        // fills them in after this returns and before the first step. The method goes to the exit,
        // where it helps decide how each write is positioned.
        EntryNode* entry = ScriptedEntry(script, entryKind, MakeSource(path));
        ExitNode* exit = RecordingExit(rec, 9, method);
        Entity* entity = NewEntity(entry, exit, config);
        return entity ? NewSession(entity) : nullptr;
    }

    // Scripts and recorders live as long as the graph that uses them.
    EntryScript& Script() { return scripts_.emplace_back(); }
    ExitRecorder& Recorder() { return recorders_.emplace_back(); }

    // Deques, because adding an element at the end leaves the existing ones where they are.
    // Entries and exits keep pointers to these objects, and a vector that grew would leave them
    // dangling.
    std::deque<EntryScript> scripts_;
    std::deque<ExitRecorder> recorders_;
    CoreCB* cb_ = nullptr;
    CoreCB* cb2_ = nullptr;
    // Sessions that TearDown will delete, expecting 0 each time. A test that deletes one itself
    // must also take it out of this list.
    std::vector<EncSession*> sessions_;
};

// ---------------------------------------------------------------- sessions

TEST_F(EncTest, SessionCreationCodes) {
    EntryScript& script = Script();
    ExitRecorder& rec = Recorder();
    Entity* entity = NewEntity(ScriptedEntry(&script, ENTRY_KIND_FILE, MakeSource("/in/a")), RecordingExit(&rec));
    uint8_t name[4];
    NextName(name);
    uint8_t code = 0;
    EncSession* first = Qel_CreateOneEncSession(name, ATTR_WORD_DOWNLOAD, entity, cb_, &code, 10);
    ASSERT_NE(first, nullptr);
    sessions_.push_back(first);
    EXPECT_EQ(+code, 0);
    // Creation alone does not set a session going; a status change or StartOneEncSession has to
    // follow.
    EXPECT_EQ(first->Status, SESSION_STOPPED);
    EXPECT_EQ(first->AlwaysPump, 0u);
    EXPECT_EQ(first->Entities, entity);
    EXPECT_EQ(cb_->EncSession, first);  // the job's first session

    // Everything but the name would be acceptable here, so 213 can come from the name alone.
    EXPECT_EQ(Qel_CreateOneEncSession(name, ATTR_WORD_DOWNLOAD, entity, cb_, &code, 10), nullptr);
    EXPECT_EQ(+code, 213);  // the name exists
    uint8_t other[4];
    NextName(other);
    EXPECT_EQ(Qel_CreateOneEncSession(other, 0x01000000, entity, cb_, &code, 10), nullptr);
    EXPECT_EQ(+code, 1);  // CheckAttribute's code: media kind 0
    // Set to a value that must survive the next three calls. The second of them shows that a last
    // argument of 0 is refused in the same way as a null pointer, so callers cannot rely on the
    // code being written whenever null is returned.
    code = 77;
    EXPECT_EQ(Qel_CreateOneEncSession(other, ATTR_WORD_DOWNLOAD, entity, nullptr, &code, 10), nullptr);
    EXPECT_EQ(Qel_CreateOneEncSession(other, ATTR_WORD_DOWNLOAD, entity, cb_, &code, 0), nullptr);
    EXPECT_EQ(Qel_CreateOneEncSession(other, ATTR_WORD_DOWNLOAD, nullptr, cb_, &code, 10), nullptr);
    EXPECT_EQ(+code, 77);  // missing arguments write no code
}

// All sixteen sessions are put on the same entity and left stopped, as only the handing out of
// timer numbers matters here.
TEST_F(EncTest, SixteenTimerNumbersAndThe17thSessionIs211) {
    EntryScript& script = Script();
    ExitRecorder& rec = Recorder();
    Entity* entity = NewEntity(ScriptedEntry(&script, ENTRY_KIND_FILE, MakeSource("/in/a")), RecordingExit(&rec));
    std::set<uint16_t> numbers;
    for (int i = 0; i < QEL_ENC_SESSIONS; ++i) {
        EncSession* s = NewSession(i == 0 ? entity : entity, nullptr, SESSION_STOPPED);
        ASSERT_NE(s, nullptr);
        numbers.insert(s->TimerNum);
    }
    EXPECT_EQ(numbers.size(), size_t{QEL_ENC_SESSIONS});
    // Sixteen different unsigned numbers whose largest is 15 can only be 0 to 15, so this and the
    // size check together prove that no number is skipped or given twice.
    EXPECT_EQ(*numbers.rbegin(), QEL_ENC_SESSIONS - 1);
    uint8_t name[4];
    NextName(name);
    uint8_t code = 0;
    EXPECT_EQ(Qel_CreateOneEncSession(name, ATTR_WORD_DOWNLOAD, entity, cb_, &code, 10), nullptr);
    EXPECT_EQ(+code, 211);
    // A freed number is handed out again.
    const uint16_t freed = sessions_[3]->TimerNum;
    EXPECT_EQ(Qel_DeleteOneEncSession(sessions_[3]), 0);
    sessions_.erase(sessions_.begin() + 3);
    // The other fifteen numbers are still taken, so the freed one is the only one this session can
    // get.
    EncSession* again = NewSession(entity, nullptr, SESSION_STOPPED);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->TimerNum, freed);
    // Only one session owns the entity list in teardown.
    for (size_t i = 1; i < sessions_.size(); ++i) sessions_[i]->Entities = nullptr;
}

// A zeroed session on the stack was never created, so each call has to notice that it is not one
// of the known sessions. The codes differ: 253 for null, 210 for deleting or starting an unknown
// session, 252 for setting its status.
TEST_F(EncTest, DeletionStartAndStatusOfUnknownSessions) {
    EXPECT_EQ(Qel_DeleteOneEncSession(nullptr), 253);
    EncSession stranger{};
    EXPECT_EQ(Qel_DeleteOneEncSession(&stranger), 210);
    {
        // StartOneEncSession is called with "Enc" held, here and in the file copy below, while
        // deletion and status changes are called without it.
        EncHeld held;
        EXPECT_EQ(StartOneEncSession(&stranger), 210);
    }
    EXPECT_EQ(QEL_SetEncSessionStatus(&stranger, 1), 252);
}

// Results and progress carry a session pointer and a serial, and both must match before the
// control block is handed out. A message that arrives after its session was deleted is thereby
// recognised as stale.
TEST_F(EncTest, AResultOrProgressOfADeletedSessionFindsNoControlBlock) {
    EntryScript& script = Script();
    ExitRecorder& rec = Recorder();
    EncSession* first = Pipeline(&script, &rec);
    ASSERT_NE(first, nullptr);
    EncSession* second = NewSession(first->Entities, nullptr, SESSION_STOPPED);
    ASSERT_NE(second, nullptr);
    // The second session was made on the first one's entity. Its list is cleared so that the
    // entity belongs to the first session alone when the second is deleted.
    second->Entities = nullptr;
    EXPECT_EQ(QelCoreFindSessionCB(kE, first, first->Serial), cb_);
    // The pointer is right and only the serial is wrong, which is how a message would look if a
    // later session had come to lie at the same address.
    EXPECT_EQ(QelCoreFindSessionCB(kE, first, first->Serial + 1000), nullptr);  // another session's serial
    EXPECT_EQ(QelCoreFindSessionCB(QEL_MODULE_DEC, first, first->Serial), nullptr);

    // Saved now, because the session must not be read once it has been deleted.
    const uint32_t secondSerial = second->Serial;
    EXPECT_NE(secondSerial, first->Serial);
    EXPECT_EQ(Qel_DeleteOneEncSession(second), 0);
    sessions_.pop_back();
    EXPECT_EQ(QelCoreFindSessionCB(kE, second, secondSerial), nullptr);
    EXPECT_EQ(cb_->EncSession, first);

    // Deleting the job's first session makes its next one the first.
    EncSession* third = NewSession(first->Entities, nullptr, SESSION_STOPPED);
    ASSERT_NE(third, nullptr);
    third->Entities = nullptr;
    // The entity outlives its session: it is detached before the deletion and given to the third
    // session at the end, where TearDown finds and removes it.
    Entity* entity = first->Entities;
    first->Entities = nullptr;
    EXPECT_EQ(Qel_DeleteOneEncSession(first), 0);
    sessions_.erase(sessions_.begin());
    EXPECT_EQ(cb_->EncSession, third);
    third->Entities = entity;
}

// ---------------------------------------------------------------- steps

TEST_F(EncTest, ASessionOfStatus0IsNotStepped) {
    EntryScript& script = Script();
    script.chunks = {"abc"};
    ExitRecorder& rec = Recorder();
    EncSession* s = Pipeline(&script, &rec);
    ASSERT_EQ(QEL_SetEncSessionStatus(s, SESSION_STOPPED), 0);
    Step(s, 3);
    // An empty list means the entry was not even read, so a stopped session loses no input; the
    // same chunk is still there for the step after the restart.
    EXPECT_TRUE(script.steps.empty());
    ASSERT_EQ(QEL_SetEncSessionStatus(s, SESSION_RUNNING), 0);
    Step(s);
    EXPECT_EQ(rec.Written(), "abc");
}

TEST_F(EncTest, ThePausedJobHoldsTheDataOfEverySession) {
    EntryScript& s1 = Script();
    EntryScript& s2 = Script();
    s1.chunks = {"one"};
    s2.chunks = {"two"};
    ExitRecorder& r1 = Recorder();
    ExitRecorder& r2 = Recorder();
    EncSession* first = Pipeline(&s1, &r1);
    EncSession* second = Pipeline(&s2, &r2);
    // The test depends on this: the pause works for the whole job only because it is set on the
    // session the control block points to.
    ASSERT_EQ(cb_->EncSession, first);
    ASSERT_EQ(QEL_SetEncSessionStatus(first, SESSION_PAUSED), 0);  // the job's pause
    Step(first, 2);
    // The second session's own status is still running; it is held back by the status of the job's
    // first session.
    Step(second, 2);
    EXPECT_TRUE(s1.steps.empty());
    EXPECT_TRUE(s2.steps.empty());
    ASSERT_EQ(QEL_SetEncSessionStatus(first, SESSION_RUNNING), 0);
    Step(first);
    Step(second);
    EXPECT_EQ(r1.Written(), "one");
    EXPECT_EQ(r2.Written(), "two");
}

// One row of the seek table. The origin counts as in fseek, 0 from the start and 2 from the end.
// Packet types 1, 2 and 5 fix the position by themselves, while for type 0 the exit's method and
// the kind of entry decide.
struct SeekCase {
    const char* name;
    int32_t packetType;
    int32_t method;
    int32_t entryKind;
    uint32_t origin;
    bool atRange;  // written at range start + bytes so far
};

// Only one combination writes at an absolute position in the file: packet type 0, a segmented exit
// and a network entry together. Change any one of the three and the write goes to the end, or to
// the head for packet type 1.
TEST_F(EncTest, TheSeekBeforeEachWrite) {
    const std::vector<SeekCase> cases = {
        {"shared exit of a byte-range download", 0, QEL_DIVIDE_SEGMENTED, ENTRY_KIND_NET, 0, true},
        {"exit of a divided output", 0, QEL_DIVIDE_BY_SIZE, ENTRY_KIND_NET, 2, false},
        {"exit of a time segment", 0, QEL_DIVIDE_NONE, ENTRY_KIND_NET, 2, false},
        {"shared exit fed by a file", 0, QEL_DIVIDE_SEGMENTED, ENTRY_KIND_FILE, 2, false},
        {"codec rewrites the head", 1, QEL_DIVIDE_SEGMENTED, ENTRY_KIND_NET, 0, false},
        {"codec appends", 2, QEL_DIVIDE_SEGMENTED, ENTRY_KIND_NET, 2, false},
        {"unknown packet type", 5, QEL_DIVIDE_SEGMENTED, ENTRY_KIND_NET, 2, false},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntryScript& script = Script();
        // Sized so that each of the two steps reads one chunk and writes it once, which gives the
        // four calls checked below: seek, write, seek, write.
        script.chunks = {Bytes(100), Bytes(50, 'k')};
        script.perRead = 100;
        ExitRecorder& rec = Recorder();
        FakeCodecConfig config;
        config.packetType = c.packetType;
        EncSession* s = Pipeline(&script, &rec, c.entryKind, config, c.method);
        ASSERT_NE(s, nullptr);
        EntryNode* entry = s->Entities->Entries;
        if (c.entryKind == ENTRY_KIND_NET) {
            entry->Body.Http.Open.ContentLength = 1u << 30;
            // The start is 4294970296, which does not fit in 32 bits. An offset cut to 32 bits
            // anywhere on the way would arrive as 3000 and fail the check.
            entry->Body.Http.Open.RangeStart = (uint64_t{1} << 32) + 3000;  // beyond 4 GB
            entry->Body.Http.Open.RangeEnd = (uint64_t{1} << 32) + 6000;
        }
        s->Entities->Codec.Handle->MsPassed = 0;
        Step(s, 2);
        ASSERT_EQ(rec.calls.size(), 4u);
        const uint64_t base = c.atRange ? (uint64_t{1} << 32) + 3000 : 0;
        EXPECT_EQ(rec.calls[0].what, 's');
        EXPECT_EQ(rec.calls[0].origin, c.origin);
        EXPECT_EQ(rec.calls[0].offset, base);
        EXPECT_EQ(rec.calls[1].bytes, Bytes(100));
        EXPECT_EQ(rec.calls[2].origin, c.origin);
        // The second write continues after the 100 bytes already written, so its offset is
        // 4294970296 + 100 = 4294970396. In the other rows the offset stays 0, measured from the
        // end or, for the rewritten head, from the start.
        EXPECT_EQ(rec.calls[2].offset, c.atRange ? base + 100 : 0);
        EXPECT_EQ(rec.calls[3].bytes, Bytes(50, 'k'));
    }
}

TEST_F(EncTest, ASessionPostsOneResultHoweverLongItIsStepped) {
    EntryScript& script = Script();
    script.chunks = {"all of it"};
    ExitRecorder& rec = Recorder();
    EncSession* s = Pipeline(&script, &rec, ENTRY_KIND_FILE, FakeCodecConfig{}, 0, "/in/file.wav");
    // Far more steps than the one short chunk needs, so a session that posted its result again on
    // later steps would be caught.
    Step(s, 200);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 0);
    EXPECT_EQ(posted.results[0].Path, "/in/file.wav");
    EXPECT_EQ(posted.results[0].Session, s);
    // Pointer and serial are the pair QelCoreFindSessionCB asks for, so the receiver can check
    // that the session still exists.
    EXPECT_EQ(posted.results[0].Serial, s->Serial);
    EXPECT_EQ(rec.Written(), "all of it");
    EXPECT_LE(script.steps.size(), 3u);  // the ended session reads no more
}

// One way for a download to end. A contentLength of 0 means the length is unknown and a rangeEnd
// of 0 means up to the end of the file. The end is exclusive: 2000 to 3000 is complete after 1000
// bytes, and 600 to 0 in a file of 1000 after 400.
struct EndCase {
    const char* name;
    uint32_t contentLength;
    uint64_t rangeStart, rangeEnd;
    size_t delivered;
    bool endOfStream;
    int32_t readError;
    uint8_t result;
    uint32_t code;
};

// Success is judged by the bytes written against the range or length, not by the stream ending:
// 600 of 1000 bytes followed by a normal end of stream is still 255 with code 247. Only when the
// length is unknown does the end of the stream count as success by itself.
TEST_F(EncTest, HowAnHttpSessionEnds) {
    const std::vector<EndCase> cases = {
        {"whole range written", 100000, 2000, 3000, 1000, false, 0, 0, 0},
        {"whole file to its end", 1000, 0, 0, 1000, true, 0, 0, 0},
        {"last segment to the end of the file", 1000, 600, 0, 400, true, 0, 0, 0},
        {"stream ended inside the range", 100000, 2000, 3000, 600, true, 0, 255, 247},
        {"stream ended short of the file", 5000, 0, 0, 3000, true, 0, 255, 247},
        {"unknown length ends at the end of the stream", 0, 0, 0, 700, true, 0, 0, 0},
        {"the connection failed for good", 100000, 2000, 3000, 600, false, STREAM_READER_ERR_DROPPED, 255, 247},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        EntryScript& script = Script();
        // Cuts the delivery into chunks of 100 bytes with any remainder in the last one, so 700
        // bytes become seven chunks.
        for (size_t done = 0; done < c.delivered; done += 100) script.chunks.push_back(Bytes(std::min<size_t>(100, c.delivered - done)));
        script.endOfStream = c.endOfStream;
        script.readError = c.readError;
        ExitRecorder& rec = Recorder();
        EncSession* s = Pipeline(&script, &rec, ENTRY_KIND_NET, FakeCodecConfig{}, QEL_DIVIDE_SEGMENTED,
                                 "http://127.0.0.1/f.bin");
        StreamOpenRecord& open = s->Entities->Entries->Body.Http.Open;
        open.ContentLength = c.contentLength;
        open.RangeStart = c.rangeStart;
        open.RangeEnd = c.rangeEnd;
        // The longest row delivers 3000 bytes, which is 30 chunks, so 40 steps leave room to reach
        // the end and to show that nothing more is posted after it.
        Step(s, 40);
        const Posted posted = DrainInbox();
        ASSERT_EQ(posted.results.size(), 1u);
        EXPECT_EQ(+posted.results[0].Result, +c.result);
        EXPECT_EQ(posted.results[0].Code, c.code);
        EXPECT_EQ(posted.results[0].Path, "http://127.0.0.1/f.bin");
        // Holds for the failing rows too: what arrived before the failure has been written and is
        // not thrown away.
        EXPECT_EQ(rec.Written().size(), c.delivered);
    }
}

// The first read succeeds and the error comes once the script is empty. A file that fails to read
// ends with the same 255 and 247 as a broken download.
TEST_F(EncTest, AReadErrorOfAFileEndsTheSessionWithAFailure) {
    EntryScript& script = Script();
    script.chunks = {"part"};
    script.outCodeWhenEmpty = QEL_READ_FAILED;
    ExitRecorder& rec = Recorder();
    EncSession* s = Pipeline(&script, &rec);
    Step(s, 5);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 255);
    EXPECT_EQ(posted.results[0].Code, 247u);
}

TEST_F(EncTest, AFailedWriteEndsTheSessionWith248AndIsNotRetried) {
    EntryScript& script = Script();
    script.chunks = {Bytes(100), Bytes(100), Bytes(100)};
    ExitRecorder& rec = Recorder();
    rec.writeResult = 248;
    EncSession* s = Pipeline(&script, &rec, ENTRY_KIND_NET, FakeCodecConfig{}, QEL_DIVIDE_SEGMENTED);
    s->Entities->Entries->Body.Http.Open.ContentLength = 100000;
    s->Entities->Entries->Body.Http.Open.RangeEnd = 1000;
    Step(s, 10);
    // Two more chunks are waiting and nine more steps are made, so a single write shows that the
    // session ended at the first failure.
    EXPECT_EQ(std::count_if(rec.calls.begin(), rec.calls.end(), [](const ExitCall& c) { return c.what == 'w'; }), 1);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 255);
    EXPECT_EQ(posted.results[0].Code, 248u);
}

TEST_F(EncTest, AFullDiskEndsAFileExitsSessionWith248) {
    TempFolder folder;
    uint8_t code = 0;
    const SourceRecord dest = MakeSource(folder.File("out.bin"));
    ExitNode* exit = CreateOneExit(QEL_MODULE_ROUTINE, 1, EXIT_KIND_FILE, &code, &dest, nullptr);
    ASSERT_NE(exit, nullptr);
    // The disk is full from here on.
    std::fclose(exit->Body.File.File);
    // On Linux a write to /dev/full fails with "no space left" although the device can be opened
    // normally, so the session gets as far as its write before it fails.
    exit->Body.File.File = std::fopen("/dev/full", "rb+");
    // The exit keeps the stream in two places. Both must be changed together, or Handle would
    // still refer to the stream closed above.
    exit->Handle = exit->Body.File.File;
    EntryScript& script = Script();
    script.chunks = {Bytes(5000)};
    Entity* entity = NewEntity(ScriptedEntry(&script, ENTRY_KIND_FILE, MakeSource("/in/a.bin")), exit);
    EncSession* s = NewSession(entity);
    Step(s, 5);
    const Posted posted = DrainInbox();
    ASSERT_EQ(posted.results.size(), 1u);
    EXPECT_EQ(+posted.results[0].Result, 255);
    EXPECT_EQ(posted.results[0].Code, 248u);
    EXPECT_EQ(entity->ExitBytes, 0u);
    EXPECT_EQ(entity->Coded.Pack.Pack.Length, 5000u);  // kept, never reported as written
}

TEST_F(EncTest, AStepEncodesItsPcmPackChunkByChunkBeforeReadingAgain) {
    EntryScript& script = Script();
    script.chunks = {Bytes(5000, 'r')};
    ExitRecorder& rec = Recorder();
    FakeCodecConfig config;
    config.pcmChunk = 1000;
    config.maxPerEncode = 1000;
    EncSession* s = Pipeline(&script, &rec, ENTRY_KIND_FILE, config);
    Entity* entity = s->Entities;
    // The pack's threshold comes from the codec's chunk size, and it sets how much PCM has to be
    // waiting before an encode takes place.
    ASSERT_EQ(entity->Pcm.Threshold, 1000u);
    RawPack& pcm = entity->Pcm.Pack.Pack;
    const std::string held = Bytes(3500, 'h');
    std::memcpy(pcm.Data, held.data(), held.size());
    pcm.Length = 3500;
    // Length was written directly, so the pack's state has to be brought into line with it before
    // the step looks at the pack.
    UpdatePackState(&pcm);
    const int encodesBefore = CodecStats().encodes;
    Step(s);
    // 3500 -> 2500 -> 1500 -> 500, then one read of a chunk and its encode.
    EXPECT_EQ(CodecStats().encodes - encodesBefore, 4);
    EXPECT_EQ(script.steps.size(), 1u);
    EXPECT_EQ(pcm.Length, 500u);
    // Four encodes of 1000 bytes give 4000 bytes of output. The first three take 3000 of the held
    // bytes; the fourth takes the last 500 of them and 500 of the 1000 just read, so held data
    // goes out before new data and 500 bytes stay in the pack.
    EXPECT_EQ(rec.Written(), held + Bytes(5000, 'r').substr(0, 500));
}

TEST_F(EncTest, ABusyExitStopsOnlyItsOwnEntity) {
    VOS_QueueId queue = VOS_INVALID_QUEUE;
    ASSERT_EQ(VOS_QueueCreate("BZ", 64, &queue, 0, sizeof(QelQueueItem)), VOS_OK);
    QelQueueItem item{};
    // The queue is made for 64 items, yet 31 waiting ones are enough for the exit to count as
    // busy.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(VOS_QueueAsyWrite(queue, &item, sizeof item), VOS_OK);
    uint8_t code = 0;
    // A queue exit takes its destination through the same parameter as a file exit, so the pointer
    // to the queue id is passed as if it were a source record.
    ExitNode* busy = CreateOneExit(QEL_MODULE_ROUTINE, 3, EXIT_KIND_QUEUE, &code,
                                   reinterpret_cast<const SourceRecord*>(&queue), nullptr);
    ASSERT_NE(busy, nullptr);
    EntryScript& blocked = Script();
    EntryScript& free = Script();
    blocked.chunks = {"held back"};
    free.chunks = {"moves on"};
    ExitRecorder& rec = Recorder();
    Entity* first = NewEntity(ScriptedEntry(&blocked, ENTRY_KIND_FILE, MakeSource("/in/a")), busy, FakeCodecConfig{},
                              ATTR_WORD_ENCODER);
    Entity* second = NewEntity(ScriptedEntry(&free, ENTRY_KIND_FILE, MakeSource("/in/b")), RecordingExit(&rec));
    EncSession* s = NewSession(first);
    ASSERT_EQ(QEL_AddEntityOnEncSession(second, s), 0);
    Step(s);
    // The busy entity is skipped before its entry is read, so its chunk is neither lost nor
    // buffered; the other entity on the session moves on in the same step.
    EXPECT_TRUE(blocked.steps.empty());
    EXPECT_EQ(rec.Written(), "moves on");
    EXPECT_EQ(first->BusyCount, 1u);
    // Once the queue drains the first entity moves too.
    while (VOS_QueueAsyRead(queue, &item, sizeof item) > 0) {
    }
    Step(s);
    EXPECT_EQ(blocked.steps.size(), 1u);
    EXPECT_EQ(first->BusyCount, 0u);
    EntryNode* firstEntry = first->Entries;
    // Done here and not left to TearDown, because the queue is deleted at the end of this test and
    // the exit that writes to it has to be gone first.
    ASSERT_EQ(QEL_DelEntityOnEncSession(first, s), 0);
    DeleteEntryList(QEL_MODULE_ROUTINE, firstEntry);
    DeleteExitList(QEL_MODULE_ROUTINE, busy);
    VOS_QueueDelete(queue);
}

// Removal calls the codec's end routine until it yields nothing, with 100 calls as the limit so
// that a codec that never runs dry cannot hang it. The codec that runs dry needs two calls: the
// first returns "rest" and the second returns nothing.
TEST_F(EncTest, RemovingAnEntityDrainsItsCodecAtMost100Times) {
    struct Case {
        const char* name;
        bool keepsYielding;
        int calls;
    };
    for (const Case& c : {Case{"codec that keeps yielding", true, 100}, Case{"codec that runs dry", false, 2}}) {
        SCOPED_TRACE(c.name);
        EntryScript& script = Script();
        ExitRecorder& rec = Recorder();
        FakeCodecConfig config;
        config.endKeepsYielding = c.keepsYielding;
        EntryNode* entry = ScriptedEntry(&script, ENTRY_KIND_FILE, MakeSource("/in/a"));
        ExitNode* exit = RecordingExit(&rec);
        Entity* entity = NewEntity(entry, exit, config);
        EncSession* s = NewSession(entity);
        RawPack& pcm = entity->Pcm.Pack.Pack;
        std::memcpy(pcm.Data, "rest", 4);
        pcm.Length = 4;
        UpdatePackState(&pcm);
        const int before = CodecStats().encodeEnds;
        ASSERT_EQ(QEL_DelEntityOnEncSession(entity, s), 0);
        EXPECT_EQ(CodecStats().encodeEnds - before, c.calls);
        EXPECT_EQ(s->Entities, nullptr);
        if (c.keepsYielding) {
            // This codec yields one byte per call, and each of the 100 is written to the exit
            // before the entity is gone.
            EXPECT_EQ(rec.Written().size(), 100u);
        } else {
            EXPECT_EQ(rec.Written(), "rest");
        }
        DeleteEntryList(QEL_MODULE_ROUTINE, entry);
        DeleteExitList(QEL_MODULE_ROUTINE, exit);
    }
    Entity stranger{};
    // The session is a real one whose entities have all been removed, so 255 means only that the
    // entity is not on it.
    EXPECT_EQ(QEL_DelEntityOnEncSession(&stranger, sessions_.back()), 255);
}

TEST_F(EncTest, EntitiesAndExitsAreFoundAddedAndRemovedById) {
    EntryScript& script = Script();
    ExitRecorder& r1 = Recorder();
    ExitRecorder& r2 = Recorder();
    ExitRecorder& r3 = Recorder();
    ExitNode* x1 = RecordingExit(&r1, 1);
    Entity* entity = NewEntity(ScriptedEntry(&script, ENTRY_KIND_FILE, MakeSource("/in/a")), x1);
    EncSession* s = NewSession(entity);
    // Takes an exit node in spite of its name and puts it at the end of the entity's list, as the
    // order checked below shows.
    ASSERT_EQ(Qel_AddEntryOnEncEntity(RecordingExit(&r2, 2), entity), 0);
    ASSERT_EQ(Qel_AddEntryOnEncEntity(RecordingExit(&r3, 3), entity), 0);
    EXPECT_EQ(QEL_FindEncEntityByEntryID(77, s), entity);
    EXPECT_EQ(QEL_FindEncEntityByEntryID(78, s), nullptr);
    EXPECT_EQ(QEL_FindEncEntityByExitID(3, s), entity);
    EXPECT_EQ(QEL_FindEncEntityByExitID(4, s), nullptr);

    // Removing the head is the delicate case: entity->Exits itself has to move on to the next
    // node, and the rest of the list must stay linked.
    EXPECT_EQ(Qel_DelEntryOnEncEntity(1, entity), 0);  // the first of three
    ASSERT_NE(entity->Exits, nullptr);
    EXPECT_EQ(entity->Exits->Id, 2u);
    ASSERT_NE(entity->Exits->Next, nullptr);
    EXPECT_EQ(entity->Exits->Next->Id, 3u);
    EXPECT_EQ(entity->Exits->Next->Next, nullptr);
    EXPECT_EQ(Qel_DelEntryOnEncEntity(9, entity), 255);
}

TEST_F(EncTest, ProgressIsReportedOncePerStepFromTheLargestCounters) {
    EntryScript& script = Script();
    script.chunks = {Bytes(1000), Bytes(1000), Bytes(1000)};
    ExitRecorder& rec = Recorder();
    EncSession* s = Pipeline(&script, &rec);
    s->TotalSize = 3000;
    Step(s, 3);
    const Posted posted = DrainInbox();
    std::vector<int32_t> percents;
    for (const TaskProgress& p : posted.progress) percents.push_back(p.Percent);
    // With a total of 3000 the three steps stand at 1000, 2000 and 3000 bytes. The percentage is
    // cut and not rounded, so 66.7 is reported as 66.
    EXPECT_EQ(percents, (std::vector<int32_t>{33, 66, 100}));
}

// ---------------------------------------------------------------- ticks

// Waits until the task has begun `steps` more steps than `before` and taken every tick, then
// until it has given "Enc" back: the steps are over.
bool WaitSteps(uint32_t before, uint32_t steps) {
    // The counter is never reset, so progress is measured as an unsigned difference, which stays
    // right even if the counter wraps.
    const bool begun = vostest::WaitFor([&] { return QelCoreEncSteps() - before >= steps; }) &&
                       vostest::WaitFor([] { return VOS_QueueGetMsgNum(QelCoreEncQueue()) == 0; });
    EncHeld held;
    return begun;
}

// A tick gives its own session two steps and then each pumped session one. A pumped session gets
// no extra steps from a tick of its own, and a stopped session's tick still serves the pumped
// ones.
TEST_F(EncTest, EachTickStepsItsSessionTwiceAndEveryPumpedSessionOnce) {
    // HTTP entries that deliver nothing and never end: every step reads once.
    EntryScript& sa = Script();
    EntryScript& sp = Script();
    EntryScript& sz = Script();
    ExitRecorder& ra = Recorder();
    ExitRecorder& rp = Recorder();
    ExitRecorder& rz = Recorder();
    EncSession* a = Pipeline(&sa, &ra, ENTRY_KIND_NET);
    EncSession* pumped = Pipeline(&sp, &rp, ENTRY_KIND_NET);
    EncSession* stopped = Pipeline(&sz, &rz, ENTRY_KIND_NET);
    pumped->AlwaysPump = 1;
    ASSERT_EQ(QEL_SetEncSessionStatus(stopped, SESSION_STOPPED), 0);

    uint32_t before = QelCoreEncSteps();
    // Makes three steps: two for the ticked session and one for the pumped one.
    TimerForSessionEncPacket(a->TimerNum, a->TimerNum);
    ASSERT_TRUE(WaitSteps(before, 3));
    EXPECT_EQ(sa.steps.size(), 2u);
    EXPECT_EQ(sp.steps.size(), 1u);

    before = QelCoreEncSteps();
    TimerForSessionEncPacket(pumped->TimerNum, pumped->TimerNum);  // its own tick: once, as every tick
    TimerForSessionEncPacket(stopped->TimerNum, stopped->TimerNum);
    TimerForSessionEncPacket(QEL_ENC_SESSIONS + 4, 0);  // out of range: an item of zeros, ignored
    TimerForSessionEncPacket(a->TimerNum, a->TimerNum);  // the marker
    // The pumped session's tick makes one step, the stopped session's tick one for the pumped
    // session, the out-of-range number none, and the last tick three: five in all. Ticks are taken
    // in order, so the earlier ones are finished once the marker has been served.
    ASSERT_TRUE(WaitSteps(before, 5));
    EXPECT_EQ(QelCoreEncSteps() - before, 5u);
    EXPECT_EQ(sa.steps.size(), 4u);
    EXPECT_EQ(sp.steps.size(), 4u);
    EXPECT_TRUE(sz.steps.empty());
}

// The first encode is made to block so that the task stands still inside a step and the backlog
// can be counted without anything being taken off the queue.
TEST_F(EncTest, TheTimerRoutineQueuesNoMoreThan240Ticks) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> once{false};
    FakeCodecConfig config;
    config.onEncode = [&, released] {
        // The exchange lets only the first encode block. Later ones pass straight through, and a
        // second set_value on the same promise would throw.
        if (!once.exchange(true)) {
            entered.set_value();
            released.wait();
        }
    };
    EntryScript& script = Script();
    script.chunks = {"x"};
    ExitRecorder& rec = Recorder();
    EncSession* s = Pipeline(&script, &rec, ENTRY_KIND_NET, config);
    TimerForSessionEncPacket(s->TimerNum, s->TimerNum);
    // Once this is signalled the first tick is already off the queue, so the count below contains
    // only the ticks sent after it.
    ASSERT_EQ(entered.get_future().wait_for(vostest::kPatience), std::future_status::ready);
    // The task is inside a step: nothing takes ticks off the queue now.
    for (int i = 0; i < 300; ++i) TimerForSessionEncPacket(s->TimerNum, s->TimerNum);
    // Of the 300 ticks 240 are kept and 60 are dropped by the timer routine, which does not wait
    // for room.
    EXPECT_EQ(VOS_QueueGetMsgNum(QelCoreEncQueue()), QEL_TICK_BACKLOG);
    const uint32_t before = QelCoreEncSteps();
    release.set_value();
    // Each kept tick steps the session twice, so at least 480 further steps show that the whole
    // backlog is worked off after the release.
    ASSERT_TRUE(WaitSteps(before, 2 * QEL_TICK_BACKLOG));
    NextCodecConfig() = FakeCodecConfig{};
    // The callback refers to local variables of this test, and TearDown still runs the codec when
    // it removes the entity. It is therefore cleared here as well as in the configuration for
    // later instances.
    InstanceOf(s->Entities->Codec.Handle)->config.onEncode = nullptr;
}

// ---------------------------------------------------------------- a real file through the timer

std::string RandomBytes(size_t n) {
    // The fixed seed gives the same content on each run, so a failure can be repeated, and random
    // bytes make lost, doubled or swapped blocks visible.
    std::mt19937 gen(99);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Ticks the layer's clock by hand until a result arrives; collects the progress seen.
Posted RunUntilResult(uint64_t* nowMs) {
    Posted all;
    // The limit of 200000 rounds, each 10 ms of simulated time, keeps a session that never ends
    // from hanging the test. The results are then empty and the caller's check fails.
    for (int round = 0; round < 200000 && all.results.empty(); ++round) {
        *nowMs += 10;
        VOS_TimerProc(*nowMs);
        VOS_TickProcess();
        // Lets the task catch up before the clock moves on. Without it the simulated time would
        // outrun the steps, and the ticks beyond QEL_TICK_BACKLOG would be dropped.
        vostest::WaitFor([] { return VOS_QueueGetMsgNum(QelCoreEncQueue()) < 8; });
        while (RoutineInbox().Pending()) Classify(RoutineInbox().Take(), &all);
    }
    return all;
}

class FileCopyTest : public EncTest {
public:
    // Copies a file through the whole path: timer, tick queue, encoder task, entry, codec and file
    // exit. The codec in use must already be in the codec table, as the id only selects it.
    void Copy(int32_t codecId) {
        TempFolder folder;
        // The odd 12345 bytes on top of 10 MiB make 10498105, so the copy ends with a partly
        // filled block and the handling of the remainder is covered too.
        const std::string content = RandomBytes(10 * 1024 * 1024 + 12345);
        const std::string inPath = folder.Write("source.bin", content);
        const std::string outPath = folder.File("copy.bin");
        uint8_t code = 0;
        const SourceRecord src = MakeSource(inPath, STREAM_TYPE_LOCAL_FILE);
        EntryNode* entry = CreateOneEntry(QEL_MODULE_ROUTINE, 1, ATTR_WORD_FILE_ENTRY, &code, &src, nullptr);
        ASSERT_NE(entry, nullptr);
        const SourceRecord dest = MakeSource(outPath);
        ExitNode* exit = CreateOneExit(QEL_MODULE_ROUTINE, 2, EXIT_KIND_FILE, &code, &dest, nullptr);
        ASSERT_NE(exit, nullptr);
        const CodecSet set = MakeCodecSet(codecId, 0);
        ContainerTable.Rows[0] = ContainerTableRow{};
        Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_DOWNLOAD, entry, exit, &set, &code);
        ASSERT_NE(entity, nullptr) << +code;
        // Left stopped, because starting it through StartOneEncSession is part of what is tested.
        EncSession* s = NewSession(entity, nullptr, SESSION_STOPPED);
        ASSERT_NE(s, nullptr);
        s->TotalSize = content.size();
        {
            // The inner block gives "Enc" back before the clock is turned. The task needs it for
            // its steps, and the copy could not proceed while the test held it.
            EncHeld held;
            ASSERT_EQ(StartOneEncSession(s), 0);
        }
        EXPECT_EQ(s->Status, SESSION_RUNNING);
        // Static, so that the time given to the timers goes on from one copy to the next and never
        // jumps back.
        static uint64_t now = 1000000;
        const Posted posted = RunUntilResult(&now);
        ASSERT_EQ(posted.results.size(), 1u);
        EXPECT_EQ(+posted.results[0].Result, 0);
        EXPECT_EQ(posted.results[0].Path, inPath);
        ASSERT_FALSE(posted.progress.empty());
        // Starts below 0 so that a first report of 0 percent is accepted; from there the
        // percentage may repeat but not fall.
        int32_t last = -1;
        for (const TaskProgress& p : posted.progress) {
            EXPECT_GE(p.Percent, last);
            last = p.Percent;
        }
        EXPECT_EQ(last, 100);
        // The owner takes the entity off, which closes the file.
        ASSERT_EQ(QEL_DelEntityOnEncSession(entity, s), 0);
        DeleteEntryList(QEL_MODULE_ROUTINE, entry);
        DeleteExitList(QEL_MODULE_ROUTINE, exit);
        EXPECT_EQ(std::filesystem::file_size(outPath), content.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 10 MB.
        EXPECT_TRUE(TempFolder::Read(outPath) == content);
        // Later ticks post nothing more.
        for (int i = 0; i < 50; ++i) {
            now += 10;
            VOS_TimerProc(now);
            VOS_TickProcess();
        }
        // The late ticks must have been taken by the task before the inbox is looked at, or an
        // extra result could arrive after the check.
        ASSERT_TRUE(vostest::WaitFor([] { return VOS_QueueGetMsgNum(QelCoreEncQueue()) == 0; }));
        EXPECT_TRUE(DrainInbox().results.empty());
    }
};

TEST_F(FileCopyTest, TenMegabytesThroughARawCodecAreCopiedByteExactly) {
    InstallFakeCodec();
    Copy(kFakeCodecId);
}

// Runs the same copy with the functions of a loaded plug-in in the first row of the codec table,
// in place of the fake codec that SetUp put there.
TEST_F(FileCopyTest, TenMegabytesThroughTheRawPassThroughPlugIn) {
    std::string reason;
    // The loader's reason is shown if the library cannot be loaded, which tells a missing file
    // from one that does not load.
    void* lib = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxcodec01.dll", &reason);
    ASSERT_NE(lib, nullptr) << reason;
    auto sym = [lib](const char* name) { return loader::Symbol(lib, name); };
    CodecTableRow& row = CodecTable.Rows[0];
    row = CodecTableRow{};
    FillCodecTableRow(lib, &row, reinterpret_cast<Codec_CreateFn>(sym("Codec_Create")),
                      reinterpret_cast<Codec_OptionFn>(sym("Codec_Option")),
                      reinterpret_cast<Codec_DestroyFn>(sym("Codec_Destroy")),
                      reinterpret_cast<Codec_BeforeEncProcessFn>(sym("Codec_BeforeEncProcess")),
                      reinterpret_cast<Codec_EncodeFn>(sym("Codec_Encode")),
                      reinterpret_cast<Codec_EncodeEndFn>(sym("Codec_EncodeEnd")),
                      reinterpret_cast<Codec_DecodeFn>(sym("Codec_Decode")),
                      reinterpret_cast<Codec_DecodeEndFn>(sym("Codec_DecodeEnd")),
                      reinterpret_cast<Codec_AfterDecProcessFn>(sym("Codec_AfterDecProcess")),
                      reinterpret_cast<Codec_ResetFn>(sym("Codec_Reset")),
                      reinterpret_cast<Codec_VersionFn>(sym("Codec_Version")), nullptr, nullptr, 320,
                      reinterpret_cast<Codec_ReadInfoFn>(sym("Codec_ReadInfo")));
    ASSERT_NE(row.Create, nullptr);
    ASSERT_NE(row.Version, nullptr);
    CodecVersion version{};
    EXPECT_EQ(row.Version(&version), 0);
    Copy(CODEC_ID_RAW);
    // Clears the row so that later users of the table do not reach the plug-in's functions through
    // it. Copy has already removed the entity that used them.
    row = CodecTableRow{};
}

}  // namespace
