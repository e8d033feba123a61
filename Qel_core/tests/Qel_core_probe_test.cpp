/*
 * Drives the source probe, the time-range arithmetic and playlist expansion with a scripted stream
 * reader, so no network or media file is needed. The fixture clears the shared script g and
 * installs the fake reader table and MP3 info function. A test then fills g and calls the engine,
 * whose calls to the reader land in the fakes and read g, so the script must be set before the
 * engine call. A separate global picks where source nodes are allocated, and the fixture leaves it
 * alone.
 */
#include "Qel_core_probe.h"
#include "Qel_core_func.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Qel_core_outname.h"
#include "Qel_core_plugin.h"
#include "dl_test_support.h"
#include "v_base.h"
#include "v_memory.h"

// The start record's allotment of source nodes, chosen by the test (linked in place of the
// engine's with --wrap): 0 module memory, else the runtime heap.
int g_allotMethod = 0;
// The linker's --wrap works on the mangled symbol, so the name is __wrap_ followed by the mangled
// form of QelAllotMethod(), and extern "C" keeps it from being mangled again.
extern "C" int __wrap__Z14QelAllotMethodv() { return g_allotMethod; }

namespace {

// A scripted stream reader: what Filter_Create reports and how many opens it saw.
struct Script {
    int opens = 0;
    int icy = 0, icyCodec = 0, httpFile = 1;
    uint32_t length = 0;
    const char* type = "";
    std::vector<std::string> items;
    size_t next = 0;
} g;

// Counts the open before anything else, then always succeeds, with zero in out and a non-null
// handle. The integer fields are copied as four raw bytes by offset, which needs no alignment of
// the record.
void* Create(const char*, StreamOpenRecord* r, int* out) {
    ++g.opens;
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, IcyStream), &g.icy, 4);
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, IcyCodec), &g.icyCodec, 4);
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, HttpFile), &g.httpFile, 4);
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(StreamOpenRecord, ContentLength), &g.length, 4);
    std::snprintf(r->ContentType, sizeof r->ContentType, "%s", g.type);
    *out = 0;
    static int handle;
    return &handle;
}
// Fills the whole request and returns its full size, so the stream never ends or runs short.
int Read(void*, StreamOpenRecord*, uint8_t* b, int max) {
    std::memset(b, 0xff, static_cast<size_t>(max));
    return max;
}
void Delete(void** h) { *h = nullptr; }
void Reset() {}
int ListCreate(const char*, int, int* len, int* kind) {
    g.next = 0;
    *len = static_cast<int>(g.items.size());
    *kind = 0;
    return PLAYLIST_CREATED;
}
void ListDestroy() {}
int ListNext(char item[STREAM_READER_ITEM_SIZE]) {
    if (g.next >= g.items.size()) return 0;
    std::snprintf(item, STREAM_READER_ITEM_SIZE, "%s", g.items[g.next++].c_str());
    return 1;
}
void RegTrace(StreamReaderTraceCallback) {}
// Ignores the bytes it is given, so the filler from Read passes as ten minutes of audio.
int Mp3ReadInfo(const uint8_t*, int, AudInfo* info, void*) {
    info->DurationSeconds = 600;
    info->Bitrate = 128000;
    return CODEC_OK;
}

class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureLayerTables();
        g = Script{};
        static int module;
        TestStreamReader() = StreamReaderApi{&module, ListCreate, ListDestroy, ListNext, RegTrace, Create, Read, Delete, Reset, nullptr, nullptr};
        CodecTable.Rows[2].ReadInfo = Mp3ReadInfo;
    }
    SourceRecord Src(const std::string& text) {
        SourceRecord s;
        std::memset(&s, 0, sizeof s);
        SetRecordText(s, text);
        return s;
    }
};

TEST_F(Probe, StreamTypeByContentType) {
    // The same type can give two results: audio/mpeg is 18 as a plain file but 3 when the reader
    // reports an ICY stream with the MP3 codec.
    struct Case { const char* type; int icy, codec; int expect; } cases[] = {
        {"video/x-ms-asf", 0, 0, 7}, {"audio/mpeg", 0, 0, 18}, {"application/smil", 0, 0, 7},
        {"audio/x-pn-realaudio", 0, 0, 6}, {"text/html", 0, 0, 2}, {"video/flv", 0, 0, 11},
        {"application/octet-stream", 0, 0, 1}, {"audio/aac", 1, STREAM_ICY_CODEC_AAC, 9},
        {"audio/mpeg", 1, STREAM_ICY_CODEC_MP3, 3}, {"audio/ogg", 1, STREAM_ICY_CODEC_OGG, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g.type = c.type, g.icy = c.icy, g.icyCodec = c.codec, g.httpFile = c.icy ? 0 : 1, g.length = 1000;
        SourceRecord s = Src("http://127.0.0.1/x");
        DownloadFileInfo info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(GetDownloadFileInfo(0, &s, &info), 0);
        EXPECT_EQ(+info.StreamType, c.expect);
        EXPECT_EQ(+s.StreamType, c.expect);
        EXPECT_EQ(+info.Ranged, c.icy ? 0 : 1);
        if (c.expect == 9) {
            EXPECT_EQ(static_cast<AudInfo*>(info.AudInfo), nullptr);
        }
        FreeProbeAudInfo(&info);
    }
}

TEST_F(Probe, RealMediaRtspRefusedWithoutConnecting) {
    for (const char* text : {"rtsp://h/a.rm", "rtsp://h/a.RA", "pnm://h/a"}) {
        SourceRecord s = Src(text);
        DownloadFileInfo info;
        std::memset(&info, 0, sizeof info);
        EXPECT_EQ(GetDownloadFileInfo(0, &s, &info), QEL_RTSP_REALMEDIA_REFUSED);
    }
    // SetUp zeroed the counter, so this covers all three addresses: the text alone decided, and
    // Create was not reached.
    EXPECT_EQ(g.opens, 0);
}

TEST_F(Probe, TimeRangeCutsTextAndScalesSize) {
    g.type = "audio/mpeg", g.length = 6000000;
    SourceRecord s = Src("http://h/a.mp3?start=\"0:01:00\"&dur=\"0:00:30\"");
    DownloadFileInfo info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(GetDownloadFileInfo(0, &s, &info), 0);
    EXPECT_EQ(RecordText(s), "http://h/a.mp3");
    ASSERT_NE(static_cast<AudInfo*>(info.AudInfo), nullptr);
    AudInfo* aud = info.AudInfo;
    EXPECT_EQ(+aud->StartSeconds, 60u);
    EXPECT_EQ(+aud->DurationSeconds, 30u);
    // 6000000 bytes for 600 seconds, cut to 30 seconds, gives 300000; the product still fits 32
    // bits.
    EXPECT_EQ(+info.FileSize, 6000000u * 30 / 600);
    FreeProbeAudInfo(&info);
}

// A zero length runs to the end (60 of 600 leaves 540), and a length past the end is clipped (700
// becomes 600). A start past the end falls back to the whole source, and a duration of 0 drops the
// start but keeps the length.
TEST(TimeRange, RangeRules) {
    struct Case { int64_t s, l, d, start, length; } cases[] = {
        {0, 0, 600, 0, 600}, {0, 700, 600, 0, 600}, {0, 30, 600, 0, 30}, {60, 0, 600, 60, 540},
        {60, 30, 600, 60, 30}, {700, 0, 600, 0, 600}, {10, 20, 0, 0, 20},
    };
    for (const Case& c : cases) {
        int64_t a, b;
        ComputeTimeRange(c.s, c.l, c.d, &a, &b);
        EXPECT_EQ(a, c.start);
        EXPECT_EQ(b, c.length);
    }
}

TEST_F(Probe, PlaylistExpandedOnceWithoutSelfOrRepeats) {
    // Five items leave two new nodes: the list's own address is dropped twice and the second a.mp3
    // once.
    g.items = {"http://h/list.m3u", "http://h/a.mp3", "http://h/b.mp3", "http://h/a.mp3", "http://h/list.m3u"};
    SourceNode* node = NewSourceNode();
    SetRecordText(node->Source, "http://h/list.m3u");
    ASSERT_EQ(ParsePlayList(node), 0);
    std::vector<std::string> texts;
    for (SourceNode* n = node; n != nullptr; n = n->Next) texts.push_back(RecordText(n->Source));
    EXPECT_EQ(texts, (std::vector<std::string>{"http://h/list.m3u", "http://h/a.mp3", "http://h/b.mp3"}));
    FreeSourFilesOnFileList(&node);
}

TEST_F(Probe, PlaylistExpansionIsCapped) {
    // On the runtime heap the list is cut at the cap.
    g_allotMethod = 1;
    for (int i = 0; i < 3000; ++i) g.items.push_back("http://h/" + std::to_string(i) + ".mp3");
    SourceNode* node = NewSourceNode();
    ASSERT_NE(node, nullptr);
    SetRecordText(node->Source, "http://h/big.pls");
    EXPECT_EQ(ParsePlayList(node), 0);
    int count = 0;
    for (SourceNode* n = node; n != nullptr; n = n->Next) ++count;
    // The 1 is the playlist's own node, which stays at the head. Cutting the list still returns 0.
    EXPECT_EQ(count, 1 + kMaxPlaylistItems);
    FreeSourFilesOnFileList(&node);
    g_allotMethod = 0;
}

TEST_F(Probe, PlaylistLargerThanModuleMemoryFailsWithTheNodesKept) {
    // Module memory cannot hold a capped list of nodes this size: 251, and what was added stays
    // linked, so freeing the chain gives every block back.
    ASSERT_GT(static_cast<uint64_t>(kMaxPlaylistItems + 1) * sizeof(SourceNode), uint64_t{VOS_Config.ulHeapSize});
    for (int i = 0; i < 3000; ++i) g.items.push_back("http://h/" + std::to_string(i) + ".mp3");
    // Taken before the head node exists, so the final comparison covers that block as well.
    const int32_t freeBefore = VOS_MemGetFreeSize();
    SourceNode* node = NewSourceNode();
    ASSERT_NE(node, nullptr);
    SetRecordText(node->Source, "http://h/big.pls");
    EXPECT_EQ(ParsePlayList(node), QEL_OUT_OF_MEMORY);
    int count = 0;
    for (SourceNode* n = node; n != nullptr; n = n->Next) ++count;
    EXPECT_GT(count, 1);
    // The count includes the head, so at most kMaxPlaylistItems - 1 items fitted: memory ran out
    // before the cap.
    EXPECT_LE(count, kMaxPlaylistItems);
    FreeSourFilesOnFileList(&node);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

}  // namespace
