// MP3 fixtures made with sox and lame at test time, the reference decode by ffmpeg, and an
// independent reader of frame positions.
#pragma once

#include "MediaTools.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace mp3_fixtures {

namespace fs = std::filesystem;
using media_tools::Fixture;
using media_tools::Must;

// sox -D -R: no dither, repeatable; the files come out the same in every test process.
// lame -t: no info frame, so every frame of the file carries audio.

// 3 s, 44.1 kHz stereo (440 Hz left, 660 Hz right), MPEG-1 Layer III CBR 128 kbit/s.
inline fs::path StereoMp3() {
    return Fixture("stereo44k-cbr128.mp3", [](const fs::path& dir) {
        Must({"sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "in.wav").string(), "synth", "3", "sine",
              "440", "sine", "660", "vol", "0.5"});
        Must({"lame", "--quiet", "-t", "--cbr", "-b", "128", (dir / "in.wav").string(),
              (dir / "stereo44k-cbr128.mp3").string()});
    });
}

// 3 s, 22.05 kHz mono, MPEG-2 Layer III 32 kbit/s.
inline fs::path MonoMpeg2Mp3() {
    return Fixture("mono22k-mpeg2.mp3", [](const fs::path& dir) {
        Must({"sox", "-D", "-R", "-n", "-r", "22050", "-c", "1", "-b", "16", (dir / "in.wav").string(), "synth", "3", "sine",
              "300", "vol", "0.5"});
        Must({"lame", "--quiet", "-t", "-m", "m", "--cbr", "-b", "32", (dir / "in.wav").string(),
              (dir / "mono22k-mpeg2.mp3").string()});
    });
}

// 1 s tone, 1 s digital silence, 1 s tone; 44.1 kHz stereo, 128 kbit/s.
constexpr double kGapStart = 1.0;
constexpr double kGapEnd = 2.0;
inline fs::path ToneSilenceToneMp3() {
    return Fixture("tone-silence-tone.mp3", [](const fs::path& dir) {
        const std::string tone = (dir / "tone.wav").string(), gap = (dir / "gap.wav").string(),
                          all = (dir / "all.wav").string();
        Must({"sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "1", "sine", "500", "vol", "0.5"});
        Must({"sox", "-D", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", gap, "trim", "0", "1"});
        Must({"sox", "-D", "-R", tone, gap, tone, all});
        Must({"lame", "--quiet", "-t", "--cbr", "-b", "128", all, (dir / "tone-silence-tone.mp3").string()});
    });
}

// The PCM ffmpeg's decoder makes of a file (16-bit interleaved), the reference every decode is
// checked against.
inline std::vector<uint8_t> ReferencePcm(const fs::path& mp3, int* channels = nullptr) {
    const fs::path wav = Fixture(mp3.filename().string() + ".ffmpeg.wav", [&](const fs::path& dir) {
        Must({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3.string(), "-c:a", "pcm_s16le",
              (dir / (mp3.filename().string() + ".ffmpeg.wav")).string()});
    });
    media_tools::Wave w = media_tools::ReadWave(wav);
    if (channels) *channels = w.channels;
    return w.data;
}

// How far two 16-bit PCM buffers are apart: -1 when their lengths differ, else the largest
// difference of one sample.
inline int PcmDistance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.size() % 2) return -1;
    int most = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const int x = int16_t(uint16_t(a[i] | a[i + 1] << 8));
        const int y = int16_t(uint16_t(b[i] | b[i + 1] << 8));
        most = std::max(most, std::abs(x - y));
    }
    return most;
}

// Decoders round differently: one step of the last bit is the same sample.
#define EXPECT_SAME_PCM(a, b)                                              \
    do {                                                                  \
        const int pcmDistance_ = ::mp3_fixtures::PcmDistance((a), (b));    \
        EXPECT_GE(pcmDistance_, 0) << "the lengths differ";               \
        EXPECT_LE(pcmDistance_, 1);                                       \
    } while (0)

// Frame positions of an MPEG-1/2 Layer III file, read with a header table of the test's own.
struct FramePos {
    size_t offset;
    size_t size;
};

inline std::vector<FramePos> Frames(const std::vector<uint8_t>& f) {
    static constexpr int kKbps[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
    static constexpr int kRates[2][4] = {{22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
    std::vector<FramePos> frames;
    size_t pos = 0;
    while (pos + 4 <= f.size() && f[pos] == 0xFF && (f[pos + 1] & 0xF6) == 0xF2) {
        const int mpeg1 = (f[pos + 1] >> 3) & 1;
        const int kbps = kKbps[mpeg1][f[pos + 2] >> 4];
        const int rate = kRates[mpeg1][(f[pos + 2] >> 2) & 3];
        if (kbps == 0 || rate == 0) break;
        const size_t size = size_t((mpeg1 ? 144 : 72) * kbps * 1000 / rate + ((f[pos + 2] >> 1) & 1));
        if (pos + size > f.size()) break;
        frames.push_back({pos, size});
        pos += size;
    }
    return frames;
}

}  // namespace mp3_fixtures
