/*
 * Checks how a download job is planned, how its temporary files are joined and how its sessions
 * are stepped. For a plan, a test takes a job from Job, runs InitStreamDownloadInfo and then
 * InitFileSegmentsSettings, and reads the pump and segment list that result. The join tests skip
 * planning: they fill in the plan, write the segment files themselves and call ProcessMiddleFiles.
 * The Windows Media tests add index slots, whose records are linked by handle, and swap entries of
 * the global ContainerTable for one join. The last test starts a job over fake reader and codec
 * callbacks and counts reads to see which sessions a tick steps.
 */
#include "Qel_core_app_filedownloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "AsfTestFiles.h"
#include "Qel_core_func.h"
#include "Qel_core_plugin.h"
#include "QelExports.h"
#include "loader.h"
#include "Qel_core_probe.h"
#include "dl_test_support.h"
#include "Qel_core_enc.h"
#include "Qel_core_log.h"
#include "Qel_core_routine.h"
#include "RawPackState.h"
#include "v_test_layer.h"

namespace {

// A job whose current source was probed with `size` bytes (as the probe hands it over: the 32-bit
// field holds sizes that fit, the 64-bit one every size).
std::unique_ptr<FileDownloader> Job(const std::string& folder, const std::string& url, int type, uint64_t size,
                                    uint16_t maxSub, int bandwidth) {
    EnsureLayerTables();  // source nodes come from module memory
    auto job = std::make_unique<FileDownloader>();
    // These four members are cleared so that whatever a test leaves unset reads as zero, for
    // example a null Info.AudInfo or a StartSeconds of 0.
    std::memset(&job->Params, 0, sizeof job->Params);
    std::memset(&job->Info, 0, sizeof job->Info);
    std::memset(&job->Dest, 0, sizeof job->Dest);
    std::memset(&job->TmpFile, 0, sizeof job->TmpFile);
    int32_t one = 1;
    // Fields are filled with memcpy from a local of known width, which writes their bytes without
    // needing the field to be aligned or declared with that exact type.
    std::memcpy(&job->Params.OutputMode, &one, sizeof one);
    std::snprintf(job->Params.Dest.Mode1.OutputFolder, sizeof job->Params.Dest.Mode1.OutputFolder, "%s", folder.c_str());
    std::memcpy(&job->Params.MaxBandwidthIndex, &bandwidth, sizeof bandwidth);
    job->SegmentsAllowed = 1;
    job->MaxSubTaskNum = maxSub;
    // The node belongs to the caller: a test that gets a job back ends with
    // FreeSourceNode(job->Current).
    job->Current = NewSourceNode();
    if (job->Current == nullptr) {
        ADD_FAILURE() << "no source node";
        return nullptr;
    }
    SetRecordText(job->Current->Source, url);
    std::memcpy(&job->Info.StreamType, &type, sizeof type);
    int32_t ranged = 1;
    std::memcpy(&job->Info.Ranged, &ranged, sizeof ranged);
    // A size above 0xFFFFFFFF leaves the 32-bit field at 0 and not truncated. For (5 << 30) + 4321
    // a plain cast would give 1073746145, a believable but wrong length; here the 32-bit field
    // holds 0 and only FileSize64 carries the size.
    const uint32_t size32 = size <= 0xFFFFFFFFull ? static_cast<uint32_t>(size) : 0;
    std::memcpy(&job->Info.FileSize, &size32, sizeof size32);
    std::memcpy(&job->Info.FileSize64, &size, sizeof size);
    return job;
}

TEST(Plan, SpeedToInterval) {
    EXPECT_EQ(SpeedToInterval(100), 10);
    EXPECT_EQ(SpeedToInterval(50), 255);
    EXPECT_EQ(SpeedToInterval(0), 500);
    EXPECT_EQ(SpeedToInterval(250), 10);
}

// The limits passed here, 6 subtasks and bandwidth index 8, are the ones that cut a 10 MiB file
// into six in ByteSegmentsCoverTheFileExactly, so it is the size of 900 KiB alone that keeps this
// one whole. The destination is the output folder joined with the last part of the URL.
TEST(Plan, SmallFileIsOneTask) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/a.bin", 1, 900 * 1024, 6, 8);
    ASSERT_TRUE(job);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    EXPECT_EQ(job->Plan.Count, 1);
    EXPECT_EQ(RecordText(job->Dest), dir.path + "/a.bin");
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

// A source of unknown length (a live stream, a body without Content-Length) is never cut into
// byte ranges: it is one task to the end.
TEST(Plan, UnknownLengthIsOneTaskToTheEnd) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/huge.bin", 1, 0, 16, 10);
    ASSERT_TRUE(job);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    // The job allows 16 subtasks at bandwidth index 10, enough to split a 17 MiB file into 16, yet
    // a size of 0 must still give one task. In its segment record a Length of 0 means "read to the
    // end", not "empty".
    EXPECT_EQ(job->Download.Kind, DL_KIND_ONE_TASK);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    ASSERT_EQ(job->Plan.Count, 1);
    // The unary plus makes a temporary copy of the value, so the reference parameter of EXPECT_EQ
    // binds to that copy and not to the record's own field. The same is done for other record
    // fields below.
    EXPECT_EQ(+job->Plan.Head->Start, 0u);
    EXPECT_EQ(+job->Plan.Head->Length, 0u);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

TEST(Plan, ByteSegmentsCoverTheFileExactly) {
    TempDir dir;
    // The counts show three limits at work. Ten MiB stops at the maximum of 6 and 17 MiB at the
    // maximum of 16, while 3 MiB gives only 3 pieces although 16 are allowed. The fourth case
    // repeats the first with bandwidth index 3 in place of 8 and gets a single task.
    struct Case { uint64_t size; uint16_t maxSub; int bandwidth; int count; } cases[] = {
        {10485760, 6, 8, 6}, {17 * 1048576, 16, 10, 16}, {3 * 1048576, 16, 10, 3}, {10485760, 6, 3, 1},
        {(5ull << 30) + 4321, 16, 10, 16},  // above 4 GiB: planned by its 64-bit length
    };
    for (const Case& c : cases) {
        auto job = Job(dir.path, "http://h/big.bin", 1, c.size, c.maxSub, c.bandwidth);
        ASSERT_TRUE(job);
        ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
        ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
        EXPECT_EQ(job->Plan.Count, c.count);
        uint64_t expectStart = 0;
        int n = 0;
        // Each segment must start where the one before it ended, so the list has neither gaps nor
        // overlaps. The division rounds down and the open-ended last segment takes the remainder:
        // 10485760 / 6 gives 1747626, five such pieces reach byte 8738130, and the last covers the
        // remaining 1747630 bytes.
        for (SegmentRecord* s = job->Plan.Head; s != nullptr; s = s->Next, ++n) {
            EXPECT_EQ(+s->Start, expectStart);
            if (s->Next == nullptr) {
                EXPECT_EQ(+s->Length, 0u);  // the last reads to the end
            } else {
                EXPECT_EQ(+s->Length, c.size / c.count);
                expectStart += s->Length;
            }
        }
        EXPECT_EQ(n, c.count);
        FreeSegmentPlan(job->Plan);
        FreeSourceNode(job->Current);
    }
}

// Uses the same size and limits that give six segments above, so the single task here comes from
// the divide method alone.
TEST(Plan, DivisionKeepsOneTaskAndTimesStayTimes) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/big.bin", 1, 10485760, 6, 8);
    ASSERT_TRUE(job);
    int32_t divide = QEL_DIVIDE_BY_SIZE;
    std::memcpy(&job->Params.Exit.DivideFileMethod, &divide, sizeof divide);
    ASSERT_EQ(InitStreamDownloadInfo(job.get()), 0);
    EXPECT_EQ(job->Download.Kind, DL_KIND_ONE_TASK);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(job->Pump, SIMPLE_PUMP);
    // A single task of a byte source starts at byte 0 whatever StartSeconds says.
    int32_t start = 30;
    std::memcpy(&job->Params.StartSeconds, &start, sizeof start);
    ASSERT_EQ(InitFileSegmentsSettings(job.get()), 0);
    EXPECT_EQ(+job->Plan.Head->Start, 0u);
    uint64_t s, l;
    // The time range does take StartSeconds into account, counted in ten-millionths of a second:
    // 30 s becomes 300000000. The plan checked just above ignores it because that source is
    // measured in bytes.
    SingleTaskTimeRange(job->Params, nullptr, &s, &l);
    EXPECT_EQ(s, 30ull * 10000000ull);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

TEST(Join, ShortBodyFailsAndCompleteOneIsRenamedWithoutReplacing) {
    TempDir dir;
    auto job = Job(dir.path, "http://h/f.bin", 1, 5000, 1, 0);
    ASSERT_TRUE(job);
    // Planning is not run here, so the kind, the destination and the temporary file that the join
    // reads are set by hand.
    job->Download.Kind = DL_KIND_ONE_TASK;
    SetRecordText(job->Dest, dir.path + "/f.bin");
    SetRecordText(job->TmpFile, dir.path + "/f.tmp");
    // With 4000 bytes on disk against a probed size of 5000, the join must report a read failure,
    // delete the temporary file and leave nothing under the final name.
    WriteFile(dir.path + "/f.tmp", 4000);
    EXPECT_EQ(ProcessMiddleFiles(job.get()), QEL_READ_FAILED);
    EXPECT_FALSE(Exists(dir.path + "/f.bin"));
    EXPECT_FALSE(Exists(dir.path + "/f.tmp"));

    SetRecordText(job->TmpFile, dir.path + "/f.tmp");
    WriteFile(dir.path + "/f.tmp", 5000, 'n');
    // A file already holds the final name. The differing letters and lengths show which content
    // ends up where: the new 5000 bytes get f.bin, and the old 3000 bytes survive as
    // f_arch001.bin.
    WriteFile(dir.path + "/f.bin", 3000, 'o');
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/f.bin"), std::string(5000, 'n'));
    EXPECT_EQ(ReadFileText(dir.path + "/f_arch001.bin"), std::string(3000, 'o'));
    FreeSourceNode(job->Current);
}

TEST(Join, TimeSegmentsAppendedAndDeletedOnlyAfterSuccess) {
    TempDir dir;
    auto job = Job(dir.path, "mms://h/s.wma", 8, 0, 2, 10);
    ASSERT_TRUE(job);
    job->Download.Kind = DL_KIND_TIME_PARTS;
    job->Pump = MULTI_PUMP;
    job->Plan.Count = 2;
    SetRecordText(job->Dest, dir.path + "/s.asf");
    // calloc zeroes the records, so the first one already has Index 0 and the second a null Next
    // that ends the list.
    SegmentRecord* a = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    SegmentRecord* b = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    b->Index = 1;
    a->Next = b;
    job->Plan.Head = a;
    SetRecordText(a->TmpFile, dir.path + "/s_arch000.kvt");
    SetRecordText(b->TmpFile, dir.path + "/s_arch001.kvt");
    WriteFile(dir.path + "/s_arch000.kvt", 700000, 'a');
    // The second segment is missing: the join fails and keeps the first.
    EXPECT_EQ(ProcessMiddleFiles(job.get()), QEL_OPEN_FAILED);
    EXPECT_TRUE(Exists(dir.path + "/s_arch000.kvt"));
    EXPECT_FALSE(Exists(dir.path + "/s.asf"));
    // The same job is joined again once the second file exists, which works only because the
    // failed attempt kept the first segment. No header information is set in Info, so both files
    // are expected in the result byte for byte, in list order.
    WriteFile(dir.path + "/s_arch001.kvt", 10, 'b');
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    EXPECT_EQ(ReadFileText(dir.path + "/s.asf"), std::string(700000, 'a') + std::string(10, 'b'));
    EXPECT_FALSE(Exists(dir.path + "/s_arch000.kvt"));
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}


// ---------------------------------------------------------------- Windows Media index of a join

// An index record made in the engine's table.
uint32_t Record(uint16_t stream, uint32_t ms, uint32_t packet, uint32_t count) {
    IndexRecord* r = NewIndexRecord();
    // When no record can be made the result is handle 0, which names no record, so a list built
    // from it is simply empty.
    if (r == nullptr) return 0;
    r->Kind = 2;
    r->StreamNumber = stream;
    r->TimeStamp = ms;
    r->Offset = packet;
    r->PacketCount = count;
    return IndexRecordHandle(r);
}

std::vector<uint32_t> Offsets(uint32_t head) {
    std::vector<uint32_t> out;
    // Next holds a handle and not a pointer, so each step goes back through IndexRecordAt. The
    // walk ends when that returns null, as it does for handle 0.
    for (const IndexRecord* r = IndexRecordAt(head); r != nullptr; r = IndexRecordAt(r->Next)) out.push_back(+r->Offset);
    return out;
}

// Merging adds up packet counts, keeps the longest play time and the widest span, and shifts each
// packet number by the packets of the segments before it. In the first case the second segment's
// key packet 1 becomes 10 + 1 = 11, and the third's 0 and 4 become 17 and 21. In the second case
// the middle segment has no key frames, but its 9 packets still count: 4 + 9 + 0 = 13.
TEST(AsfIndex, SegmentsMergeIntoTheFirstSlotWithShiftedPacketNumbers) {
    struct Segment {
        uint32_t packets, playMs;
        uint16_t span;
        std::vector<uint32_t> keyPackets;  // stream 2, numbered within the segment
    };
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        uint32_t packets, playMs;
        uint16_t span;
        std::vector<uint32_t> offsets;
    };
    const Case cases[] = {
        {"three segments", {{10, 4000, 2, {0, 6}}, {7, 3900, 3, {1}}, {5, 4100, 1, {0, 4}}}, 22, 4100, 3, {0, 6, 11, 17, 21}},
        {"a segment without key frames", {{4, 100, 1, {2}}, {9, 200, 0, {}}, {3, 150, 2, {0}}}, 16, 200, 2, {2, 13}},
        {"one segment is left alone", {{8, 900, 4, {3}}}, 8, 900, 4, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AsfIndexInfo slots[kMaxSegments];
        std::memset(slots, 0, sizeof slots);
        for (size_t i = 0; i < c.segments.size(); ++i) {
            const Segment& seg = c.segments[i];
            slots[i].DataPacketCount = seg.packets;
            slots[i].PlayDurationMs = seg.playMs;
            AsfStreamIndex stream{};
            stream.StreamNumber = 2;
            stream.MaxPacketSpan = seg.span;
            uint32_t head = 0;
            // The list starts from head 0 and the call updates head through the pointer. Records
            // have to go in by rising packet number, since the merged list is compared in order.
            for (uint32_t packet : seg.keyPackets) AppendIndexRecord(IndexRecordAt(Record(2, 1000, packet, 1)), &head);
            stream.ListHead = head;
            stream.IndexEntryCount = uint32_t(seg.keyPackets.size());
            slots[i].Streams[2] = stream;
        }
        MergeAsfIndexSlots(slots, int(c.segments.size()));
        EXPECT_EQ(slots[0].DataPacketCount, c.packets);
        EXPECT_EQ(slots[0].PlayDurationMs, c.playMs);
        const AsfStreamIndex merged = slots[0].Streams[2];
        EXPECT_EQ(merged.MaxPacketSpan, c.span);
        EXPECT_EQ(+merged.IndexEntryCount, c.offsets.size());
        EXPECT_EQ(Offsets(merged.ListHead), c.offsets);
        // The records move to slot 0 and are not copied. A later slot that kept its head would let
        // the freeing loop below reach the same records a second time.
        for (size_t i = 1; i < c.segments.size(); ++i) {
            const AsfStreamIndex left = slots[i].Streams[2];
            EXPECT_EQ(+left.ListHead, 0u) << "segment " << i << " keeps no record";
        }
        for (AsfIndexInfo& slot : slots) FreeAsfIndexInfo(&slot);
    }
}

// The Windows Media row as the plug-in fills it, over the plug-in's own ASF unit.
const IndexRecord* FindRecord(void*, uint32_t handle) { return IndexRecordAt(handle); }
// The counts are globals because the table row takes plain function pointers, which cannot carry
// state. A test that reads them has to reset them first.
int g_headWrites = 0;
int g_tailWrites = 0;
int AsfWriteHead(const char* path, const CodecSet* set) {
    ++g_headWrites;
    return WriteSavedAsfHeader(path, set->Header, set->HeaderLength);
}
int AsfWriteTail(const CodecState* state, int, int, const char* path, const CodecSet* set) {
    ++g_tailWrites;
    EXPECT_EQ(+set->AttrWord, 0x01060300u);
    // WriteWmHeadInfo reports success as 1, whereas the container entry point reports it as 0, so
    // the result is translated; anything else becomes the non-zero 79.
    return WriteWmHeadInfo(path, state->AsfIndex, IndexRecordLookup{&FindRecord, nullptr}) == 1 ? 0 : 79;
}

// Joins a Windows Media video cut into three time segments through the given row and expects the
// bytes of the whole download refreshed with the whole index.
void JoinThreeSegmentsThrough(CTN_WriteHeadFn writeHead, CTN_WriteTailFn writeTail) {
    using namespace asf_files;
    TempDir dir;
    const Bytes original = media_tools::ReadFile(VideoWmv());
    const Layout l = ReadLayout(original);
    const Bytes whole = AsDownloaded(original);
    // The first data packet begins at this offset, and packet n at headerLength + n * packetSize.
    // The length is checked before that many bytes are copied into aud->Header below.
    const size_t headerLength = l.data + 50;
    ASSERT_LE(headerLength, 8192u);
    const std::vector<KeyFrame> keys = KeyFrames(original, l, l.videoStream);

    // The whole download refreshed with the whole index: what the join must give.
    const fs::path expectedPath = fs::path(dir.path) / "whole.wmv";
    media_tools::WriteFile(expectedPath, whole);
    IndexTable table = IndexTable::For(original);
    ASSERT_EQ(WriteWmHeadInfo(expectedPath.c_str(), &table.info, table.Lookup()), 1);
    const Bytes expected = media_tools::ReadFile(expectedPath);

    // Three time segments, each the stream's header and a run of packets, with the key frames
    // the stream reader saw in it numbered from the segment's first packet.
    auto job = Job(dir.path, "mms://h/clip.wmv", 8, 0, 3, 10);
    ASSERT_TRUE(job);
    auto aud = std::make_unique<AudInfo>();
    std::memset(aud.get(), 0, sizeof(AudInfo));
    aud->HeaderLength = uint32_t(headerLength);
    std::memcpy(aud->Header, whole.data(), headerLength);
    AudInfo* audPtr = aud.get();
    // Only the pointer is stored in the job; the unique_ptr still owns the block, which therefore
    // has to outlive the join.
    std::memcpy(&job->Info.AudInfo, &audPtr, sizeof audPtr);
    job->Download.Kind = DL_KIND_TIME_PARTS;
    job->Pump = MULTI_PUMP;
    // Segment i holds the packets from cuts[i] up to but not including cuts[i + 1], so together
    // the three cover every packet once. With 100 packets the cuts are 0, 33, 66 and 100, and the
    // last segment takes the extra one.
    const uint32_t cuts[] = {0, uint32_t(l.packets / 3), uint32_t(2 * l.packets / 3), uint32_t(l.packets)};
    // tail points at the link to fill next, first Plan.Head and then each record's Next, so the
    // records are chained in index order without a special case for the first.
    SegmentRecord** tail = &job->Plan.Head;
    for (uint16_t i = 0; i < 3; ++i) {
        auto* seg = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
        seg->Index = i;
        const std::string file = dir.path + "/clip_arch00" + std::to_string(i) + ".kvt";
        SetRecordText(seg->TmpFile, file);
        // Each segment file starts with its own copy of the header, as a separate stream session
        // would save it. The join must keep the first copy and drop the others to match the whole
        // download.
        Bytes bytes(whole.begin(), whole.begin() + long(headerLength));
        bytes.insert(bytes.end(), whole.begin() + long(headerLength + size_t(cuts[i]) * l.packetSize),
                     whole.begin() + long(headerLength + size_t(cuts[i + 1]) * l.packetSize));
        media_tools::WriteFile(file, bytes);
        AsfIndexInfo& slot = job->AsfSlots[i];
        slot.DataPacketCount = cuts[i + 1] - cuts[i];
        // All three slots carry the play time of the whole clip. Merging keeps the longest value
        // and does not add them, so the result is unchanged.
        slot.PlayDurationMs = CountedPlayMs(l);
        AsfStreamIndex stream{};
        stream.StreamNumber = uint16_t(l.videoStream);
        uint32_t head = 0;
        for (const KeyFrame& k : keys) {
            // Only key frames inside this segment are kept, renumbered from its first packet. With
            // cuts 33 and 66, packet 40 is stored as 7, and the merge adds the 33 earlier packets
            // to get 40 back.
            if (k.packet < cuts[i] || k.packet >= cuts[i + 1]) continue;
            AppendIndexRecord(IndexRecordAt(Record(uint16_t(l.videoStream), k.ms, k.packet - cuts[i], k.count)), &head);
            stream.IndexEntryCount = stream.IndexEntryCount + 1;
            if (k.count > stream.MaxPacketSpan) stream.MaxPacketSpan = uint16_t(k.count);
        }
        stream.ListHead = head;
        slot.Streams[l.videoStream] = stream;
        *tail = seg;
        tail = &seg->Next;
    }
    job->Plan.Count = 3;
    SetRecordText(job->Dest, dir.path + "/clip.wmv");

    // The table is shared by the whole process, so the row is saved and put back. The join is
    // checked with EXPECT_EQ, which does not return on failure, so the row is restored even when
    // the join fails.
    const ContainerTableRow saved = ContainerTable.Rows[QEL_CONTAINER_ASF];
    ContainerTable.Rows[QEL_CONTAINER_ASF].WriteHead = writeHead;
    ContainerTable.Rows[QEL_CONTAINER_ASF].WriteTail = writeTail;
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    ContainerTable.Rows[QEL_CONTAINER_ASF] = saved;

    const Bytes joined = media_tools::ReadFile(dir.path + "/clip.wmv");
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "the join differs from the whole download refreshed";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Exists(dir.path + "/clip_arch00" + std::to_string(i) + ".kvt"));

    FreeAsfIndexSlots(job.get());
    // aud is declared after job and so is destroyed before it. Clearing the pointer keeps the job
    // from holding a dangling one at the end of the function.
    const std::nullptr_t none = nullptr;
    std::memcpy(&job->Info.AudInfo, &none, sizeof none);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}

TEST(AsfIndex, AJoinedVideoDownloadEqualsTheWholeDownloadRefreshed) {
    // One call of each entry is expected for the whole join, not one per segment.
    g_headWrites = g_tailWrites = 0;
    JoinThreeSegmentsThrough(&AsfWriteHead, &AsfWriteTail);
    EXPECT_EQ(g_headWrites, 1);
    EXPECT_EQ(g_tailWrites, 1);
}

// The same join through the Windows Media plug-in's own container entry points; the plug-in finds
// the engine's index records through the engine's export.
TEST(AsfIndex, TheWindowsMediaPlugInRebuildsAJoinedDownload) {
    EXPECT_EQ(Qel_IndexRecordAt(0), nullptr);  // handle 0 names no record (and links the export in)
    void* plugin = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxcodec02.dll");
    ASSERT_NE(plugin, nullptr);
    auto writeHead = loader::Bind<CTN_WriteHeadFn>(plugin, "CTN_WriteHead");
    auto writeTail = loader::Bind<CTN_WriteTailFn>(plugin, "CTN_WriteTail");
    ASSERT_NE(writeHead, nullptr);
    ASSERT_NE(writeTail, nullptr);
    JoinThreeSegmentsThrough(writeHead, writeTail);
    // Unloading has to wait until the join is over, because the table row points into the plug-in
    // until JoinThreeSegmentsThrough restores it.
    loader::Unload(plugin);
}

TEST(AsfIndex, WithoutTheWindowsMediaRowTheJoinStillCompletes) {
    TempDir dir;
    auto job = Job(dir.path, "mms://h/s.wma", 8, 0, 2, 10);
    ASSERT_TRUE(job);
    auto aud = std::make_unique<AudInfo>();
    std::memset(aud.get(), 0, sizeof(AudInfo));
    // A four-byte header makes the trimming easy to see: "HEADaaaa" followed by "HEADbb" must join
    // to "HEADaaaabb".
    aud->HeaderLength = 4;
    std::memcpy(aud->Header, "HEAD", 4);
    AudInfo* audPtr = aud.get();
    std::memcpy(&job->Info.AudInfo, &audPtr, sizeof audPtr);
    job->Download.Kind = DL_KIND_TIME_PARTS;
    job->Pump = MULTI_PUMP;
    job->Plan.Count = 2;
    SegmentRecord* a = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    SegmentRecord* b = static_cast<SegmentRecord*>(std::calloc(1, sizeof(SegmentRecord)));
    b->Index = 1;
    a->Next = b;
    job->Plan.Head = a;
    SetRecordText(a->TmpFile, dir.path + "/s_arch000.kvt");
    SetRecordText(b->TmpFile, dir.path + "/s_arch001.kvt");
    {
        std::FILE* f = std::fopen((dir.path + "/s_arch000.kvt").c_str(), "wb");
        std::fputs("HEADaaaa", f);
        std::fclose(f);
        f = std::fopen((dir.path + "/s_arch001.kvt").c_str(), "wb");
        std::fputs("HEADbb", f);
        std::fclose(f);
    }
    // The first slot has 4 packets but no records for stream 1, and the second has one record at
    // packet 0. After the merge that record must sit in the first slot at packet 0 + 4 = 4.
    job->AsfSlots[0].DataPacketCount = 4;
    job->AsfSlots[1].Streams[1].ListHead = Record(1, 0, 0, 1);
    SetRecordText(job->Dest, dir.path + "/s.wma");
    const ContainerTableRow saved = ContainerTable.Rows[QEL_CONTAINER_ASF];
    // Zeroing the row leaves both WriteHead and WriteTail null, so the join has to finish without
    // either call.
    std::memset(&ContainerTable.Rows[QEL_CONTAINER_ASF], 0, sizeof(ContainerTableRow));
    EXPECT_EQ(ProcessMiddleFiles(job.get()), 0);
    ContainerTable.Rows[QEL_CONTAINER_ASF] = saved;
    EXPECT_EQ(ReadFileText(dir.path + "/s.wma"), "HEADaaaabb") << "later segments lose their header copy";
    EXPECT_EQ(Offsets(job->AsfSlots[0].Streams[1].ListHead), std::vector<uint32_t>{4}) << "merged even without the row";
    FreeAsfIndexSlots(job.get());
    EXPECT_EQ(+job->AsfSlots[0].Streams[1].ListHead, 0u);
    const std::nullptr_t none = nullptr;
    std::memcpy(&job->Info.AudInfo, &none, sizeof none);
    FreeSegmentPlan(job->Plan);
    FreeSourceNode(job->Current);
}


// ---------------------------------------------------------------- segment sessions on the encoder

// A ranged HTTP file of 16 MiB whose connections never deliver a byte and never end: every step
// of a segment reads its entry once. The reads are counted per connection and per thread.
struct IdleReader {
    // The mutex guards reads and opened, since the job's own thread and the test's thread both
    // come through these callbacks. Only the addresses of the handles entries matter: each stands
    // for one connection. After 32 opens they repeat, and two connections would then share a
    // count.
    std::mutex mutex;
    std::map<std::pair<std::thread::id, const void*>, int> reads;
    int handles[32] = {};
    int opened = 0;
};
IdleReader& Idle() {
    static IdleReader r;
    return r;
}
void* IdleCreate(const char*, StreamOpenRecord* r, int* out) {
    const int32_t one = 1;
    // 16 << 20 is 16777216 bytes, which divides into 16 segments of 1 MiB each, the number of
    // sessions the test expects.
    const uint32_t length = 16u << 20;
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, HttpFile), &one, 4);
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, ContentLength), &length, 4);
    std::snprintf(r->ContentType, sizeof r->ContentType, "%s", "application/octet-stream");
    *out = 0;
    std::lock_guard<std::mutex> lock(Idle().mutex);
    return &Idle().handles[Idle().opened++ % 32];
}
int IdleRead(void* handle, StreamOpenRecord*, uint8_t*, int) {
    std::lock_guard<std::mutex> lock(Idle().mutex);
    // The thread is part of the key so that the test can tell the steps made by its own tick calls
    // from those of the job's ticks running elsewhere.
    ++Idle().reads[{std::this_thread::get_id(), handle}];
    return 0;
}
void IdleDelete(void** h) { *h = nullptr; }
void IdleReset() {}
int IdleListCreate(const char*, int, int* len, int* kind) {
    *len = 0;
    *kind = 0;
    return PLAYLIST_CREATED;
}
void IdleListDestroy() {}
int IdleListNext(char*) { return 0; }
void IdleRegTrace(StreamReaderTraceCallback) {}

// A pass-through codec for codec row 0.
CodecState* PassCreate(const CodecSet*, int, int* err) {
    *err = CODEC_OK;
    auto* state = new CodecState{};
    return state;
}
int PassDestroy(CodecState* state) {
    delete state;
    return CODEC_OK;
}
int PassEncode(CodecState*, CodecPack* in, CodecPack* out) {
    // The whole input pack is passed on, whatever its length. The state holds nothing and exists
    // only so that create and destroy have an object to pair up on.
    MovePackBytes(&out->Pack, &in->Pack, in->Pack.Length);
    return CODEC_OK;
}
int Quiet(int, const void*) { return 0; }
int QuietResult(int, int) { return 0; }
void IgnoreMessage(VOS_MsgHeader*) {}

// A byte-range job of 16 segments: each of its sessions is always pumped, so any tick item of the
// encoder steps each of them once (its own tick too, never twice).
TEST(Segments, EverySegmentSessionIsSteppedOnEveryTickOfAnySession) {
    vostest::LayerPlan plan;
    plan.modules.push_back({QEL_MODULE_ROUTINE, nullptr, IgnoreMessage});
    vostest::StartLayer(plan);
    // The start-up properties of the file downloader, as the engine's start sets them.
    auto& prop = const_cast<CoreStartProp&>(QelCoreStartProp());
    // These properties are exposed as const and are written before QelCoreEncInit runs.
    // EncSessions is 16 to give each of the 16 segments its own encoder session.
    prop.AppType = QEL_APP_FILE_DOWNLOADER;
    prop.EncSessions = 16;
    prop.SsrcRows = 8;
    ASSERT_EQ(QelCoreEncInit(), 0);
    // Static, so that its address stays valid in the reader table after this test returns.
    static int module;
    TestStreamReader() = StreamReaderApi{&module, IdleListCreate, IdleListDestroy, IdleListNext, IdleRegTrace,
                                         IdleCreate, IdleRead, IdleDelete, IdleReset, nullptr, nullptr};
    CodecTable.Rows[0] = CodecTableRow{};
    FillCodecTableRow(nullptr, &CodecTable.Rows[0], PassCreate, nullptr, PassDestroy, nullptr, PassEncode, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    Qel_SetFiledownloadStatusCallBack(Quiet);
    Qel_SetFiledownloadStartCallBack(Quiet);
    Qel_SetFiledownloadResultCallback(QuietResult);
    Qel_SetFiledownloadLoadCallBack(Quiet);
    Qel_SetFiledownloadStopCallBack(Quiet);
    Qel_SetFiledownloadCurrentInfoCallBack(Quiet);

    TempDir dir;
    auto params = std::make_unique<FileDownloadParams>();
    std::memset(params.get(), 0, sizeof *params);
    const std::string dest = dir.path + "/big.bin";
    // OutputMode stays 0 from the memset, and the destination is given as a full path with its
    // length, unlike the folder that Job sets for mode 1.
    params->DestPathLength = static_cast<int32_t>(dest.size());
    std::memcpy(params->Dest.DestPath, dest.data(), dest.size());
    params->Speed = 100;
    params->SegmentsAllowed = 1;
    params->MaxSubTaskNum = 16;
    params->MaxBandwidthIndex = 10;
    auto source = std::make_unique<SourceNode>();
    std::memset(source.get(), 0, sizeof *source);
    SetRecordText(source->Source, "http://127.0.0.1/big.bin");

    uint8_t code = 0;
    FileDownloader* job = QelStartFiledownloadNow(21, source.get(), params.get(), &code);
    // The plus prints code as a number; a uint8_t would be streamed as a character.
    ASSERT_NE(job, nullptr) << +code;
    EXPECT_EQ(job->Pump, MULTI_PUMP);

    std::vector<uint16_t> timers;
    {
        // The session list is walked under the encoder's semaphore. Inside the loop only EXPECT is
        // used, because an ASSERT would return with the semaphore still held. It is released
        // before the ticks below, which need it themselves.
        ASSERT_EQ(VOS_SmP(QelCoreEncSm(), 5000), VOS_OK);
        for (QelSession* s = FirstEncSessionOf(job->CB); s; s = s->Next) {
            if (s->CB != job->CB) continue;
            EXPECT_EQ(s->AlwaysPump, 1u);
            timers.push_back(s->TimerNum);
        }
        VOS_SmV(QelCoreEncSm());
    }
    ASSERT_EQ(timers.size(), 16u);

    // The tick of one of the job's sessions, and of a timer number no session has.
    for (uint16_t timer : {timers[5], static_cast<uint16_t>(0xFFF0)}) {
        SCOPED_TRACE(timer);
        const QelTick tick{QEL_TICK_KIND_ENC, QEL_TICK_CODE_ENC, timer, 0};
        // Returns a copy of the counts for this thread only, taken under the lock, so that two
        // snapshots can be compared while the job keeps reading on its own.
        auto mine = [] {
            std::map<const void*, int> counts;
            std::lock_guard<std::mutex> lock(Idle().mutex);
            for (const auto& [key, n] : Idle().reads)
                if (key.first == std::this_thread::get_id()) counts[key.second] = n;
            return counts;
        };
        const std::map<const void*, int> before = mine();
        // "Enc" may be busy with the job's own ticks: a tick item that does not get it is dropped,
        // and the next one is tried.
        std::map<const void*, int> after = before;
        // The loop stops at the first tick that changed the counts, so the difference checked
        // below belongs to exactly one handled tick. After 1000 dropped ticks it gives up and the
        // checks fail.
        for (int i = 0; i < 1000 && after == before; ++i) {
            QelCoreEncHandleTick(tick);
            after = mine();
        }
        ASSERT_EQ(after.size(), 16u);
        for (const auto& [handle, n] : after) {
            const auto was = before.find(handle);
            // A connection this thread has not read before counts from 0. On the second timer each
            // one goes from 1 to 2, so the difference is again 1; a session stepped twice in one
            // tick would show 2.
            EXPECT_EQ(n - (was == before.end() ? 0 : was->second), 1) << "connection " << handle;
        }
    }
    // The id is the one passed at the start. No connection delivered a byte, so stopping must not
    // leave a file under the final name.
    EXPECT_EQ(QelStopFiledownloadNow(21), 0);
    EXPECT_FALSE(Exists(dest));
}

}  // namespace
