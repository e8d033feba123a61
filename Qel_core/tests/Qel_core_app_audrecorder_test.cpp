// The audio recorder: commands and states, and recordings from a capture device into WAV files
// through the raw pass-through codec.
#include "Audiodev.h"
#include "MediaTools.h"
#include "Qel_core_app_audrecorder.h"
#include "Qel_core_audcapture.h"
#include "engine_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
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

    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        pcm.resize(kCaptureBytes);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
        delivered = 0;
        emptyReadsAfterEnd = 0;
        opens = closes = resets = 0;
        openAnswer = QEL_MM_OK;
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

std::unique_ptr<QelAudioDevice> OpenFake(QelAudioDirection direction, uint32_t number, const QelWaveFormat& format, int* error) {
    CaptureScript& s = Script();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lastNumber = number;
    s.lastFormat = format;
    if (direction != QelAudioDirection::Capture || s.openAnswer != QEL_MM_OK) {
        *error = direction != QelAudioDirection::Capture ? QEL_MM_NODRIVER : s.openAnswer;
        return nullptr;
    }
    ++s.opens;
    *error = QEL_MM_OK;
    return std::make_unique<FakeCapture>();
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
    }
    void TearDown() override {
        EXPECT_EQ(Qel_ProcessCommAudRec(999, 11, nullptr), 0);  // stop all
        EXPECT_EQ(QelAudRecorderCount(), 0);
        EXPECT_EQ(QelAudcapSessionCount(), 0u);
        QelSetAudioDeviceOpen(nullptr);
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
    std::vector<CodecSetNode> nodes_;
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

TEST_F(AudRecorderTest, PlayAndOpenFileEndInLoggedFailures) {
    // No playback device exit can be made: the player fails and the recorder stays failed.
    SourceNode node{};
    const std::string file = dir_.Write("in.wav", std::string(100, 'x'));
    std::memcpy(node.Source.Text, file.data(), file.size());
    node.Source.TextLength = static_cast<int32_t>(file.size());
    AudRecSetting play = Setting(nullptr);
    play.List = &node;
    EXPECT_EQ(Qel_ProcessCommAudRec(80, 1, &play), 255);
    EXPECT_EQ(QelAudRecorderState(80), 12);
    EXPECT_EQ(Qel_OpenFileAudRec(0), 252);
    EXPECT_EQ(Qel_OpenFileAudRec(1), 255);
    EXPECT_EQ(QelAudRecorderCount(), 2);  // the one it made stays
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

}  // namespace
