// The plug-in's decoding and probing over a scripted frame decoder: the result paths that real
// streams rarely take. This test program's folder holds no Qxfilter02, so the silence search is
// switched off here.
#include "FakeMp3Decoder.h"
#include "MediaTools.h"
#include "Mp3Decoder_realfix.h"
#include "RawPackState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fake_mp3::Script;
using fake_mp3::Step;

// Trace lines pile up here for the whole test; SetUp empties the list, and a test that checks for
// a missing line has to clear it itself first.
std::vector<std::string> g_lines;
void Collect(int, const char* text) { g_lines.emplace_back(text); }

// Looks for a part of a line, so that tests need not know the source line numbers which some
// traces carry.
bool Traced(const std::string& text) {
    for (const auto& l : g_lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// n bytes that start with a sync word and hold no other.
std::vector<uint8_t> Frames(int count, int n = 100) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> f(size_t(n), 0);
        // 0xFF 0xFB meets the fake's sync rule (second byte at least 0xE0), and the zeros behind
        // it cannot, so a search from inside one frame stops at the start of the next.
        f[0] = 0xFF;
        f[1] = 0xFB;
        v.insert(v.end(), f.begin(), f.end());
    }
    return v;
}

CodecSet Mp3Set() {
    CodecSet set{};
    set.CodecId = CODEC_ID_MP3_DEC;
    set.BitsPerSample = 16;
    return set;
}

// One codec instance with its own input and output packs, so that two of them in a test share
// nothing but the fake's script.
struct Instance {
    CodecState* state = nullptr;
    std::vector<uint8_t> inBuf = std::vector<uint8_t>(65536), outBuf = std::vector<uint8_t>(1 << 20);
    CodecPack in{}, out{};

    Instance() {
        CodecSet set = Mp3Set();
        int err = CODEC_COM_FAILED;
        state = Codec_Create(&set, 0, &err);
        EXPECT_NE(state, nullptr);
        in.Pack.Data = inBuf.data();
        in.Pack.Capacity = uint32_t(inBuf.size());
        out.Pack.Data = outBuf.data();
        out.Pack.Capacity = uint32_t(outBuf.size());
        UpdatePackState(&in.Pack);
        UpdatePackState(&out.Pack);
    }
    ~Instance() { Codec_Destroy(state); }

    // Replaces the whole input instead of adding to it: what an earlier Decode left is
    // overwritten. The bytes must fit the 65536 of inBuf.
    void Input(const std::vector<uint8_t>& bytes, bool last) {
        if (!bytes.empty()) std::memcpy(inBuf.data(), bytes.data(), bytes.size());
        in.Pack.Length = uint32_t(bytes.size());
        UpdatePackState(&in.Pack);
        state->InputEnded = last ? 1 : 0;
    }
    std::vector<uint8_t> Kept() const { return {inBuf.begin(), inBuf.begin() + long(in.Pack.Length)}; }
    int Decode() { return Codec_Decode(state, &in, &out); }
};

class FakeDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        Codec_RegTrace(Collect);
    }
    // Takes the callback away again, so nothing is collected between tests.
    void TearDown() override { Codec_RegTrace(nullptr); }
};

TEST_F(FakeDecoder, MainDataUnderflowPassesTheFrameOverAndDecodingGoesOnInTheSameCall) {
    Instance d;
    d.Input(Frames(3), true);
    // The first step uses up frame one without output; the other two give 2304 samples of 2 bytes
    // each, so 2 x 4608 bytes are expected from a single call.
    Script({{MP3_ERR_MAINDATA_UNDERFLOW, 100}, {MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}});
    EXPECT_EQ(d.Decode(), CODEC_OK);
    EXPECT_EQ(VALUE_OF(d.out.Pack.Length), 2u * 4608);
    EXPECT_EQ(VALUE_OF(d.in.Pack.Length), 0u);
    EXPECT_EQ(fake_mp3::StepsLeft(), 0u);
    EXPECT_TRUE(Traced("MP3 DECODER Trace: Error: Codec_Decode: MP3Decode failed. error code: -2 "));
}

TEST_F(FakeDecoder, AnUnderflowThatConsumesNothingStillMovesOn) {
    Instance d;
    d.Input(Frames(2), true);
    // The input is 200 bytes, of which the steps consume 0 and 100. An empty pack after exactly
    // two decoder calls shows that the codec itself moved on to the second frame.
    Script({{MP3_ERR_MAINDATA_UNDERFLOW, 0}, {MP3_OK, 100, 2304}});
    EXPECT_EQ(d.Decode(), CODEC_OK);
    EXPECT_EQ(fake_mp3::Calls(), 2);
    EXPECT_EQ(VALUE_OF(d.out.Pack.Length), 4608u);
    EXPECT_EQ(VALUE_OF(d.in.Pack.Length), 0u);
}

TEST_F(FakeDecoder, AFrameCutOffAtTheEndOfTheInputIsGivenUpAndTheStreamEnds) {
    // With more input to come the frame would wait for its end; once the input has ended it
    // never comes, and the next call ends the stream.
    Instance d;
    d.Input(Frames(2), true);
    // The first frame's output makes the first call succeed although the second step fails; the
    // next call has nothing to give and reports the end.
    Script({{MP3_OK, 100, 2304}, {MP3_ERR_INDATA_UNDERFLOW, 0}});
    EXPECT_EQ(d.Decode(), CODEC_OK);
    EXPECT_EQ(VALUE_OF(d.out.Pack.Length), 4608u);
    EXPECT_EQ(fake_mp3::StepsLeft(), 0u);
    EXPECT_EQ(d.Decode(), CODEC_STREAM_END);
}

TEST_F(FakeDecoder, AFailureResynchronisesWithinTheCallAndTheStreamEndsOnlyWhenNoFrameIsLeft) {
    // The call goes on past a failure: ending it there, with the input ended, would end the
    // stream and drop every frame after the damage.
    for (int rc : std::initializer_list<int>{MP3_ERR_INDATA_UNDERFLOW, MP3_ERR_FREE_BITRATE_SYNC, MP3_ERR_INVALID_FRAMEHEADER,
                   MP3_ERR_INVALID_HUFFCODES, -5}) {
        for (int consumed : {0, 100}) {
            SCOPED_TRACE(testing::Message() << rc << ", consumed " << consumed);
            // A new instance for each turn, so the count of consecutive failures starts at zero
            // every time.
            Instance d;
            d.Input(Frames(3), true);
            // Either way the second step starts at offset 100: the decoder consumes the damaged
            // frame itself, or the codec searches on from offset 1 and finds the next sync word
            // there.
            Script({{rc, consumed}, {MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}});
            EXPECT_EQ(d.Decode(), CODEC_OK);
            EXPECT_EQ(VALUE_OF(d.out.Pack.Length), 2u * 4608) << "the frames after the damage";
            EXPECT_EQ(fake_mp3::StepsLeft(), 0u);
            if (consumed == 0) {
                EXPECT_EQ(fake_mp3::Calls(), 3) << "one byte passed over, then the next sync word";
            }
            EXPECT_EQ(d.Decode(), CODEC_STREAM_END) << "no frame left";
        }
    }
    // Only failures: nothing decoded with the input ended is the stream end.
    Instance d;
    d.Input(Frames(2), true);
    Script({{MP3_ERR_INVALID_HUFFCODES, 100}, {MP3_ERR_INVALID_HUFFCODES, 100}});
    EXPECT_EQ(d.Decode(), CODEC_STREAM_END);
    EXPECT_TRUE(Traced("Error: Codec_Decode: MP3Decode failed. error code: -9 "));
}

TEST_F(FakeDecoder, EachInstanceCountsItsOwnConsecutiveFailures) {
    Instance a, b;
    const std::vector<uint8_t> big = Frames(1, 5000);  // more than a call needs, one sync word
    // Gives the instance fresh input and one failing step, and returns the bytes left. The single
    // sync word matters: a second decoder call would find the script empty, fail as well and raise
    // the count by two per Decode.
    auto fail = [](Instance& d, const std::vector<uint8_t>& input) {
        d.Input(input, false);
        Script({{MP3_ERR_INVALID_FRAMEHEADER, 0}});
        d.Decode();
        return d.in.Pack.Length;
    };
    // Each failure passes over one byte, so 4999 of the 5000 stay. Fifty in a row are still within
    // the limit.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(fail(a, big), big.size() - 1) << i;

    // b decodes a frame: that must not clear a's count.
    b.Input(big, false);
    Script({{MP3_OK, 100, 2304}, {MP3_ERR_INVALID_FRAMEHEADER, 0}});
    b.Decode();
    EXPECT_EQ(VALUE_OF(b.out.Pack.Length), 4608u);

    EXPECT_EQ(fail(a, big), 0u) << "the 51st failure in a row discards the input";
    EXPECT_TRUE(Traced("Error: Codec_Decode: MP3Decode failed. error nums > 50"));

    // b's failures do not push a over the limit: a starts counting afresh after the discard.
    for (int i = 0; i < 60; ++i) fail(b, big);
    // The discard must have reset the count: otherwise this would be failure 52 in a row and leave
    // 0 bytes again.
    EXPECT_EQ(fail(a, big), big.size() - 1);
}

TEST_F(FakeDecoder, ABadDecoderHandleIsRefused) {
    Instance d;
    d.Input(Frames(2), true);
    // LastCreated is this instance's decoder only because nothing else has created one since. The
    // mark is kept in the handle, so the Script call after it does not clear it.
    fake_mp3::MarkBad(fake_mp3::LastCreated());
    Script({{MP3_OK, 100, 2304}});
    EXPECT_EQ(d.Decode(), CODEC_INVALID_HANDLE);
    // No step was taken, so the handle is checked before the decoder is called.
    EXPECT_EQ(fake_mp3::Calls(), 0);
}

TEST_F(FakeDecoder, ADecoderThatCannotBeCreatedFailsCreateAndProbe) {
    CodecSet set = Mp3Set();
    int err = CODEC_COM_FAILED;
    // The flag works for one init only and Script would clear it, so it is set right before each
    // call that should fail.
    fake_mp3::FailNextInit();
    EXPECT_EQ(Codec_Create(&set, 0, &err), nullptr);
    EXPECT_EQ(err, CODEC_INIT_FAILED);
    EXPECT_TRUE(Traced("Error(Codec_Create): MP3InitDecoder failed. Mp3Decoder_realfix("));

    const std::vector<uint8_t> input = Frames(2);
    AudInfo info{};
    fake_mp3::FailNextInit();
    // The same failure has a different code here: the probe answers CODEC_NO_MEMORY where
    // Codec_Create sets CODEC_INIT_FAILED.
    EXPECT_EQ(Codec_ReadInfo(input.data(), int(input.size()), &info, nullptr), CODEC_NO_MEMORY);
    EXPECT_TRUE(Traced("Error(Codec_ReadInfo): MP3InitDecoder failed. Mp3Decoder_realfix("));
}

TEST_F(FakeDecoder, TheProbeSkipsOverFramesItCannotUseAndStopsAtOtherFaults) {
    // The second step of every script would succeed, so `calls` shows what the probe did with the
    // first: 2 means it went on to the next frame, 1 that it gave up there.
    struct Case {
        const char* name;
        std::vector<Step> script;
        int result;
        int calls;
    } cases[] = {
        {"bad data, consumed", {{MP3_ERR_INVALID_HUFFCODES, 50}, {MP3_OK, 100, 2304}}, CODEC_OK, 2},
        {"bad data, nothing consumed", {{MP3_ERR_INVALID_HUFFCODES, 0}, {MP3_OK, 100, 2304}}, CODEC_OK, 2},
        {"free bitrate", {{MP3_ERR_FREE_BITRATE_SYNC, 0}, {MP3_OK, 100, 2304}}, CODEC_OK, 2},
        {"main data underflow", {{MP3_ERR_MAINDATA_UNDERFLOW, 100}, {MP3_OK, 100, 2304}}, CODEC_OK, 2},
        {"bad header", {{MP3_ERR_INVALID_FRAMEHEADER, 0}, {MP3_OK, 100, 2304}}, CODEC_OK, 2},
        {"cut frame", {{MP3_ERR_INDATA_UNDERFLOW, 0}, {MP3_OK, 100, 2304}}, CODEC_NO_HEADER, 1},
        {"other fault", {{-5, 0}, {MP3_OK, 100, 2304}}, CODEC_NO_HEADER, 1},
    };
    const std::vector<uint8_t> input = Frames(3);
    for (const auto& c : cases) {
        Script(c.script);
        // Fresh for every case, so values from an earlier one cannot satisfy the checks below.
        AudInfo info{};
        EXPECT_EQ(Codec_ReadInfo(input.data(), int(input.size()), &info, nullptr), c.result) << c.name;
        EXPECT_EQ(fake_mp3::Calls(), c.calls) << c.name;
        if (c.result == CODEC_OK) {
            // 44100 and 128000 are the values the fake stores for each decoded frame.
            EXPECT_EQ(VALUE_OF(info.SampleRate), 44100u) << c.name;
            EXPECT_EQ(VALUE_OF(info.Bitrate), 128000u) << c.name;
        }
    }
    // Without any 0xFF the sync search returns -1, so the probe ends before its first decoder call
    // and the scripted step stays unused.
    std::vector<uint8_t> noSync(4000, 0x00);
    Script({{MP3_OK, 100, 2304}});
    AudInfo info{};
    EXPECT_EQ(Codec_ReadInfo(noSync.data(), int(noSync.size()), &info, nullptr), CODEC_NO_HEADER);
    EXPECT_EQ(fake_mp3::Calls(), 0);
    EXPECT_TRUE(Traced("Error: Codec_ReadInfo: MP3FindSyncWord failed. "));
}

TEST_F(FakeDecoder, WithoutTheDetectorLibraryTheProbeRunsWithoutTheSilenceSearch) {
    const std::vector<uint8_t> input = Frames(3);
    Script({{MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}});
    // 11, 22 and 33 are markers: finding them unchanged shows that no search result was copied
    // into the caller's VadInfo.
    VadInfo vad{VAD_REQUEST_SEARCH, 11, 22, 33};
    AudInfo info{};
    EXPECT_EQ(Codec_ReadInfo(input.data(), int(input.size()), &info, &vad), CODEC_OK);
    EXPECT_EQ(fake_mp3::StepsLeft(), 2u) << "the probe stops at the first frame";
    EXPECT_EQ(VALUE_OF(vad.StartPos), 11);
    EXPECT_EQ(VALUE_OF(vad.EndPos), 22);
    EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 33);
    // The text stops at the bracket because a source line number follows it.
    EXPECT_TRUE(Traced("ERROR: Load VAD dll failed failed!  Mp3SilenceSearch("));

    // A request other than 1 asks for no search at all.
    g_lines.clear();
    Script({{MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}, {MP3_OK, 100, 2304}});
    VadInfo none{0, 11, 22, 33};
    EXPECT_EQ(Codec_ReadInfo(input.data(), int(input.size()), &info, &none), CODEC_OK);
    EXPECT_EQ(fake_mp3::StepsLeft(), 2u);
    EXPECT_EQ(VALUE_OF(none.StartPos), 11);
    EXPECT_EQ(VALUE_OF(none.SilentBlocks), 33);
    // Relies on the trace being cleared after the first probe, whose load failure would otherwise
    // still be found.
    EXPECT_FALSE(Traced("Load VAD dll"));
}

}  // namespace
