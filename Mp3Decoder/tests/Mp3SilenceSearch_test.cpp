// The silence search: the slot table, the block judging through Qxfilter02 (this test program's
// folder holds a copy of it), and the search over a real tone-silence-tone MP3.
#include "Mp3Decoder_realfix.h"
#include "Mp3Fixtures.h"
#include "Mp3SilenceSearch.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace mp3_fixtures;
using media_tools::ReadFile;

// Checks the silence search from the inside out: the slot table fed with plain block counts, then
// single frames of PCM judged through the loaded library, then whole buffers through
// Codec_ReadInfo. A frame's count of silent blocks goes into the table with the frame's start and
// end, and the highest count is what ends up in VadInfo. g_lines gathers trace lines for the
// real-file test, which clears it, registers Collect and unregisters it at the end.
std::vector<std::string> g_lines;
void Collect(int, const char* text) { g_lines.emplace_back(text); }

std::vector<int32_t> Blocks(const SilenceTable& t) { return {t.slots[0].blocks, t.slots[1].blocks, t.slots[2].blocks}; }

TEST(SilenceTable, KeepsFramesInThreeSlotsAndAnswersTheMostSilent) {
    // A full table gives up its lowest count without looking at the new one: 5, 9, 3 and then 2
    // leaves 5, 9, 2. Empty slots hold 0 and so fill first, from slot 0 on. With 5, 5, 5 and then
    // 1, slot 0 is replaced, and of the two fives left the later one, slot 2, is the answer.
    struct Case {
        const char* name;
        std::vector<int32_t> frames;  // silent blocks of frames 1, 2, ...
        std::vector<int32_t> slots;
        std::vector<int32_t> slotFrames;  // which frame each slot holds
        int answer;
    } cases[] = {
        {"the fewest is replaced", {5, 9, 3, 2}, {5, 9, 2}, {1, 2, 4}, 1},
        {"whatever the new count", {5, 9, 3, 10}, {5, 9, 10}, {1, 2, 4}, 2},
        {"first of equals is replaced", {5, 5, 5, 1}, {1, 5, 5}, {4, 2, 3}, 2},
        {"the later slot wins a tie", {4, 7, 7}, {4, 7, 7}, {1, 2, 3}, 2},
        {"frames without silence are not entered", {0, 6, 0, -1}, {6, 0, 0}, {2, 0, 0}, 0},
        {"an empty table answers the last slot", {0, 0}, {0, 0, 0}, {0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SilenceTable t;
        // Frame n starts at 100 * n, so a slot's start tells which frame it holds; 0 is a slot
        // never filled.
        for (size_t i = 0; i < c.frames.size(); ++i)
            RecordSilenceRun(t, int32_t(100 * (i + 1)), int32_t(100 * (i + 1) + 50), c.frames[i]);
        EXPECT_EQ(Blocks(t), c.slots) << c.name;
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(t.slots[s].start, 100 * c.slotFrames[s]) << c.name << " slot " << s;
        EXPECT_EQ(FindLongestSilence(t), c.answer) << c.name;
    }
}

TEST(SilenceTable, ReportsTheLongestSilenceIntoTheVadInfo) {
    SilenceTable t;
    // The sevens show that an empty table writes zeros and does not leave the caller's values.
    VadInfo vad{VAD_REQUEST_SEARCH, 7, 7, 7};
    ReportLongestSilence(t, &vad, 1000);
    EXPECT_EQ(VALUE_OF(vad.StartPos), 0);
    EXPECT_EQ(VALUE_OF(vad.EndPos), 0);
    EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 0);
    RecordSilenceRun(t, 418, 836, 20);
    RecordSilenceRun(t, 836, 1254, 28);
    ReportLongestSilence(t, &vad, 1000);
    EXPECT_EQ(VALUE_OF(vad.StartPos), 836);
    EXPECT_EQ(VALUE_OF(vad.EndPos), 1254);
    EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 28);
}

TEST(SilenceDetector, JudgesTheWholeBlocksOfAFrame) {
    SilenceTable t;
    LoadVadLibrary(t);
    ASSERT_TRUE(t.active);
    ASSERT_NE(t.library, nullptr);

    // A stereo 44.1 kHz MPEG-1 frame: 4608 bytes, 28 blocks; its last 128 bytes are not examined.
    std::vector<int16_t> frame(2304, 0);
    // A block is 160 bytes, so 28 blocks cover 4480 of the 4608; the loud last 64 samples lie
    // beyond them.
    for (size_t i = 2304 - 64; i < 2304; ++i) frame[i] = 20000;
    ExamineFramePcm(t, reinterpret_cast<const uint8_t*>(frame.data()), 4608, 0, 418);
    EXPECT_EQ(t.slots[0].blocks, 28);

    // Ten loud blocks first.
    std::fill(frame.begin(), frame.end(), int16_t{0});
    // 800 samples are 1600 bytes, ten blocks, which leaves 18 silent ones.
    for (size_t i = 0; i < 800; ++i) frame[i] = int16_t(i % 2 ? 9000 : -9000);
    ExamineFramePcm(t, reinterpret_cast<const uint8_t*>(frame.data()), 4608, 418, 836);
    EXPECT_EQ(t.slots[1].blocks, 18);
    EXPECT_EQ(t.slots[1].start, 418);
    EXPECT_EQ(t.slots[1].end, 836);

    UnloadVadLibrary(t);
    EXPECT_FALSE(t.active);
    EXPECT_EQ(t.library, nullptr);
    ExamineFramePcm(t, reinterpret_cast<const uint8_t*>(frame.data()), 4608, 836, 1254);
    EXPECT_EQ(t.slots[2].blocks, 0) << "nothing is judged with the search off";
}

// Index of the frame that starts at `offset`.
size_t FrameIndex(const std::vector<FramePos>& frames, int32_t offset) {
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].offset == size_t(offset)) return i;
    // Returning 0 lets the caller go on; its time check then fails too, as frame 0 lies before the
    // gap.
    ADD_FAILURE() << "no frame starts at " << offset;
    return 0;
}

TEST(SilenceSearch, FindsASilentFrameInsideTheGapOfARealFile) {
    g_lines.clear();
    Codec_RegTrace(Collect);
    const std::vector<uint8_t> file = ReadFile(ToneSilenceToneMp3());
    // Frame 90 starts at 90 * 1152 / 44100 = 2.35 s, so the cut buffer still holds the whole gap.
    const std::vector<FramePos> frames = Frames(file);
    // The whole file, and a buffer that ends in the middle of a frame past the gap.
    for (size_t size : {file.size(), size_t(frames[90].offset + 100)}) {
        VadInfo vad{VAD_REQUEST_SEARCH, -1, -1, -1};
        AudInfo info{};
        ASSERT_EQ(Codec_ReadInfo(file.data(), int(size), &info, &vad), CODEC_OK) << size;
        EXPECT_EQ(VALUE_OF(info.SampleRate), 44100u);
        EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 28) << "a whole frame of silence";
        const size_t index = FrameIndex(frames, vad.StartPos);
        // Frame 50, for instance, spans 1.306 s to 1.332 s.
        const double start = double(index) * 1152 / 44100, end = double(index + 1) * 1152 / 44100;
        EXPECT_GE(start, kGapStart) << size;
        EXPECT_LE(end, kGapEnd) << size;
        EXPECT_EQ(size_t(VALUE_OF(vad.EndPos)), frames[index].offset + frames[index].size);
    }
    bool reported = false;
    for (const auto& l : g_lines) reported |= l.find("Key: silence detected. start pos:") != std::string::npos &&
                                              l.find("buffer size:") != std::string::npos;
    EXPECT_TRUE(reported);
    Codec_RegTrace(nullptr);
}

TEST(SilenceSearch, WithoutAnyFrameTheSearchFails) {
    // Bytes of 0x20 hold no 0xFF, so no sync can be found; the -1 in SilentBlocks must still
    // become 0.
    const std::vector<uint8_t> junk(4000, 0x20);
    VadInfo vad{VAD_REQUEST_SEARCH, -1, -1, -1};
    AudInfo info{};
    EXPECT_EQ(Codec_ReadInfo(junk.data(), int(junk.size()), &info, &vad), CODEC_NO_HEADER);
    EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 0);
}

TEST(SilenceSearch, ProbesOnTwoThreadsKeepTheirOwnTables) {
    const std::vector<uint8_t> gap = ReadFile(ToneSilenceToneMp3());
    // A tone from its fifth frame on: no frame of it is wholly silent.
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<uint8_t> tone(file.begin() + long(Frames(file)[5].offset), file.end());
    VadInfo a{VAD_REQUEST_SEARCH, -1, -1, -1}, b{VAD_REQUEST_SEARCH, -1, -1, -1};
    // Several rounds give the two probes more chances to overlap. With a shared table, the gap's
    // 28 could show up in the tone's result.
    for (int round = 0; round < 5; ++round) {
        std::thread ta([&] {
            AudInfo info{};
            Codec_ReadInfo(gap.data(), int(gap.size()), &info, &a);
        });
        std::thread tb([&] {
            AudInfo info{};
            Codec_ReadInfo(tone.data(), int(tone.size()), &info, &b);
        });
        ta.join();
        tb.join();
        EXPECT_EQ(VALUE_OF(a.SilentBlocks), 28);
        EXPECT_LT(VALUE_OF(b.SilentBlocks), 28);
    }
}

}  // namespace
