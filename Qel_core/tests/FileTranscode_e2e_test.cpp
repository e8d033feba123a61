// Conversions end to end through the exported interface: libQxfilter01.so, the stream reader
// libQxfilter03.so, the MP3 decoder plug-in libQxcodec00.so, the raw pass-through codec
// libQxcodec01.so and the Windows Media plug-in libQxcodec02.so loaded by name from a program
// folder of the test's own. Sources are made at test time by lame and ffmpeg; network sources come
// from the test peers on 127.0.0.1; outputs are checked with ffprobe and against ffmpeg's decode.
#include "QelExports.h"
#include "loader.h"
#include "reader_binding.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr auto kPatience = std::chrono::seconds(120);

void* Library(const char* name) {
    std::string reason;
    void* h = loader::Load(name, &reason);
    if (!h) ADD_FAILURE() << reason;
    return h;
}

template <typename Fn>
Fn Bind(void* library, const char* name) {
    Fn fn = library ? loader::Bind<Fn>(library, name) : nullptr;
    if (!fn) ADD_FAILURE() << "missing entry point " << name;
    return fn;
}

void* Engine() {
    static void* h = Library("Qxfilter01.dll");
    return h;
}

#define QEL_BIND(name) Bind<decltype(&name)>(Engine(), #name)

struct Watch {
    std::mutex mutex;
    std::condition_variable cv;
    int startCalls = 0;
    int startResult = -1;
    int stopCalls = 0;
    int results = 0;
    int lastResult = -1;
    int maxPercent = -1;
    int maxStage = -1;            // the stage of the latest status: 0 first pass, 1 outputs made
    std::map<int, int> resultOf;  // job id -> its result
};

Watch g_watch;

int OnStart(int, const void* record) {
    int32_t result;
    std::memcpy(&result, record, sizeof result);
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.startCalls;
    g_watch.startResult = result;
    g_watch.cv.notify_all();
    return 0;
}

int OnStop(int, const void*) {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    ++g_watch.stopCalls;
    g_watch.cv.notify_all();
    return 0;
}

int OnResult(int job, int result) {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.resultOf[job] = result;
    ++g_watch.results;
    g_watch.lastResult = result;
    g_watch.cv.notify_all();
    return 0;
}

int OnStatus(int, const void* record) {
    auto status = std::make_unique<TransStatus>();
    std::memcpy(status.get(), record, sizeof(TransStatus));
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    const int percent = status->Percent;
    if (percent > g_watch.maxPercent) g_watch.maxPercent = percent;
    const int32_t stage = status->Stage;
    g_watch.maxStage = stage;
    g_watch.cv.notify_all();
    return 0;
}

int OnQuiet(int, const void*) { return 0; }

std::string g_folder;

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qel_tc_e2e_XXXXXX";
        g_folder = ::mkdtemp(tmpl);
        CoreStartRecord record{};
        void* reader = Library("Qxfilter03.dll");
        ASSERT_NE(reader, nullptr);
        BindStreamReader(reader, record.StreamReader);
        record.AllotMethod = 1;
        const std::string log = g_folder + "/Corvasso.log";
        std::memcpy(record.LogFilePath, log.data(), log.size());
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegStartCallBack)(0, OnStart), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegStopCallBack)(0, OnStop), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegResultCallback)(0, OnResult), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegStatCallBack)(0, OnStatus), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegLoadCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderRegCodeInfoCallBack)(0, OnQuiet), 0);
        // The probe of a URL reports its connection like a download's.
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegCurrentInfoCallBack)(0, OnQuiet), 0);
        ASSERT_EQ(QEL_BIND(Qel_FileDownloadRegStatusCallBack)(0, OnQuiet), 0);
        ASSERT_GT(QEL_BIND(Qel_StartCore)(17, 3, &record, OnQuiet, QEL_VERSION_TEXT), 0);
        // QEL_TC_KEEP=1 keeps the folder with the engine's log, with every line, for a look after the run.
        if (std::getenv("QEL_TC_KEEP")) {
            CoreLogParams log{};
            log.Active = 1;
            log.Level = 5;
            QEL_BIND(Qel_SetLogParams)(&log);
        }
    }
    void TearDown() override {
        if (auto end = QEL_BIND(Qel_EndCore)) end();
        if (std::getenv("QEL_TC_KEEP")) std::fprintf(stderr, "LOG %s\n", g_folder.c_str());
        else std::filesystem::remove_all(g_folder);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

void ClearWatch() {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.startCalls = 0;
    g_watch.startResult = -1;
    g_watch.stopCalls = 0;
    g_watch.results = 0;
    g_watch.lastResult = -1;
    g_watch.maxPercent = -1;
    g_watch.resultOf.clear();
    g_watch.maxStage = -1;
}

// A sine of `seconds` at `rate` Hz with `channels` channels, encoded by lame at 128 kbit/s.
std::string MakeMp3(const std::string& name, int rate, int channels, int seconds) {
    const std::string wav = g_folder + "/" + name + ".src.wav";
    const std::string mp3 = g_folder + "/" + name + ".mp3";
    std::ofstream out(wav, std::ios::binary);
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    const uint32_t data = frames * static_cast<uint32_t>(channels) * 2;
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + data);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);
    put16(static_cast<uint16_t>(channels));
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * channels * 2));
    put16(static_cast<uint16_t>(channels * 2));
    put16(16);
    out.write("data", 4);
    put32(data);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) put16(static_cast<uint16_t>(sample));
    }
    out.close();
    const std::string cmd = "lame --quiet -b 128 " + std::string(channels == 1 ? "-m m " : "") + wav + " " + mp3;
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return mp3;
}

struct Probe {
    double duration = -1;
    int rate = 0;
    int channels = 0;
};

Probe FfProbe(const std::string& path) {
    const std::string cmd = "ffprobe -v error -show_entries stream=sample_rate,channels:format=duration -of default=nw=1 '" +
                            path + "' 2>/dev/null";
    Probe p;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return p;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (s.rfind("sample_rate=", 0) == 0) p.rate = std::atoi(s.c_str() + 12);
        if (s.rfind("channels=", 0) == 0) p.channels = std::atoi(s.c_str() + 9);
        if (s.rfind("duration=", 0) == 0) p.duration = std::atof(s.c_str() + 9);
    }
    ::pclose(pipe);
    return p;
}

struct Job {
    std::unique_ptr<CodecSetNode> output = std::make_unique<CodecSetNode>();
    std::vector<std::unique_ptr<SourceNode>> sources;
    std::unique_ptr<FileDownloadParams> params = std::make_unique<FileDownloadParams>();
};

// A job converting `sources` into a WAV output `dest` (codec `codecId`, container WAV).
Job MakeJob(const std::vector<std::string>& sources, const std::string& dest, int codecId = 0, uint16_t speed = 100) {
    Job job;
    std::memset(job.output.get(), 0, sizeof(CodecSetNode));
    job.output->Set.CodecId = codecId;
    job.output->Set.ContainerKind = 1;
    job.output->Set.SettingId = 77;
    const std::string ext = "x.wav";
    std::memcpy(job.output->Dest.Text, ext.data(), ext.size());
    job.output->Dest.TextLength = static_cast<int32_t>(ext.size());
    for (const std::string& text : sources) {
        auto node = std::make_unique<SourceNode>();
        std::memset(node.get(), 0, sizeof(SourceNode));
        std::memcpy(node->Source.Text, text.data(), text.size());
        node->Source.TextLength = static_cast<int32_t>(text.size());
        if (!job.sources.empty()) job.sources.back()->Next = node.get();
        job.sources.push_back(std::move(node));
    }
    std::memset(job.params.get(), 0, sizeof(FileDownloadParams));
    job.params->OutputMode = 0;
    job.params->DestPathLength = static_cast<int32_t>(dest.size());
    std::memcpy(job.params->Dest.DestPath, dest.data(), dest.size());
    job.params->Speed = speed;
    return job;
}

// Starts the job and waits for the start callback: its result; -3000 refused, -2000 no answer.
int Begin(uint32_t id, const Job& job) {
    ClearWatch();
    if (QEL_BIND(Qel_FileTranscoderStart)(id, job.output.get(), job.sources.front().get(), job.params.get()) != 0) return -3000;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.startCalls > 0; })) return -2000;
    return g_watch.startResult;
}

int AwaitResult() {
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (!g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.results > 0; })) return -2000;
    return g_watch.lastResult;
}

// Codes as the exports return them: sign-extended bytes.
constexpr int Export(int code) { return static_cast<int8_t>(static_cast<uint8_t>(code)); }

TEST(FileTranscodeE2E, Mp3ConvertsToWavOfTheSameFormatAndLength) {
    struct Case {
        int rate, channels, seconds;
    };
    const Case cases[] = {{44100, 2, 4}, {22050, 1, 3}};
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const std::string mp3 = MakeMp3("tone" + std::to_string(c.rate), c.rate, c.channels, c.seconds);
        const std::string dest = g_folder + "/out" + std::to_string(c.rate) + ".wav";
        const Job job = MakeJob({mp3}, dest);
        ASSERT_EQ(Begin(++id, job), 0);
        ASSERT_EQ(AwaitResult(), 0);
        const Probe p = FfProbe(dest);
        EXPECT_EQ(p.rate, c.rate);
        EXPECT_EQ(p.channels, c.channels);
        EXPECT_NEAR(p.duration, c.seconds, 0.15);
        {
            // Progress reached the status callback before the result.
            std::lock_guard<std::mutex> lock(g_watch.mutex);
            EXPECT_GT(g_watch.maxPercent, 0);
        }
        // The job is gone once its result has been called.
        EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(id, 1), Export(186));
    }
}

// Runs a shell command line; false (and a failure) when it does not succeed.
bool Sh(const std::string& cmd) {
    if (std::system(cmd.c_str()) == 0) return true;
    ADD_FAILURE() << cmd;
    return false;
}

// A sine made by ffmpeg and encoded with `codecArgs` into `name` in the test folder.
std::string MakeWithFfmpeg(const std::string& name, int rate, int channels, int seconds, const std::string& codecArgs) {
    const std::string path = g_folder + "/" + name;
    Sh("ffmpeg -v error -y -f lavfi -i 'sine=frequency=523:sample_rate=" + std::to_string(rate) +
       ":duration=" + std::to_string(seconds) + "' -ac " + std::to_string(channels) + " -map_metadata -1 -fflags +bitexact " +
       codecArgs + " '" + path + "'");
    return path;
}

std::string MakeWav(const std::string& name, int rate, int channels, int seconds) {
    return MakeWithFfmpeg(name, rate, channels, seconds, "-c:a pcm_s16le -bitexact");
}

std::string MakeWma(const std::string& name, int rate, int channels, int seconds) {
    return MakeWithFfmpeg(name, rate, channels, seconds, "-c:a wmav2 -b:a 128k");
}

SourceRecord RecordOf(const std::string& text) {
    SourceRecord source{};
    std::memcpy(source.Text, text.data(), std::min(text.size(), sizeof source.Text - 1));
    source.TextLength = static_cast<int32_t>(text.size());
    return source;
}

// The probe of a source as the transcoder loads it: each kind of file is told by its header and
// described by the plug-in that decodes it; what no plug-in describes is refused with 185.
TEST(FileTranscodeE2E, SyncProbeDescribesEachSourceByWhatItIs) {
    const std::string cover = g_folder + "/cover.png";
    Sh("ffmpeg -v error -y -f lavfi -i color=red:s=300x300 -frames:v 1 '" + cover + "'");
    const std::string plainMp3 = MakeMp3("probe", 22050, 1, 5);
    const std::string taggedMp3 = g_folder + "/tagged.mp3";
    Sh("lame --quiet -b 128 --tt 'A title' --ta Someone --ti '" + cover + "' '" + g_folder + "/probe.src.wav' '" + taggedMp3 + "'");
    const std::string junk = g_folder + "/junk.mp3";
    std::ofstream(junk) << "no frames here";
    const std::string noise = g_folder + "/noise.mp3";  // headerless PCM under an MP3 name
    Sh("ffmpeg -v error -y -f lavfi -i 'anoisesrc=d=3:c=white:r=44100' -f s16le '" + noise + "'");
    // A WAV under an MP3 name is still a WAV: its PCM holds chance frame syncs.
    const std::string wavAsMp3 = g_folder + "/wav-named.mp3";
    std::filesystem::copy_file(MakeWav("probe5.wav", 44100, 2, 5), wavAsMp3);
    struct Case {
        std::string what, path;
        int code, codec;
        uint32_t rate, channelMode, seconds;
    };
    const Case cases[] = {
        {"MP3", plainMp3, 0, 2, 22050, 3, 5},
        {"MP3 with an ID3v2 tag and a picture", taggedMp3, 0, 2, 22050, 3, 5},
        {"WAV, mono", MakeWav("probe.wav", 22050, 1, 5), 0, 0, 22050, 3, 5},
        {"WAV named .mp3", wavAsMp3, 0, 0, 44100, 0, 5},
        {"Windows Media audio", MakeWma("probe.wma", 44100, 2, 4), 0, 4, 44100, 0, 4},
        {"text", junk, 185, 0, 0, 0, 0},
        {"raw noise", noise, 185, 0, 0, 0, 0},
        {"missing file", g_folder + "/absent.wav", 185, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SourceRecord source = RecordOf(c.path);
        auto info = std::make_unique<StreamTransInfo>();
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderGetFileInfoSync)(&source, info.get()), Export(c.code));
        if (c.code != 0) continue;
        EXPECT_EQ(+info->Format.CodecId, c.codec);
        EXPECT_EQ(+info->Format.SampleRate, c.rate);
        EXPECT_EQ(+info->Format.ChannelMode, c.channelMode);
        EXPECT_NEAR(+info->DurationSeconds, c.seconds, 1);
        EXPECT_EQ(+info->FileSize, std::filesystem::file_size(c.path));
        EXPECT_EQ(+info->IsUrl, 0);
    }
}

// Network sources are probed through the stream reader: an MP3 file over HTTP (nginx) and a
// Windows Media stream over MMSH, each described by the plug-in that decodes it.
TEST(FileTranscodeE2E, SyncProbeDescribesNetworkSources) {
    const std::string dir = g_folder + "/netprobe";
    std::filesystem::create_directories(dir + "/www");
    const std::string mp3 = MakeMp3("netprobe", 44100, 2, 6);
    std::filesystem::copy_file(mp3, dir + "/www/tone.mp3");
    std::filesystem::copy_file(MakeWma("netprobe.wma", 44100, 2, 7), dir + "/www/tone.wma");
    qxftest::Peer nginx("nginx-peer", dir);
    qxftest::Peer mmsh("mmsh-peer", dir);
    if (!nginx.ok() || !mmsh.ok()) GTEST_SKIP() << "test peers did not start";
    struct Case {
        std::string url;
        int codec, streamType;
        uint32_t seconds;
    };
    const Case cases[] = {
        {nginx.url("/tone.mp3"), 2, 18, 6},
        {"mms://127.0.0.1:" + std::to_string(mmsh.port()) + "/tone.wma", 4, 8, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SourceRecord source = RecordOf(c.url);
        auto info = std::make_unique<StreamTransInfo>();
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderGetFileInfoSync)(&source, info.get()), 0);
        EXPECT_EQ(+info->Format.CodecId, c.codec);
        EXPECT_EQ(+info->Format.SampleRate, 44100u);
        EXPECT_EQ(+info->Format.ChannelMode, 0u);
        EXPECT_NEAR(+info->DurationSeconds, c.seconds, 1);
        EXPECT_EQ(+info->IsUrl, 1);
        EXPECT_EQ(+info->Seekable, 1);
    }
    SourceRecord missing = RecordOf(nginx.url("/absent.mp3"));
    auto info = std::make_unique<StreamTransInfo>();
    EXPECT_NE(QEL_BIND(Qel_FileTranscoderGetFileInfoSync)(&missing, info.get()), 0);
}

// Output folder and name (mode 1): the source's folders below the base folder are kept and
// created first.
TEST(FileTranscodeE2E, OutputFolderKeepsTheSubFoldersBelowTheBase) {
    const std::string base = g_folder + "/music";
    std::filesystem::create_directories(base + "/a/b");
    const std::string made = MakeMp3("x", 44100, 2, 1);
    const std::string source = base + "/a/b/x.mp3";
    std::filesystem::rename(made, source);
    Job job = MakeJob({source}, "");
    const std::string out = g_folder + "/out";
    job.params->OutputMode = 1;
    job.params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
    std::memcpy(job.params->Dest.Mode1.OutputFolder, out.data(), out.size());
    job.params->KeepSubFolders = 1;
    std::memcpy(job.params->BaseFolder, base.data(), base.size());
    ASSERT_EQ(Begin(601, job), 0);
    ASSERT_EQ(AwaitResult(), 0);
    EXPECT_NEAR(FfProbe(out + "/a/b/x.wav").duration, 1, 0.15);
}

// Two outputs of one job read the same PCM: the WAV holds exactly the raw output's bytes.
TEST(FileTranscodeE2E, TwoOutputsReceiveTheSamePcm) {
    const std::string mp3 = MakeMp3("twice", 44100, 2, 2);
    const std::string dest = g_folder + "/twice.wav";
    Job job = MakeJob({mp3}, dest);
    auto raw = std::make_unique<CodecSetNode>();
    std::memcpy(raw.get(), job.output.get(), sizeof(CodecSetNode));
    raw->Set.SettingId = 78;
    raw->Set.ContainerKind = 0;
    std::memset(&raw->Dest, 0, sizeof raw->Dest);
    std::memcpy(raw->Dest.Text, "x.pcm", 5);
    raw->Dest.TextLength = 5;
    raw->Next = nullptr;
    job.output->Next = raw.get();
    ASSERT_EQ(Begin(602, job), 0);
    ASSERT_EQ(AwaitResult(), 0);
    const auto wavSize = std::filesystem::file_size(dest);
    const auto pcmSize = std::filesystem::file_size(g_folder + "/twice.pcm");
    EXPECT_GT(pcmSize, 300000u);
    EXPECT_EQ(wavSize, pcmSize + 44);
    EXPECT_NEAR(FfProbe(dest).duration, 2, 0.15);
}

// With skip-if-exists, a source whose outputs are all there is not converted again: 181.
TEST(FileTranscodeE2E, ExistingOutputsAreSkippedWith181) {
    const std::string mp3 = MakeMp3("exists", 44100, 2, 1);
    const std::string dest = g_folder + "/exists.wav";
    std::ofstream(dest) << "kept as it is";
    Job job = MakeJob({mp3}, dest);
    job.params->SkipDestIfExist = 1;
    EXPECT_EQ(Begin(603, job), 181);
    std::ifstream in(dest);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "kept as it is");
}

// A source that does not load is counted as failed and the job goes on with the next one.
TEST(FileTranscodeE2E, BadSourceIsSkippedAndTheNextOneConverted) {
    const std::string bad = g_folder + "/notaudio.mp3";
    std::ofstream(bad) << "this is no audio at all\n";
    const std::string mp3 = MakeMp3("second", 44100, 2, 2);
    const std::string dest = g_folder + "/second.wav";
    ASSERT_EQ(Begin(201, MakeJob({bad, mp3}, dest)), 0);
    ASSERT_EQ(AwaitResult(), 0);
    const Probe p = FfProbe(dest);
    EXPECT_NEAR(p.duration, 2, 0.15);
}

TEST(FileTranscodeE2E, StartsThatFailLeaveNoOutputAndNoJob) {
    const std::string mp3 = MakeMp3("fail", 44100, 2, 1);
    const std::string bad = g_folder + "/garbage.mp3";
    std::ofstream(bad) << "garbage";
    struct Case {
        const char* what;
        std::string source;
        int codecId;
        int expected;
    };
    const Case cases[] = {
        {"only source does not load", bad, 0, 255},
        {"output codec not loaded", mp3, 9, 196},
        {"missing file", g_folder + "/absent.mp3", 0, 255},
    };
    uint32_t id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = g_folder + "/fail" + std::to_string(id) + ".wav";
        EXPECT_EQ(Begin(++id, MakeJob({c.source}, dest, c.codecId)), c.expected);
        EXPECT_FALSE(std::filesystem::exists(dest));
        EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(id, 1), Export(186));
    }
}

TEST(FileTranscodeE2E, RefusedCalls) {
    const Job job = MakeJob({"/nowhere.mp3"}, "/tmp/x.wav");
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderStart)(0, job.output.get(), job.sources.front().get(), job.params.get()), Export(252));
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderStart)(5, nullptr, job.sources.front().get(), job.params.get()), Export(252));
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(0), Export(252));
    int setting = 1;
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderDelSetting)(999, &setting), Export(186));
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderAddSourceFiles)(999, job.sources.front().get()), Export(186));
    // A stop for an unknown id is answered 0 through the stop callback.
    ClearWatch();
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(999), 0);
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    EXPECT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
}

// A cancel while the conversion runs leaves no output that looks finished, and no result.
TEST(FileTranscodeE2E, CancelMidWayLeavesNoOutput) {
    const std::string mp3 = MakeMp3("long", 44100, 2, 60);
    const std::string dest = g_folder + "/long.wav";
    // The slowest speed: one decoder step every 500 ms, far from the end of a minute of audio.
    const Job job = MakeJob({mp3}, dest, 0, 0);
    ASSERT_EQ(Begin(401, job), 0);
    EXPECT_TRUE(std::filesystem::exists(dest));
    ASSERT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(401), 0);
    {
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
        EXPECT_EQ(g_watch.results, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(401, 1), Export(186));
}

// A running job can be paused and resumed, and given or relieved of outputs.
TEST(FileTranscodeE2E, RunningJobTakesPauseAndOutputChanges) {
    const std::string mp3 = MakeMp3("changes", 44100, 2, 60);
    const std::string dest = g_folder + "/changes.wav";
    const Job job = MakeJob({mp3}, dest, 0, 0);
    ASSERT_EQ(Begin(501, job), 0);
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(501, 2), 0);
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(501, 3), Export(255));
    CodecSet set = job.output->Set;
    SourceRecord name{};
    std::memcpy(name.Text, "y.pcm", 5);
    name.TextLength = 5;
    // The setting id of the job's output is taken.
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderAddSetting)(501, &set, &name), Export(184));
    set.SettingId = 78;
    set.ContainerKind = 0;
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderAddSetting)(501, &set, &name), 0);
    EXPECT_TRUE(std::filesystem::exists(g_folder + "/changes.pcm"));
    int id = 78;
    // Removing an output answers 255 also when it was removed; a second add of the id works again.
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderDelSetting)(501, &id), Export(255));
    std::filesystem::remove(g_folder + "/changes.pcm");
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderAddSetting)(501, &set, &name), 0);
    EXPECT_EQ(QEL_BIND(Qel_FileTranscoderPause)(501, 1), 0);
    ClearWatch();
    ASSERT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(501), 0);
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_FALSE(std::filesystem::exists(g_folder + "/changes.pcm"));
}

// ---------------------------------------------------------------- content against ffmpeg's decode

// 16-bit PCM of a media file as ffmpeg decodes it (its own sample format and channels).
std::vector<int16_t> FfmpegPcm(const std::string& path) {
    const std::string raw = path + ".ffmpeg.raw";
    std::vector<int16_t> pcm;
    if (!Sh("ffmpeg -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "'")) return pcm;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pcm.resize(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    std::filesystem::remove(raw);
    return pcm;
}

// Sample for sample within `tolerance`; the first difference is reported.
::testing::AssertionResult SamePcm(const std::vector<int16_t>& got, const std::vector<int16_t>& want, int tolerance) {
    if (want.empty()) return ::testing::AssertionFailure() << "no reference samples";
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " samples against " << want.size();
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int{got[i]} - int{want[i]}) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[i] << " against " << want[i];
    }
    return ::testing::AssertionSuccess();
}

// An output in the Windows Media format of the plug-in (codec 3, 128 kbit/s).
void MakeWmaOutput(Job& job) {
    job.output->Set.CodecId = 3;
    job.output->Set.ContainerKind = 3;
    job.output->Set.Bitrate = 128;
    std::memset(&job.output->Dest, 0, sizeof job.output->Dest);
    std::memcpy(job.output->Dest.Text, "x.wma", 5);
    job.output->Dest.TextLength = 5;
}

std::string CodecNameOf(const std::string& path) {
    const std::string out = path + ".codec.txt";
    Sh("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + path + "' > '" + out + "'");
    std::ifstream in(out);
    std::string name;
    std::getline(in, name);
    std::filesystem::remove(out);
    return name;
}

// Every source kind the probe describes converts through the real plug-ins: PCM outputs hold
// exactly what ffmpeg decodes from the source (1 LSB where two Windows Media decoders may round
// differently); Windows Media outputs are real WMA files of the source's length and format.
TEST(FileTranscodeE2E, ConversionsOfEachSourceKindMatchFfmpeg) {
    struct Case {
        std::string what, source;
        bool wmaOut;
        int tolerance;
        double seconds;
    };
    const Case cases[] = {
        {"WAV -> WAV", MakeWav("kinds.wav", 44100, 2, 4), false, 0, 4},
        {"WAV, mono 22050 Hz -> WAV", MakeWav("kinds-mono.wav", 22050, 1, 3), false, 0, 3},
        {"WMA -> WAV", MakeWma("kinds.wma", 44100, 2, 4), false, 1, 4},
        {"WAV -> WMA", MakeWav("kinds-in.wav", 44100, 2, 4), true, 0, 4},
        {"MP3 -> WMA", MakeMp3("kinds", 44100, 2, 4), true, 0, 4},
    };
    uint32_t id = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = g_folder + "/kinds-out" + std::to_string(++id) + (c.wmaOut ? ".wma" : ".wav");
        Job job = MakeJob({c.source}, dest);
        if (c.wmaOut) MakeWmaOutput(job);
        ASSERT_EQ(Begin(id, job), 0);
        ASSERT_EQ(AwaitResult(), 0);
        const Probe in = FfProbe(c.source), out = FfProbe(dest);
        EXPECT_EQ(out.rate, in.rate);
        EXPECT_EQ(out.channels, in.channels);
        EXPECT_NEAR(out.duration, c.seconds, 0.1);
        if (c.wmaOut) {
            EXPECT_EQ(CodecNameOf(dest), "wmav2");
        } else {
            EXPECT_TRUE(SamePcm(FfmpegPcm(dest), FfmpegPcm(c.source), c.tolerance));
        }
    }
}

// A source cut short of the play time its header declares is converted as far as it goes, and
// the job reports the failure: what was recovered is the start of the source, sample for sample.
// The decoder reaches the file's end without an error, so the task alone would count as done; a
// conversion that lost the rest of the source is no success for its user.
TEST(FileTranscodeE2E, SourceCutShortIsReportedAsFailedWithWhatWasRecovered) {
    struct Case {
        std::string what, whole;
        int tolerance;
    };
    const Case cases[] = {
        {"WAV", MakeWav("cut.wav", 44100, 2, 8), 0},
        {"WMA", MakeWma("cut.wma", 44100, 2, 8), 1},
    };
    uint32_t id = 750;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cut = c.whole + ".half" + std::filesystem::path(c.whole).extension().string();
        std::filesystem::copy_file(c.whole, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, std::filesystem::file_size(c.whole) / 2);
        const std::string dest = g_folder + "/cut-out" + std::to_string(++id) + ".wav";
        ASSERT_EQ(Begin(id, MakeJob({cut}, dest)), 0);
        EXPECT_EQ(AwaitResult(), 255);
        ASSERT_TRUE(std::filesystem::exists(dest));
        EXPECT_NEAR(FfProbe(dest).duration, 4, 0.5);
        EXPECT_TRUE(SamePcm(FfmpegPcm(dest), FfmpegPcm(cut), c.tolerance));
    }
}

// Cancelling one job while another runs stops only the one: the other converts all its sources
// and reports success. The engine-wide stop flag that a cancel raises is not what ends a job's
// walk over its sources; otherwise one user's stop would cut every other conversion short.
TEST(FileTranscodeE2E, CancelOfOneJobLeavesAnotherRunningJobWhole) {
    const std::string longMp3 = MakeMp3("cancelled", 44100, 2, 60);
    std::vector<std::string> sources;
    for (int i = 0; i < 3; ++i) sources.push_back(MakeWav("keep" + std::to_string(i) + ".wav", 44100, 2, 2));
    const std::string outFolder = g_folder + "/keep-out";
    std::filesystem::create_directories(outFolder);
    Job kept = MakeJob(sources, "");
    kept.params->OutputMode = 1;
    kept.params->Dest.Mode1.FolderLength = static_cast<int32_t>(outFolder.size());
    std::memcpy(kept.params->Dest.Mode1.OutputFolder, outFolder.data(), outFolder.size());
    // The slowest speed for both, so that the kept job is still on its first source when the
    // other one is cancelled.
    kept.params->Speed = 0;
    const std::string cancelledDest = g_folder + "/cancelled.wav";
    const Job cancelled = MakeJob({longMp3}, cancelledDest, 0, 0);
    ASSERT_EQ(Begin(801, cancelled), 0);
    ASSERT_EQ(Begin(802, kept), 0);
    ASSERT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(801), 0);
    {
        std::unique_lock<std::mutex> lock(g_watch.mutex);
        ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.resultOf.count(802) != 0; }));
        EXPECT_EQ(g_watch.resultOf[802], 0);
        EXPECT_EQ(g_watch.resultOf.count(801), 0u);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string out = outFolder + "/keep" + std::to_string(i) + ".wav";
        SCOPED_TRACE(out);
        EXPECT_TRUE(SamePcm(FfmpegPcm(out), FfmpegPcm(sources[static_cast<size_t>(i)]), 0));
    }
    EXPECT_FALSE(std::filesystem::exists(cancelledDest));
}

// A WAV output divided by play time: every part is a WAV file of its own that ffprobe opens, and
// the parts' PCM in order is the whole source's.
TEST(FileTranscodeE2E, DividedWavOutputIsWholeWavParts) {
    const std::string source = MakeWav("divided.wav", 22050, 2, 7);
    const std::string folder = g_folder + "/divided";
    std::filesystem::create_directories(folder);
    Job job = MakeJob({source}, folder + "/whole.wav");
    job.params->Exit.DivideFileMethod = QEL_DIVIDE_BY_DURATION;
    job.params->Exit.DivideUnitNum = 2;
    ASSERT_EQ(Begin(851, job), 0);
    ASSERT_EQ(AwaitResult(), 0);
    std::vector<std::string> parts;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) parts.push_back(e.path().string());
    std::sort(parts.begin(), parts.end());
    ASSERT_GE(parts.size(), 3u);
    std::vector<int16_t> joined;
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        EXPECT_EQ(part.find("/incomplete/"), std::string::npos) << "a finished part is moved out";
        const Probe p = FfProbe(part);
        EXPECT_EQ(p.rate, 22050);
        // Parts are cut at the first write past their play time.
        EXPECT_GT(p.duration, 0.1);
        EXPECT_LT(p.duration, 2.5);
        const std::vector<int16_t> pcm = FfmpegPcm(part);
        joined.insert(joined.end(), pcm.begin(), pcm.end());
    }
    EXPECT_TRUE(SamePcm(joined, FfmpegPcm(source), 0));
    EXPECT_FALSE(std::filesystem::exists(folder + "/incomplete"));
}

// ---------------------------------------------------------------- network sources

// Files every regular file under `folder`, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

struct Peers {
    std::string dir;
    std::unique_ptr<qxftest::Peer> nginx, mmsh;
    explicit Peers(const std::string& name) : dir(g_folder + "/" + name) {
        std::filesystem::create_directories(dir + "/www");
    }
    bool Start() {
        nginx = std::make_unique<qxftest::Peer>("nginx-peer", dir);
        mmsh = std::make_unique<qxftest::Peer>("mmsh-peer", dir);
        return nginx->ok() && mmsh->ok();
    }
    std::string Mms(const std::string& file) const { return "mms://127.0.0.1:" + std::to_string(mmsh->port()) + "/" + file; }
};

// An MP3 file over HTTP converts like the same file read locally.
TEST(FileTranscodeE2E, HttpMp3SourceConvertsLikeTheLocalFile) {
    Peers peers("http-src");
    const std::string mp3 = MakeMp3("http-src", 44100, 2, 5);
    std::filesystem::copy_file(mp3, peers.dir + "/www/tone.mp3");
    if (!peers.Start()) GTEST_SKIP() << "test peers did not start";
    const std::string local = g_folder + "/http-local.wav", remote = g_folder + "/http-remote.wav";
    ASSERT_EQ(Begin(1001, MakeJob({mp3}, local)), 0);
    ASSERT_EQ(AwaitResult(), 0);
    ASSERT_EQ(Begin(1002, MakeJob({peers.nginx->url("/tone.mp3")}, remote)), 0);
    ASSERT_EQ(AwaitResult(), 0);
    EXPECT_NEAR(FfProbe(remote).duration, 5, 0.15);
    EXPECT_TRUE(SamePcm(FfmpegPcm(remote), FfmpegPcm(local), 0));
}

// A Windows Media stream over MMSH is first decoded into a WAV middle file under "incomplete",
// and the outputs are made from it in a second pass; the middle file is gone at the end. With a
// single WAV output the middle file is the output.
TEST(FileTranscodeE2E, MmsSourceRunsTwoPassesThroughAMiddleFile) {
    Peers peers("mms-src");
    const std::string wma = MakeWma("mms-src.wma", 44100, 2, 6);
    std::filesystem::copy_file(wma, peers.dir + "/www/tone.wma");
    if (!peers.Start()) GTEST_SKIP() << "test peers did not start";
    const std::string out = g_folder + "/mms-out";
    std::filesystem::create_directories(out);
    struct Case {
        std::string what;
        bool wmaOut;
    };
    const Case cases[] = {{"WMA output from the middle file", true}, {"the middle file is the WAV output", false}};
    uint32_t id = 1010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string dest = out + (c.wmaOut ? "/tone.wma" : "/tone.wav");
        Job job = MakeJob({peers.Mms("tone.wma")}, dest);
        if (c.wmaOut) MakeWmaOutput(job);
        ASSERT_EQ(Begin(++id, job), 0);
        ASSERT_EQ(AwaitResult(), 0);
        EXPECT_EQ(FilesUnder(out), std::vector<std::string>{c.wmaOut ? "tone.wma" : "tone.wav"});
        EXPECT_FALSE(std::filesystem::exists(out + "/incomplete"));
        EXPECT_NEAR(FfProbe(dest).duration, 6, 0.2);
        if (c.wmaOut) {
            EXPECT_EQ(CodecNameOf(dest), "wmav2");
        } else {
            EXPECT_TRUE(SamePcm(FfmpegPcm(dest), FfmpegPcm(wma), 1));
        }
    }
}

// A stop in either pass leaves neither the middle file nor a partial output.
TEST(FileTranscodeE2E, StopInEitherPassLeavesNoMiddleOrPartialFile) {
    Peers peers("mms-stop");
    std::filesystem::copy_file(MakeWma("mms-stop.wma", 44100, 2, 30), peers.dir + "/www/long.wma");
    if (!peers.Start()) GTEST_SKIP() << "test peers did not start";
    const std::string out = g_folder + "/mms-stop-out";
    for (int stage : {0, 1}) {
        SCOPED_TRACE(stage == 0 ? "first pass" : "second pass");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        Job job = MakeJob({peers.Mms("long.wma")}, out + "/long.wma");
        MakeWmaOutput(job);
        const uint32_t id = 1020 + static_cast<uint32_t>(stage);
        ASSERT_EQ(Begin(id, job), 0);
        {
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [&] { return g_watch.maxStage == stage; }));
        }
        ASSERT_EQ(QEL_BIND(Qel_FileTranscoderCancel)(id), 0);
        {
            std::unique_lock<std::mutex> lock(g_watch.mutex);
            ASSERT_TRUE(g_watch.cv.wait_for(lock, kPatience, [] { return g_watch.stopCalls > 0; }));
            EXPECT_EQ(g_watch.results, 0);
        }
        EXPECT_EQ(FilesUnder(out), std::vector<std::string>{});
    }
}

// Two items of one local playlist with the same file name make the same output: the second is
// skipped once the first is converted, so the output is the first item's.
TEST(FileTranscodeE2E, SameNamedItemOfOnePlaylistIsSkipped) {
    const std::string folder = g_folder + "/list";
    std::filesystem::create_directories(folder + "/a");
    std::filesystem::create_directories(folder + "/b");
    const std::string first = folder + "/a/tone.wav", second = folder + "/b/tone.wav";
    std::filesystem::rename(MakeWav("list-a.wav", 44100, 2, 2), first);
    std::filesystem::rename(MakeWav("list-b.wav", 22050, 1, 3), second);
    const std::string out = folder + "/out";
    Job job = MakeJob({first, second}, "");
    for (auto& node : job.sources) std::snprintf(node->Source.ListFile, sizeof node->Source.ListFile, "%s/list.m3u", folder.c_str());
    job.params->OutputMode = 1;
    job.params->Dest.Mode1.FolderLength = static_cast<int32_t>(out.size());
    std::memcpy(job.params->Dest.Mode1.OutputFolder, out.data(), out.size());
    ASSERT_EQ(Begin(1101, job), 0);
    ASSERT_EQ(AwaitResult(), 0);
    EXPECT_EQ(FilesUnder(out), std::vector<std::string>{"tone.wav"});
    EXPECT_TRUE(SamePcm(FfmpegPcm(out + "/tone.wav"), FfmpegPcm(first), 0));
}

// A seekable stream of more than two minutes, with segments allowed, is converted as time ranges
// side by side whose parts are joined in order: the output equals the one a single task makes.
TEST(FileTranscodeE2E, SubTasksJoinIntoTheSingleTaskOutput) {
    Peers peers("mms-sub");
    // A low rate keeps the long stream quick to convert.
    const std::string wma = MakeWithFfmpeg("mms-sub.wma", 11025, 1, 130, "-c:a wmav2 -b:a 32k");
    std::filesystem::copy_file(wma, peers.dir + "/www/long.wma");
    if (!peers.Start()) GTEST_SKIP() << "test peers did not start";
    const std::string out = g_folder + "/mms-sub-out";
    std::vector<int16_t> single;
    for (int segments : {0, 1}) {
        SCOPED_TRACE(segments ? "sub-tasks" : "single task");
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        Job job = MakeJob({peers.Mms("long.wma")}, out + "/long.wav");
        job.params->SegmentsAllowed = static_cast<uint32_t>(segments);
        job.params->MaxSubTaskNum = 4;
        ASSERT_EQ(Begin(1200 + static_cast<uint32_t>(segments), job), 0);
        ASSERT_EQ(AwaitResult(), 0);
        EXPECT_EQ(FilesUnder(out), std::vector<std::string>{"long.wav"});
        const std::vector<int16_t> pcm = FfmpegPcm(out + "/long.wav");
        if (segments == 0) {
            EXPECT_TRUE(SamePcm(pcm, FfmpegPcm(wma), 1));
            single = pcm;
        } else {
            EXPECT_TRUE(SamePcm(pcm, single, 0));
        }
    }
}

// A stream cut off in the first pass leaves a middle file with only part of the source: no output
// is made from it as though it were the whole, the job reports the failure, and nothing is left.
// (A first pass that failed would still go on to its second pass by the letter of the result
// handling; that turns a lost source into a success.)
TEST(FileTranscodeE2E, StreamCutInTheFirstPassFailsAndLeavesNothing) {
    Peers peers("mms-cut");
    std::filesystem::copy_file(MakeWma("mms-cut.wma", 44100, 2, 20), peers.dir + "/www/tone.wma");
    if (!peers.Start()) GTEST_SKIP() << "test peers did not start";
    const std::string out = g_folder + "/mms-cut-out";
    std::filesystem::create_directories(out);
    Job job = MakeJob({peers.Mms("tone.wma?drop=40")}, out + "/tone.wma");
    MakeWmaOutput(job);
    ASSERT_EQ(Begin(1301, job), 0);
    EXPECT_EQ(AwaitResult(), 255);
    EXPECT_EQ(FilesUnder(out), std::vector<std::string>{});
}

}  // namespace
