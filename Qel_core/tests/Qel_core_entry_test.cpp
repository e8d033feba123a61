// Entries: creation by kind and the read functions.
#include "graph_test_support.h"
#include "Qel_core_func.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace graphtest;
using corvasso::testing::TempFolder;

namespace {

// Drives entries end to end: CreateOneEntry builds a node from an attribute word and a source, the
// node's ReadFromEntry fills a pack, and DeleteOneEntry releases the node. Files, queues, a null
// source, a loopback UDP socket and a fake HTTP reader serve as sources. The step number passed to
// a read matters: entities that read a buffering entry in the same step get the same data, and a
// new step fetches more. The HTTP tests observe the entry through one shared FakeReader, which
// their fixture resets before each test.
constexpr uint32_t kM = QEL_MODULE_ROUTINE;
// The two words differ in one byte only. With kFileBuffer the entry gets a pack of its own
// (OwnPack, 65536 bytes), which lets the entities of one step share a read.
constexpr uint32_t kFileNoBuffer = 0x00020201;
constexpr uint32_t kFileBuffer = 0x00010201;

// An entity-side pack over a local buffer.
struct TestPack {
    // pack.Data points into bytes, so the two belong together: hand a TestPack on by reference,
    // since a copy's pack would still point at the first object's buffer. UpdatePackState follows
    // each change made to the fields by hand.
    explicit TestPack(uint32_t capacity = 65536) : bytes(capacity) {
        pack.Data = bytes.data();
        pack.Capacity = capacity;
        pack.Length = 0;
        UpdatePackState(&pack);
    }
    // Takes Length bytes rather than stopping at a zero, so binary content compares correctly.
    std::string Text() const { return std::string(reinterpret_cast<const char*>(pack.Data), pack.Length); }
    // Resets the length only; the old bytes stay in the buffer until the next read overwrites
    // them. Without a Clear, the next read appends.
    void Clear() {
        pack.Length = 0;
        UpdatePackState(&pack);
    }
    std::vector<uint8_t> bytes;
    RawPack pack{};
};

// Takes handle, context and own pack from the entry itself, so one helper serves entries with and
// without a buffer. A test that needs a bad handle must call ReadFromEntry directly.
uint32_t Read(EntryNode* entry, TestPack& to, uint32_t wanted, uint32_t step, uint8_t* out) {
    return entry->ReadFromEntry(entry->Handle, &to.pack, wanted, entry->Context, entry->OwnPack, step, out);
}

class EntryTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each one also gets its own folder_.
    void SetUp() override { StartEngine(); }
    TempFolder folder_;
};

TEST_F(EntryTest, FileEntryReadsFromItsStartOffsetToTheEnd) {
    const std::string content = Bytes(1000);
    const SourceRecord src = MakeSource(folder_.Write("in.bin", content), STREAM_TYPE_LOCAL_FILE);
    const uint64_t offset = 100;
    // Starts at a value other than 0, so the check below proves that a successful creation writes
    // the code.
    uint8_t code = 1;
    // The meaning of the last argument depends on the kind of entry: a start offset for a file, a
    // socket address for UDP, a segment record for HTTP.
    EntryNode* entry = CreateOneEntry(kM, 1, kFileNoBuffer, &code, &src, &offset);
    ASSERT_NE(entry, nullptr);
    // The unary plus promotes uint8_t to int, so a failure prints a number and not a character.
    EXPECT_EQ(+code, 0);
    EXPECT_EQ(entry->Kind, ENTRY_KIND_FILE);
    EXPECT_STREQ(EntryPath(entry), src.Text);

    TestPack pack;
    uint8_t out = 9;
    EXPECT_EQ(Read(entry, pack, 300, 1, &out), 300u);
    EXPECT_EQ(+out, 0);
    EXPECT_EQ(pack.Text(), content.substr(100, 300));
    // 1000 bytes less the offset of 100 and the 300 already read leaves 600, although 5000 were
    // wanted. A short read is still a success; only the following read, which gets nothing,
    // reports the end with 241.
    EXPECT_EQ(Read(entry, pack, 5000, 2, &out), 600u);  // the rest, appended
    EXPECT_EQ(pack.Text(), content.substr(100));
    EXPECT_EQ(Read(entry, pack, 5000, 3, &out), 0u);
    EXPECT_EQ(+out, 241);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, ReadsAreRefusedWithoutHandleBufferOrLength) {
    const SourceRecord src = MakeSource(folder_.Write("in.bin", "abc"), STREAM_TYPE_LOCAL_FILE);
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(kM, 1, kFileNoBuffer, &code, &src, nullptr);
    ASSERT_NE(entry, nullptr);
    TestPack pack;
    // Zero-initialised, so it has neither a data pointer nor any capacity.
    RawPack noBuffer{};
    uint8_t out = 0;
    EXPECT_EQ(entry->ReadFromEntry(0, &pack.pack, 10, entry->Context, nullptr, 1, &out), 0u);
    EXPECT_EQ(+out, 252);
    // Cleared before each call, so the 252 of the previous refusal cannot satisfy the next check.
    out = 0;
    EXPECT_EQ(entry->ReadFromEntry(entry->Handle, &noBuffer, 10, entry->Context, nullptr, 1, &out), 0u);
    EXPECT_EQ(+out, 252);
    out = 0;
    EXPECT_EQ(Read(entry, pack, 0, 1, &out), 0u);
    EXPECT_EQ(+out, 252);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, AFailedFileReadIsNoEndOfFile) {
    // A directory opens for reading but every read of it fails.
    const SourceRecord src = MakeSource(folder_.Path(), STREAM_TYPE_LOCAL_FILE);
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(kM, 1, kFileNoBuffer, &code, &src, nullptr);
    ASSERT_NE(entry, nullptr);
    TestPack pack;
    uint8_t out = 0;
    EXPECT_EQ(Read(entry, pack, 100, 1, &out), 0u);
    // 247 marks a read error, as opposed to the 241 that a file gives at its end. Both return 0
    // bytes, so a caller can tell them apart only by this code.
    EXPECT_EQ(+out, 247);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, EntitiesOfOneStepShareWhatTheEntryReadThen) {
    const std::string content = Bytes(900);
    const SourceRecord src = MakeSource(folder_.Write("in.bin", content), STREAM_TYPE_LOCAL_FILE);
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(kM, 1, kFileBuffer, &code, &src, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->OwnPack, nullptr);
    EXPECT_EQ(entry->OwnPack->Capacity, 65536u);

    TestPack first, second;
    uint8_t out = 0;
    // The two reads get the same bytes 0 to 299, and the file position moves on by 300 once, not
    // twice. That is why step 8 below continues at 300 rather than 600.
    EXPECT_EQ(Read(entry, first, 300, 7, &out), 300u);   // new step: from the file
    EXPECT_EQ(Read(entry, second, 300, 7, &out), 300u);  // same step: what the first got
    EXPECT_EQ(first.Text(), content.substr(0, 300));
    EXPECT_EQ(second.Text(), content.substr(0, 300));
    EXPECT_EQ(Read(entry, second, 300, 7, &out), 0u);    // moved out already
    // The pack still holds the 300 bytes of step 7; without this the next read would be appended
    // and Text would return 600 bytes.
    first.Clear();
    EXPECT_EQ(Read(entry, first, 300, 8, &out), 300u);   // the next step reads on
    EXPECT_EQ(first.Text(), content.substr(300, 300));
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, TwoFileEntriesReadInOneStepEachReadTheirOwnFile) {
    const SourceRecord a = MakeSource(folder_.Write("a.bin", "aaaa"), STREAM_TYPE_LOCAL_FILE);
    const SourceRecord b = MakeSource(folder_.Write("b.bin", "bbbb"), STREAM_TYPE_LOCAL_FILE);
    uint8_t code = 0;
    EntryNode* ea = CreateOneEntry(kM, 1, kFileNoBuffer, &code, &a, nullptr);
    EntryNode* eb = CreateOneEntry(kM, 2, kFileNoBuffer, &code, &b, nullptr);
    ASSERT_NE(ea, nullptr);
    ASSERT_NE(eb, nullptr);
    TestPack pa, pb;
    uint8_t out = 0;
    // Both entries are read with step 3 on purpose. If the last step were remembered in one place
    // for all entries, the read of eb would pass for a repeat of that step and miss its own file.
    EXPECT_EQ(Read(ea, pa, 100, 3, &out), 4u);
    EXPECT_EQ(Read(eb, pb, 100, 3, &out), 4u);
    EXPECT_EQ(pa.Text(), "aaaa");
    EXPECT_EQ(pb.Text(), "bbbb");
    DeleteOneEntry(kM, ea);
    DeleteOneEntry(kM, eb);
}

// A queue of the layer as a decoder's queue exit fills it.
struct TestQueue {
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    TestQueue() { EXPECT_EQ(VOS_QueueCreate("TQ", 128, &id, 0, sizeof(QelQueueItem)), VOS_OK); }
    // A queue item carries only a pointer to its block, so messages left unread are drained and
    // their blocks freed before the queue goes. The module passed to VOS_MemFree matches the one
    // Put allocates with.
    ~TestQueue() {
        QelQueueItem item{};
        while (VOS_QueueAsyRead(id, &item, sizeof item) > 0) {
            uint8_t* data = item.Data;
            VOS_MemFree(QEL_MODULE_DEC, data);
        }
        VOS_QueueDelete(id);
    }
    // The block passes to whoever takes the item off the queue: the entry that reads it, or the
    // destructor if none does. The item is written by value, the block is not copied.
    void Put(const std::string& bytes) {
        auto* block = static_cast<uint8_t*>(VOS_MemAlloc(QEL_MODULE_DEC, 1, static_cast<uint32_t>(bytes.size())));
        std::memcpy(block, bytes.data(), bytes.size());
        QelQueueItem item{};
        item.Module = QEL_MODULE_DEC;
        item.QueueId = id;
        item.Length = static_cast<uint32_t>(bytes.size());
        item.Data = block;
        ASSERT_EQ(VOS_QueueAsyWrite(id, &item, sizeof item), VOS_OK);
    }
    VOS_QueueId id = VOS_INVALID_QUEUE;
};

TEST_F(EntryTest, QueueEntryGivesEveryEntityOfAStepTheSameMessage) {
    TestQueue queue;
    queue.Put("first message");
    queue.Put("second");
    uint8_t code = 0;
    // For a queue entry the source argument is the address of the queue id, not a SourceRecord;
    // the cast only satisfies the parameter type.
    EntryNode* entry = CreateOneEntry(kM, 1, ATTR_WORD_QUEUE_ENTRY_BUFFER, &code,
                                      reinterpret_cast<const SourceRecord*>(&queue.id), nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Kind, ENTRY_KIND_QUEUE);
    TestPack a, b;
    uint8_t out = 0;
    EXPECT_EQ(Read(entry, a, 4, 1, &out), 13u);  // one whole message, not cut to the wanted length
    EXPECT_EQ(Read(entry, b, 4, 1, &out), 13u);
    EXPECT_EQ(a.Text(), "first message");
    EXPECT_EQ(b.Text(), "first message");
    // Only a is emptied, because b is not read again; step 2 then takes the next message off the
    // queue.
    a.Clear();
    EXPECT_EQ(Read(entry, a, 4, 2, &out), 6u);
    EXPECT_EQ(a.Text(), "second");
    EXPECT_EQ(Read(entry, a, 4, 3, &out), 0u);  // nothing waits
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, QueueMessageLongerThanTheRoomDeliversWhatFitsAndFreesTheBlock) {
    TestQueue queue;
    // Taken after the queue exists but before the message is allocated, so the final comparison
    // covers both the message block and the entry.
    const int32_t freeBefore = VOS_MemGetFreeSize();
    queue.Put(Bytes(100));
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(kM, 1, ATTR_WORD_QUEUE_ENTRY, &code,
                                      reinterpret_cast<const SourceRecord*>(&queue.id), nullptr);
    ASSERT_NE(entry, nullptr);
    TestPack small(40);
    uint8_t out = 0;
    // The message has 100 bytes and the pack room for 40, so 40 arrive and the other 60 are
    // dropped. The message does not stay queued for a later step, as the count of 0 below shows.
    EXPECT_EQ(Read(entry, small, 1000, 1, &out), 40u);
    EXPECT_EQ(small.Text(), Bytes(100).substr(0, 40));
    EXPECT_EQ(VOS_QueueGetMsgNum(queue.id), 0);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

TEST_F(EntryTest, NullEntryDeliversNothing) {
    // The path need not exist: creation succeeds all the same, whereas a file entry for a missing
    // file is refused with 249.
    const SourceRecord src = MakeSource("/nowhere/null.wav", STREAM_TYPE_LOCAL_FILE);
    uint8_t code = 0;
    EntryNode* entry = CreateOneEntry(kM, 1, 0x00020206, &code, &src, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Kind, ENTRY_KIND_NULLFILE);
    EXPECT_EQ(entry->OwnPack, nullptr);
    TestPack pack;
    uint8_t out = 0;
    EXPECT_EQ(Read(entry, pack, 100, 1, &out), 0u);
    // A null entry has its own code, 239, distinct from the 241 of a file read to its end.
    EXPECT_EQ(+out, 239);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

TEST_F(EntryTest, RefusedKindsAndArguments) {
    const SourceRecord src = MakeSource("udp://127.0.0.1", 4);
    struct Case {
        const char* name;
        uint32_t module, id, attr;
        const SourceRecord* source;
        uint8_t expected;
    };
    // One source record serves nearly all rows; as a file name its text matches no file, which
    // gives the last row its 249. The last argument of CreateOneEntry is null throughout, and that
    // is what the socket address row relies on.
    const std::vector<Case> cases = {
        {"node id 0", kM, 0, ATTR_WORD_FILE_ENTRY, &src, 252},
        {"module 12", 12, 1, ATTR_WORD_FILE_ENTRY, &src, 252},
        {"file without record", kM, 1, ATTR_WORD_FILE_ENTRY, nullptr, 252},
        {"unknown entry kind", kM, 1, 0x00020205, &src, 252},
        {"stream type 4 without a socket address", kM, 1, ATTR_WORD_NET_ENTRY, &src, 252},
        {"audio capture", kM, 1, 0x00020203, &src, 216},
        {"file that does not exist", kM, 1, ATTR_WORD_FILE_ENTRY, &src, 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t freeBefore = VOS_MemGetFreeSize();
        uint8_t code = 0;
        EXPECT_EQ(CreateOneEntry(c.module, c.id, c.attr, &code, c.source, nullptr), nullptr);
        EXPECT_EQ(+code, +c.expected);
        // A refused creation must give back whatever it had allocated up to that point.
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    }
    EXPECT_EQ(DeleteEntryList(kM, nullptr), 252);
    EXPECT_EQ(DeleteOneEntry(kM, nullptr), 252);
}

TEST_F(EntryTest, UdpEntryReceivesDatagramsAndNotesTheSender) {
    const SourceRecord src = MakeSource("udp://127.0.0.1", 4);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so the test cannot collide with another process.
    // The port really bound is fetched with getsockname below.
    local.sin_port = 0;
    uint8_t code = 0;
    // The entry keeps using this record after creation: a read writes the sender's address into
    // it. It must therefore outlive the entry.
    EntryNode* entry = CreateOneEntry(kM, 1, ATTR_WORD_NET_ENTRY, &code, &src, &local);
    ASSERT_NE(entry, nullptr) << +code;
    EXPECT_EQ(entry->Body.Http.HttpFlag, 0);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(getsockname(entry->Body.Udp.Socket, reinterpret_cast<sockaddr*>(&bound), &len), 0);

    TestPack pack;
    uint8_t out = 0;
    EXPECT_EQ(Read(entry, pack, 100, 1, &out), 0u);  // nothing waits: no blocking

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding the sender explicitly fixes its port before anything is sent, so getsockname can
    // supply the value to compare with.
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    len = sizeof from;
    getsockname(sender, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_EQ(sendto(sender, "datagram", 8, 0, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 8);
    uint32_t got = 0;
    // Reads do not block, so the loop polls until the datagram arrives, with a new step each time
    // so that no read counts as a repeat. The upper bound turns a lost datagram into a failed
    // check instead of a hang.
    for (uint32_t step = 2; got == 0 && step < 2000000; ++step) got = Read(entry, pack, 100, step, &out);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(pack.Text(), "datagram");
    EXPECT_EQ(local.sin_port, from.sin_port);  // the caller's record now names the sender
    close(sender);
    EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
}

// A stream reader that records what the entry asked for.
struct FakeReader {
    // The functions in the reader table are plain pointers without a context argument, so the
    // fakes need one shared object to record into.
    static FakeReader& Get() {
        static FakeReader r;
        return r;
    }
    StreamOpenRecord asked{};
    std::string url;
    bool refuse = false;
    uint64_t servedStart = UINT64_MAX;
    void* deleted = nullptr;
    StreamReaderVadCallback vad = nullptr;
    int handle = 0;
};

void* FakeCreateReader(const char* url, StreamOpenRecord* open, int* out) {
    FakeReader& r = FakeReader::Get();
    // Copied before the fake changes the record, so asked holds the request and not the answer.
    std::memcpy(&r.asked, open, sizeof *open);
    r.url = url;
    if (out) *out = r.refuse ? 4 : 0;
    if (r.refuse) return nullptr;
    // Written into the caller's record, as an answer from the server; the segment test checks that
    // the node keeps this 5000.
    open->ContentLength = 5000;
    if (r.servedStart != UINT64_MAX) open->RangeStart = r.servedStart;
    // The address of a member serves as a unique handle that is not null; nothing reads through
    // it.
    return &r.handle;
}
int FakeReadReader(void*, StreamOpenRecord*, uint8_t*, int) { return 0; }
void FakeDeleteReader(void** handle) {
    FakeReader::Get().deleted = *handle;
    *handle = nullptr;
}
void FakeReset() {}
void FakeVad(StreamReaderVadCallback cb) { FakeReader::Get().vad = cb; }
int FakePlCreate(const char*, int, int*, int*) { return 128; }
void FakePlDestroy() {}
int FakePlNext(char*) { return 0; }
void FakePlTrace(StreamReaderTraceCallback) {}
// The two probes behave alike and are told apart by address only.
int ReadInfo2(const uint8_t*, int, AudInfo*, void*) { return 64; }
int ReadInfo30(const uint8_t*, int, AudInfo*, void*) { return 64; }

StreamReaderApi FakeApi() {
    // Static, so the pointer in the table stays valid after the table is returned by value.
    static int module = 0;
    StreamReaderApi api{};
    api.Module = &module;
    api.PlaylistCreate = FakePlCreate;
    api.PlaylistDestroy = FakePlDestroy;
    api.PlaylistFindNextItem = FakePlNext;
    api.PlaylistRegTrace = FakePlTrace;
    api.FilterCreate = FakeCreateReader;
    api.FilterRead = FakeReadReader;
    api.FilterDelete = FakeDeleteReader;
    api.FilterReset = FakeReset;
    api.FilterRegGetVADInfo = FakeVad;
    return api;
}

class HttpEntryTest : public EntryTest {
protected:
    void SetUp() override {
        EntryTest::SetUp();
        // The shared object survives from test to test, so a refusal or a recorded request would
        // otherwise carry over.
        FakeReader::Get() = FakeReader{};
        standins::SetStreamReader(FakeApi());
    }
    // Puts an empty table in place, so tests outside this fixture do not reach the fakes.
    void TearDown() override { standins::SetStreamReader(StreamReaderApi{}); }
};

TEST_F(HttpEntryTest, TheSegmentRecordSetsTheRangeFlagAndSkip) {
    const SourceRecord src = MakeSource("http://127.0.0.1:1/file.mp3", STREAM_TYPE_HTTP_FILE);
    struct Case {
        const char* name;
        bool withSegment;
        uint64_t start, length;
        int32_t flag, skip;
        uint64_t askedEnd;
        int32_t askedFlag;
    };
    // The end asked for is start plus length: 1048576 + 1048576 = 2097152. A length of 0, or no
    // record at all, asks for end 0 with the flag set to 1. The last row starts at 5 * 2^32, so a
    // start or end cut to 32 bits would fail the check.
    const std::vector<Case> cases = {
        {"no segment record", false, 0, 0, 0, 0, 0, 1},
        {"a middle segment", true, 1048576, 1048576, 0, 0, 2097152, 0},
        {"the last segment reads to the end", true, 4194304, 0, 1, 250, 0, 1},
        {"beyond 4 GB", true, uint64_t{5} << 32, 1000, 0, 0, (uint64_t{5} << 32) + 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentRecord seg{};
        seg.Index = 2;
        seg.Start = c.start;
        seg.Length = c.length;
        seg.DivisionFlag = c.flag;
        seg.SkipMs = c.skip;
        uint8_t code = 1;
        EntryNode* entry = CreateOneEntry(kM, 42, ATTR_WORD_NET_ENTRY, &code, &src, c.withSegment ? &seg : nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(+code, 0);
        const StreamOpenRecord& asked = FakeReader::Get().asked;
        EXPECT_EQ(+asked.RangeStart, c.start);
        EXPECT_EQ(+asked.RangeEnd, c.askedEnd);
        EXPECT_EQ(+asked.DivisionFlag, c.askedFlag);
        EXPECT_EQ(+asked.SkipMs, c.skip);
        EXPECT_EQ(FakeReader::Get().url, src.Text);
        EXPECT_TRUE(IsHttpEntry(entry));
        EXPECT_EQ(entry->Handle, reinterpret_cast<uintptr_t>(&FakeReader::Get().handle));
        // The node keeps the open record as the reader left it.
        EXPECT_EQ(+entry->Body.Http.Open.ContentLength, 5000u);
        EXPECT_EQ(entry->ReadFromEntry, &ReadNetHttpEntry);
        EXPECT_EQ(DeleteOneEntry(kM, entry), 0);
        // Deleting the entry must also close the reader, with the same handle that creation
        // returned.
        EXPECT_EQ(FakeReader::Get().deleted, &FakeReader::Get().handle);
    }
}

TEST_F(HttpEntryTest, ARefusedConnectionIs194AndAnIncompleteReaderTable253) {
    const SourceRecord src = MakeSource("http://127.0.0.1:1/file.mp3", STREAM_TYPE_HTTP_FILE);
    FakeReader::Get().refuse = true;
    const int32_t freeBefore = VOS_MemGetFreeSize();
    uint8_t code = 0;
    EXPECT_EQ(CreateOneEntry(kM, 1, ATTR_WORD_NET_ENTRY, &code, &src, nullptr), nullptr);
    // The reader's own code, 4, is not passed on; the caller sees 194.
    EXPECT_EQ(+code, 194);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);

    StreamReaderApi api = FakeApi();
    // One missing function is enough to refuse the table, even a playlist function for a plain
    // file. The fake still refuses connections here, so 253 instead of 194 shows that the
    // incomplete table takes precedence.
    api.PlaylistFindNextItem = nullptr;
    standins::SetStreamReader(api);
    code = 0;
    EXPECT_EQ(CreateOneEntry(kM, 1, ATTR_WORD_NET_ENTRY, &code, &src, nullptr), nullptr);
    EXPECT_EQ(+code, 253);
}

TEST_F(HttpEntryTest, AShoutcastEntryHandsTheReaderTheMp3ProbeOfItsChoice) {
    // Set before the entries are created, because creation is when the probe is picked from the
    // table and registered with the reader. Index 1 selects the MP3_DEC2 row, index 0 the MP3_DEC
    // row.
    CodecTable.Rows[CODEC_ID_MP3_DEC].ReadInfo = ReadInfo2;
    CodecTable.Rows[CODEC_ID_MP3_DEC2].ReadInfo = ReadInfo30;
    const SourceRecord src = MakeSource("http://127.0.0.1:1/stream", STREAM_TYPE_SHOUTCAST_MP3);
    for (int indx : {0, 1}) {
        standins::SetMp3DecoderIndx(indx);
        uint8_t code = 0;
        EntryNode* entry = CreateOneEntry(kM, 1, ATTR_WORD_NET_ENTRY, &code, &src, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(FakeReader::Get().vad),
                  reinterpret_cast<void*>(indx == 1 ? ReadInfo30 : ReadInfo2));
        DeleteOneEntry(kM, entry);
    }
    // The decoder index and the codec table are global, so both are put back for the tests that
    // follow.
    standins::SetMp3DecoderIndx(0);
    CodecTable.Rows[CODEC_ID_MP3_DEC] = CodecTableRow{};
    CodecTable.Rows[CODEC_ID_MP3_DEC2] = CodecTableRow{};
}

}  // namespace
