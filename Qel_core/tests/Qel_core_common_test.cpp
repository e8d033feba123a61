// Entities (creation codes, packs, flush, container head and tail) and the control-block table.
#include "graph_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace graphtest;

namespace {

// Fixture for entity tests, giving each one a scripted network entry and a recording exit. An
// entity built over them does not own them: a test deletes its entity first, and TearDown then
// frees the entry and exit lists.
class EntityTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartEngine();
        InstallFakeCodec();
        // Zeroed for each test, because some tests expect exact numbers of codec instances rather
        // than only as many destroyed as created.
        CodecStats().creates = 0;
        CodecStats().destroys = 0;
        entry_ = ScriptedEntry(&script_, ENTRY_KIND_NET, MakeSource("http://127.0.0.1/a"));
        exit_ = RecordingExit(&rec_);
    }
    void TearDown() override {
        DeleteEntryList(QEL_MODULE_ROUTINE, entry_);
        DeleteExitList(QEL_MODULE_ROUTINE, exit_);
        // The codec table is global to the process, so the fake row is emptied again before the
        // next test runs.
        CodecTable.Rows[kFakeCodecId] = CodecTableRow{};
    }

    Entity* Create(const CodecSet& set, uint8_t* code, uint32_t attr = ATTR_WORD_DOWNLOAD) {
        return CreateOneEntity(QEL_MODULE_ROUTINE, attr, entry_, exit_, &set, code);
    }

    EntryScript script_;
    ExitRecorder rec_;
    EntryNode* entry_ = nullptr;
    ExitNode* exit_ = nullptr;
};

// One way for creation to fail. createErr is what the fake codec reports along with a null
// instance, and expected is the code that CreateOneEntity must hand back.
struct CreateCase {
    const char* name;
    int32_t codecId;
    int32_t container;
    bool createFails;
    int createErr;
    uint8_t expected;
};

// Each row breaks one thing and keeps the rest valid, so the returned code identifies the failing
// check. Id 256 is the first past the codec table and kind 32 the first past the container table.
// When Codec_Create gives null, an error of 86 counts as no reason and becomes 194, while another
// value such as 20 is passed through unchanged.
TEST_F(EntityTest, CreationFailuresGiveTheirCodeAndLeaveNothingAllocated) {
    const std::vector<CreateCase> cases = {
        {"codec id 256", 256, kFakeContainer, false, 86, 196},
        {"negative codec id", -1, kFakeContainer, false, 86, 196},
        {"row without Codec_Create", kFakeCodecId + 1, kFakeContainer, false, 86, 196},
        {"Codec_Create null, error cell untouched", kFakeCodecId, kFakeContainer, true, 86, 194},
        {"Codec_Create null with the plug-in's code", kFakeCodecId, kFakeContainer, true, 20, 20},
        {"container kind 32", kFakeCodecId, 32, false, 86, 193},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCodecConfig config;
        config.createFails = c.createFails;
        config.createErr = c.createErr;
        NextCodecConfig() = config;
        // Measured just before the call, so a block left behind on the failure path shows as a
        // smaller free size afterwards.
        const int32_t freeBefore = VOS_MemGetFreeSize();
        uint8_t code = 0;
        EXPECT_EQ(Create(MakeCodecSet(c.codecId, c.container), &code), nullptr);
        // The unary plus promotes the uint8_t to int, so a failed check prints a number instead of
        // a character.
        EXPECT_EQ(+code, +c.expected);
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
        // A codec instance made before the failure is destroyed again.
        EXPECT_EQ(CodecStats().creates.load(), CodecStats().destroys.load());
    }
}

// One argument is wrong per call: no entry, no exit, an unknown module, then an attribute word
// without a session kind. The code goes back to 0 in between, so each 252 must come from its own
// call.
TEST_F(EntityTest, BadArgumentsAre252) {
    const CodecSet set = MakeCodecSet();
    uint8_t code = 0;
    EXPECT_EQ(CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_DOWNLOAD, nullptr, exit_, &set, &code), nullptr);
    EXPECT_EQ(+code, 252);
    code = 0;
    EXPECT_EQ(CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_DOWNLOAD, entry_, nullptr, &set, &code), nullptr);
    EXPECT_EQ(+code, 252);
    code = 0;
    EXPECT_EQ(CreateOneEntity(7, ATTR_WORD_DOWNLOAD, entry_, exit_, &set, &code), nullptr);
    EXPECT_EQ(+code, 252);
    code = 0;
    EXPECT_EQ(CreateOneEntity(QEL_MODULE_ROUTINE, 0x00060300, entry_, exit_, &set, &code), nullptr);  // no session kind
    EXPECT_EQ(+code, 252);
    // Zero instances shows that arguments are checked before the codec is created, so these
    // refusals have nothing to undo.
    EXPECT_EQ(CodecStats().creates.load(), 0);
}

// Holds heap blocks so that only chosen holes stay free.
struct HeapFiller {
    std::vector<void*> big;    // 64 KB blocks in allocation order
    std::vector<void*> small;
    // Takes blocks of falling size until each size fails, so on return not even 256 bytes can be
    // had. The small list is ordered by size too: if a 16384-byte block fitted, index 0 is one.
    void FillAll() {
        while (void* p = VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, 65536)) big.push_back(p);
        for (uint32_t size : {16384u, 4096u, 1024u, 256u}) {
            while (void* p = VOS_MemAlloc(QEL_MODULE_ROUTINE, 1, size)) small.push_back(p);
        }
    }
    // Drops the pointer from the list as well, or the destructor would free the block a second
    // time. Later blocks move down one index.
    void Free(std::vector<void*>& from, size_t index) {
        VOS_MemFree(QEL_MODULE_ROUTINE, from[index]);
        from.erase(from.begin() + static_cast<long>(index));
    }
    // Gives back what is still held when the scope ends, so the next scenario starts with a usable
    // heap.
    ~HeapFiller() {
        for (void* p : big) VOS_MemFree(QEL_MODULE_ROUTINE, p);
        for (void* p : small) VOS_MemFree(QEL_MODULE_ROUTINE, p);
    }
};

// Creation is made to run out of memory at two different depths by choosing which hole is left in
// a full heap. Each pack needs a 65536-byte buffer, so a 16 KB hole stops at the first buffer and
// a hole of about 128 KB at the second.
TEST_F(EntityTest, NoMemoryForAPackIs251AndLeavesNothingAllocated) {
    const CodecSet set = MakeCodecSet();
    {
        // One 16 KB hole: the record fits, the PCM buffer does not.
        HeapFiller heap;
        heap.FillAll();
        ASSERT_FALSE(heap.small.empty());
        heap.Free(heap.small, 0);
        // Taken after the hole is opened, because the hole itself is the free memory that a failed
        // creation must restore.
        const int32_t freeBefore = VOS_MemGetFreeSize();
        uint8_t code = 0;
        EXPECT_EQ(Create(set, &code), nullptr);
        EXPECT_EQ(+code, 251);
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    }
    {
        // One hole of two neighbouring 64 KB blocks: the record and the PCM buffer fit, the coded
        // buffer does not.
        HeapFiller heap;
        heap.FillAll();
        // The list size stands for "no pair found", and the ASSERT_LT after the loop stops the
        // test in that case.
        size_t pair = heap.big.size();
        for (size_t i = 0; i + 1 < heap.big.size(); ++i) {
            // Distance between the starts of two blocks. They count as neighbours when the second
            // lies at most 64 bytes beyond the end of the first, which leaves room for allocator
            // overhead: 65552 passes, 131088 does not. A negative distance means that the later
            // block sits lower in memory.
            const auto gap = static_cast<uint8_t*>(heap.big[i + 1]) - static_cast<uint8_t*>(heap.big[i]);
            if (gap > 0 && gap <= 65536 + 64) {
                pair = i;
                break;
            }
        }
        ASSERT_LT(pair, heap.big.size());
        // The higher index goes first, since erasing pair would shift the other block down to its
        // place.
        heap.Free(heap.big, pair + 1);
        heap.Free(heap.big, pair);
        const int32_t freeBefore = VOS_MemGetFreeSize();
        uint8_t code = 0;
        EXPECT_EQ(Create(set, &code), nullptr);
        EXPECT_EQ(+code, 251);
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    }
    EXPECT_EQ(CodecStats().creates.load(), CodecStats().destroys.load());
    // One instance per scenario: the codec is created before the pack buffers are allocated, so
    // both failures had an instance to destroy.
    EXPECT_EQ(CodecStats().creates.load(), 2);
}

// A chunk size given by the codec becomes the threshold as it stands, and 0 selects a third of the
// pack: 65536 / 3 = 21845 in whole bytes. The two packs decide separately, as the last case shows
// with 0 for PCM and 417 for coded data.
TEST_F(EntityTest, PackThresholdsComeFromTheCodecOrAThirdOfThePack) {
    struct Case {
        int32_t pcm, coded;
        uint32_t pcmThreshold, codedThreshold;
    };
    for (const Case& c : {Case{0, 0, 21845, 21845}, Case{4608, 1000, 4608, 1000}, Case{0, 417, 21845, 417}}) {
        FakeCodecConfig config;
        config.pcmChunk = c.pcm;
        config.codedChunk = c.coded;
        NextCodecConfig() = config;
        // Starts at 1 so that the 0 expected below proves that success writes the code.
        uint8_t code = 1;
        Entity* entity = Create(MakeCodecSet(), &code);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(+code, 0);
        EXPECT_EQ(entity->Pcm.Threshold, c.pcmThreshold);
        EXPECT_EQ(entity->Coded.Threshold, c.codedThreshold);
        for (const RawPack* pack : {&entity->Pcm.Pack.Pack, &entity->Coded.Pack.Pack}) {
            EXPECT_EQ(pack->Capacity, 65536u);
            EXPECT_EQ(pack->Length, 0u);
            EXPECT_EQ(pack->State, RAWPACK_EMPTY);
        }
        const uint32_t attr = entity->Set.AttrWord;
        EXPECT_EQ(attr, ATTR_WORD_DOWNLOAD);
        EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);
    }
    EXPECT_EQ(CodecStats().creates.load(), CodecStats().destroys.load());
}

// A new entity is ready at once, and readiness then follows State alone in both directions. The
// null answers differ by function: 253 from the readiness check, 252 from deletion.
TEST_F(EntityTest, ReadinessFollowsTheState) {
    EXPECT_EQ(IsEntityReady(nullptr), 253);
    uint8_t code = 0;
    Entity* entity = Create(MakeCodecSet(), &code);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(IsEntityReady(entity), 0);
    entity->State = ENTITY_STOPPED;
    EXPECT_EQ(IsEntityReady(entity), 255);
    entity->State = ENTITY_READY;
    EXPECT_EQ(IsEntityReady(entity), 0);
    EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);
    EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, nullptr), 252);
}

// Appends to the coded pack as an encoder or a reader would. State has to be refreshed after
// Length changes, and the caller keeps the total within the pack's 65536 bytes.
void PutCoded(Entity* entity, const std::string& bytes) {
    RawPack& pack = entity->Coded.Pack.Pack;
    std::memcpy(pack.Data + pack.Length, bytes.data(), bytes.size());
    pack.Length += static_cast<uint32_t>(bytes.size());
    UpdatePackState(&pack);
}

TEST_F(EntityTest, FlushHandsThePackToEveryExit) {
    ExitRecorder second;
    // Chained behind the fixture's exit, so TearDown frees this node together with the list.
    exit_->Next = RecordingExit(&second, 10);
    uint8_t code = 0;
    Entity* entity = Create(MakeCodecSet(), &code);
    ASSERT_NE(entity, nullptr);
    PutCoded(entity, "tail bytes");
    FlushEntity(entity);
    EXPECT_EQ(rec_.Written(), "tail bytes");
    EXPECT_EQ(second.Written(), "tail bytes");
    // The pack is emptied only after the whole list has been served, or the second exit would have
    // received nothing.
    EXPECT_EQ(entity->Coded.Pack.Pack.Length, 0u);
    // A decoder entity flushes its PCM pack.
    EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);
}

// Uses real file exits in place of the recorder. The contents are read back after the entity is
// deleted, because that is when the files are closed.
TEST_F(EntityTest, FlushToTwoFileExitsWritesBothFiles) {
    corvasso::testing::TempFolder folder;
    uint8_t code = 0;
    const SourceRecord a = MakeSource(folder.File("a.out"));
    const SourceRecord b = MakeSource(folder.File("b.out"));
    ExitNode* first = CreateOneExit(QEL_MODULE_ROUTINE, 1, EXIT_KIND_FILE, &code, &a, nullptr);
    ASSERT_NE(first, nullptr);
    first->Next = CreateOneExit(QEL_MODULE_ROUTINE, 2, EXIT_KIND_FILE, &code, &b, nullptr);
    ASSERT_NE(first->Next, nullptr);
    const CodecSet set = MakeCodecSet();
    Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_ENCODER, entry_, first, &set, &code);
    ASSERT_NE(entity, nullptr);
    PutCoded(entity, "0123456789");
    FlushEntity(entity);
    EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);  // closes both files
    DeleteExitList(QEL_MODULE_ROUTINE, first);
    EXPECT_EQ(corvasso::testing::TempFolder::Read(folder.File("a.out")), "0123456789");
    EXPECT_EQ(corvasso::testing::TempFolder::Read(folder.File("b.out")), "0123456789");
}

// The position of a flush depends on the exit's division method and the codec's packet type. A
// shared segment exit seeks from origin 0 to the range start plus the bytes this segment has
// written, 5000 + 300 = 5300. The others ignore the range, and packet type 1 selects offset 0 from
// origin 0.
TEST_F(EntityTest, FlushSeeksByTheSharedExitRuleOnly) {
    // A ranged HTTP entry of a byte-range segment starting at 5000.
    entry_->Body.Http.Open.ContentLength = 100000;
    entry_->Body.Http.Open.RangeStart = 5000;
    entry_->Body.Http.Open.RangeEnd = 10000;
    struct Case {
        const char* name;
        int32_t method;
        int32_t packetType;
        uint32_t origin;
        uint64_t offset;
    };
    const std::vector<Case> cases = {
        {"shared segment exit", QEL_DIVIDE_SEGMENTED, 0, 0, 5000 + 300},
        {"exit of a divided output", QEL_DIVIDE_BY_SIZE, 0, 2, 0},
        {"exit without division", QEL_DIVIDE_NONE, 0, 2, 0},
        {"codec rewrites the head", QEL_DIVIDE_NONE, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExitRecorder rec;
        ExitNode* exit = RecordingExit(&rec, 3, c.method);
        uint8_t code = 0;
        const CodecSet set = MakeCodecSet();
        Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_DOWNLOAD, entry_, exit, &set, &code);
        ASSERT_NE(entity, nullptr);
        entity->ExitBytes = 300;      // written by this segment so far
        entity->Octets = 123456789;   // counters carried over are never an offset
        entity->Codec.Handle->OutPacketType = c.packetType;
        PutCoded(entity, "xyz");
        FlushEntity(entity);
        // One seek followed by one write: the position is set before the bytes go out.
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].what, 's');
        EXPECT_EQ(rec.calls[0].origin, c.origin);
        EXPECT_EQ(rec.calls[0].offset, c.offset);
        EXPECT_EQ(rec.calls[1].bytes, "xyz");
        // Grows by the 3 bytes just written, so another flush of the shared segment would seek to
        // 5303.
        EXPECT_EQ(entity->ExitBytes, 303u);
        EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);
        DeleteExitList(QEL_MODULE_ROUTINE, exit);
    }
}

// Arguments of one tail call. The path is copied into a string, so the record does not depend on
// the caller's buffer.
struct TailCall {
    const CodecState* state;
    int low, high;
    std::string path;
};
// Globals, because a container row holds plain function pointers and these signatures have no
// place for a test object.
std::vector<TailCall> g_tails;
std::vector<std::string> g_heads;

int RecordTail(const CodecState* state, int low, int high, const char* path, const CodecSet*) {
    g_tails.push_back({state, low, high, path});
    return 0;
}

// Creates a real file holding 4 bytes. A body written from the start of the file instead of its
// end would overwrite them and show in the final contents.
int WriteHead(const char* path, const CodecSet*) {
    g_heads.push_back(path);
    FILE* f = std::fopen(path, "wb");
    std::fputs("HEAD", f);
    std::fclose(f);
    return 0;
}

TEST_F(EntityTest, ContainerHeadAndTailOfFileExits) {
    corvasso::testing::TempFolder folder;
    ContainerTable.Rows[kFakeContainer].WriteTail = RecordTail;
    ContainerTable.Rows[kFakeContainer].WriteHead = WriteHead;
    g_tails.clear();
    g_heads.clear();
    uint8_t code = 0;
    const SourceRecord dest = MakeSource(folder.File("part.out"));
    ExitNode* exit = CreateOneExit(QEL_MODULE_ROUTINE, 1, EXIT_KIND_FILE, &code, &dest, nullptr);
    ASSERT_NE(exit, nullptr);
    const CodecSet set = MakeCodecSet();
    Entity* entity = CreateOneEntity(QEL_MODULE_ROUTINE, ATTR_WORD_ENCODER, entry_, exit, &set, &code);
    ASSERT_NE(entity, nullptr);

    OpenCtnsOfOneEntity(entity);  // head written, file reopened at its end
    ASSERT_EQ(g_heads.size(), 1u);
    ASSERT_NE(exit->Handle, nullptr);
    PutCoded(entity, "body");
    FlushEntity(entity);

    // The tail function takes the 64-bit count as two ints: 3 * 2^32 + 7 arrives as low 7 and high
    // 3.
    entity->Octets = (uint64_t{3} << 32) | 7;
    CloseCtnsOfOneEntity(entity);
    // The handle is already cleared while the exit still exists, and this is what lets the later
    // deletion pass over the closed file.
    EXPECT_EQ(exit->Handle, nullptr);
    ASSERT_EQ(g_tails.size(), 1u);
    EXPECT_EQ(g_tails[0].state, entity->Codec.Handle);
    EXPECT_EQ(g_tails[0].low, 7);
    EXPECT_EQ(g_tails[0].high, 3);
    EXPECT_EQ(g_tails[0].path, folder.File("part.out"));
    EXPECT_EQ(corvasso::testing::TempFolder::Read(folder.File("part.out")), "HEADbody");

    EXPECT_EQ(DeleteOneEntity(QEL_MODULE_ROUTINE, entity), 0);
    EXPECT_EQ(g_tails.size(), 2u);  // deletion closes the containers once more; the file is closed
    DeleteExitList(QEL_MODULE_ROUTINE, exit);
    ContainerTable.Rows[kFakeContainer] = ContainerTableRow{};
}

// The last valid index is 255 for codecs and 31 for containers. The container lookups answer 192
// past the end, whereas CreateOneEntity reports the same kind as 193.
TEST(CodecRows, RowsAreCopiedByIdAndRefusedFromTheTableEnd) {
    CodecTableRow row{};
    EXPECT_EQ(GetCodecRow(256, &row), 196);
    CodecTable.Rows[255].Number = 320;
    EXPECT_EQ(GetCodecRow(255, &row), 0);
    EXPECT_EQ(row.Number, 320);
    CodecTable.Rows[255] = CodecTableRow{};
    ContainerTableRow ctn{};
    EXPECT_EQ(GetContainerRow(32, &ctn), 192);
    EXPECT_EQ(GetContainerRow(31, &ctn), 0);
    EntityContainer part{};
    EXPECT_EQ(GetContainerOfEntity(32, &part), 192);
}

CodecTraceCallBack g_trace = nullptr;
CodecInfoReportCallBack g_info = nullptr;
std::vector<char> g_order;
// Keeps the callback it was given and notes a letter, so the test can check both what was
// registered and in which order.
int RegTrace(CodecTraceCallBack cb) {
    g_trace = cb;
    g_order.push_back('t');
    return 64;
}
int RegInfo(CodecInfoReportCallBack cb) {
    g_info = cb;
    g_order.push_back('i');
    return 64;
}

// Filling a row also hands the engine's own callbacks to the plug-in's registration functions,
// trace first and info second. The handle is only compared by address.
TEST(CodecRows, FillingARowRegistersTheEngineRelays) {
    CodecTableRow row{};
    int handle = 0;
    FillCodecTableRow(&handle, &row, FakeCreate, nullptr, FakeDestroy, nullptr, FakeEncode, FakeEncodeEnd, nullptr,
                      nullptr, nullptr, nullptr, FakeVersion, RegTrace, RegInfo, 320, nullptr);
    EXPECT_EQ(row.Module, &handle);
    EXPECT_EQ(row.Create, FakeCreate);
    EXPECT_EQ(row.Encode, FakeEncode);
    EXPECT_EQ(row.EncodeEnd, FakeEncodeEnd);
    EXPECT_EQ(row.Number, 320);
    EXPECT_EQ(g_trace, &QelPluginTrace);
    EXPECT_EQ(g_info, &QelCodeInfoRelay);
    EXPECT_EQ(g_order, (std::vector<char>{'t', 'i'}));

    ContainerTableRow ctn{};
    // Cleared so that the check below cannot pass on the callback left by the codec row.
    g_trace = nullptr;
    FillContainerTableRow(&handle, &ctn, nullptr, WriteHead, RecordTail, nullptr, RegTrace);
    EXPECT_EQ(ctn.WriteHead, WriteHead);
    EXPECT_EQ(ctn.WriteTail, RecordTail);
    EXPECT_EQ(g_trace, &QelPluginTrace);
}

// Alignment is channels * bits / 8 and the byte rate is rate * alignment: 44100 Hz with 2 channels
// of 16 bits gives 4 and 176400. In these cases mode 0 yields two channels, and modes 1 and 3
// yield one.
TEST(WaveFormat, PcmFormatFromTheMediaFormat) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        uint32_t mode;
        uint16_t channels, align;
        uint32_t avg;
    };
    for (const Case& c : {Case{44100, 16, 0, 2, 4, 176400}, Case{22050, 8, 3, 1, 1, 22050}, Case{8000, 16, 1, 1, 2, 16000}}) {
        CodecSet set = MakeCodecSet();
        set.SampleRate = c.rate;
        set.BitsPerSample = c.bits;
        set.ChannelMode = c.mode;
        QelWaveFormat wf{};
        ASSERT_EQ(SetWaveFmt(&wf, &set), 0);
        EXPECT_EQ(+wf.wFormatTag, 1);
        EXPECT_EQ(+wf.nChannels, c.channels);
        EXPECT_EQ(+wf.nSamplesPerSec, c.rate);
        EXPECT_EQ(+wf.wBitsPerSample, c.bits);
        EXPECT_EQ(+wf.nBlockAlign, c.align);
        EXPECT_EQ(+wf.nAvgBytesPerSec, c.avg);
        EXPECT_EQ(+wf.cbSize, 0);
    }
    EXPECT_EQ(SetWaveFmt(nullptr, nullptr), 253);
}

TEST(ControlBlocks, The1025thIsRefusedAndOnlySlotStartsAreReturned) {
    std::vector<CoreCB*> taken;
    for (int i = 0; i < QEL_CB_SLOTS; ++i) {
        CoreCB* cb = InitOneCB(QEL_APP_FILE_DOWNLOADER);
        ASSERT_NE(cb, nullptr) << i;
        EXPECT_EQ(cb->Used, 1);
        EXPECT_EQ(cb->AppType, QEL_APP_FILE_DOWNLOADER);
        taken.push_back(cb);
    }
    EXPECT_EQ(CBTable.Used, static_cast<uint16_t>(QEL_CB_SLOTS));
    EXPECT_EQ(InitOneCB(QEL_APP_FILE_DOWNLOADER), nullptr);

    EXPECT_EQ(DeInitOneCB(nullptr), 253);
    // Lies inside the table but one byte past the start of a slot, so a plain range check would
    // accept it.
    auto* inside = reinterpret_cast<CoreCB*>(reinterpret_cast<uint8_t*>(taken[5]) + 1);
    EXPECT_EQ(DeInitOneCB(inside), 255);
    CoreCB outside{};
    EXPECT_EQ(DeInitOneCB(&outside), 255);
    // Refused releases must leave the count alone.
    EXPECT_EQ(CBTable.Used, static_cast<uint16_t>(QEL_CB_SLOTS));

    EXPECT_EQ(DeInitOneCB(taken[5]), 0);
    EXPECT_EQ(taken[5]->Used, 0);
    EXPECT_EQ(CBTable.Used, static_cast<uint16_t>(QEL_CB_SLOTS - 1));
    // Slot 5 is the only free one, so it is handed out again. taken therefore still lists each
    // used slot once, and the loop below releases them all.
    EXPECT_EQ(InitOneCB(QEL_APP_FILE_TRANSCODER), taken[5]);  // the first free slot
    for (CoreCB* cb : taken) EXPECT_EQ(DeInitOneCB(cb), 0);
    EXPECT_EQ(CBTable.Used, 0);
}

}  // namespace
