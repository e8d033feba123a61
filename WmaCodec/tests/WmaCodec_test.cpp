// The entry points of the Windows Media audio plug-in, on WMA files made by ffmpeg and checked
// against ffmpeg's own decode and ffprobe.
#include "WmaCodec.h"

#include "QelExports.h"
#include "Qel_core_func.h"
#include "WmaMain.h"
#include "WmaTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace wma_test;
using asf_files::AudioOnlyWma;
using asf_files::VideoWmv;
using media_tools::ReadFile;
using media_tools::WriteFile;

// The folder is named after the running test and emptied on every call, so a second call within
// one test would delete what that test has already written there. It reads the current test's
// info, which is null outside a running test, so call it only from a test body.
fs::path WorkFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::current_path() / "work" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Lets State release a handle at the end of its scope, also when an assertion returns early.
// unique_ptr skips the deleter for a null pointer, so a failed create does not reach
// Codec_Destroy.
struct StateDeleter {
    void operator()(CodecState* s) const { Codec_Destroy(s); }
};
using State = std::unique_ptr<CodecState, StateDeleter>;

State Create(const CodecSet& set, int* err) { return State(Codec_Create(&set, 0, err)); }

// Runs a decoder to its end the way the engine's decoder core does: one Codec_Decode per tick,
// the output taken away after each.
struct Decoded {
    // All output joined, including bytes delivered by the call that returned the final result.
    Bytes pcm;
    int result = 0;  // the first result that is not 64
};

// The input pack carries no data to decode, because the decoder reads from the source given at
// creation. It is still passed because Codec_Decode rejects a pack without a buffer. The 120 s
// limit is tested between calls only: it ends a loop that keeps answering CODEC_OK, leaving result
// at 0, but cannot interrupt a call that blocks.
Decoded DecodeToEnd(CodecState* state) {
    Decoded d;
    Pack in(5976), out(65536);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < giveUp) {
        const int rc = Codec_Decode(state, &in, &out);
        // Output is taken before the result is examined, so PCM that arrives together with the end
        // or an error is not lost.
        d.pcm.insert(d.pcm.end(), out.buffer.begin(), out.buffer.begin() + out.Length());
        // Emptying the pack is what keeps the decoder going: a pack that is more than half full
        // gets nothing, as the half-full test below shows, and the call would go on answering
        // CODEC_OK.
        out.pack.Pack.Length = 0;
        if (rc != CODEC_OK) {
            d.result = rc;
            break;
        }
        // Gives the reader threads a chance to run before the next step.
        std::this_thread::yield();
    }
    return d;
}

// Start and length are in units of 100 ns, so 10000000 is one second; a length of 0 means up to
// the end. The expectation on the handle is non-fatal because a fatal assertion cannot be used in
// a function that returns a value. A failed create therefore yields an empty Decoded with result
// 0, and the caller's own checks fail too.
Decoded DecodeFile(const fs::path& file, int64_t start = 0, int64_t length = 0) {
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(file.string());
    set->Source = source.get();
    set->StartPosition = start;
    set->PlayLength = length;
    int err = 0;
    State s = Create(*set, &err);
    EXPECT_NE(s, nullptr) << err;
    if (!s) return {};
    return DecodeToEnd(s.get());
}

// The output format drops the section wrappers and leaves one key=value pair per line, which is
// why callers can search for text such as "duration=" and parse what follows it.
std::string Probe(const fs::path& file, const std::string& entries) {
    return media_tools::Must({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", file.string()});
}

// The plug-in traces from its reader threads as well as from the caller's.
std::mutex g_tracesMutex;
// Guarded by g_tracesMutex; use it only through the three functions below, since a reader thread
// may be adding a line at the same time.
std::vector<std::string> g_traces;
void Collect(int, const char* text) {
    std::lock_guard lock(g_tracesMutex);
    g_traces.emplace_back(text);
}
void ClearTraces() {
    std::lock_guard lock(g_tracesMutex);
    g_traces.clear();
}
// Looks for a part of a line, so a test can stop before text that varies, as in "WmaCodec(". The
// match may come from any call since the last ClearTraces; a test that must tie a trace to one
// call has to clear first.
bool Traced(const std::string& text) {
    std::lock_guard lock(g_tracesMutex);
    for (const auto& t : g_traces) {
        if (t.find(text) != std::string::npos) return true;
    }
    return false;
}

class WmaCodecTest : public testing::Test {
protected:
    // Clearing comes before registering, so the list starts with this test's own lines. The
    // handles a test holds as locals are destroyed before TearDown runs, so their closing traces
    // are still collected.
    void SetUp() override {
        ClearTraces();
        Codec_RegTrace(&Collect);
    }
    void TearDown() override { Codec_RegTrace(nullptr); }
};

// ------------------------------------------------------------------ version, create, reset

TEST_F(WmaCodecTest, VersionNamesTheCodecAndAnswersTheEncoderId) {
    CodecVersion v;
    // Filling the struct with 'x' removes any zero bytes that happened to be there, so the string
    // comparisons pass only if Codec_Version writes the terminators itself.
    std::memset(&v, 'x', sizeof v);
    EXPECT_EQ(Codec_Version(&v), 3);
    EXPECT_STREQ(v.Name, "WMA9.0 CODEC.");
    EXPECT_STREQ(v.Version, " WMA version 0.99.99 ");
    EXPECT_EQ(Codec_Version(nullptr), -1);
    EXPECT_TRUE(Traced("WMA CODEC Trace: Debug: Codec_Version enter. WmaCodec("));
}

// Presetting err to -7 shows who wrote it: each refused setting must replace it with its own code,
// while a null set leaves it at -7. The last call passes no error pointer at all and must simply
// return null. The encoder row without a destination does have a source, which must not be
// accepted in its place.
TEST_F(WmaCodecTest, CreateRefusesWhatItCannotServe) {
    const fs::path dir = WorkFolder();
    auto missing = MakeSource((dir / "missing.wma").string());
    // The parent folder is never created, so the output file cannot be opened for writing.
    auto unwritable = MakeSource((dir / "no-such-folder" / "out.wma").string());
    struct Case {
        const char* name;
        int codecId;
        SourceRecord* source;
        SourceRecord* dest;
        int err;
    } cases[] = {
        {"codec id 5", 5, nullptr, nullptr, CODEC_UNSUPPORTED_TYPE},
        {"decoder without source", CODEC_ID_WMA_DEC, nullptr, nullptr, CODEC_UNSUPPORTED_TYPE},
        {"encoder without destination", CODEC_ID_WMA_ENC, missing.get(), nullptr, CODEC_UNSUPPORTED_TYPE},
        {"encoder into a missing folder", CODEC_ID_WMA_ENC, nullptr, unwritable.get(), CODEC_INIT_FAILED},
    };
    for (const Case& c : cases) {
        auto set = MakeSet(c.codecId);
        set->Source = c.source;
        set->Dest = c.dest;
        int err = -7;
        EXPECT_EQ(Create(*set, &err), nullptr) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
    }
    int err = -7;
    EXPECT_EQ(Codec_Create(nullptr, 0, &err), nullptr);
    EXPECT_EQ(err, -7);
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    EXPECT_EQ(Codec_Create(set.get(), 0, nullptr), nullptr);
    EXPECT_TRUE(Traced("Error Codec_Create: WmaCreateCodec failed. Error code: 81"));
}

// Creating a decoder succeeds even though its file is absent; the failure appears only with
// decoding, as CODEC_DECODE_FAILED plus a report holding the readable reason. Callers therefore
// cannot take a handle as proof that the source exists.
TEST_F(WmaCodecTest, AMissingSourceFailsOnItsFirstDecodeStepWithAReport) {
    // Static because the callback is a plain function pointer: a lambda converts to one only
    // without captures, and a static can be used without capturing it. It is cleared since its
    // contents survive a repeated run.
    static std::vector<std::string> reports;
    reports.clear();
    Codec_RegInfoReport([](CodeInfo* info) { reports.emplace_back(info->Text); });
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource((WorkFolder() / "missing.wma").string());
    set->Source = source.get();
    int err = 0;
    State s = Create(*set, &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DecodeToEnd(s.get()).result, CODEC_DECODE_FAILED);
    Codec_RegInfoReport(nullptr);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "The system cannot find the file specified!");
}

// Modes 1, 2 and 3 all count as mono, two bytes per frame, and mode 0 as stereo, four bytes. Mode
// 5 still consumes and counts the bytes but adds no time.
TEST_F(WmaCodecTest, TheEncoderCountsPcmByTheChannelModesRate) {
    // 17640 bytes: 100 ms of stereo 16-bit PCM at 44100 Hz, 200 ms of mono.
    struct Case {
        uint32_t mode;
        uint32_t ms;
    } cases[] = {{0, 100}, {1, 200}, {2, 200}, {3, 200}, {5, 0}};
    const fs::path dir = WorkFolder();
    for (const Case& c : cases) {
        auto set = MakeSet(CODEC_ID_WMA_ENC, 44100, c.mode);
        auto dest = MakeSource((dir / ("mode" + std::to_string(c.mode) + ".wma")).string());
        set->Dest = dest.get();
        int err = 0;
        State s = Create(*set, &err);
        ASSERT_NE(s, nullptr) << c.mode;
        EXPECT_EQ(VALUE_OF(s->PcmChunk), 17208);
        EXPECT_EQ(VALUE_OF(s->CodedChunk), 5976);
        EXPECT_EQ(VALUE_OF(s->CodecType), CODEC_ID_WMA_ENC);
        // This input is larger than PcmChunk (17640 against 17208) and must still be consumed by a
        // single call. It divides evenly into 4410 stereo or 8820 mono frames, so no remainder
        // blurs the counts.
        Pack in(17640, 17640), out(1024);
        EXPECT_EQ(Codec_Encode(s.get(), &in, &out), CODEC_OK);
        EXPECT_EQ(in.Length(), 0u) << c.mode;
        EXPECT_EQ(VALUE_OF(s->BytesLow), 17640u) << c.mode;
        EXPECT_EQ(VALUE_OF(s->MsPassed), c.ms) << c.mode;
        // Encoded data goes to the destination file; the output pack stays empty.
        EXPECT_EQ(out.Length(), 0u);
    }
}

// A stereo 16-bit frame has 4 bytes. Of 10 bytes the encoder takes 8 and leaves 2, of 3 it takes
// none, and an empty pack is accepted as well. Each call answers CODEC_OK, so a caller has to look
// at the remaining length to learn what was taken.
TEST_F(WmaCodecTest, TheEncoderTakesWholeFramesOnly) {
    auto set = MakeSet(CODEC_ID_WMA_ENC);
    auto dest = MakeSource((WorkFolder() / "frames.wma").string());
    set->Dest = dest.get();
    int err = 0;
    State s = Create(*set, &err);
    ASSERT_NE(s, nullptr);
    struct Case {
        uint32_t length, left;
    } cases[] = {{10, 2}, {3, 3}, {0, 0}};
    for (const Case& c : cases) {
        Pack in(64, c.length), out(1024);
        // Numbering the bytes from 1 makes the remainder recognisable: after 8 of 10 are taken,
        // the values 9 and 10 must stand at the front.
        for (uint32_t i = 0; i < c.length; ++i) in.buffer[i] = uint8_t(i + 1);
        EXPECT_EQ(Codec_Encode(s.get(), &in, &out), CODEC_OK);
        EXPECT_EQ(in.Length(), c.left) << c.length;
        if (c.length == 10) {
            EXPECT_EQ(in.buffer[0], 9);  // the rest moved to the front
            EXPECT_EQ(in.buffer[1], 10);
        }
    }
    // The total over all three calls is 8 + 0 + 0, so bytes left in the pack are not counted.
    EXPECT_EQ(VALUE_OF(s->BytesLow), 8u);
}

// Besides returning its code, a refused call must store it in the state's LastError and trace it.
// Calls with a null handle have no state to store anything in, so they are checked apart from the
// table and only by their result.
TEST_F(WmaCodecTest, ProcessingCallsCheckStatePacksAndTypeInOrder) {
    const fs::path dir = WorkFolder();
    auto encSet = MakeSet(CODEC_ID_WMA_ENC);
    auto dest = MakeSource((dir / "checks.wma").string());
    encSet->Dest = dest.get();
    auto decSet = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(AudioOnlyWma().string());
    decSet->Source = source.get();
    int err = 0;
    State enc = Create(*encSet, &err), dec = Create(*decSet, &err);
    ASSERT_TRUE(enc && dec);

    Pack a(64), b(64);
    CodecPack none = NoBuffer();
    EXPECT_EQ(Codec_Decode(nullptr, &a, &b), CODEC_INVALID_HANDLE);
    EXPECT_EQ(Codec_Encode(nullptr, &a, &b), CODEC_INVALID_HANDLE);
    EXPECT_EQ(Codec_EncodeEnd(nullptr, &a, &b), CODEC_INVALID_HANDLE);
    EXPECT_EQ(Codec_DecodeEnd(nullptr, &a), CODEC_INVALID_HANDLE);

    // The calls are kept as closures so that the loop can reset the traces and LastError directly
    // before each one runs.
    struct Case {
        const char* name;
        std::function<int()> call;
        CodecState* state;
        int result;
        const char* trace;
    } cases[] = {
        {"decode, no output buffer", [&] { return Codec_Decode(dec.get(), &a, &none); }, dec.get(), CODEC_BUF_NOTREADY,
         "Error Codec_Decode: CODEC_BUF_NOTREADY. "},
        {"decode, no input buffer", [&] { return Codec_Decode(dec.get(), &none, &b); }, dec.get(), CODEC_BUF_NOTREADY,
         "Error Codec_Decode: CODEC_BUF_NOTREADY. "},
        {"decode on the encoder", [&] { return Codec_Decode(enc.get(), &a, &b); }, enc.get(), CODEC_MISMATCH_PROTOCOL,
         "Error Codec_Decode: CODEC_MISMATCH_PROTOCOL. "},
        {"encode, no input buffer", [&] { return Codec_Encode(enc.get(), &none, &b); }, enc.get(), CODEC_BUF_NOTREADY,
         "Error Codec_Encode: IsBufExist failed. Error code: CODEC_BUF_NOTREADY"},
        {"encode on the decoder", [&] { return Codec_Encode(dec.get(), &a, &b); }, dec.get(), CODEC_MISMATCH_PROTOCOL,
         "Error Codec_Encode: IsBufExist failed. Error code: CODEC_MISMATCH_PROTOCOL"},
        {"encode end, no output buffer", [&] { return Codec_EncodeEnd(enc.get(), nullptr, &none); }, enc.get(),
         CODEC_BUF_NOTREADY, "Error Codec_EncodeEnd: CODEC_BUF_NOTREADY. "},
        {"decode end on the encoder", [&] { return Codec_DecodeEnd(enc.get(), &a); }, enc.get(),
         CODEC_MISMATCH_PROTOCOL, "Error Codec_DecodeEnd: CODEC_MISMATCH_PROTOCOL. "},
    };
    for (const Case& c : cases) {
        // Both resets are needed: the two decode rows without a buffer expect the same code and
        // the same trace, so leftovers of the first would let the second pass without doing
        // anything.
        ClearTraces();
        c.state->LastError = 0;
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(VALUE_OF(c.state->LastError), c.result) << c.name;
        EXPECT_TRUE(Traced(c.trace)) << c.name;
    }
}

// ------------------------------------------------------------------ decoding

TEST_F(WmaCodecTest, DecodingAFileGivesFfmpegsPcm) {
    const Bytes reference = FfmpegPcm(AudioOnlyWma());
    const Decoded d = DecodeFile(AudioOnlyWma());
    EXPECT_EQ(d.result, CODEC_STREAM_END);
    // 4 s of stereo 16-bit PCM; both decodes come from the same decoder, so they agree.
    EXPECT_EQ(d.pcm.size(), reference.size());
    // Four bytes per frame at 44100 frames per second turn the size into seconds. The margin of
    // 0.1 s allows for a decoded length that is not exactly the tone's.
    EXPECT_NEAR(double(d.pcm.size()) / 4 / 44100, 4.0, 0.1);
    EXPECT_LE(MaxDifference(d.pcm, reference), 1);
    EXPECT_NEAR(Rms(d.pcm), Rms(reference), Rms(reference) * 0.01);
    // Without this floor, two silent decodes would satisfy the comparisons above.
    EXPECT_GT(Rms(d.pcm), 1000.0);  // the tone, not silence
}

// One second is 44100 * 4 = 176400 bytes, so the cut must equal bytes 176400 to 529200 of the
// whole decode, 352800 in all.
TEST_F(WmaCodecTest, StartAndDurationCutThePcmToTheSample) {
    const Bytes whole = FfmpegPcm(AudioOnlyWma());
    // From 1 s for 2 s: exactly 88200 frames, the same samples as that part of the whole.
    const Decoded d = DecodeFile(AudioOnlyWma(), 10000000, 20000000);
    EXPECT_EQ(d.result, CODEC_STREAM_END);
    ASSERT_EQ(d.pcm.size(), 2u * 44100 * 4);
    const Bytes part(whole.begin() + 44100 * 4, whole.begin() + 3 * 44100 * 4);
    // The tolerance is wider here than the 1 allowed for a decode from the beginning. A cut that
    // is off by even a few samples of the 440 Hz tone would show in this comparison but hardly in
    // the RMS, so both are checked.
    EXPECT_LE(MaxDifference(d.pcm, part), 64);
    EXPECT_NEAR(Rms(d.pcm), Rms(part), Rms(part) * 0.02);
    // From 3 s to the end: the last second.
    EXPECT_EQ(DecodeFile(AudioOnlyWma(), 30000000, 0).pcm.size(), whole.size() - 3 * 44100 * 4);
}

// With 501 of 1000 bytes used, the call succeeds, writes nothing and leaves the length alone. The
// same handle must then still decode normally to the end, so the skipped call does no harm to the
// stream.
TEST_F(WmaCodecTest, AHalfFullOutputGetsNothingAndTheEndIsKept) {
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(AudioOnlyWma().string());
    set->Source = source.get();
    int err = 0;
    State s = Create(*set, &err);
    ASSERT_NE(s, nullptr);
    Pack in(5976), full(1000, 501);
    EXPECT_EQ(Codec_Decode(s.get(), &in, &full), CODEC_OK);
    EXPECT_EQ(full.Length(), 501u);
    EXPECT_TRUE(Traced("Unexpected: Codec_Decode: raw pack half full(501). "));
    // Once the end has been reported it stays reported.
    EXPECT_EQ(DecodeToEnd(s.get()).result, CODEC_STREAM_END);
    Pack out(4096);
    EXPECT_EQ(Codec_Decode(s.get(), &in, &out), CODEC_STREAM_END);
    EXPECT_EQ(Codec_DecodeEnd(s.get(), &out), CODEC_OK);
}

// Only the length is compared: it shows that the network path delivers the complete stream, while
// the samples themselves are checked by the file tests.
TEST_F(WmaCodecTest, AnHttpSourceDecodesLikeTheFile) {
    TestServer server(ReadFile(AudioOnlyWma()));
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(server.Url("/tone.wma"));
    set->Source = source.get();
    int err = 0;
    State s = Create(*set, &err);
    ASSERT_NE(s, nullptr);
    const Decoded d = DecodeToEnd(s.get());
    EXPECT_EQ(d.result, CODEC_STREAM_END);
    EXPECT_EQ(d.pcm.size(), FfmpegPcm(AudioOnlyWma()).size());
}

// The reports a reader sends the engine, as they came.
struct Report {
    int32_t code;
    std::string text, source;
};
std::mutex g_reportsMutex;
std::vector<Report> g_reports;
// Called from reader threads as well, hence the lock. The strings are copied, so the list does not
// depend on how long the CodeInfo lives.
void CollectReport(CodeInfo* info) {
    std::lock_guard lock(g_reportsMutex);
    g_reports.push_back({info->Code, info->Text, std::string(info->Source.Text)});
}
// Returns a copy taken under the lock, so callers can walk through it while readers go on
// reporting.
std::vector<Report> Reports() {
    std::lock_guard lock(g_reportsMutex);
    return g_reports;
}

// The status texts of the reports, in order.
std::vector<std::string> StatusTexts() {
    std::vector<std::string> texts;
    for (const Report& r : Reports())
        if (r.text.find("...") != std::string::npos) texts.push_back(r.text);
    return texts;
}

// The server sends a third of the file per second, so 4 s of sound take about 3 s to arrive: slow
// enough for buffering to be seen, yet faster than playback. The expected order is Connecting,
// Buffering without a number, one or more percentages, then Downloading, and the throttling must
// not cost any PCM.
TEST_F(WmaCodecTest, ASlowNetworkSourceReportsConnectingBufferingAndDownloading) {
    const Bytes file = ReadFile(AudioOnlyWma());  // 4 s of sound
    TestServer slow(file, false, file.size() / 3);  // in some 3 s
    Codec_RegInfoReport(&CollectReport);
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    auto source = MakeSource(slow.Url("/slow.wma"));
    set->Source = source.get();
    int err = 0;
    State s = Create(*set, &err);
    ASSERT_NE(s, nullptr);
    const Decoded d = DecodeToEnd(s.get());
    Codec_RegInfoReport(nullptr);
    EXPECT_EQ(d.result, CODEC_STREAM_END);
    EXPECT_EQ(d.pcm.size(), FfmpegPcm(AudioOnlyWma()).size());

    const std::vector<std::string> texts = StatusTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts.front(), "Connecting...");
    EXPECT_EQ(texts[1], "Buffering...");
    EXPECT_EQ(texts.back(), "Downloading...");
    int last = 0;
    // Walks over the entries between the first two texts and the last. Percentages have to rise
    // strictly from above 0 and stay below 100, so repeating a value fails. At least four texts
    // are required above, which guarantees that this loop runs.
    for (size_t i = 2; i + 1 < texts.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(std::sscanf(texts[i].c_str(), "Buffering(%d%%)...", &percent), 1) << texts[i];
        EXPECT_GT(percent, last) << "the buffer fills";
        EXPECT_LT(percent, 100);
        last = percent;
    }
    EXPECT_GT(last, 0) << "a percentage was reported";
    for (const Report& r : Reports()) EXPECT_EQ(r.source, slow.Url("/slow.wma"));

    // A local file neither connects nor buffers.
    Codec_RegInfoReport(&CollectReport);
    {
        std::lock_guard lock(g_reportsMutex);
        // Drops the network reports, so that the empty list expected below speaks for the local
        // file alone.
        g_reports.clear();
    }
    EXPECT_EQ(DecodeFile(AudioOnlyWma()).result, CODEC_STREAM_END);
    Codec_RegInfoReport(nullptr);
    EXPECT_TRUE(StatusTexts().empty());
}

// Both readers run at once while the test calls the watchdog's timer function itself, so the
// moments at which it looks are under the test's control. A stalled reader is spared as long as
// another one receives data, and a reader that has already ended must not be failed afterwards.
TEST_F(WmaCodecTest, TheWatchdogFailsStalledReadersOnlyWhenNoLiveReaderReceivesAnything) {
    const Bytes file = ReadFile(AudioOnlyWma());
    TestServer stalling(file, false, 0, file.size() / 2);  // half of the file, then nothing
    TestServer slow(file, false, file.size() / 2);          // the whole file in some 2 s
    Codec_RegInfoReport(&CollectReport);
    std::vector<std::unique_ptr<SourceRecord>> sources;
    std::vector<State> states;
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    for (const std::string& url : {stalling.Url("/stalls.wma"), slow.Url("/slow.wma")}) {
        sources.push_back(MakeSource(url));
        set->Source = sources.back().get();
        int err = 0;
        states.push_back(Create(*set, &err));
        ASSERT_NE(states.back(), nullptr);
    }
    std::vector<Decoded> results(2);
    std::vector<std::thread> tasks;
    // Each decoder needs its own thread, because the test has to go on calling the timer while
    // they run. The results vector has its full size before the threads start, and each writes
    // only its own element.
    for (int i = 0; i < 2; ++i) tasks.emplace_back([&, i] { results[i] = DecodeToEnd(states[i].get()); });
    auto timeouts = [] {
        std::vector<std::string> sources;
        // The code is compared as unsigned because the field is a signed 32-bit number and
        // 0xC00D0013 lies above its positive range.
        for (const Report& r : Reports())
            if (r.text == "(Error code: TIMEOUT)" && uint32_t(r.code) == 0xC00D0013) sources.push_back(r.source);
        return sources;
    };

    // While the slow source still delivers, the stalled one is left alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    McDataPumpOutWatch_Timer();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    McDataPumpOutWatch_Timer();
    EXPECT_TRUE(timeouts().empty());

    // Once the slow one has ended, nothing arrives anywhere: the stalled one fails, the ended
    // one is left as it is.
    tasks[1].join();
    EXPECT_EQ(results[1].result, CODEC_STREAM_END);
    // There is no pause between these two ticks, and by now neither server is delivering, so the
    // second one covers a span without any data. The join that follows returns only because the
    // stalled decoder has been failed.
    McDataPumpOutWatch_Timer();
    McDataPumpOutWatch_Timer();
    tasks[0].join();
    Codec_RegInfoReport(nullptr);
    EXPECT_EQ(results[0].result, CODEC_DECODE_FAILED);
    EXPECT_EQ(timeouts(), std::vector<std::string>{stalling.Url("/stalls.wma")});
}

// Null state, null set and 0 address every reader at once. If the reset missed one of them, its
// thread would go on waiting for the silent server.
TEST_F(WmaCodecTest, AResetWithoutArgumentsAbortsTheOpensOfAllReaders) {
    TestServer silent({}, true);
    std::vector<State> states;
    std::vector<std::unique_ptr<SourceRecord>> sources;
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    for (int i = 0; i < 2; ++i) {
        sources.push_back(MakeSource(silent.Url("/stream" + std::to_string(i) + ".asf")));
        set->Source = sources.back().get();
        int err = 0;
        states.push_back(Create(*set, &err));
        ASSERT_NE(states.back(), nullptr);
    }
    // Each first decoding step waits for an open that the server never answers.
    std::vector<int> results(2, 0);
    std::vector<std::thread> tasks;
    for (int i = 0; i < 2; ++i) {
        tasks.emplace_back([&, i] {
            Pack in(64), out(4096);
            results[i] = Codec_Decode(states[i].get(), &in, &out);
        });
    }
    // Nothing synchronises this call with the two threads, so the expected failure has to hold
    // whether a decode is already waiting or is only about to begin.
    Codec_Reset(nullptr, nullptr, 0);
    for (auto& t : tasks) t.join();
    EXPECT_EQ(results[0], CODEC_DECODE_FAILED);
    EXPECT_EQ(results[1], CODEC_DECODE_FAILED);
}

// ------------------------------------------------------------------ encoding

TEST_F(WmaCodecTest, TheEncoderWritesAWmaFileFfprobeReads) {
    // Encodes through the plug-in and lets outside tools judge the file. The third row asks for
    // 100 kbit/s and expects a stream of 128, so an unlisted bitrate is replaced and not refused.
    const fs::path dir = WorkFolder();
    // 3 s of the fixture's tone as PCM.
    const Bytes tone = FfmpegPcm(AudioOnlyWma());
    struct Case {
        const char* name;
        uint32_t mode;
        int bitrate;
        int channels;
        const char* bitrateText;
    } cases[] = {
        {"stereo64.wma", 0, 64, 2, "bit_rate=64"}, {"mono.wma", 3, 32, 1, "bit_rate=32"},
        {"odd-bitrate.wma", 0, 100, 2, "bit_rate=128"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        auto set = MakeSet(CODEC_ID_WMA_ENC, 44100, c.mode);
        set->Bitrate = c.bitrate;
        auto dest = MakeSource(file.string());
        set->Dest = dest.get();
        auto tags = std::make_unique<TagInfo>();
        // Zeroed first, so that the tag fields not set below are empty.
        std::memset(tags.get(), 0, sizeof *tags);
        std::strcpy(tags->Title, "Morning Show");
        std::strcpy(tags->Author, "Radio Köln");
        tags->Track = 7;
        set->Tags = tags.get();
        int err = 0;
        State s = Create(*set, &err);
        ASSERT_NE(s, nullptr) << c.name << " " << err;

        // 3 s of PCM, in the engine's pieces of 17208 bytes.
        const size_t frameBytes = size_t(c.channels) * 2;
        Bytes pcm;
        // Takes 132300 frames from the stereo tone. Stereo rows copy all 4 bytes of each, the mono
        // row only the first 2, which is the left channel.
        for (size_t i = 0; i < 3 * 44100; ++i) {
            pcm.insert(pcm.end(), tone.begin() + long(i * 4), tone.begin() + long(i * 4 + frameBytes));
        }
        // Mirrors the plug-in's clock, which drops the fraction in every call. For stereo, 17208
        // bytes are 97.55 ms and count as 97; thirty such pieces and a last one of 12960 bytes (73
        // ms) give 2983, not 3000. That is why the later check asks only for more than 2900.
        uint32_t ms = 0;  // truncated per call
        for (size_t at = 0; at < pcm.size();) {
            const size_t n = std::min<size_t>(17208, pcm.size() - at);
            Pack in(17208, uint32_t(n)), out(1024);
            std::memcpy(in.buffer.data(), pcm.data() + at, n);
            ASSERT_EQ(Codec_Encode(s.get(), &in, &out), CODEC_OK);
            const size_t taken = n - in.Length();
            ms += uint32_t(taken * 1000 / (44100 * frameBytes));
            // Advances by what was taken, not by what was offered, so a remainder would be offered
            // again with the next piece.
            at += taken;
        }
        EXPECT_EQ(VALUE_OF(s->MsPassed), ms) << c.name;
        EXPECT_GT(ms, 2900u);
        Pack in(64), out(1024);
        EXPECT_EQ(Codec_EncodeEnd(s.get(), &in, &out), CODEC_ENCODE_FINISHED);
        EXPECT_EQ(out.Length(), 0u);
        // Destroys the encoder before ffprobe and ffmpeg open its file.
        s.reset();

        const std::string info = Probe(file, "stream=codec_name,sample_rate,channels:format=duration,bit_rate:format_tags=title,artist,track");
        EXPECT_NE(info.find("codec_name=wmav2"), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=" + std::to_string(c.channels)), std::string::npos) << info;
        EXPECT_NE(info.find("title=Morning Show"), std::string::npos) << info;
        EXPECT_NE(info.find("artist=Radio Köln"), std::string::npos) << info;
        EXPECT_NE(info.find("track=7"), std::string::npos) << info;
        // The number starts 9 characters after the match, the length of "duration="; stod stops at
        // the end of the line.
        const double duration = std::stod(info.substr(info.find("duration=") + 9));
        EXPECT_NEAR(duration, 3.0, 0.15) << c.name;
        // The nominal bitrate of the stream, in kbit/s.
        const std::string rate = Probe(file, "stream=bit_rate");
        EXPECT_EQ(std::stoi(rate.substr(rate.find('=') + 1)) / 1000, std::stoi(c.bitrateText + 9)) << c.name;
        // And the file decodes to the tone again.
        const Bytes back = FfmpegPcm(file);
        EXPECT_NEAR(double(back.size()) / double(frameBytes) / 44100, 3.0, 0.1) << c.name;
        // Only half the tone's level is required, since lossy coding changes the samples; silence
        // or a badly damaged signal still fails.
        EXPECT_GT(Rms(back), 0.5 * Rms(tone)) << c.name;
    }
}

// ------------------------------------------------------------------ probe and container row

TEST_F(WmaCodecTest, ReadInfoReadsTheHeaderOfAFixture) {
    const Bytes file = ReadFile(AudioOnlyWma());
    auto info = std::make_unique<AudInfo>();
    std::memset(info.get(), 0, sizeof *info);
    // Passes at most the first 16384 bytes, as a probe would. The file size expected below is that
    // of the whole file, so it has to come from the header and not from the length of the buffer.
    ASSERT_EQ(Codec_ReadInfo(file.data(), int(std::min<size_t>(file.size(), 16384)), info.get(), nullptr), CODEC_OK);
    EXPECT_EQ(VALUE_OF(info->SampleRate), 44100u);
    EXPECT_EQ(VALUE_OF(info->BitsPerSample), 16);
    EXPECT_EQ(VALUE_OF(info->ChannelMode), 0u);
    EXPECT_EQ(VALUE_OF(info->DurationSeconds), 4u);
    EXPECT_EQ(VALUE_OF(info->FileSize), uint32_t(file.size()));
    const asf_files::Layout l = asf_files::ReadLayout(file);
    // The saved header includes the 50 bytes that open the Data Object, so it ends exactly where
    // the first packet begins. CTN_WriteHead puts the same range back.
    EXPECT_EQ(VALUE_OF(info->HeaderLength), uint32_t(l.data + 50));
    EXPECT_EQ(std::memcmp(info->Header, file.data(), l.data + 50), 0);
    EXPECT_EQ(VALUE_OF(info->VideoStreams), 0);
    EXPECT_TRUE(Traced("Read head info ok. Channels: 2; Samplerate: 44100; BitsPerSample:16.TimeLength: 4 s"));

    EXPECT_EQ(Codec_ReadInfo(nullptr, 100, info.get(), nullptr), CODEC_INVALID_PARAM);
    EXPECT_EQ(Codec_ReadInfo(file.data(), 100, nullptr, nullptr), CODEC_INVALID_PARAM);
    const Bytes junk(4096, 0x55);
    EXPECT_EQ(Codec_ReadInfo(junk.data(), int(junk.size()), info.get(), nullptr), CODEC_NO_HEADER);
}

TEST_F(WmaCodecTest, AHeaderLargerThanTheProbeWindowIsRefusedWithAReason) {
    // A long description makes a header of some 12 kB: more than a download can carry.
    const fs::path file = media_tools::Fixture("long-description.wma", [](const fs::path& dir) {
        media_tools::Must({"ffmpeg", "-v", "error", "-bitexact", "-f", "lavfi", "-i", "sine=duration=2", "-c:a", "wmav2",
                           "-metadata", "comment=" + std::string(6000, 'x'), (dir / "long-description.wma").string()});
    });
    const Bytes bytes = ReadFile(file);
    // Makes sure that the fixture really exceeds the window; otherwise the refusal below would
    // prove nothing. The 6000 characters take 12000 bytes, as ASF stores text in UTF-16.
    ASSERT_GT(asf_files::ReadLayout(bytes).data + 50, 8192u);
    Codec_RegInfoReport(&CollectReport);
    auto info = std::make_unique<AudInfo>();
    std::memset(info.get(), 0, sizeof *info);
    EXPECT_EQ(Codec_ReadInfo(bytes.data(), 8192, info.get(), nullptr), CODEC_NO_HEADER);
    Codec_RegInfoReport(nullptr);
    const std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("larger than the 8192 bytes"), std::string::npos) << reports[0].text;
    EXPECT_TRUE(Traced("Error: Codec_ReadInfo: The Windows Media header of this stream ("));
    // A refused header leaves the length at the zero set above, so no partial header is handed on.
    EXPECT_EQ(VALUE_OF(info->HeaderLength), 0u);
}

// Unlike the codec calls, success is 0 here; 4 answers a source that cannot be opened and 1 a null
// source.
TEST_F(WmaCodecTest, ReadHeadAnswersTheSourcesFormatAndTags) {
    auto source = MakeSource(AudioOnlyWma().string());
    auto info = std::make_unique<StreamTransInfo>();
    std::memset(info.get(), 0, sizeof *info);
    ASSERT_EQ(Codec_ReadHead(source.get(), info.get()), 0);
    EXPECT_EQ(VALUE_OF(info->Format.CodecId), CODEC_ID_WMA_DEC);
    EXPECT_EQ(VALUE_OF(info->Format.SampleRate), 44100u);
    EXPECT_EQ(VALUE_OF(info->Format.ChannelMode), 0u);
    EXPECT_EQ(VALUE_OF(info->Format.ContainerKind), 3);
    EXPECT_EQ(VALUE_OF(info->Format.CheckMode), 1);
    EXPECT_EQ(VALUE_OF(info->DurationSeconds), 4u);
    EXPECT_EQ(VALUE_OF(info->IsUrl), 0);
    EXPECT_EQ(VALUE_OF(info->Seekable), 1);
    // The umlauts check the conversion: the file holds the title in UTF-16, and it must come back
    // in the encoding of this source text.
    EXPECT_STREQ(info->Tags.Title, "Grüße aus Köln");
    EXPECT_STREQ(info->Tags.Author, "Corvasso");
    EXPECT_STREQ(info->Tags.Copyright, "none");

    auto missing = MakeSource((WorkFolder() / "missing.wma").string());
    EXPECT_EQ(Codec_ReadHead(missing.get(), info.get()), 4);
    EXPECT_EQ(Codec_ReadHead(nullptr, info.get()), 1);
}

TEST_F(WmaCodecTest, WriteHeadPutsTheSavedHeaderBack) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(AudioOnlyWma());
    const asf_files::Layout l = asf_files::ReadLayout(original);
    const size_t headerLength = l.data + 50;
    auto set = MakeSet(CODEC_ID_WMA_DEC);
    set->HeaderLength = uint32_t(headerLength);
    std::memcpy(set->Header, original.data(), headerLength);

    // A written file whose header room was left zero gets the saved header.
    Bytes blank = original;
    std::fill(blank.begin(), blank.begin() + long(headerLength), 0);
    const fs::path file = dir / "out.wma";
    // Starts from an empty file, so afterwards the file must consist of exactly the saved header.
    WriteFile(file, {});
    EXPECT_EQ(CTN_WriteHead(file.c_str(), set.get()), 0);
    EXPECT_EQ(ReadFile(file), Bytes(original.begin(), original.begin() + long(headerLength)));

    // Length 0: nothing written.
    WriteFile(file, blank);
    // A length of 0 counts as success with a warning, and the zeroed header room of the file must
    // stay as it was.
    set->HeaderLength = 0;
    EXPECT_EQ(CTN_WriteHead(file.c_str(), set.get()), 0);
    EXPECT_EQ(ReadFile(file), blank);
    EXPECT_TRUE(Traced("Warning: CTN_WriteHead head len 0. WmaCodec("));

    // Restores the length, so that the calls below fail because of their arguments and not through
    // the path for length 0.
    set->HeaderLength = uint32_t(headerLength);
    EXPECT_EQ(CTN_WriteHead(nullptr, set.get()), 1);
    EXPECT_EQ(CTN_WriteHead(file.c_str(), nullptr), 1);
    EXPECT_EQ(CTN_WriteHead((dir / "none" / "x.wma").c_str(), set.get()), 2);
}

// A downloaded file lacks its sizes and counts until the tail is written. This test checks when
// CTN_WriteTail fills them in: for a whole file and when no settings are given, but not for one
// part of a divided output, where it returns 0 and leaves every byte alone.
TEST_F(WmaCodecTest, WriteTailRefreshesOnlyWholeFiles) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(AudioOnlyWma());
    const Bytes downloaded = asf_files::AsDownloaded(original);
    // The fixture has no video stream, so the table holds only the packet count and play time,
    // with no key frame records. The state keeps a pointer into it, so the table has to outlive
    // the calls.
    asf_files::IndexTable table = asf_files::IndexTable::For(original);
    auto state = std::make_unique<CodecState>();
    std::memset(state.get(), 0, sizeof *state);
    state->AsfIndex = &table.info;

    struct Case {
        const char* name;
        bool withSet;
        uint32_t attr;
        bool refreshed;
    } cases[] = {
        {"whole file", true, 0x01060300, true},
        {"part of a divided output", true, 0x00020202, false},
        {"no settings", false, 0, true},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "tail.wma";
        // Written afresh for each row; otherwise the fields refreshed by an earlier row would
        // still be there.
        WriteFile(file, downloaded);
        auto set = MakeSet(CODEC_ID_WMA_ENC);
        set->AttrWord = c.attr;
        EXPECT_EQ(CTN_WriteTail(state.get(), 3, 0, file.c_str(), c.withSet ? set.get() : nullptr), 0) << c.name;
        const Bytes after = ReadFile(file);
        if (!c.refreshed) {
            EXPECT_EQ(after, downloaded) << c.name;
            continue;
        }
        const asf_files::Layout l = asf_files::ReadLayout(after);
        // AsDownloaded set this field and the packet count to 0, so matching values can only come
        // from the call.
        EXPECT_EQ(asf_files::U64(after, l.fileProps + 40), after.size()) << c.name;
        EXPECT_EQ(l.packets, asf_files::ReadLayout(original).packets) << c.name;
        const std::string probe = Probe(file, "format=duration");
        EXPECT_NEAR(std::stod(probe.substr(probe.find('=') + 1)), 4.0, 0.2) << c.name;
    }
    EXPECT_TRUE(Traced("Key: WriteWmHeadInfo ok. numbers: 3. WmaCodec("));
    EXPECT_TRUE(Traced("Debug: CTN_WriteTail needn't write. WmaCodec("));
    EXPECT_EQ(CTN_WriteTail(nullptr, 1, 0, (dir / "tail.wma").c_str(), nullptr), 1);
    EXPECT_EQ(CTN_WriteTail(state.get(), 1, 0, nullptr, nullptr), 1);
    EXPECT_EQ(CTN_WriteTail(state.get(), 1, 0, (dir / "none.wma").c_str(), nullptr), CODEC_NO_HEADER);
}

// With 150 frames and a key frame at least every 12, the clip provides enough records to form a
// real chain. The downloaded copy ends after its data packets, so the index found at the end must
// have been built by CTN_WriteTail from these records.
TEST_F(WmaCodecTest, WriteTailFollowsTheEnginesIndexRecords) {
    // The records are the engine's own, chained by its handles; the plug-in finds them through
    // the engine's exported lookup.
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    const asf_files::Layout l = asf_files::ReadLayout(original);
    const std::vector<asf_files::KeyFrame> frames = asf_files::KeyFrames(original, l, l.videoStream);
    ASSERT_GT(frames.size(), 3u);
    auto index = std::make_unique<AsfIndexInfo>();
    std::memset(index.get(), 0, sizeof *index);
    index->DataPacketCount = uint32_t(l.packets);
    index->PlayDurationMs = asf_files::CountedPlayMs(l);
    AsfStreamIndex& slot = index->Streams[l.videoStream];
    slot.StreamNumber = uint16_t(l.videoStream);
    uint32_t head = 0;
    uint16_t span = 0;
    for (const auto& k : frames) {
        // Records come from the engine's own store and are linked by handle, not by address. The
        // append call sets head with the first record and must leave it there, which the lookup
        // after the loop confirms by comparing the first frame's packet.
        IndexRecord* r = NewIndexRecord();
        ASSERT_NE(r, nullptr);
        r->Kind = 2;
        r->StreamNumber = uint16_t(l.videoStream);
        r->TimeStamp = k.ms;
        r->Offset = k.packet;
        r->PacketCount = k.count;
        // The slot needs the largest number of packets that any key frame spans, in addition to
        // the list itself.
        span = std::max<uint16_t>(span, uint16_t(k.count));
        ASSERT_EQ(AppendIndexRecord(r, &head), 1);
    }
    slot.ListHead = head;
    ASSERT_NE(Qel_IndexRecordAt(head), nullptr);
    EXPECT_EQ(VALUE_OF(Qel_IndexRecordAt(head)->Offset), frames[0].packet);
    slot.IndexEntryCount = uint32_t(frames.size());
    slot.MaxPacketSpan = span;
    auto state = std::make_unique<CodecState>();
    std::memset(state.get(), 0, sizeof *state);
    state->AsfIndex = index.get();

    const fs::path file = dir / "video.wmv";
    WriteFile(file, asf_files::AsDownloaded(original));
    EXPECT_EQ(CTN_WriteTail(state.get(), 1, 0, file.c_str(), nullptr), 0);
    const Bytes after = ReadFile(file);
    const auto objects = asf_files::TopLevel(after);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back().id, asf_files::kSimpleIndex);
    // The index must end exactly at the end of the file. TopLevel also lists a last object that
    // does not fit, so a wrong size in the index would be caught here.
    EXPECT_EQ(objects.back().offset + objects.back().size, after.size());
    // Returns the records to the engine, whose store outlives this test, and writes the updated
    // handle back so that the slot does not keep the old one.
    uint32_t list = slot.ListHead;
    FreeIndexRecords(&list);
    slot.ListHead = list;
}

}  // namespace
