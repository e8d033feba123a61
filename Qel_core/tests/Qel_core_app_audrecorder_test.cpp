// The audio recorder: commands and states, and recordings from a capture device into WAV files
// through the raw pass-through codec.
#include "Audiodev.h"
#include "MediaTools.h"
#include "Qel_core_app_audrecorder.h"
#include "Qel_core_audcapture.h"
#include "Qel_core_audplayback.h"
#include "engine_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using corvasso::testing::TempFolder;

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kCaptureBytes = kRate * 4;  // one second of 16-bit stereo

// What the fake capture device gives: a fixed pattern of kCaptureBytes in reads of at most
// 3000 bytes, then nothing. A test waits for an empty read after the last byte, by which time
// the step that read the last byte has written it.
struct CaptureScript {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint8_t> pcm;
    size_t delivered = 0;
    int emptyReadsAfterEnd = 0;
    int opens = 0;
    int closes = 0;
    int resets = 0;
    uint32_t lastNumber = 0;
    QelWaveFormat lastFormat{};
    int openAnswer = QEL_MM_OK;  // a device answer refuses the open
    // The playback device: what it played, whether it takes anything now, what it was opened for.
    std::vector<uint8_t> played;
    bool playGateOpen = true;
    int playOpenAnswer = QEL_MM_OK;
    int playOpens = 0;
    int playCloses = 0;
    std::vector<QelWaveFormat> playFormats;
    uint32_t lastPlayNumber = 0;

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        pcm.resize(kCaptureBytes);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
        delivered = 0;
        emptyReadsAfterEnd = 0;
        opens = closes = resets = 0;
        openAnswer = QEL_MM_OK;
        played.clear();
        playGateOpen = true;
        playOpenAnswer = QEL_MM_OK;
        playOpens = playCloses = 0;
        playFormats.clear();
    }
    bool WaitPlayed(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, enginetest::kPatience, [&] { return played.size() >= count; });
    }
    void OpenGate(bool open) {
        std::lock_guard<std::mutex> lock(mutex);
        playGateOpen = open;
    }
    bool WaitDrained() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, enginetest::kPatience, [&] { return emptyReadsAfterEnd > 0; });
    }
};

CaptureScript& Script() {
    static CaptureScript script;
    return script;
}

class FakeCapture final : public QelAudioDevice {
public:
    int Read(uint8_t* data, uint32_t length) override {
        CaptureScript& s = Script();
        std::lock_guard<std::mutex> lock(s.mutex);
        const size_t n = std::min<size_t>({length, 3000, s.pcm.size() - s.delivered});
        std::memcpy(data, s.pcm.data() + s.delivered, n);
        s.delivered += n;
        if (n == 0) {
            ++s.emptyReadsAfterEnd;
            s.cv.notify_all();
        }
        return static_cast<int>(n);
    }
    int Write(QelWaveBuffer*) override { return QEL_MM_NOTSUPPORTED; }
    int Reset() override {
        std::lock_guard<std::mutex> lock(Script().mutex);
        ++Script().resets;
        return QEL_MM_OK;
    }
    int Close() override {
        std::lock_guard<std::mutex> lock(Script().mutex);
        ++Script().closes;
        return QEL_MM_OK;
    }
};

// Plays at once while its gate is open; takes nothing while it is closed.
class FakePlayback final : public QelAudioDevice {
public:
    int Read(uint8_t*, uint32_t) override { return -1; }
    uint32_t Room() override {
        std::lock_guard<std::mutex> lock(Script().mutex);
        return Script().playGateOpen ? UINT32_MAX : 0;
    }
    int Write(QelWaveBuffer* buffer) override {
        CaptureScript& s = Script();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.played.insert(s.played.end(), buffer->Data.begin(), buffer->Data.begin() + buffer->Length);
        buffer->InUse = 0;
        s.cv.notify_all();
        return QEL_MM_OK;
    }
    int Reset() override { return QEL_MM_OK; }
    int Close() override {
        std::lock_guard<std::mutex> lock(Script().mutex);
        ++Script().playCloses;
        return QEL_MM_OK;
    }
};

std::unique_ptr<QelAudioDevice> OpenFake(QelAudioDirection direction, uint32_t number, const QelWaveFormat& format, int* error) {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (direction == QelAudioDirection::Playback) {
        s.playFormats.push_back(format);
        s.lastPlayNumber = number;
        *error = s.playOpenAnswer;
        if (s.playOpenAnswer != QEL_MM_OK) return nullptr;
        ++s.playOpens;
        return std::make_unique<FakePlayback>();
    }
    s.lastNumber = number;
    s.lastFormat = format;
    if (s.openAnswer != QEL_MM_OK) {
        *error = s.openAnswer;
        return nullptr;
    }
    ++s.opens;
    *error = QEL_MM_OK;
    return std::make_unique<FakeCapture>();
}

// The result callback's calls: (recorder id, failure flag).
struct ResultCalls {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> calls;
    bool WaitFor(int id) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, enginetest::kPatience, [&] {
            return std::any_of(calls.begin(), calls.end(), [id](const auto& c) { return c.first == id; });
        });
    }
    std::vector<std::pair<int, int>> Of(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::pair<int, int>> out;
        for (const auto& c : calls) {
            if (c.first == id) out.push_back(c);
        }
        return out;
    }
};

ResultCalls& Results() {
    static ResultCalls results;
    return results;
}

int OnResult(int id, int failed) {
    ResultCalls& r = Results();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.calls.emplace_back(id, failed);
    r.cv.notify_all();
    return 0;
}

// Media files made the way users get them, once per build folder: a WAV written by ffmpeg and
// an MP3 encoded by lame.
std::string ToneWav(int rate, int channels, double seconds) {
    const std::string name = "tone_" + std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(seconds) + ".wav";
    return media_tools::Fixture(name, [&](const std::filesystem::path& dir) {
               media_tools::Must({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                                  "-ac", std::to_string(channels), "-c:a", "pcm_s16le", "-bitexact", (dir / name).string()});
           })
        .string();
}

std::string ToneMp3() {
    return media_tools::Fixture("tone_lame.mp3", [](const std::filesystem::path& dir) {
               const std::string wav = (dir / "src.wav").string();
               media_tools::Must({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=2",
                                  "-ac", "2", "-c:a", "pcm_s16le", wav});
               media_tools::Must({"lame", "--quiet", "-b", "128", wav, (dir / "tone_lame.mp3").string()});
           })
        .string();
}

// ffmpeg's decode of a file: interleaved 16-bit samples in the file's own rate and channels.
std::vector<uint8_t> FfmpegPcm(const std::string& path) {
    const std::string out = media_tools::Must({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    return {out.begin(), out.end()};
}

// The played bytes are ffmpeg's decode, or within `lagFrames` frames of a shift of it (the start
// delay of an MP3 decoder) with samples at most `tolerance` apart (the rounding of two decoders).
::testing::AssertionResult SoundsLike(const std::vector<uint8_t>& played, const std::vector<uint8_t>& reference, int channels,
                                      int lagFrames, int tolerance) {
    if (played == reference) return ::testing::AssertionSuccess();
    auto samples = [](const std::vector<uint8_t>& b) {
        std::vector<int16_t> v(b.size() / 2);
        std::memcpy(v.data(), b.data(), v.size() * 2);
        return v;
    };
    const std::vector<int16_t> p = samples(played);
    const std::vector<int16_t> r = samples(reference);
    if (lagFrames == 0) {
        size_t at = 0;
        while (at < played.size() && at < reference.size() && played[at] == reference[at]) ++at;
        return ::testing::AssertionFailure() << played.size() << " bytes played, " << reference.size()
                                             << " expected, the first difference at byte " << at;
    }
    const long diff = static_cast<long>(p.size()) - static_cast<long>(r.size());
    if (std::labs(diff) > static_cast<long>(lagFrames) * channels)
        return ::testing::AssertionFailure() << p.size() << " samples played, " << r.size() << " decoded by ffmpeg";
    int best = std::numeric_limits<int>::max();
    long bestLag = 0;
    for (long lag = -lagFrames; lag <= lagFrames; ++lag) {
        const long shift = lag * channels;
        int worst = 0;
        long compared = 0;
        for (long i = 0; i < static_cast<long>(r.size()) && worst <= best; ++i) {
            const long j = i + shift;
            if (j < 0 || j >= static_cast<long>(p.size())) continue;
            worst = std::max(worst, std::abs(p[j] - r[i]));
            ++compared;
        }
        if (compared * 10 >= static_cast<long>(r.size()) * 9 && worst < best) {
            best = worst;
            bestLag = lag;
        }
    }
    if (best <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "samples differ by up to " << best << " at the best shift of " << bestLag << " frames";
}

CodecSet PcmSet(int32_t settingId) {
    CodecSet set{};
    set.SettingId = settingId;
    set.CodecId = CODEC_ID_RAW;
    set.SampleRate = kRate;
    set.BitsPerSample = 16;
    set.ChannelMode = 0;
    set.CheckMode = 1;
    return set;
}

class AudRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::StartEngineOnce();
        QelSetAudioDeviceOpen(OpenFake);
        Script().Reset();
        format_ = PcmSet(1);
        Qel_SetAudRecResultCallback(OnResult);
    }
    void TearDown() override {
        EXPECT_EQ(Qel_ProcessCommAudRec(999, 11, nullptr), 0);  // stop all
        EXPECT_EQ(QelAudRecorderCount(), 0);
        EXPECT_EQ(QelAudcapSessionCount(), 0u);
        EXPECT_EQ(QelAudplaySessionCount(), 0u);
        Qel_SetAudRecResultCallback(nullptr);
        QelSetAudioDeviceOpen(nullptr);
    }

    // A play list of `paths`, as the caller hands it over.
    SourceNode* Files(const std::vector<std::string>& paths) {
        files_.assign(paths.size(), SourceNode{});
        for (size_t i = 0; i < paths.size(); ++i) {
            std::memcpy(files_[i].Source.Text, paths[i].data(), paths[i].size());
            files_[i].Source.TextLength = static_cast<int32_t>(paths[i].size());
            files_[i].Next = i + 1 < paths.size() ? &files_[i + 1] : nullptr;
        }
        return files_.empty() ? nullptr : &files_[0];
    }
    AudRecSetting PlaySetting(SourceNode* files, int32_t kind = AUDREC_DEVICE_DEFAULT) {
        AudRecSetting s = Setting(nullptr, AUDREC_NAME_PATH, kind);
        s.List = files;
        return s;
    }
    AudLoopSetting LoopSetting(int32_t playKind = AUDREC_DEVICE_DEFAULT) {
        loopEncoder_ = PcmSet(500);
        AudLoopSetting loop{};
        loop.Record = Setting(nullptr);
        loop.PlayDeviceKind = playKind;
        loop.PlayFormat = &format_;
        loop.Encoder = &loopEncoder_;
        return loop;
    }

    // A one-node-per-output list whose destinations are `paths` (files or folders).
    CodecSetNode* Outputs(const std::vector<std::string>& paths) {
        nodes_.assign(paths.size(), CodecSetNode{});
        for (size_t i = 0; i < paths.size(); ++i) {
            nodes_[i].Set = PcmSet(static_cast<int32_t>(100 + i));
            std::memcpy(nodes_[i].Dest.Text, paths[i].data(), paths[i].size());
            nodes_[i].Dest.TextLength = static_cast<int32_t>(paths[i].size());
            nodes_[i].Next = i + 1 < paths.size() ? &nodes_[i + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : &nodes_[0];
    }

    AudRecSetting Setting(CodecSetNode* outputs, uint16_t mode = AUDREC_NAME_PATH, int32_t kind = AUDREC_DEVICE_DEFAULT) {
        AudRecSetting s{};
        s.DeviceKind = kind;
        s.DeviceNumber = 0;
        s.Format = &format_;
        s.List = outputs;
        s.NamingMode = mode;
        return s;
    }

    static std::vector<uint32_t> Ids() {
        uint32_t ids[16];
        const int n = QelAudRecorderIds(ids, 16);
        return {ids, ids + n};
    }

    CodecSet format_{};
    CodecSet loopEncoder_{};
    std::vector<CodecSetNode> nodes_;
    std::vector<SourceNode> files_;
    TempFolder dir_;
};

// ffprobe's view of a file: codec, rate, channels, duration.
std::string Probe(const std::string& path) {
    return media_tools::Must({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration", "-of",
                              "csv=p=0", path});
}

TEST_F(AudRecorderTest, RecordsTheCaptureIntoAWavFile) {
    const std::string out = dir_.File("take.wav");
    AudRecSetting setting = Setting(Outputs({out}));
    ASSERT_EQ(Qel_ProcessCommAudRec(7, 9, &setting), 0);
    EXPECT_EQ(QelAudRecorderState(7), 1);
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        EXPECT_EQ(Script().lastNumber, 0u);  // the default device
        EXPECT_EQ(+Script().lastFormat.nSamplesPerSec, kRate);
        EXPECT_EQ(+Script().lastFormat.nChannels, 2);
        EXPECT_EQ(+Script().lastFormat.wBitsPerSample, 16);
    }
    ASSERT_TRUE(Script().WaitDrained());
    ASSERT_EQ(Qel_ProcessCommAudRec(7, 0, nullptr), 0);  // stop deletes the recorder
    EXPECT_EQ(QelAudRecorderState(7), -1);
    EXPECT_EQ(Script().closes, 1);
    EXPECT_EQ(Script().resets, 1);

    EXPECT_EQ(Probe(out), "pcm_s16le,8000,2,1.000000\n");
    const media_tools::Wave wave = media_tools::ReadWave(out);
    EXPECT_EQ(wave.data, Script().pcm);
}

TEST_F(AudRecorderTest, EveryOutputGetsTheWholeCaptureAndANameByMode) {
    AudRecSetting setting = Setting(Outputs({dir_.Path(), dir_.Path() + "/"}), AUDREC_NAME_SETTING);
    ASSERT_EQ(Qel_ProcessCommAudRec(8, 9, &setting), 0);
    ASSERT_TRUE(Script().WaitDrained());
    ASSERT_EQ(Qel_ProcessCommAudRec(8, 0, nullptr), 0);
    EXPECT_EQ(Script().opens, 1);  // one device for both outputs
    for (const char* name : {"Record_100.wav", "Record_101.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Probe(dir_.File(name)), "pcm_s16le,8000,2,1.000000\n");
        EXPECT_EQ(media_tools::ReadWave(dir_.File(name)).data, Script().pcm);
    }
}

TEST_F(AudRecorderTest, DeletingAnOutputWhileRecordingEndsItsFileAndAnswers255) {
    AudRecSetting setting = Setting(Outputs({dir_.File("a.wav"), dir_.File("b.wav")}));
    ASSERT_EQ(Qel_ProcessCommAudRec(9, 9, &setting), 0);
    int first = 100;
    EXPECT_EQ(Qel_DelAudRecSetting(9, &first), 255);
    ASSERT_TRUE(Script().WaitDrained());
    ASSERT_EQ(Qel_ProcessCommAudRec(9, 0, nullptr), 0);
    // The deleted output is a valid (shorter or equal) WAV; the other has everything.
    EXPECT_NO_THROW(Probe(dir_.File("a.wav")));
    EXPECT_EQ(media_tools::ReadWave(dir_.File("b.wav")).data, Script().pcm);
    int unknown = 5;
    EXPECT_EQ(Qel_DelAudRecSetting(12345, &unknown), 166);
}

TEST_F(AudRecorderTest, FailedStartsAndRefusedSettings) {
    struct Case {
        const char* name;
        int32_t kind;
        int openAnswer;
        bool withOutputs;
        uint8_t code;
        int32_t state;
    };
    const Case cases[] = {
        {"device kind 2 is refused and the recorder stays idle", 2, QEL_MM_OK, true, 252, 0},
        {"a device that does not open", AUDREC_DEVICE_DEFAULT, QEL_MM_NODRIVER, true, 255, 12},
        {"no outputs", AUDREC_DEVICE_NUMBERED, QEL_MM_OK, false, 255, 12},
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script().Reset();
        Script().openAnswer = c.openAnswer;
        AudRecSetting setting = Setting(c.withOutputs ? Outputs({dir_.File("x.wav")}) : nullptr, AUDREC_NAME_PATH, c.kind);
        EXPECT_EQ(Qel_ProcessCommAudRec(++id, 9, &setting), c.code);
        EXPECT_EQ(QelAudRecorderState(id), c.state);
        EXPECT_EQ(QelAudcapSessionCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(dir_.File("x.wav")));
    }
    // A failed recorder refuses a stop; only stop-all removes it.
    EXPECT_EQ(Qel_ProcessCommAudRec(id, 0, nullptr), 255);
    EXPECT_EQ(QelAudRecorderState(id), 12);
}

TEST_F(AudRecorderTest, CommandsWithoutAGraph) {
    struct Case {
        const char* name;
        int command;
        bool argument;
        uint8_t code;
    };
    const Case cases[] = {
        {"stop of an idle recorder", 0, false, 255},
        {"play without a setting", 1, false, 252},
        {"pause of an idle recorder", 2, false, 255},
        {"go to begin while idle", 5, false, 255},
        {"command 6", 6, false, 255},
        {"command 7", 7, false, 255},
        {"go to end while idle", 8, false, 255},
        {"record without a setting", 9, false, 252},
        {"loop without a setting", 10, false, 252},
        {"loop whose setting names no encoder", 10, true, 252},
        {"unknown command", 42, false, 255},
    };
    AudLoopSetting loop{};
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each command for an unknown id makes a recorder with it, whatever the command answers.
        EXPECT_EQ(Qel_ProcessCommAudRec(++id, c.command, c.argument ? &loop : nullptr), c.code);
        EXPECT_EQ(QelAudRecorderState(id), 0);
    }
    EXPECT_EQ(Ids().size(), std::size(cases));
    EXPECT_EQ(Qel_ProcessCommAudRec(0, 11, nullptr), 252);
    EXPECT_EQ(Qel_ProcessCommAudRec(5, 11, nullptr), 0);
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(Qel_ProcessCommAudRec(5, 11, nullptr), 0);  // stop-all on an empty list
}

TEST_F(AudRecorderTest, PauseSetsStateByStatus) {
    AudRecSetting setting = Setting(Outputs({dir_.File("p.wav")}));
    ASSERT_EQ(Qel_ProcessCommAudRec(60, 9, &setting), 0);
    const struct {
        uintptr_t status;
        int32_t state;
    } steps[] = {{2, 2}, {1, 1}, {7, 2}, {0, 2}, {1, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.status);
        EXPECT_EQ(Qel_ProcessCommAudRec(60, 2, reinterpret_cast<void*>(s.status)), 0);
        EXPECT_EQ(QelAudRecorderState(60), s.state);
    }
    // A record command while recording stops and starts again; the output file exists now, so
    // the new start is refused and the recorder is left failed.
    EXPECT_EQ(Qel_ProcessCommAudRec(60, 9, &setting), 255);  // the output exists: refused
    EXPECT_EQ(QelAudRecorderState(60), 12);
}

TEST_F(AudRecorderTest, StoppingTheSecondOfThreeKeepsTheOthersInOrder) {
    EXPECT_EQ(Qel_ProcessCommAudRec(71, 6, nullptr), 255);
    AudRecSetting setting = Setting(Outputs({dir_.File("second.wav")}));
    ASSERT_EQ(Qel_ProcessCommAudRec(72, 9, &setting), 0);
    EXPECT_EQ(Qel_ProcessCommAudRec(73, 6, nullptr), 255);
    ASSERT_EQ(Qel_ProcessCommAudRec(72, 0, nullptr), 0);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{71, 73}));
    EXPECT_EQ(QelAudRecorderCount(), 2);
}

TEST_F(AudRecorderTest, PlaysItsListFileByFileAndSkipsWhatIsNoMedia) {
    const std::string a = ToneWav(8000, 2, 0.7);
    const std::string b = ToneWav(22050, 1, 1.3);
    const std::string junk = dir_.Write("junk.wav", std::string(100, 'x'));
    AudRecSetting play = PlaySetting(Files({junk, a, b}));
    ASSERT_EQ(Qel_ProcessCommAudRec(81, 1, &play), 0);
    ASSERT_TRUE(Results().WaitFor(81));
    EXPECT_EQ(Results().Of(81), (std::vector<std::pair<int, int>>{{81, 0}}));
    EXPECT_EQ(QelAudRecorderState(81), -1);  // done: the recorder is gone
    std::vector<uint8_t> expected = FfmpegPcm(a);
    const std::vector<uint8_t> second = FfmpegPcm(b);
    expected.insert(expected.end(), second.begin(), second.end());
    std::lock_guard<std::mutex> lock(Script().mutex);
    EXPECT_TRUE(SoundsLike(Script().played, expected, 1, 0, 0));
    // One device per file, opened for its format and closed after it.
    ASSERT_EQ(Script().playFormats.size(), 2u);
    EXPECT_EQ(VALUE_OF(Script().playFormats[0].nSamplesPerSec), 8000u);
    EXPECT_EQ(VALUE_OF(Script().playFormats[0].nChannels), 2);
    EXPECT_EQ(VALUE_OF(Script().playFormats[1].nSamplesPerSec), 22050u);
    EXPECT_EQ(VALUE_OF(Script().playFormats[1].nChannels), 1);
    EXPECT_EQ(Script().playCloses, 2);
}

TEST_F(AudRecorderTest, PauseAndStopOfAPlayer) {
    const std::string a = ToneWav(8000, 2, 0.7);
    const std::vector<uint8_t> expected = FfmpegPcm(a);
    // While the device takes nothing the file cannot end, whatever the pace of the test.
    Script().OpenGate(false);
    AudRecSetting play = PlaySetting(Files({a}));
    ASSERT_EQ(Qel_ProcessCommAudRec(82, 1, &play), 0);
    EXPECT_EQ(QelAudRecorderState(82), 5);
    EXPECT_EQ(Qel_ProcessCommAudRec(82, 2, reinterpret_cast<void*>(uintptr_t{2})), 0);
    EXPECT_EQ(QelAudRecorderState(82), 2);
    EXPECT_EQ(Qel_ProcessCommAudRec(82, 2, reinterpret_cast<void*>(uintptr_t{1})), 0);
    EXPECT_EQ(QelAudRecorderState(82), 1);  // the states of a recording, as for every recorder
    // Go to begin and go to end do nothing while playing.
    EXPECT_EQ(Qel_ProcessCommAudRec(82, 5, nullptr), 255);
    EXPECT_EQ(Qel_ProcessCommAudRec(82, 8, nullptr), 255);
    Script().OpenGate(true);
    // Resumed, it is still the player of its list: the file plays to its end and the job ends.
    ASSERT_TRUE(Results().WaitFor(82));
    EXPECT_EQ(Results().Of(82), (std::vector<std::pair<int, int>>{{82, 0}}));
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        EXPECT_TRUE(SoundsLike(Script().played, expected, 2, 0, 0));
    }

    // A stop while playing closes the device and removes the recorder without a result.
    Script().Reset();
    Script().OpenGate(false);
    ASSERT_EQ(Qel_ProcessCommAudRec(83, 1, &play), 0);
    EXPECT_EQ(QelAudplaySessionCount(), 1u);
    EXPECT_EQ(Qel_ProcessCommAudRec(83, 0, nullptr), 0);
    EXPECT_EQ(QelAudRecorderState(83), -1);
    EXPECT_EQ(QelAudplaySessionCount(), 0u);
    EXPECT_EQ(Script().playCloses, 1);
    enginetest::Settle();
    EXPECT_TRUE(Results().Of(83).empty());
}

TEST_F(AudRecorderTest, PlayerFailuresLeaveTheRecorderFailed) {
    const std::string a = ToneWav(8000, 2, 0.7);
    const std::string junk = dir_.Write("junk.mp3", std::string(3000, '\x55'));
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int32_t kind;
        int openAnswer;
        uint8_t code;
    };
    const Case cases[] = {
        {"only a file that is no media", {junk}, AUDREC_DEVICE_DEFAULT, QEL_MM_OK, 255},
        {"a file that does not exist", {dir_.File("missing.wav")}, AUDREC_DEVICE_DEFAULT, QEL_MM_OK, 255},
        {"an empty list", {}, AUDREC_DEVICE_DEFAULT, QEL_MM_OK, 255},
        {"device kind 2", {a}, 2, QEL_MM_OK, 252},
        {"a device that does not open", {a}, AUDREC_DEVICE_NUMBERED, QEL_MM_NODRIVER, 255},
    };
    uint32_t id = 84;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script().Reset();
        Script().playOpenAnswer = c.openAnswer;
        AudRecSetting play = PlaySetting(Files(c.files), c.kind);
        EXPECT_EQ(Qel_ProcessCommAudRec(++id, 1, &play), c.code);
        EXPECT_EQ(QelAudRecorderState(id), 12);
        EXPECT_EQ(QelAudplaySessionCount(), 0u);
    }
    // Only the last case reached the device: the numbered device 0 is device 1 of the wrapper.
    EXPECT_EQ(Script().playFormats.size(), 1u);
    EXPECT_EQ(Script().lastPlayNumber, 1u);
    EXPECT_EQ(Qel_OpenFileAudRec(0), 252);
    // Without a file to open the prepared play setting is refused; the recorder it made stays.
    const uint16_t before = QelAudRecorderCount();
    EXPECT_EQ(Qel_OpenFileAudRec(1), 255);
    EXPECT_EQ(QelAudRecorderCount(), before + 1);
}

TEST_F(AudRecorderTest, LoopPlaysTheCaptureBack) {
    AudLoopSetting loop = LoopSetting();
    // The loop starts from the idle state.
    ASSERT_EQ(Qel_ProcessCommAudRec(95, 10, &loop), 0);
    EXPECT_EQ(QelAudRecorderState(95), 11);
    ASSERT_TRUE(Script().WaitPlayed(kCaptureBytes));
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        EXPECT_TRUE(SoundsLike(Script().played, Script().pcm, 2, 0, 0));
        EXPECT_EQ(Script().opens, 1);
        EXPECT_EQ(Script().playOpens, 1);
    }
    EXPECT_EQ(Qel_ProcessCommAudRec(95, 2, reinterpret_cast<void*>(uintptr_t{2})), 0);
    EXPECT_EQ(QelAudRecorderState(95), 2);
    EXPECT_EQ(Qel_ProcessCommAudRec(95, 0, nullptr), 0);
    EXPECT_EQ(QelAudRecorderState(95), -1);
    EXPECT_EQ(Script().closes, 1);
    EXPECT_EQ(Script().playCloses, 1);

    // A loop command while looping starts it again with the new setting.
    Script().Reset();
    ASSERT_EQ(Qel_ProcessCommAudRec(96, 10, &loop), 0);
    ASSERT_EQ(Qel_ProcessCommAudRec(96, 10, &loop), 0);
    EXPECT_EQ(QelAudRecorderState(96), 11);
    EXPECT_EQ(QelAudcapSessionCount(), 1u);
    EXPECT_EQ(QelAudplaySessionCount(), 1u);
    EXPECT_EQ(Qel_ProcessCommAudRec(96, 0, nullptr), 0);

    // A playback device kind that does not exist is refused and the recorder stays idle; one
    // that does not open fails the loop and undoes the record side.
    AudLoopSetting wrongKind = LoopSetting(2);
    EXPECT_EQ(Qel_ProcessCommAudRec(97, 10, &wrongKind), 252);
    EXPECT_EQ(QelAudRecorderState(97), 0);
    Script().Reset();
    Script().playOpenAnswer = QEL_MM_NODRIVER;
    EXPECT_EQ(Qel_ProcessCommAudRec(98, 10, &loop), 255);
    EXPECT_EQ(QelAudRecorderState(98), 12);
    EXPECT_EQ(QelAudcapSessionCount(), 0u);
    EXPECT_EQ(Script().closes, 1);
}

TEST_F(AudRecorderTest, AddingAnOutputNeedsARecordingAndAKnownRecorder) {
    CodecSet set = PcmSet(300);
    SourceRecord dest{};
    const std::string later = dir_.File("later.wav");
    std::memcpy(dest.Text, later.data(), later.size());
    EXPECT_EQ(Qel_AddAudRecSetting(90, &set, &dest), 166);
    EXPECT_EQ(Qel_AddAudRecSetting(0, &set, &dest), 252);
    EXPECT_EQ(Qel_ProcessCommAudRec(90, 6, nullptr), 255);
    EXPECT_EQ(Qel_AddAudRecSetting(90, &set, &dest), 255);  // nothing records yet
    AudRecSetting setting = Setting(Outputs({dir_.File("first.wav")}));
    ASSERT_EQ(Qel_ProcessCommAudRec(90, 9, &setting), 0);
    set.SettingId = 301;
    EXPECT_EQ(Qel_AddAudRecSetting(90, &set, &dest), 0);
    EXPECT_EQ(Qel_AddAudRecSetting(90, &set, &dest), 184);  // that setting id is on the list
    ASSERT_TRUE(Script().WaitDrained());
    ASSERT_EQ(Qel_ProcessCommAudRec(90, 0, nullptr), 0);
    EXPECT_EQ(Probe(later).substr(0, 17), "pcm_s16le,8000,2,");
}

// Through ALSA itself: a private configuration in the test's own home whose default device
// captures from a file of known PCM and plays into a file (the file plugin over the null
// device), so the test needs no sound card and never touches the machine's configuration.
class AlsaRecorderTest : public ::testing::Test {
protected:
    AlsaRecorderTest()
        : home_("HOME", dir_.File("home")),
          config_("XDG_CONFIG_HOME", dir_.File("home/.config")),
          state_("XDG_STATE_HOME", dir_.File("home/.state")),
          data_("XDG_DATA_HOME", dir_.File("home/.data")),
          machine_("CORVASSO_MACHINE_SETTINGS", dir_.File("machine.reg")),
          alsa_("ALSA_CONFIG_PATH", dir_.File("asound.conf")) {}

    void SetUp() override {
        std::filesystem::create_directories(dir_.File("home"));
        dir_.Write("asound.conf", "pcm.!default {\n"
                                  "    type asym\n"
                                  "    playback.pcm \"played\"\n"
                                  "    capture.pcm \"captured\"\n"
                                  "}\n"
                                  "pcm.played {\n"
                                  "    type file\n"
                                  "    slave.pcm \"nothing\"\n"
                                  "    file \"" + Played() + "\"\n"
                                  "    format \"raw\"\n"
                                  "    truncate false\n"
                                  "}\n"
                                  "pcm.captured {\n"
                                  "    type file\n"
                                  "    slave.pcm \"nothing\"\n"
                                  "    file \"/dev/null\"\n"
                                  "    infile \"" + dir_.File("captured.raw") + "\"\n"
                                  "    format \"raw\"\n"
                                  "}\n"
                                  "pcm.nothing {\n"
                                  "    type null\n"
                                  "}\n");
        enginetest::StartEngineOnce();
        QelSetAudioDeviceOpen(nullptr);
        Qel_SetAudRecResultCallback(OnResult);
    }
    void TearDown() override {
        EXPECT_EQ(Qel_ProcessCommAudRec(999, 11, nullptr), 0);
        EXPECT_EQ(QelAudcapSessionCount(), 0u);
        EXPECT_EQ(QelAudplaySessionCount(), 0u);
        Qel_SetAudRecResultCallback(nullptr);
    }

    std::string Played() const { return dir_.File("played.raw"); }
    std::vector<uint8_t> PlayedBytes() const { return media_tools::ReadFile(Played()); }

    TempFolder dir_;
    corvasso::testing::ScopedEnv home_, config_, state_, data_, machine_, alsa_;
};

TEST_F(AlsaRecorderTest, PlaysAWavAndAnMp3FileAsFfmpegDecodesThem) {
    const std::string wav = ToneWav(22050, 1, 1.3);
    const std::string mp3 = ToneMp3();
    std::vector<SourceNode> files(2, SourceNode{});
    for (size_t i = 0; i < 2; ++i) {
        const std::string& path = i == 0 ? wav : mp3;
        std::memcpy(files[i].Source.Text, path.data(), path.size());
        files[i].Source.TextLength = static_cast<int32_t>(path.size());
    }
    files[0].Next = &files[1];
    AudRecSetting play{};
    play.DeviceKind = AUDREC_DEVICE_DEFAULT;
    play.List = files.data();
    ASSERT_EQ(Qel_ProcessCommAudRec(120, 1, &play), 0);
    ASSERT_TRUE(Results().WaitFor(120));
    EXPECT_EQ(Results().Of(120), (std::vector<std::pair<int, int>>{{120, 0}}));

    // Each file opened the device once; the file plugin keeps an existing file and numbers the
    // next one.
    EXPECT_TRUE(SoundsLike(media_tools::ReadFile(Played()), FfmpegPcm(wav), 1, 0, 0));
    // Until the MP3 plug-in leaves out the encoder's delay and padding (and its Info frame), its
    // decode is up to three MP3 frames (3 x 1152 samples) longer than ffmpeg's gapless decode and
    // shifted by the delay; the samples themselves agree within the rounding of two decoders.
    EXPECT_TRUE(SoundsLike(media_tools::ReadFile(Played() + ".0001"), FfmpegPcm(mp3), 2, 3456, 4));
}

TEST_F(AlsaRecorderTest, LoopsTheCaptureBackThroughAlsa) {
    // Two seconds of 16-bit stereo at 8000 Hz the capture device reads from its file.
    std::string known(kCaptureBytes * 2, '\0');
    for (size_t i = 0; i < known.size(); ++i) known[i] = static_cast<char>((i * 13 + i / 512) & 0xFF);
    dir_.Write("captured.raw", known);
    CodecSet format = PcmSet(1);
    CodecSet encoder = PcmSet(2);
    AudLoopSetting loop{};
    loop.Record.DeviceKind = AUDREC_DEVICE_DEFAULT;
    loop.Record.Format = &format;
    loop.PlayDeviceKind = AUDREC_DEVICE_DEFAULT;
    loop.PlayFormat = &format;
    loop.Encoder = &encoder;
    ASSERT_EQ(Qel_ProcessCommAudRec(121, 10, &loop), 0);
    // The capture goes on after its file (the null device gives more); the known part is
    // played first, in order.
    const auto deadline = std::chrono::steady_clock::now() + enginetest::kPatience;
    while (PlayedBytes().size() < known.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Qel_ProcessCommAudRec(121, 0, nullptr), 0);
    const std::vector<uint8_t> played = PlayedBytes();
    ASSERT_GE(played.size(), known.size());
    EXPECT_TRUE(SoundsLike({played.begin(), played.begin() + static_cast<long>(known.size())}, {known.begin(), known.end()}, 2, 0, 0));
}

}  // namespace
