// The frame decoder over libmpg123: one frame in, one frame out, and the result codes the plug-in
// relies on.
#include "Mp3FrameDecoder.h"
#include "Mp3Fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace mp3_fixtures;
using media_tools::ReadFile;

// Feeds MP3 streams to the decoder call by call and holds its results against ffmpeg's PCM,
// independently read frame positions and expected return codes. A Decoder owns one handle until
// scope exit, so a test that returns early on a failed assertion still frees it.
// DecodeFrameByFrame is the shared path for the intact fixed-bitrate files, also on two threads at
// once; other tests call MP3Decode directly to watch how the cursor and the remaining count move
// on success, on a fault and on a lost reservoir.
struct Decoder {
    void* h = MP3InitDecoder();
    ~Decoder() { MP3FreeDecoder(h); }
};

// Decodes frame after frame with the cursor at each frame's first byte; checks that each call
// consumes exactly that frame and gives one frame of samples. Returns the PCM.
std::vector<uint8_t> DecodeFrameByFrame(const std::vector<uint8_t>& file, const Mp3FrameInfo& expected) {
    Decoder d;
    EXPECT_NE(d.h, nullptr);
    std::vector<uint8_t> pcm;
    // The positions come from the test's own header reader, so a decoder that steps wrongly is
    // caught at that frame and the next one still starts in the right place.
    const std::vector<FramePos> frames = Frames(file);
    EXPECT_GT(frames.size(), 100u);
    for (const FramePos& f : frames) {
        const uint8_t* cursor = file.data() + f.offset;
        int left = int(file.size() - f.offset);
        int16_t out[kMp3MaxFramePcmBytes / 2];
        EXPECT_EQ(MP3Decode(d.h, &cursor, &left, out), MP3_OK) << "frame at " << f.offset;
        EXPECT_EQ(cursor, file.data() + f.offset + f.size) << "frame at " << f.offset;
        EXPECT_EQ(left, int(file.size() - f.offset - f.size));
        Mp3FrameInfo info{};
        MP3GetLastFrameInfo(d.h, &info);
        EXPECT_EQ(0, std::memcmp(&info, &expected, sizeof info)) << "frame at " << f.offset;
        const auto* bytes = reinterpret_cast<const uint8_t*>(out);
        // outputSamps counts both channels together: a stereo MPEG-1 frame has 1152 * 2 = 2304
        // samples, which makes 4608 bytes.
        pcm.insert(pcm.end(), bytes, bytes + info.outputSamps * 2);
    }
    return pcm;
}

TEST(Mp3FindSyncWord, FindsTheFirstByteFFFollowedByE0OrMore) {
    // 0xDF lacks the third sync bit (1101 1111), so the case holding it answers 2, the later pair.
    // A last 0xFF has no byte after it and gives -1.
    struct Case {
        std::vector<uint8_t> bytes;
        int offset;
    } cases[] = {
        {{}, -1},
        {{0xFF}, -1},
        {{0xFF, 0xE0}, 0},
        {{0xFF, 0xDF, 0xFF, 0xFB}, 2},
        {{0x00, 0xFF, 0xFF}, 1},
        {{0x12, 0x34, 0x56, 0xFF}, -1},
        {{0xE0, 0xFF, 0x00, 0xFF, 0xE1}, 3},
    };
    for (const auto& c : cases) {
        media_tools::GuardedBuffer b(c.bytes);
        EXPECT_EQ(MP3FindSyncWord(b.data(), int(b.size())), c.offset);
    }
    EXPECT_EQ(MP3FindSyncWord(nullptr, 10), -1);
}

TEST(Mp3Decode, Mpeg1StereoFramesDecodeOneByOneToWhatFfmpegMakes) {
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const Mp3FrameInfo expected{128000, 2, 44100, 16, 2304, 3, 0};
    EXPECT_SAME_PCM(DecodeFrameByFrame(file, expected), ReferencePcm(StereoMp3()));
}

TEST(Mp3Decode, Mpeg2MonoFramesDecodeOneByOneToWhatFfmpegMakes) {
    const std::vector<uint8_t> file = ReadFile(MonoMpeg2Mp3());
    // An MPEG-2 Layer III frame has 576 samples per channel, half of MPEG-1, and reports version 1
    // where MPEG-1 reports 0.
    const Mp3FrameInfo expected{32000, 1, 22050, 16, 576, 3, 1};
    int channels = 0;
    const std::vector<uint8_t> reference = ReferencePcm(MonoMpeg2Mp3(), &channels);
    EXPECT_EQ(channels, 1);
    EXPECT_SAME_PCM(DecodeFrameByFrame(file, expected), reference);
}

// Where each frame of a free-bitrate stream begins, found by the test's own header match (the
// same four header bits as the first frame); ffmpeg does not decode free-bitrate streams.
std::vector<size_t> FreeFormatFrameStarts(const std::vector<uint8_t>& f) {
    std::vector<size_t> starts;
    // The mask 0xFC leaves out the padding and private bits, which may change between frames. A
    // match within 100 bytes of the last start is taken for audio data that looks like a header.
    for (size_t i = 0; i + 4 <= f.size(); ++i)
        if (f[i] == f[0] && f[i + 1] == f[1] && (f[i + 2] & 0xFC) == (f[0 + 2] & 0xFC) && (f[i + 3] >> 6) == (f[3] >> 6) &&
            (starts.empty() || i - starts.back() > 100))
            starts.push_back(i);
    return starts;
}

TEST(Mp3Decode, FreeBitrateFramesEndAtTheNextSyncAndTheLastOneHasTheStreamsSize) {
    const fs::path mp3 = Fixture("freeformat.mp3", [](const fs::path& dir) {
        Must({"sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "in.wav").string(), "synth", "1", "sine",
              "440", "vol", "0.5"});
        // 400 kbit/s is above the table's 320, so the headers carry bitrate index 0, at which
        // Frames stops; hence the finder above. One second makes about 38 frames (44100 / 1152).
        Must({"lame", "--quiet", "-t", "--freeformat", "-b", "400", (dir / "in.wav").string(),
              (dir / "freeformat.mp3").string()});
    });
    const std::vector<uint8_t> file = ReadFile(mp3);
    const std::vector<size_t> starts = FreeFormatFrameStarts(file);
    ASSERT_GT(starts.size(), 30u);
    Decoder d;
    const uint8_t* cursor = file.data();
    int left = int(file.size());
    size_t frames = 0;
    int16_t out[kMp3MaxFramePcmBytes / 2];
    int rc = MP3_OK;
    // At the end of the input the loop stops without another call, so rc keeps the last frame's
    // result; an early fault stays in rc for the check below.
    while (left > 0 && (rc = MP3Decode(d.h, &cursor, &left, out)) == MP3_OK) {
        ASSERT_LT(frames, starts.size());
        EXPECT_EQ(size_t(cursor - file.data()), frames + 1 < starts.size() ? starts[frames + 1] : file.size());
        Mp3FrameInfo info{};
        MP3GetLastFrameInfo(d.h, &info);
        EXPECT_EQ(info.outputSamps, 2304) << "frame " << frames;
        // One byte more or less in a frame shifts the bitrate by about 306 bit/s (8 * 44100 /
        // 1152), so the tolerance covers rounding of the frame size.
        EXPECT_NEAR(info.bitrate, 400000, 2000);
        ++frames;
    }
    EXPECT_EQ(rc, MP3_OK);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(frames, starts.size()) << "the last frame is decoded too";
}

TEST(Mp3Decode, FaultsReportTheirCodeAndConsumeOnlyWhatTheCodeSays) {
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<FramePos> frames = Frames(file);
    ASSERT_GT(frames.size(), 10u);
    const std::vector<uint8_t> first(file.begin(), file.begin() + long(frames[0].size));
    auto withHeader = [&](uint8_t b1, uint8_t b2, uint8_t b3) {
        std::vector<uint8_t> v = first;
        v[1] = b1, v[2] = b2, v[3] = b3;
        return v;
    };
    // Second byte 0xFB means MPEG-1 Layer III: version bits 11, layer bits 01. 0xFF and 0xFD turn
    // the layer bits into 11 and 10, 0xEB the version bits into the reserved 01. In the third byte
    // 0x9C sets rate index 3, 0xF0 bitrate index 15 and 0x00 index 0, whose frame size only a
    // following sync can tell.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int rc;
    } cases[] = {
        {"frame cut by one byte", std::vector<uint8_t>(first.begin(), first.end() - 1), MP3_ERR_INDATA_UNDERFLOW},
        {"header cut", {0xFF, 0xFB, 0x90}, MP3_ERR_INDATA_UNDERFLOW},
        {"layer I", withHeader(0xFF, 0x90, 0x44), MP3_ERR_INVALID_FRAMEHEADER},
        {"layer II", withHeader(0xFD, 0x90, 0x44), MP3_ERR_INVALID_FRAMEHEADER},
        {"reserved version", withHeader(0xEB, 0x90, 0x44), MP3_ERR_INVALID_FRAMEHEADER},
        {"reserved sample rate", withHeader(0xFB, 0x9C, 0x44), MP3_ERR_INVALID_FRAMEHEADER},
        {"bad bitrate", withHeader(0xFB, 0xF0, 0x44), MP3_ERR_INVALID_FRAMEHEADER},
        {"free bitrate without a next frame", withHeader(0xFB, 0x00, 0x44), MP3_ERR_FREE_BITRATE_SYNC},
    };
    for (const auto& c : cases) {
        Decoder d;
        media_tools::GuardedBuffer b(c.bytes);
        const uint8_t* cursor = b.data();
        int left = int(b.size());
        int16_t out[kMp3MaxFramePcmBytes / 2];
        EXPECT_EQ(MP3Decode(d.h, &cursor, &left, out), c.rc) << c.name;
        EXPECT_EQ(cursor, b.data()) << c.name;
        EXPECT_EQ(left, int(b.size())) << c.name;
        // Filled with ones so that a zero can only come from the call.
        Mp3FrameInfo info{1, 1, 1, 1, 1, 1, 1};
        MP3GetLastFrameInfo(d.h, &info);
        EXPECT_EQ(info.samprate, 0) << c.name << ": nothing was decoded";
    }
}

// The reservoir distance is the 9-bit field right after a 4-byte header without CRC: bytes 0x01
// 0x80 give (1 << 1) | 1 = 3 bytes back. Zero means the frame needs nothing from earlier ones.
TEST(Mp3Decode, AFrameWhoseReservoirLiesBeforeTheInputIsConsumedWithoutSamples) {
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<FramePos> frames = Frames(file);
    // The first frame, past the start, whose main data begins in the frames before it.
    size_t k = 1;
    while (k < frames.size() && ((file[frames[k].offset + 4] << 1) | (file[frames[k].offset + 5] >> 7)) == 0) ++k;
    ASSERT_LT(k + 3, frames.size());
    Decoder d;
    // The new decoder has never seen the bytes that frame k refers back to. Unlike a cut frame,
    // this one is consumed, so the caller can go on with the next.
    const uint8_t* cursor = file.data() + frames[k].offset;
    int left = int(file.size() - frames[k].offset);
    int16_t out[kMp3MaxFramePcmBytes / 2];
    EXPECT_EQ(MP3Decode(d.h, &cursor, &left, out), MP3_ERR_MAINDATA_UNDERFLOW);
    EXPECT_EQ(cursor, file.data() + frames[k].offset + frames[k].size);
    // The frames after it fill the reservoir: decoding goes on within a few frames.
    int rc = MP3_ERR_MAINDATA_UNDERFLOW;
    for (int i = 0; i < 3 && rc != MP3_OK; ++i) rc = MP3Decode(d.h, &cursor, &left, out);
    EXPECT_EQ(rc, MP3_OK);
}

TEST(Mp3Decode, HandlesAreCheckedBeforeUse) {
    Decoder d;
    // Readable memory that is no decoder, so a test for null alone would not be enough.
    int junk[8] = {};
    EXPECT_TRUE(IsBadDecoderHandle(nullptr));
    EXPECT_TRUE(IsBadDecoderHandle(junk));
    EXPECT_FALSE(IsBadDecoderHandle(d.h));

    // A good header without the rest of its frame: the argument error has to win over the
    // underflow that such short input gives.
    const uint8_t frame[4] = {0xFF, 0xFB, 0x90, 0x44};
    const uint8_t* cursor = frame;
    int left = 4;
    int16_t out[kMp3MaxFramePcmBytes / 2];
    EXPECT_EQ(MP3Decode(nullptr, &cursor, &left, out), MP3_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(MP3Decode(junk, &cursor, &left, out), MP3_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(MP3Decode(d.h, &cursor, &left, nullptr), MP3_ERR_INVALID_ARGUMENT);

    Mp3FrameInfo info{1, 1, 1, 1, 1, 1, 1};
    MP3GetLastFrameInfo(nullptr, &info);
    EXPECT_EQ(info.bitrate + info.nChans + info.samprate + info.bitsPerSample + info.outputSamps + info.layer +
                  info.version,
              0);
    MP3FreeDecoder(nullptr);
    MP3FreeDecoder(junk);  // not a decoder: ignored
}

TEST(Mp3Decode, DecodersOnTwoThreadsKeepTheirOwnState) {
    const std::vector<uint8_t> stereo = ReadFile(StereoMp3());
    const std::vector<uint8_t> mono = ReadFile(MonoMpeg2Mp3());
    // The references are ready before the threads start, so neither thread runs an external tool.
    const std::vector<uint8_t> stereoRef = ReferencePcm(StereoMp3());
    const std::vector<uint8_t> monoRef = ReferencePcm(MonoMpeg2Mp3());
    std::vector<uint8_t> a, b;
    std::thread ta([&] { a = DecodeFrameByFrame(stereo, {128000, 2, 44100, 16, 2304, 3, 0}); });
    std::thread tb([&] { b = DecodeFrameByFrame(mono, {32000, 1, 22050, 16, 576, 3, 1}); });
    ta.join();
    tb.join();
    EXPECT_SAME_PCM(a, stereoRef);
    EXPECT_SAME_PCM(b, monoRef);
}

}  // namespace
