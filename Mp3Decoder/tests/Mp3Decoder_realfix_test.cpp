// libQxcodec00.so as the engine uses it: loaded by name from the program folder, its entry points
// bound by name, real MP3 files decoded through Codec_Decode and probed with Codec_ReadInfo.
//
// This test program lives in a folder of its own that also holds Qxfilter02 and a few container
// plug-ins made for the Codec_ReadHead test (Qxctn00 missing, Qxctn01 answers version 3, Qxctn02
// has no CTN_Version, Qxctn03 and Qxctn04 answer 2).
#include "CodecApi.h"
#include "Mp3Fixtures.h"
#include "RawPackState.h"
#include "loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace mp3_fixtures;
using media_tools::ReadFile;

// The trace callback takes no user pointer, so its lines can go nowhere but a global that outlives
// each test. A test that reads them clears the vector first. There is no lock, so tracing must
// stay out of the threaded test.
std::vector<std::string> g_lines;
void Collect(int, const char* text) { g_lines.emplace_back(text); }

// Loads the library and binds its entry points for one test. Declare it before any Instance:
// Instance keeps a reference to it and calls Destroy through it, so the library has to be unloaded
// last.
struct Plugin {
    void* library = nullptr;
    Codec_VersionFn Version = nullptr;
    Codec_CreateFn Create = nullptr;
    Codec_ResetFn Reset = nullptr;
    Codec_DestroyFn Destroy = nullptr;
    Codec_DecodeFn Decode = nullptr;
    Codec_ReadInfoFn ReadInfo = nullptr;
    Codec_ReadHeadFn ReadHead = nullptr;
    Codec_RegTraceFn RegTrace = nullptr;

    Plugin() {
        std::string reason;
        // A failed load throws, which fails the test with the loader's reason. The destructor does
        // not run in that case, so nothing is unloaded.
        library = loader::LoadFrom(CORVASSO_PROGRAM_DIR, "Qxcodec00.dll", &reason);
        if (!library) throw std::runtime_error(reason);
        Version = loader::Bind<Codec_VersionFn>(library, "Codec_Version");
        Create = loader::Bind<Codec_CreateFn>(library, "Codec_Create");
        Reset = loader::Bind<Codec_ResetFn>(library, "Codec_Reset");
        Destroy = loader::Bind<Codec_DestroyFn>(library, "Codec_Destroy");
        Decode = loader::Bind<Codec_DecodeFn>(library, "Codec_Decode");
        ReadInfo = loader::Bind<Codec_ReadInfoFn>(library, "Codec_ReadInfo");
        ReadHead = loader::Bind<Codec_ReadHeadFn>(library, "Codec_ReadHead");
        RegTrace = loader::Bind<Codec_RegTraceFn>(library, "Codec_RegTrace");
    }
    ~Plugin() {
        // The callback is taken off while the library is still loaded. Otherwise, if the library
        // stayed in memory, a callback set by one test could go on collecting lines in the next.
        if (RegTrace) RegTrace(nullptr);
        loader::Unload(library);
    }
};

CodecSet Mp3Set() {
    // Value initialisation zeroes the fields not set here. Tests that need a refused set change
    // CodecId on a copy.
    CodecSet set{};
    set.CodecId = CODEC_ID_MP3_DEC;
    set.SampleRate = 44100;
    set.BitsPerSample = 16;
    return set;
}

// One decoder instance with the engine's two packs.
struct Instance {
    const Plugin& p;
    CodecState* state = nullptr;
    // The packs below hold raw pointers into these two vectors, so the vectors must keep the size
    // the constructor gives them. A resize could move the bytes away from under the decoder.
    std::vector<uint8_t> inBuf, outBuf;
    CodecPack in{}, out{};

    explicit Instance(const Plugin& plugin, uint32_t inCapacity = 65536, uint32_t outCapacity = 65536)
        : p(plugin), inBuf(inCapacity), outBuf(outCapacity) {
        CodecSet set = Mp3Set();
        int err = CODEC_COM_FAILED;
        state = p.Create(&set, 0, &err);
        // Googletest's ASSERT macros cannot be used in a constructor, so a failed Create is only
        // recorded here and the test runs on with a null state.
        EXPECT_NE(state, nullptr) << err;
        in.Pack.Data = inBuf.data();
        in.Pack.Capacity = inCapacity;
        out.Pack.Data = outBuf.data();
        out.Pack.Capacity = outCapacity;
        // State is kept apart from Length, so the tests call this after each change they make to
        // Length by hand.
        UpdatePackState(&in.Pack);
        UpdatePackState(&out.Pack);
    }
    ~Instance() { p.Destroy(state); }

    // Replaces the input instead of adding to it: bytes go to the front of the buffer and
    // leftovers from an earlier call are lost. The caller must keep within the capacity, which is
    // not checked. InputEnded is written both ways, so a later call with last false opens the
    // input again.
    void Input(const std::vector<uint8_t>& bytes, bool last) {
        if (!bytes.empty()) std::memcpy(inBuf.data(), bytes.data(), bytes.size());
        in.Pack.Length = uint32_t(bytes.size());
        UpdatePackState(&in.Pack);
        state->InputEnded = last ? 1 : 0;
    }
    // Reads from the start of the buffer, so it relies on Decode moving the bytes it has not used
    // to the front.
    std::vector<uint8_t> Kept() const { return {inBuf.begin(), inBuf.begin() + long(in.Pack.Length)}; }
    int Decode() { return p.Decode(state, &in, &out); }
};

// What the engine's decoder core does with a file: adds up to one input chunk a tick, decodes,
// takes the PCM out, and marks the input ended once the file is all read, until the stream end.
std::vector<uint8_t> DecodeLikeTheEngine(const Plugin& p, const std::vector<uint8_t>& file) {
    Instance d(p);
    std::vector<uint8_t> pcm;
    size_t fed = 0;
    // The limit turns a decoder that never reports the end into a test failure instead of a hang.
    for (int tick = 0; tick < 100000; ++tick) {
        const uint32_t room = d.in.Pack.Capacity - d.in.Pack.Length;
        // With a CodedChunk of 16384, a file of 40000 bytes goes in as 16384, 16384 and 7232. If
        // unused input fills the pack, room is 0 and the tick decodes without feeding.
        const size_t n = std::min<size_t>({size_t(d.state->CodedChunk), room, file.size() - fed});
        std::memcpy(d.inBuf.data() + d.in.Pack.Length, file.data() + fed, n);
        d.in.Pack.Length += uint32_t(n);
        UpdatePackState(&d.in.Pack);
        fed += n;
        // Set in the same tick as the last bytes, before Decode. The decoder needs it to work
        // through a remainder too short to be decoded while more is expected, and it cannot report
        // the stream end without it.
        if (fed == file.size()) d.state->InputEnded = 1;
        const int rc = d.Decode();
        // Samples are taken before rc is looked at, so whatever a final call put out is not lost.
        pcm.insert(pcm.end(), d.outBuf.begin(), d.outBuf.begin() + long(d.out.Pack.Length));
        // Emptying the pack each tick keeps it below the half-full mark, past which Decode leaves
        // it alone and the loop would make no progress.
        d.out.Pack.Length = 0;
        UpdatePackState(&d.out.Pack);
        if (rc == CODEC_STREAM_END) return pcm;
        EXPECT_EQ(rc, CODEC_OK);
        // An error leaves the loop and so also reaches the failure below. The PCM gathered so far
        // is returned because a function with a result cannot use ASSERT.
        if (rc != CODEC_OK) break;
    }
    ADD_FAILURE() << "the stream never ended";
    return pcm;
}

// ffprobe's view of the first audio stream: sample_rate, channels, bit_rate.
std::map<std::string, std::string> Probe(const fs::path& file) {
    // Choosing a:0 matters for the file with a cover picture, which ffprobe lists as a video
    // stream of its own. The output is bare key=value lines, which the loop splits at the first
    // equals sign.
    const std::string out = Must({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=sample_rate,channels,bit_rate", "-of", "default=noprint_wrappers=1",
                                  file.string()});
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

TEST(Mp3Plugin, AnswersItsVersionAndExportsOnlyItsEntryPoints) {
    Plugin p;
    ASSERT_NE(p.Version, nullptr);
    CodecVersion v{};
    EXPECT_EQ(p.Version(&v), CODEC_ID_MP3_DEC);
    EXPECT_STREQ(v.Name, "Mp3 Decoder.");
    EXPECT_STREQ(v.Version, " 06.56");
    // Version normally returns the codec id, so -1 is how a null argument is told apart.
    EXPECT_EQ(p.Version(nullptr), -1);
    for (auto* f : {(void*)p.Create, (void*)p.Reset, (void*)p.Destroy, (void*)p.Decode, (void*)p.ReadInfo,
                    (void*)p.ReadHead, (void*)p.RegTrace})
        EXPECT_NE(f, nullptr);
    for (const char* absent : {"Codec_Option", "Codec_BeforeEncProcess", "Codec_Encode", "Codec_EncodeEnd",
                               "Codec_DecodeEnd", "Codec_AfterDecProcess", "Codec_RegInfoReport"})
        EXPECT_EQ(loader::Symbol(p.library, absent), nullptr) << absent;

    // Nothing else leaves the library: not the frame decoder, not the helpers linked into it.
    const std::string symbols = Must({"nm", "-D", "--defined-only", "--format=just-symbols",
                                      std::string(CORVASSO_PROGRAM_DIR) + "/libQxcodec00.so"});
    std::istringstream lines(symbols);
    std::vector<std::string> exported;
    // Names with a leading underscore are dropped because the toolchain may add its own, such as
    // _init. That also hides mangled C++ names, which begin with _Z, so those are searched for in
    // the raw output at the end.
    for (std::string name; std::getline(lines, name);)
        if (!name.empty() && name[0] != '_') exported.push_back(name);
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"Codec_Create", "Codec_Decode", "Codec_Destroy", "Codec_ReadHead",
                                                  "Codec_ReadInfo", "Codec_RegTrace", "Codec_Reset", "Codec_Version"}));
    EXPECT_EQ(symbols.find("_Z"), std::string::npos) << symbols;
}

TEST(Mp3Plugin, CreateChecksItsArgumentsAndFillsTheState) {
    Plugin p;
    CodecSet set = Mp3Set();
    int err = CODEC_COM_FAILED;
    EXPECT_EQ(p.Create(nullptr, 0, &err), nullptr);
    EXPECT_EQ(p.Create(&set, 0, nullptr), nullptr);
    // Neither refusal above writes a reason: the null set came with a valid err pointer and still
    // left it alone. A foreign codec id, tried next, does report one.
    EXPECT_EQ(err, CODEC_COM_FAILED);
    set.CodecId = CODEC_ID_WMA_DEC;
    EXPECT_EQ(p.Create(&set, 0, &err), nullptr);
    EXPECT_EQ(err, CODEC_UNSUPPORTED_TYPE);

    set = Mp3Set();
    CodecState* s = p.Create(&set, 0, &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VALUE_OF(s->CodecType), CODEC_ID_MP3_DEC);
    // One MPEG-1 Layer III frame in stereo: 1152 samples x 2 channels x 2 bytes = 4608 bytes.
    // Later tests count frames in this unit.
    EXPECT_EQ(VALUE_OF(s->PcmChunk), 4608);
    EXPECT_EQ(VALUE_OF(s->CodedChunk), 16384);
    EXPECT_EQ(VALUE_OF(s->InputEnded), 0);
    EXPECT_EQ(VALUE_OF(s->LastError), 0);
    EXPECT_NE(VALUE_OF(s->Instance), nullptr);
    p.Destroy(s);
    // Destroying a null state must do nothing. Instance relies on it when Create has failed.
    p.Destroy(nullptr);
}

// Files as users meet them, each decoded the way the engine decodes and probed the way the engine
// probes, against ffmpeg's decode and ffprobe's reading of the same file.
namespace user_files {

// A tone of `seconds` at `rate` Hz with `channels` channels, as a WAV file in dir.
std::string Tone(const fs::path& dir, int rate, int channels, const char* seconds = "3") {
    const std::string wav = (dir / "in.wav").string();
    // With -D sox adds no dither and with -R its random numbers repeat, so the tone is the same on
    // each run.
    Must({"sox", "-D", "-R", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav, "synth",
          seconds, "sine", "440", "sine", "660", "vol", "0.5"});
    return wav;
}

// lame with its defaults (its Info frame with the encoder delay and padding) plus the options.
fs::path Lame(const std::string& name, int rate, int channels, std::vector<std::string> options) {
    // The options go before the two file names, and the output must carry the name given to
    // Fixture. Tone writes in.wav beside it.
    return Fixture(name, [&](const fs::path& dir) {
        std::vector<std::string> argv = {"lame", "--quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(Tone(dir, rate, channels));
        argv.push_back((dir / name).string());
        Must(argv);
    });
}

std::vector<uint8_t> Junk(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the damage falls the same way
    // on every machine and a failure can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

// A file made from another by a change of its bytes.
fs::path Edited(const std::string& name, const fs::path& from,
                const std::function<void(std::vector<uint8_t>&)>& edit) {
    // The edit works on a copy of the bytes in memory and may change their number, so the source
    // file stays usable as a reference.
    return Fixture(name, [&](const fs::path& dir) {
        std::vector<uint8_t> bytes = ReadFile(from);
        edit(bytes);
        media_tools::WriteFile(dir / name, bytes);
    });
}

fs::path Default44k() { return Lame("lame-default-44k.mp3", 44100, 2, {}); }

// A cover picture of some 30 kB (a JPEG: its markers are 0xFF bytes followed by 0xE0 and more,
// sync words to a careless reader) in an ID3v2 tag before the audio.
fs::path WithCoverArt() {
    // The picture's size serves two tests: the tag must be longer than the 8192-byte window that
    // is to find no frame, yet short enough for audio to begin within the 65536 bytes of the
    // normal probe.
    return Fixture("id3v2-cover.mp3", [](const fs::path& dir) {
        const std::string jpeg = (dir / "cover.jpg").string();
        Must({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=480x360", "-frames:v", "1", "-q:v",
              "1", jpeg});
        Must({"lame", "--quiet", "--ti", jpeg, "--tt", "Cover", "--ta", "Artist", Tone(dir, 44100, 2),
              (dir / "id3v2-cover.mp3").string()});
    });
}

}  // namespace user_files

// SamePcm compares the samples with the reference. MostPcm compares only the amount of PCM, for
// damaged files where two decoders need not agree on which frames to drop.
enum class Expect { SamePcm, MostPcm };

struct UserFile {
    const char* name;
    // A function and not a path, so building the table runs no encoder; a file is asked for when a
    // test reaches its row.
    std::function<fs::path()> make;
    Expect pcm;
    // The file ffmpeg decodes for the reference when not this one: ffmpeg passes leading junk
    // over without taking the info frame after it, so its reference is the file without junk.
    std::function<fs::path()> reference = nullptr;
};

const std::vector<UserFile>& UserFiles() {
    using namespace user_files;
    static const std::vector<UserFile> files = {
        {"lame default, 44.1 kHz stereo CBR", Default44k, Expect::SamePcm},
        {"VBR 44.1 kHz stereo", [] { return Lame("vbr-44k.mp3", 44100, 2, {"-V", "2"}); }, Expect::SamePcm},
        {"VBR 48 kHz stereo", [] { return Lame("vbr-48k.mp3", 48000, 2, {"-V", "5"}); }, Expect::SamePcm},
        {"MPEG-2 16 kHz mono", [] { return Lame("mono-16k.mp3", 16000, 1, {"-m", "m"}); }, Expect::SamePcm},
        {"MPEG-2.5 8 kHz mono", [] { return Lame("mono-8k.mp3", 8000, 1, {"-m", "m", "-b", "16"}); }, Expect::SamePcm},
        {"MPEG-2.5 11.025 kHz stereo VBR", [] { return Lame("vbr-11k.mp3", 11025, 2, {"-V", "4"}); }, Expect::SamePcm},
        {"ID3v2 tag with a cover picture", WithCoverArt, Expect::SamePcm},
        {"ID3v1 tag at the end", [] { return Lame("id3v1.mp3", 44100, 2, {"--id3v1-only", "--tt", "Title", "--ta", "Artist"}); },
         Expect::SamePcm},
        {"junk before the first frame",
         [] {
             return Edited("leading-junk.mp3", Default44k(), [](std::vector<uint8_t>& b) {
                 // Zeros cannot be taken for a sync word, so no false frame comes out of the junk
                 // and the PCM can still be compared exactly.
                 std::vector<uint8_t> junk(1500, 0);  // as a download that began in the middle of a block
                 b.insert(b.begin(), junk.begin(), junk.end());
             });
         },
         Expect::SamePcm, Default44k},
        {"cut off in the middle of a frame",
         [] { return Edited("truncated.mp3", Default44k(), [](std::vector<uint8_t>& b) { b.resize(b.size() * 3 / 5 + 77); }); },
         Expect::MostPcm},
        {"2145 bytes of junk in the middle",
         [] {
             return Edited("junk-middle.mp3", Default44k(), [](std::vector<uint8_t>& b) {
                 const std::vector<uint8_t> junk = Junk(2145, 11);
                 // The insertion moves the second half of the file along without losing a byte of
                 // it, so the decoder has to find the frames again at shifted positions.
                 b.insert(b.begin() + long(b.size() / 2), junk.begin(), junk.end());
             });
         },
         Expect::MostPcm},
        {"damage near the end",
         [] {
             return Edited("damage-end.mp3", Default44k(), [](std::vector<uint8_t>& b) {
                 const std::vector<uint8_t> junk = Junk(700, 12);
                 // Overwrites in place: the bytes from 6000 to 5300 before the end are damaged,
                 // the length stays the same and intact frames follow. The decoder must recover
                 // and not take the damage for the end.
                 std::copy(junk.begin(), junk.end(), b.end() - 6000);
             });
         },
         Expect::MostPcm},
    };
    return files;
}

TEST(Mp3Plugin, FilesAsUsersMeetThemDecodeToWhatFfmpegMakes) {
    Plugin p;
    for (const UserFile& f : UserFiles()) {
        SCOPED_TRACE(f.name);
        const fs::path file = f.make();
        const std::vector<uint8_t> pcm = DecodeLikeTheEngine(p, ReadFile(file));
        const std::vector<uint8_t> reference = ReferencePcm(f.reference ? f.reference() : file);
        if (f.pcm == Expect::SamePcm) {
            EXPECT_SAME_PCM(pcm, reference);
        } else {
            // Damage: the decoders resynchronise at different frames, but nearly all survives.
            const double ratio = double(pcm.size()) / double(reference.size());
            // Three seconds of 44.1 kHz stereo are 529200 bytes of PCM, so three per cent is 15876
            // bytes, a little more than three frames of 4608.
            EXPECT_GT(ratio, 0.97);
            EXPECT_LT(ratio, 1.03);
        }
    }
}

TEST(Mp3Plugin, FilesAsUsersMeetThemProbeToWhatFfprobeSees) {
    Plugin p;
    for (const UserFile& f : UserFiles()) {
        SCOPED_TRACE(f.name);
        const fs::path file = f.make();
        const std::vector<uint8_t> bytes = ReadFile(file);
        auto values = Probe(file);
        AudInfo info{};
        // As much as the engine reads of a local file.
        const int size = int(std::min<size_t>(bytes.size(), 65536));
        // ASSERT leaves the whole test, so the rows after a failing file are not probed.
        ASSERT_EQ(p.ReadInfo(bytes.data(), size, &info, nullptr), CODEC_OK);
        EXPECT_EQ(VALUE_OF(info.SampleRate), std::stoul(values["sample_rate"]));
        // 3 is the frame header's mode number for a single channel. Two channels are expected as
        // 0.
        EXPECT_EQ(VALUE_OF(info.ChannelMode), values["channels"] == "1" ? 3u : 0u);
        // The rate of a VBR file is an average that two programs may work out a little
        // differently, so 1000 bit/s of slack is allowed.
        EXPECT_NEAR(double(VALUE_OF(info.Bitrate)), std::stod(values["bit_rate"]), 1000.0);
    }
}

TEST(Mp3Plugin, AProbeWindowHoldingOnlyATagReportsNoFrame) {
    Plugin p;
    const std::vector<uint8_t> bytes = ReadFile(user_files::WithCoverArt());
    AudInfo info{};
    // The window ends inside the picture. A probe that did not skip the tag could take the 0xFF
    // bytes of the JPEG for a frame header and report a made-up format.
    EXPECT_EQ(p.ReadInfo(bytes.data(), 8192, &info, nullptr), CODEC_NO_HEADER);
    EXPECT_EQ(VALUE_OF(info.SampleRate), 0u) << "nothing taken from the picture";
}

TEST(Mp3Plugin, AScannedNonRealMediaBufferWritesNothingToStandardOutput) {
    Plugin p;
    const std::vector<uint8_t> bytes = ReadFile(StereoMp3());
    // Capture starts after the fixture is read, so output from making the file does not count.
    // Googletest redirects the file descriptor, so a printf inside the library is caught as well.
    testing::internal::CaptureStdout();
    AudInfo info{};
    EXPECT_EQ(p.ReadInfo(bytes.data(), 8192, &info, nullptr), CODEC_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Both threads share the one loaded library but have an instance each. The streams differ in rate
// and channels, so decoder state shared between instances would be likely to show in the PCM.
TEST(Mp3Plugin, InstancesOnTwoThreadsDecodeIndependently) {
    Plugin p;
    const std::vector<uint8_t> stereo = ReadFile(StereoMp3()), mono = ReadFile(MonoMpeg2Mp3());
    std::vector<uint8_t> a, b;
    std::thread ta([&] { a = DecodeLikeTheEngine(p, stereo); });
    std::thread tb([&] { b = DecodeLikeTheEngine(p, mono); });
    ta.join();
    tb.join();
    // The references are made after both joins, so a and b are complete and no fixture is built
    // while the threads run.
    EXPECT_SAME_PCM(a, ReferencePcm(StereoMp3()));
    EXPECT_SAME_PCM(b, ReferencePcm(MonoMpeg2Mp3()));
}

TEST(Mp3Plugin, DamagedAndRandomInputAlwaysReachesTheStreamEnd) {
    Plugin p;
    std::mt19937 rng(7);
    std::vector<uint8_t> random(16384);
    for (auto& b : random) b = rng() % 4 == 0 ? 0xFF : uint8_t(rng());  // sync words everywhere
    std::vector<uint8_t> damaged = ReadFile(StereoMp3());
    // The XOR value runs from 1 to 255 and is never 0, so each hit changes the byte it lands on.
    for (int i = 0; i < 200; ++i) damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
    // Random bytes may decode to some samples or none; what holds is that 16-bit PCM has an even
    // length. Reaching the end at all is checked inside DecodeLikeTheEngine.
    EXPECT_EQ(DecodeLikeTheEngine(p, random).size() % 2, 0u);
    const std::vector<uint8_t> pcm = DecodeLikeTheEngine(p, damaged);
    EXPECT_GT(pcm.size(), ReferencePcm(StereoMp3()).size() / 2) << "most frames survive";
}

TEST(Mp3Plugin, DecodesOnlyWithEnoughInputUnlessTheInputHasEnded) {
    Plugin p;
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<FramePos> frames = Frames(file);
    const std::vector<uint8_t> input(file.begin(), file.begin() + 3879);
    // Counts the frames that lie wholly inside the input and leaves whole at the index of the one
    // cut off. If a frame began at 3600 and had 300 bytes, it would end at 3900, past 3879, and
    // stop the count.
    size_t whole = 0;
    while (frames[whole].offset + frames[whole].size <= input.size()) ++whole;

    Instance more(p);
    more.Input(input, false);
    // Too little input is no error: the call returns OK, writes nothing and keeps all the bytes
    // for the next call. The 4000 bytes of the junk test are acted on under the same conditions.
    EXPECT_EQ(more.Decode(), CODEC_OK);
    EXPECT_EQ(VALUE_OF(more.out.Pack.Length), 0u);
    EXPECT_EQ(more.Kept(), input);

    // With the input ended the whole frames decode; the frame cut off at the end can never be
    // completed and is passed over.
    Instance last(p, 65536, 1 << 20);  // room for every frame without passing half the pack
    last.Input(input, true);
    EXPECT_EQ(last.Decode(), CODEC_OK);
    EXPECT_EQ(VALUE_OF(last.out.Pack.Length), whole * 4608);
    // Fewer bytes remain than the cut-off frame had, so at least its start was dropped. Kept
    // whole, it would be tried again on each call.
    EXPECT_LT(last.Kept().size(), input.size() - frames[whole].offset);
    EXPECT_EQ(VALUE_OF(last.out.Flag), 0);
    EXPECT_EQ(VALUE_OF(last.out.Pack.State), RAWPACK_PARTLY);
    // The call that decoded frames returned OK although the input had ended. The end is reported
    // by the next one, which finds nothing to decode.
    EXPECT_EQ(last.Decode(), CODEC_STREAM_END);
}

TEST(Mp3Plugin, AnOutputMoreThanHalfFullIsLeftAlone) {
    Plugin p;
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<uint8_t> input(file.begin(), file.begin() + 8000);
    // Half of 65536 is 32768 and the test is strictly greater. With 32769 bytes held nothing is
    // decoded; with 32768 one frame is added after them, giving 37376, and the next is held back.
    for (uint32_t held : {32769u, 32768u}) {
        Instance d(p, 65536, 65536);
        d.Input(input, false);
        d.out.Pack.Length = held;
        UpdatePackState(&d.out.Pack);
        EXPECT_EQ(d.Decode(), CODEC_OK) << held;
        if (held > 32768) {
            EXPECT_EQ(VALUE_OF(d.out.Pack.Length), held);
            EXPECT_EQ(d.Kept(), input);
        } else {
            EXPECT_EQ(VALUE_OF(d.out.Pack.Length), held + 4608) << "one frame, then the pack is over half full";
        }
    }
}

TEST(Mp3Plugin, InputWithoutASyncWordKeepsOnlyItsLastThreeBytes) {
    Plugin p;
    std::vector<uint8_t> input(5000);
    // The remainder runs from 0 to 199, so 0xFF cannot occur except where the next line puts it.
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i % 200);  // no 0xFF at all
    input[4998] = 0xFF;                                                    // a sync word may begin here
    Instance d(p);
    d.Input(input, false);
    EXPECT_EQ(d.Decode(), CODEC_OK);
    // A frame header has four bytes, so the last three may be the start of one completed by later
    // input. Here they are 197, 255 and 199, now at the front of the buffer.
    EXPECT_EQ(d.Kept(), std::vector<uint8_t>(input.end() - 3, input.end()));
}

TEST(Mp3Plugin, JunkIsPassedOverWithinTheCallAndMoreThanFiftyFailuresInARowDiscardTheInput) {
    Plugin p;
    const std::vector<uint8_t> junk(4000, 0xFF);  // every byte pair reads as a Layer I sync word
    Instance d(p);
    d.Input(junk, false);
    EXPECT_EQ(d.Decode(), CODEC_OK);
    // Failures in a row pass fifty long before 4000 bytes are used up, and then the whole input is
    // thrown away, not just the part already tried.
    EXPECT_EQ(VALUE_OF(d.in.Pack.Length), 0u);
    EXPECT_EQ(VALUE_OF(d.in.Pack.State), RAWPACK_EMPTY);

    // A short run of junk before frames costs only the junk: the frames decode in the same call.
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    // Forty bytes stay under the limit of fifty failures even if each failure moves on by a single
    // byte, so the frames behind them are reached.
    std::vector<uint8_t> input(40, 0xFF);
    input.insert(input.end(), file.begin(), file.begin() + 8000);
    Instance e(p, 65536, 1 << 20);
    e.Input(input, false);
    EXPECT_EQ(e.Decode(), CODEC_OK);
    EXPECT_GE(VALUE_OF(e.out.Pack.Length), 4u * 4608);
    EXPECT_GT(VALUE_OF(e.in.Pack.Length), 0u) << "the rest waits for more input";
}

TEST(Mp3Plugin, AStreamThatBeginsMidReservoirLosesOnlyItsFirstFrames) {
    Plugin p;
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<FramePos> frames = Frames(file);
    // The nine bits after the four header bytes say how far back a frame's data begins. Bytes 0x34
    // and 0x80 give (52 << 1) | 1 = 105 bytes back. The search stops at a frame with a non-zero
    // value, which needs data from a frame the input leaves out.
    size_t k = 1;
    while ((((file[frames[k].offset + 4] << 1) | (file[frames[k].offset + 5] >> 7)) == 0)) ++k;
    const size_t count = 8;
    const std::vector<uint8_t> input(file.begin() + long(frames[k].offset),
                                     file.begin() + long(frames[k + count].offset));
    Instance d(p, 65536, 1 << 20);
    d.Input(input, true);
    EXPECT_EQ(d.Decode(), CODEC_OK);
    EXPECT_EQ(VALUE_OF(d.in.Pack.Length), 0u);
    // Of the eight frames six or seven must come out, that is 27648 to 32256 bytes. The lower
    // limit allows the second frame to be lost too, as its data may also reach back before the
    // start.
    EXPECT_LE(VALUE_OF(d.out.Pack.Length), (count - 1) * 4608) << "the first frame gives no samples";
    EXPECT_GE(VALUE_OF(d.out.Pack.Length), (count - 2) * 4608) << "the frames after it decode in the same call";
}

TEST(Mp3Plugin, TheStreamEndsOnlyWhenNothingWasDecodedAndTheInputHasEnded) {
    Plugin p;
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<uint8_t> frames(file.begin(), file.begin() + 5000);
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        bool last;
        int rc;
    } cases[] = {
        {"empty, input ended", {}, true, CODEC_STREAM_END},
        {"empty, more to come", {}, false, CODEC_OK},
        {"frames, input ended", frames, true, CODEC_OK},
        {"frames, more to come", frames, false, CODEC_OK},
        {"three stray bytes, input ended", {1, 2, 3}, true, CODEC_STREAM_END},
    };
    for (const auto& c : cases) {
        // A new instance for each row keeps input or decoder state from one case out of the next.
        Instance d(p);
        d.Input(c.input, c.last);
        EXPECT_EQ(d.Decode(), c.rc) << c.name;
    }
}

TEST(Mp3Plugin, RefusesMissingPacksAndForeignStates) {
    Plugin p;
    Instance d(p);
    d.Input(std::vector<uint8_t>(100, 0), false);
    // Without a state there is nowhere to store LastError, so the return value is the only report.
    // The refusals below must set both.
    EXPECT_EQ(p.Decode(nullptr, &d.in, &d.out), CODEC_INVALID_HANDLE);

    CodecPack none{};
    EXPECT_EQ(p.Decode(d.state, &d.in, &none), CODEC_BUF_NOTREADY);
    EXPECT_EQ(VALUE_OF(d.state->LastError), CODEC_BUF_NOTREADY);
    // Cleared so that the next check proves a fresh write and not the value left by the call
    // before.
    d.state->LastError = 0;
    EXPECT_EQ(p.Decode(d.state, &none, &d.out), CODEC_BUF_NOTREADY);
    EXPECT_EQ(VALUE_OF(d.state->LastError), CODEC_BUF_NOTREADY);

    d.state->CodecType = CODEC_ID_WMA_DEC;
    EXPECT_EQ(d.Decode(), CODEC_MISMATCH_PROTOCOL);
    EXPECT_EQ(VALUE_OF(d.state->LastError), CODEC_MISMATCH_PROTOCOL);
}

TEST(Mp3Plugin, ResetClearsTheStateButKeepsTheDecoder) {
    Plugin p;
    const std::vector<uint8_t> file = ReadFile(StereoMp3());
    const std::vector<uint8_t> input(file.begin(), file.begin() + 8000);
    Instance d(p);
    AsfIndexInfo index{};
    d.state->AsfIndex = &index;
    void* const instance = d.state->Instance;
    d.Input(input, true);
    ASSERT_EQ(d.Decode(), CODEC_OK);
    // A marker that differs from 0, so the reset has something to clear. InputEnded is already 1
    // from the input above.
    d.state->LastError = 66;

    CodecSet set = Mp3Set();
    p.Reset(d.state, &set, 0);
    EXPECT_EQ(VALUE_OF(d.state->InputEnded), 0);
    EXPECT_EQ(VALUE_OF(d.state->LastError), 0);
    EXPECT_EQ(VALUE_OF(d.state->CodecType), CODEC_ID_MP3_DEC);
    // The decoder object and the index pointer must survive: a reset that zeroed the whole state
    // would lose both.
    EXPECT_EQ(VALUE_OF(d.state->Instance), instance);
    EXPECT_EQ(VALUE_OF(d.state->AsfIndex), &index);

    // Reset is given no packs, so the test empties the output itself. Without this, PCM from
    // before the reset would satisfy the check below.
    d.out.Pack.Length = 0;
    UpdatePackState(&d.out.Pack);
    d.Input(input, true);
    EXPECT_EQ(d.Decode(), CODEC_OK);
    EXPECT_GT(VALUE_OF(d.out.Pack.Length), 0u) << "the instance still decodes after a reset";

    set.CodecId = CODEC_ID_WMA_DEC;  // not ours: nothing changes
    d.state->LastError = 66;
    p.Reset(d.state, &set, 0);
    EXPECT_EQ(VALUE_OF(d.state->LastError), 66);
    // These two have no result to check; they pass if null arguments do not crash the call.
    p.Reset(nullptr, &set, 0);
    p.Reset(d.state, nullptr, 0);
}

TEST(Mp3Plugin, ProbeReportsWhatFfprobeSees) {
    Plugin p;
    for (const fs::path& file : {StereoMp3(), MonoMpeg2Mp3()}) {
        const std::vector<uint8_t> bytes = ReadFile(file);
        auto values = Probe(file);
        AudInfo info{};
        // A smaller window than the engine's 65536 bytes: the first 8192 must be enough for both
        // files.
        const int size = int(std::min<size_t>(bytes.size(), 8192));
        EXPECT_EQ(p.ReadInfo(bytes.data(), size, &info, nullptr), CODEC_OK) << file;
        EXPECT_EQ(VALUE_OF(info.SampleRate), std::stoul(values["sample_rate"])) << file;
        EXPECT_EQ(VALUE_OF(info.ChannelMode), values["channels"] == "1" ? 3u : 0u) << file;
        // Here the bit rate has to match exactly, unlike in the test of user files.
        EXPECT_EQ(VALUE_OF(info.Bitrate), std::stoul(values["bit_rate"])) << file;
        EXPECT_EQ(VALUE_OF(info.BitsPerSample), 16);
        EXPECT_EQ(VALUE_OF(info.DurationSeconds), 0u);
        EXPECT_EQ(VALUE_OF(info.FileSize), 0u);
    }
}

TEST(Mp3Plugin, ProbeRefusesWhatIsNotMp3AndNeverReadsPastTheBuffer) {
    Plugin p;
    AudInfo info{};
    const std::vector<uint8_t> bytes = ReadFile(StereoMp3());
    EXPECT_EQ(p.ReadInfo(nullptr, 10, &info, nullptr), CODEC_INVALID_PARAM);
    EXPECT_EQ(p.ReadInfo(bytes.data(), 10, nullptr, nullptr), CODEC_INVALID_PARAM);
    const std::vector<uint8_t> text(4000, 'a');
    EXPECT_EQ(p.ReadInfo(text.data(), int(text.size()), &info, nullptr), CODEC_NO_HEADER);

    // Every cut of the first frames, each ending at an unreadable page.
    const size_t frame = Frames(bytes)[0].size;
    // With a first frame of 417 bytes, 416 bytes would give CODEC_NO_HEADER and 417 CODEC_OK: one
    // whole frame is enough, with no second header needed to confirm it. A read past any cut
    // faults at the guard page.
    for (size_t n = 0; n <= 2 * frame + 5; ++n) {
        media_tools::GuardedBuffer b(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        AudInfo cut{};
        const int rc = p.ReadInfo(b.data(), int(n), &cut, nullptr);
        EXPECT_EQ(rc, n >= frame ? CODEC_OK : CODEC_NO_HEADER) << n;
    }
}

TEST(Mp3Plugin, ProbeWithoutSilenceRequestLeavesTheVadInfoAlone) {
    Plugin p;
    const std::vector<uint8_t> bytes = ReadFile(StereoMp3());
    // The last three values are markers that a write would disturb. The leading 0 is what makes
    // this a call without a silence request.
    VadInfo vad{0, 11, 22, 33};
    AudInfo info{};
    EXPECT_EQ(p.ReadInfo(bytes.data(), 8192, &info, &vad), CODEC_OK);
    EXPECT_EQ(VALUE_OF(info.SampleRate), 44100u);
    EXPECT_EQ(VALUE_OF(vad.StartPos), 11);
    EXPECT_EQ(VALUE_OF(vad.EndPos), 22);
    EXPECT_EQ(VALUE_OF(vad.SilentBlocks), 33);
}

TEST(Mp3Plugin, ProbeTakesTheDurationFromARealMediaHeader) {
    Plugin p;
    // A RealMedia header whose properties chunk says 185000 ms, followed by MP3 frames.
    std::vector<uint8_t> rm = {'.', 'R', 'M', 'F', 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    std::vector<uint8_t> prop(50, 0);
    std::memcpy(prop.data(), "PROP", 4);
    prop[7] = 50;
    const uint32_t ms = 185000;
    // Written high byte first, as RealMedia stores its numbers: 185000 is 0x0002D2A8, so bytes 30
    // to 33 become 00 02 D2 A8. The probe must give whole seconds, 185000 / 1000 = 185.
    for (int i = 0; i < 4; ++i) prop[30 + i] = uint8_t(ms >> (24 - 8 * i));
    rm.insert(rm.end(), prop.begin(), prop.end());
    const std::vector<uint8_t> mp3 = ReadFile(StereoMp3());
    rm.insert(rm.end(), mp3.begin(), mp3.begin() + 4000);
    AudInfo info{};
    EXPECT_EQ(p.ReadInfo(rm.data(), int(rm.size()), &info, nullptr), CODEC_OK);
    EXPECT_EQ(VALUE_OF(info.DurationSeconds), 185u);
    EXPECT_EQ(VALUE_OF(info.SampleRate), 44100u);

    // The same frames without the header give a duration of 0, so the 185 came from the header and
    // not from the MP3 data.
    AudInfo plain{};
    EXPECT_EQ(p.ReadInfo(mp3.data(), 4000, &plain, nullptr), CODEC_OK);
    EXPECT_EQ(VALUE_OF(plain.DurationSeconds), 0u);
}

TEST(Mp3Plugin, ReadHeadAsksTheFirstContainerThatAnswersMp3) {
    Plugin p;
    SourceRecord source{};
    int info = 0;
    // Either pointer missing gives 1, before tracing is switched on. The 37 expected below differs
    // from it, so a refusal cannot pass for a container's answer.
    EXPECT_EQ(p.ReadHead(nullptr, &info), 1);
    EXPECT_EQ(p.ReadHead(&source, nullptr), 1);
    g_lines.clear();
    p.RegTrace(Collect);
    EXPECT_EQ(p.ReadHead(&source, &info), 37);
    // Qxctn04 gives the same version answer as Qxctn03, so this also shows that the search stops
    // at the first match.
    EXPECT_EQ(info, 3) << "Qxctn03 read the head";
    bool missed = false;
    for (const auto& l : g_lines)
        missed |= l.find("Debug(QelCoreRegContainerTable): LoadLibrary (Qxctn00.dll) failed!") != std::string::npos;
    EXPECT_TRUE(missed);
}

TEST(Mp3Plugin, TracesCarryThePrefixAndStopWhenUnregistered) {
    Plugin p;
    g_lines.clear();
    p.RegTrace(Collect);
    CodecSet set = Mp3Set();
    int err = 0;
    CodecState* s = p.Create(&set, 0, &err);
    p.Destroy(s);
    // ASSERT and not EXPECT, because front() on an empty vector below would be undefined.
    ASSERT_FALSE(g_lines.empty());
    // Calling rfind with position 0 tests the start of the line only, so a prefix further along
    // does not count.
    for (const auto& l : g_lines) EXPECT_EQ(l.rfind("MP3 DECODER Trace: ", 0), 0u) << l;
    EXPECT_EQ(g_lines.front().find("MP3 DECODER Trace: Debug: Codec_Create enter. Mp3Decoder_realfix("), 0u);
    const size_t n = g_lines.size();
    p.RegTrace(nullptr);
    // The same two calls that produced lines before must now add none, so an unchanged count shows
    // that passing null unregistered the callback.
    s = p.Create(&set, 0, &err);
    p.Destroy(s);
    EXPECT_EQ(g_lines.size(), n);
}

}  // namespace
