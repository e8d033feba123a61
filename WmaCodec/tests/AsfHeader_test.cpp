// The ASF header reader and rewriter, on files made by ffmpeg (checked with ffprobe and ffmpeg)
// and on small synthetic headers for the damaged and hostile cases.
#include "AsfHeader.h"
#include "AsfTestFiles.h"
#include "WmaTrace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

namespace {

using namespace asf_files;
using media_tools::GuardedBuffer;
using media_tools::ReadFile;
using media_tools::WriteFile;

// ------------------------------------------------------------------ helpers

// A private folder for the files one test writes.
fs::path WorkFolder() {
    // The folder is named after the running test, so this must be called from inside one. What an
    // earlier run left there is deleted first; a second call in the same test would delete that
    // test's own files.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::current_path() / "work" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Trace lines collected since the last clear. Collect drops the level, so Traced finds errors and
// debug lines alike, and it matches parts of a line, which lets a test leave out the prefix or the
// numbers at the end.
std::vector<std::string> g_lines;
void Collect(int, const char* text) { g_lines.emplace_back(text); }
bool Traced(const std::string& text) {
    for (const auto& l : g_lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

struct Read {
    int result = 0;
    // Neither 0 nor 1, the values the tests expect, so a reader that leaves the video flag unset
    // is noticed.
    int video = -1;
    std::unique_ptr<StreamTransInfo> record = std::make_unique<StreamTransInfo>();
};

// read_asf_header over a copy of `bytes` that ends at an unreadable page.
Read ReadHeader(const Bytes& bytes) {
    GuardedBuffer b(bytes);
    Read r;
    *r.record = StreamTransInfo{};
    r.result = read_asf_header(b.data(), int(b.size()), r.record.get(), &r.video);
    return r;
}

double ProbeDuration(const fs::path& f) {
    // The csv writer without section names prints the bare number, in seconds. stod throws on
    // anything else, such as "N/A" for a file without a duration, and so fails the test.
    return std::stod(Must({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f.string()}));
}

std::string PacketCounts(const fs::path& f) {
    // One count for each stream, kept as text: the tests compare it with the same output for the
    // original file, so a lost or an added packet in one stream shows.
    return Must({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets", "-of",
                 "csv=p=0", f.string()});
}

// What `ffmpeg -v error` says while decoding the whole file.
std::string DecodeErrors(const fs::path& f) {
    std::string out, err;
    // The null muxer makes ffmpeg decode the streams without writing a result. At this log level a
    // file in order prints nothing, so callers compare the joined output with an empty string.
    EXPECT_EQ(media_tools::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", f.string(), "-f", "null", "-"}, &out, &err), 0);
    return out + err;
}

// The sizes of the top-level objects add up to the file's length.
void ExpectObjectsFillTheFile(const Bytes& f) {
    // Bytes that belong to no object, such as half a packet at the end, make the sum too small; an
    // object size that claims too much makes it too large.
    uint64_t sum = 0;
    for (const Object& o : TopLevel(f)) sum += o.size;
    EXPECT_EQ(sum, f.size());
}

int CountObjects(const Bytes& f, uint32_t id) {
    int n = 0;
    for (const Object& o : TopLevel(f)) n += o.id == id;
    return n;
}

// The Simple Index Object's entries (packet numbers), after checking its count and size agree.
std::vector<uint32_t> IndexEntries(const Bytes& f) {
    for (const Object& o : TopLevel(f)) {
        if (o.id != kSimpleIndex) continue;
        // Fields of the Simple Index Object: the time between entries at 40 (10000000 units of 100
        // ns, one second), the largest packet count at 48, the number of entries at 52, then six
        // bytes for each entry from 56 on. Seven entries make an object of 56 + 42 = 98 bytes.
        const uint32_t count = U32(f, size_t(o.offset) + 52);
        EXPECT_EQ(o.size, 56 + 6ull * count);
        EXPECT_EQ(U64(f, size_t(o.offset) + 40), 10000000u);
        std::vector<uint32_t> entries;
        // The second condition stops at the file's end, so a count that is too large fails the
        // size check above instead of reading outside the buffer.
        for (uint32_t i = 0; i < count && o.offset + 56 + 6 * (i + 1) <= f.size(); ++i)
            entries.push_back(U32(f, size_t(o.offset) + 56 + 6 * i));
        return entries;
    }
    return {};
}

// Rewrites an "as downloaded" copy of `original` with the index the engine would have for it.
struct Rewritten {
    fs::path path;
    Bytes bytes;
};

Rewritten RewriteAsDownloaded(const Bytes& original, const fs::path& dir, const char* name) {
    Rewritten r{dir / name, {}};
    WriteFile(r.path, AsDownloaded(original));
    IndexTable table = IndexTable::For(original);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the caller goes on with whatever the file then holds.
    EXPECT_EQ(WriteWmHeadInfo(r.path.c_str(), &table.info, table.Lookup()), 1);
    r.bytes = ReadFile(r.path);
    return r;
}

// Catches the plug-in's trace during each test. The callback is shared by the whole process, so
// TearDown takes it out again and tests of other fixtures don't write into g_lines.
class AsfTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        WmaCodecSetTrace(Collect);
    }
    void TearDown() override { WmaCodecSetTrace(nullptr); }
};

// ------------------------------------------------------------------ GUID search

TEST_F(AsfTest, GuidSearchAnswersTheOffsetPastGuidAndSize) {
    // The answer is the place of the GUID plus 24: 16 bytes of GUID and 8 of size. The search
    // wants 20 bytes of room, the GUID and the low half of the size, so in 100 bytes the last
    // place is 80 and the answer 104 lies behind the buffer. A caller must therefore check the
    // answer before reading there. With 99 bytes the last place is 79 and the same GUID is not
    // found.
    const Bytes g = GuidBytes(gData);
    Bytes b(100, 0);
    std::copy(g.begin(), g.end(), b.begin() + 80);  // at length - 20: the last place looked at
    EXPECT_EQ(AsfFindGuid(b.data(), b.size(), g.data(), 0), 104);
    EXPECT_EQ(AsfFindGuid(b.data(), b.size(), g.data(), 81), -1);
    EXPECT_EQ(AsfFindGuid(b.data(), 99, g.data(), 0), -1) << "no room for the size field";
    EXPECT_EQ(AsfFindGuidBackward(b.data(), b.size(), g.data()), 104);
    EXPECT_EQ(AsfFindGuidBackward(b.data(), 95, g.data()), -1);
    // With a second copy at 10 the two directions differ: forward gives the first one, 10 + 24 =
    // 34, backward still the last one, 104.
    std::copy(g.begin(), g.end(), b.begin() + 10);
    EXPECT_EQ(AsfFindGuid(b.data(), b.size(), g.data(), 0), 34);
    EXPECT_EQ(AsfFindGuidBackward(b.data(), b.size(), g.data()), 104);
    EXPECT_EQ(AsfFindGuid(b.data(), 19, g.data(), 0), -1);
    EXPECT_EQ(AsfFindGuid(nullptr, 100, g.data(), 0), -1);
}

// ------------------------------------------------------------------ reader

TEST_F(AsfTest, ReadsTheHeaderOfFilesMadeByFfmpeg) {
    for (const fs::path& file : {AudioOnlyWma(), MonoWma(), VideoWmv()}) {
        SCOPED_TRACE(file.filename().string());
        const Bytes f = ReadFile(file);
        const Layout l = ReadLayout(f);
        // The reader gets at most the first 8192 bytes, so the results can't depend on packets or
        // an index further back in the file.
        Bytes probe(f.begin(), f.begin() + std::min<long>(8192, long(f.size())));
        Read r = ReadHeader(probe);
        ASSERT_EQ(r.result, 1);
        const StreamTransInfo& s = *r.record;
        const std::string probed = Must({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                         "stream=sample_rate,channels", "-of", "csv=p=0", file.string()});
        // ChannelMode 3 stands for one channel and 0 for two; ffprobe prints the rate and the
        // number of channels on one line.
        EXPECT_EQ(std::to_string(VALUE_OF(s.Format.SampleRate)) + "," + (VALUE_OF(s.Format.ChannelMode) == 3 ? "1" : "2") + "\n", probed);
        EXPECT_EQ(VALUE_OF(s.Format.CodecId), CODEC_ID_WMA_DEC);
        EXPECT_EQ(VALUE_OF(s.Format.BitsPerSample), 16);
        EXPECT_EQ(VALUE_OF(s.Format.ContainerKind), 3);
        // At 72 in the File Properties Object stands the send duration in 100 ns units. PlayLength
        // takes it as it is, DurationSeconds in whole seconds with the fraction dropped: 59999999
        // would give 5.
        EXPECT_EQ(uint64_t(VALUE_OF(s.Format.PlayLength)), U64(f, l.fileProps + 72));
        EXPECT_EQ(VALUE_OF(s.DurationSeconds), uint32_t(U64(f, l.fileProps + 72) / 10000000));
        EXPECT_EQ(uint32_t(VALUE_OF(s.Format.Bitrate)), U32(f, l.fileProps + 100));
        // The saved header reaches 50 bytes into the Data Object, over its GUID, size, file id,
        // packet count and reserved field. The first packet starts right behind it.
        EXPECT_EQ(VALUE_OF(s.Format.HeaderLength), l.data + 50);
        EXPECT_EQ(uint32_t(VALUE_OF(s.Word8318)), l.data + 50);
        EXPECT_EQ(0, std::memcmp(s.Format.Header, f.data(), l.data + 50));
        EXPECT_EQ(VALUE_OF(s.IsUrl), 1);
        EXPECT_EQ(VALUE_OF(s.Seekable), 1);
        EXPECT_EQ(VALUE_OF(s.FileSize), l.data + U64(f, l.data + 16)) << "where the Data Object ends";
        EXPECT_EQ(r.video, l.videoStream > 0 ? 1 : 0);
    }
    EXPECT_TRUE(Traced("WMA CODEC Trace: stream type: guid_audio_stream"));
    EXPECT_TRUE(Traced("WMA CODEC Trace: ======= WAVE Format ======="));
}

TEST_F(AsfTest, ChannelsSeekableAndTagsComeFromTheFile) {
    Read stereo = ReadHeader(ReadFile(AudioOnlyWma()));
    Read mono = ReadHeader(ReadFile(MonoWma()));
    ASSERT_EQ(stereo.result, 1);
    ASSERT_EQ(mono.result, 1);
    EXPECT_EQ(VALUE_OF(stereo.record->Format.ChannelMode), 0u);
    EXPECT_EQ(VALUE_OF(mono.record->Format.ChannelMode), 3u);
    // ASF stores its texts in UTF-16, while the record holds UTF-8; the umlauts show that the text
    // is converted and not just stripped of its zero bytes.
    EXPECT_STREQ(stereo.record->Tags.Title, "Grüße aus Köln");
    EXPECT_STREQ(stereo.record->Tags.Author, "Corvasso");
    EXPECT_STREQ(stereo.record->Tags.Copyright, "none");
    EXPECT_STREQ(stereo.record->Tags.Description, "");

    Read live = ReadHeader(AsDownloaded(ReadFile(AudioOnlyWma())));  // broadcast, not seekable
    ASSERT_EQ(live.result, 1);
    EXPECT_EQ(VALUE_OF(live.record->Seekable), 0);
    EXPECT_EQ(VALUE_OF(live.record->FileSize), 0u) << "a stream's Data Object has no size";
}

TEST_F(AsfTest, EveryCutOfARealHeaderIsReadOrRefusedInsideTheBuffer) {
    // The result must change from 0 to 1 at exactly one length, where the 50 bytes that begin the
    // Data Object are complete. One byte less is refused, and the 64 bytes of packets behind it
    // change nothing.
    const Bytes f = ReadFile(VideoWmv());
    const size_t headerLength = ReadLayout(f).data + 50;
    for (size_t n = 0; n <= headerLength + 64; ++n) {
        Read r = ReadHeader(Bytes(f.begin(), f.begin() + long(n)));
        EXPECT_EQ(r.result, n >= headerLength ? 1 : 0) << n;
    }
}

TEST_F(AsfTest, AHeaderWithoutFilePropertiesHasNoDurationButIsRead) {
    // The File Properties Object is optional for the reader: fields that come from it stay 0,
    // while the format still comes from the stream's own object.
    Read r = ReadHeader(Header({StreamProps(gAudio, 1, WaveFormat(2, 22050, 16))}));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(VALUE_OF(r.record->DurationSeconds), 0u);
    EXPECT_EQ(VALUE_OF(r.record->Format.PlayLength), 0);
    EXPECT_EQ(VALUE_OF(r.record->Format.Bitrate), 0);
    EXPECT_EQ(VALUE_OF(r.record->Seekable), 0);
    EXPECT_EQ(VALUE_OF(r.record->Format.SampleRate), 22050u);
}

TEST_F(AsfTest, TheAudioStreamWithTheLowestNumberGivesTheFormat) {
    // Stream 5 comes first in the header and stream 3 last, yet 3 gives the format: 8000 Hz, 8
    // bits, mono. So the number decides and not the position, and the video stream's lower number
    // 1 doesn't count.
    Read r = ReadHeader(Header({FileProps(50000000, 2, 128000), StreamProps(gAudio, 5, WaveFormat(2, 48000, 16)),
                                StreamProps(gVideo, 1, Bytes(40, 0)), StreamProps(gAudio, 3, WaveFormat(1, 8000, 8))}));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(VALUE_OF(r.record->Format.SampleRate), 8000u);
    EXPECT_EQ(VALUE_OF(r.record->Format.BitsPerSample), 8);
    EXPECT_EQ(VALUE_OF(r.record->Format.ChannelMode), 3u);
    EXPECT_EQ(VALUE_OF(r.record->DurationSeconds), 5u);
    EXPECT_EQ(VALUE_OF(r.record->Format.Bitrate), 128000);
    EXPECT_EQ(r.video, 1);
}

TEST_F(AsfTest, LongTextsAreCutAndEveryTextIsTerminated) {
    std::string long600(299, 'x');  // 598 bytes and the terminator: 600
    Read r = ReadHeader(Header({ContentDesc({Wide(long600), Wide("A"), {}, Wide("D")}),
                                StreamProps(gAudio, 1, WaveFormat(2, 44100, 16))}));
    ASSERT_EQ(r.result, 1);
    // The empty third text must not shift the fourth: "D" still arrives as the description.
    EXPECT_EQ(std::string(r.record->Tags.Title), std::string(130, 'x'));
    EXPECT_STREQ(r.record->Tags.Author, "A");
    EXPECT_STREQ(r.record->Tags.Copyright, "");
    EXPECT_STREQ(r.record->Tags.Description, "D");

    // Texts of characters beyond ASCII fill the field in UTF-8 and stay terminated.
    Bytes wide;
    for (int i = 0; i < 130; ++i) Append16(wide, 0x4E2D);  // three UTF-8 bytes each
    Read cjk = ReadHeader(Header({ContentDesc({wide}), StreamProps(gAudio, 1, WaveFormat(2, 44100, 16))}));
    ASSERT_EQ(cjk.result, 1);
    // The 130 characters would need 390 bytes in UTF-8. The cut falls between characters, 86 * 3 =
    // 258, so no half character is left in front of the terminator.
    EXPECT_EQ(std::strlen(cjk.record->Tags.Title), 258u);  // 86 whole characters
}

TEST_F(AsfTest, ObjectsThatRunPastTheBufferMakeTheHeaderInvalid) {
    const Bytes audio = StreamProps(gAudio, 1, WaveFormat(2, 44100, 16));
    const Bytes fp = FileProps(10000000, 2, 64000);
    // File Properties whose fields end past the buffer (the last object of it).
    Bytes fpCut = Header({audio});
    fpCut.insert(fpCut.end(), fp.begin(), fp.begin() + 60);
    // A Stream Bitrate Properties Object whose record count is cut by the end of the buffer.
    Bytes bitrateCut = Header({audio});
    const Bytes sbo = Obj(gStreamBitrate, {});
    bitrateCut.insert(bitrateCut.end(), sbo.begin(), sbo.end());
    // The record count is a 16-bit field, and just one byte of it is there.
    bitrateCut.push_back(1);
    // A Content Description whose title is cut by the end of the buffer.
    Bytes titleCut = Header({audio});
    const Bytes cd = ContentDesc({Wide("title")});
    titleCut.insert(titleCut.end(), cd.begin(), cd.end() - 3);
    // A well-formed WAVEFORMATEX for the cases below, so that the lengths declared around it are
    // what decides the result. The declared 0xFFFFFFF0 tests the arithmetic: type-specific data
    // begins at 78 in a Stream Properties Object, and 0xFFFFFFF0 + 78 in 32 bits wraps to 62,
    // which would look as if it fitted. Spread error correction is refused with two bytes and
    // accepted with five.
    const Bytes wf = WaveFormat(2, 44100, 16);
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    } cases[] = {
        {"the whole of it", Header({fp, audio}), 1},
        {"type-specific data past the end", Header({StreamProps(gAudio, 1, wf, gNoConceal, {}, 5000)}), 0},
        {"type-specific length overflowing", Header({StreamProps(gAudio, 1, wf, gNoConceal, {}, 0xFFFFFFF0)}), 0},
        {"spread error correction past the end", Header({StreamProps(gAudio, 1, wf, gSpread, {1, 2})}), 0},
        {"spread error correction in place", Header({StreamProps(gAudio, 1, wf, gSpread, {1, 2, 0, 3, 0})}), 1},
        {"file properties cut", fpCut, 0},
        {"title past the end", titleCut, 0},
        {"rating past the end", Header({audio, ContentDesc({Wide("t")}, 9000)}), 0},
        {"stream bitrate count cut", bitrateCut, 0},
    };
    for (const auto& c : cases) {
        // Without this the message from an earlier refused case would satisfy the check for the
        // next one.
        g_lines.clear();
        EXPECT_EQ(ReadHeader(c.bytes).result, c.result) << c.name;
        if (c.result == 0) {
            EXPECT_TRUE(Traced("Invalid length in ASF header!")) << c.name;
        }
    }
    // A header with video alone is valid: the read succeeds, the video flag is set and the audio
    // format stays 0.
    Read videoOnly = ReadHeader(Header({fp, StreamProps(gVideo, 2, Bytes(40, 0))}));
    EXPECT_EQ(videoOnly.result, 1);
    EXPECT_EQ(VALUE_OF(videoOnly.record->Format.SampleRate), 0u);
    EXPECT_EQ(videoOnly.video, 1);
    EXPECT_TRUE(Traced("no audio in this stream"));
}

TEST_F(AsfTest, MissingArgumentsAndBrokenFilesGiveNothing) {
    const Bytes ok = Header({StreamProps(gAudio, 1, WaveFormat(2, 44100, 16))});
    StreamTransInfo s{};
    int video = 0;
    // The data, a positive length and the record are required, while the pointer for the video
    // flag may be null.
    EXPECT_EQ(read_asf_header(nullptr, 100, &s, &video), 0);
    EXPECT_EQ(read_asf_header(ok.data(), int(ok.size()), nullptr, &video), 0);
    EXPECT_EQ(read_asf_header(ok.data(), 0, &s, &video), 0);
    EXPECT_EQ(read_asf_header(ok.data(), -5, &s, &video), 0);
    EXPECT_EQ(read_asf_header(ok.data(), int(ok.size()), &s, nullptr), 1);

    g_lines.clear();
    // The two messages tell two refusals apart: a Header Object with no Data Object behind it, and
    // a complete header that describes no audio or video stream.
    EXPECT_EQ(ReadHeader(Obj(gHeader, Bytes(100, 0))).result, 0);
    EXPECT_TRUE(Traced("No data chunk following header!"));
    g_lines.clear();
    EXPECT_EQ(ReadHeader(Header({FileProps(1, 2, 3)})).result, 0);
    EXPECT_TRUE(Traced("no audio or video headers found - broken file?"));
}

TEST_F(AsfTest, ReadsTheAudioStreamEmbeddedAsAnExtendedStream) {
    // An embedding Stream Properties Object: extended audio type, subtype, three words, format
    // type, format size, then the WAVEFORMATEX.
    Bytes typeData = GuidBytes(gExtAudio);
    // The GUID's 16 bytes grow by 44 zero bytes for the subtype, the three words and the format
    // type. With the four-byte format size the WAVEFORMATEX starts at 64; 18 is the length of that
    // structure without extra data.
    typeData.resize(typeData.size() + 16 + 12 + 16, 0);
    Append32(typeData, 18);
    const Bytes wf = WaveFormat(1, 32000, 16);
    typeData.insert(typeData.end(), wf.begin(), wf.end());
    Read r = ReadHeader(Header({FileProps(10000000, 2, 64000), StreamProps(gEmbedded, 4, typeData)}));
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(VALUE_OF(r.record->Format.SampleRate), 32000u);
    EXPECT_EQ(VALUE_OF(r.record->Format.ChannelMode), 3u);
    EXPECT_TRUE(Traced("read_asf_header found dvr-ms audio stream header pos="));
}

// ------------------------------------------------------------------ rewriter

TEST_F(AsfTest, AnAudioFileAsDownloadedBecomesAWholeFileAgain) {
    // The rewriter must restore what AsDownloaded took out, judged twice: by the fields in the
    // bytes, and by ffprobe and ffmpeg, which must see the same duration and packets as in the
    // original and decode without an error.
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(AudioOnlyWma());
    const Rewritten r = RewriteAsDownloaded(original, dir, "audio.wma");
    const Layout l = ReadLayout(r.bytes);
    EXPECT_EQ(CountObjects(r.bytes, kSimpleIndex), 0) << "no video: no index";
    ExpectObjectsFillTheFile(r.bytes);
    EXPECT_EQ(U64(r.bytes, l.fileProps + 40), r.bytes.size());
    EXPECT_EQ(U64(r.bytes, l.fileProps + 56), ReadLayout(original).packets);
    // Bit 0 of the flags is broadcast and bit 1 is seekable, so the value 2 means a plain file
    // that can be sought.
    EXPECT_EQ(U32(r.bytes, l.fileProps + 88) & 3, 2u) << "broadcast off, seekable on";
    EXPECT_EQ(U64(r.bytes, l.data + 40), ReadLayout(original).packets);
    EXPECT_DOUBLE_EQ(ProbeDuration(r.path), ProbeDuration(AudioOnlyWma()));
    EXPECT_EQ(PacketCounts(r.path), PacketCounts(AudioOnlyWma()));
    EXPECT_EQ(DecodeErrors(r.path), "");

    // The second run starts from a header that already has its duration and sizes, and must arrive
    // at the same bytes.
    IndexTable table = IndexTable::For(original);
    ASSERT_EQ(WriteWmHeadInfo(r.path.c_str(), &table.info, table.Lookup()), 1);
    EXPECT_EQ(ReadFile(r.path), r.bytes) << "a second rewrite changes nothing";
}

TEST_F(AsfTest, AVideoFileAsDownloadedGetsAnIndexThatSeeksLandOn) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    ASSERT_EQ(CountObjects(original, kSimpleIndex), 1) << "ffmpeg indexes its own file";
    const Rewritten r = RewriteAsDownloaded(original, dir, "video.wmv");
    const Layout l = ReadLayout(r.bytes);
    EXPECT_EQ(CountObjects(r.bytes, kSimpleIndex), 1);
    ExpectObjectsFillTheFile(r.bytes);
    EXPECT_EQ(U64(r.bytes, l.fileProps + 40), r.bytes.size()) << "the file size covers the index";
    // The Data Object covers its 50 bytes and the packets but not the index behind them, while the
    // file size in the header covers both.
    EXPECT_EQ(U64(r.bytes, l.data + 16), 50 + l.packets * l.packetSize);
    EXPECT_DOUBLE_EQ(ProbeDuration(r.path), ProbeDuration(VideoWmv()));
    EXPECT_EQ(PacketCounts(r.path), PacketCounts(VideoWmv()));
    EXPECT_EQ(DecodeErrors(r.path), "");

    // Every entry points at the latest key frame at or before its second.
    const std::vector<KeyFrame> keys = KeyFrames(original, ReadLayout(original), l.videoStream);
    const std::vector<uint32_t> entries = IndexEntries(r.bytes);
    // One entry for each second begun, second 0 included: a play duration of 9.1 s gives 9 + 1 =
    // 10 entries.
    ASSERT_EQ(entries.size(), l.playDuration / 10000000 + 1);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Starting with the first key frame covers seconds that lie before it, since an entry has
        // to point somewhere.
        const KeyFrame* expected = &keys.front();
        for (const KeyFrame& k : keys)
            if (k.ms <= i * 1000) expected = &k;
        EXPECT_EQ(entries[i], expected->packet) << "second " << i;
    }

    // ffmpeg seeks through the index: a seek to t takes the entry of the second t falls in (on
    // the presentation clock, preroll included) and lands on that entry's key frame, never after
    // t and less than a second plus the key-frame spacing before it.
    const uint64_t preroll = U64(r.bytes, l.fileProps + 80);
    uint32_t spacing = 0;
    for (size_t i = 1; i < keys.size(); ++i) spacing = std::max(spacing, keys[i].ms - keys[i - 1].ms);
    for (double t : {1.3, 2.7, 4.5}) {
        std::string out, err;
        // The interval means: seek to t, then read a single packet. The debug level makes ffprobe
        // log the seek, and the time it prints is that of the packet it landed on.
        ASSERT_EQ(media_tools::Run({"ffprobe", "-v", "debug", "-read_intervals", std::to_string(t) + "%+#1",
                                    "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                                    r.path.string()},
                                   &out, &err),
                  0);
        EXPECT_NE(err.find("SEEKTO"), std::string::npos) << "the seek went through the index";
        // With a preroll of 3.1 s a seek to 1.3 s falls at 4.4 s on the presentation clock, so
        // entry 4 is used. Key-frame times include the preroll, and ffprobe's times don't, hence
        // the subtraction below.
        const size_t second = size_t((t * 1000 + double(preroll)) / 1000);
        const KeyFrame* expected = &keys.front();
        for (const KeyFrame& k : keys)
            if (k.ms <= second * 1000) expected = &k;
        const double landed = std::stod(out);
        EXPECT_NEAR(landed, (double(expected->ms) - double(preroll)) / 1000, 0.0005) << t;
        EXPECT_LE(landed, t) << t;
        EXPECT_GT(landed, t - 1.0 - spacing / 1000.0) << t;
    }

    IndexTable table = IndexTable::For(original);
    ASSERT_EQ(WriteWmHeadInfo(r.path.c_str(), &table.info, table.Lookup()), 1);
    EXPECT_EQ(ReadFile(r.path), r.bytes) << "a second rewrite changes nothing";
}

TEST_F(AsfTest, AFileThatHasAnIndexKeepsItAndGetsNoSecondOne) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    const Layout ol = ReadLayout(original);
    // The index ffmpeg wrote stays behind the packets; the header fields are as downloaded.
    Bytes f = AsDownloaded(original);
    // AsDownloaded leaves out the index, so what the original has beyond that length is put back
    // unchanged.
    f.insert(f.end(), original.begin() + long(f.size()), original.end());
    const fs::path path = dir / "indexed.wmv";
    WriteFile(path, f);
    IndexTable table = IndexTable::For(original);
    ASSERT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1);
    const Bytes out = ReadFile(path);
    EXPECT_EQ(out.size(), original.size());
    EXPECT_EQ(CountObjects(out, kSimpleIndex), 1);
    EXPECT_EQ(U64(out, ol.data + 16), 50 + ol.packets * ol.packetSize) << "the index stays outside the data";
    ExpectObjectsFillTheFile(out);
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(PacketCounts(path), PacketCounts(VideoWmv()));

    // Even when the engine counted no packets at all.
    WriteFile(path, f);
    // The packet count can't come from the engine now. The Data Object must still end where the
    // index begins, and the index must not be taken for packets.
    table.info.DataPacketCount = 0;
    ASSERT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1);
    EXPECT_EQ(U64(ReadFile(path), ol.data + 16), 50 + ol.packets * ol.packetSize);
}

// The as-downloaded video file with the engine's index replaced by `frames`.
Bytes RewriteWithRecords(const fs::path& dir, const std::vector<KeyFrame>& frames, uint32_t playMs) {
    const Bytes original = ReadFile(VideoWmv());
    const Layout l = ReadLayout(original);
    const fs::path path = dir / "records.wmv";
    WriteFile(path, AsDownloaded(original));
    IndexTable table(uint32_t(l.packets), playMs, l.videoStream, frames);
    EXPECT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1);
    return ReadFile(path);
}

TEST_F(AsfTest, IndexEntriesPointAtTheKeyFrameAtOrBeforeTheirSecond) {
    const fs::path dir = WorkFolder();
    // Each frame is its time in ms, its packet number and its packet count. In the first case the
    // play time is 0, so the 3.1 s of preroll alone give seconds 0 to 3. Second 0 has no record
    // before it and takes the first one, packet 1; second 1 takes the record at 900 ms, packet 2;
    // second 2 the one at 1500 ms, packet 5; second 3 the one at 3000 ms, packet 9.
    struct Case {
        const char* name;
        std::vector<KeyFrame> frames;
        uint32_t playMs;
        std::vector<uint32_t> entries;
    } cases[] = {
        // playMs is the send time the reader counted; the index covers it and the file's preroll
        // of 3.1 s (record times are presentation times, preroll included).
        {"records within seconds", {{200, 1, 1}, {900, 2, 1}, {1500, 5, 2}, {3000, 9, 1}}, 0, {1, 2, 5, 9}},
        {"the play duration goes on past the last record", {{200, 1, 1}, {1500, 5, 1}}, 3400, {1, 1, 5, 5, 5, 5, 5}},
        {"times that go back are passed over", {{1000, 3, 1}, {2500, 7, 1}, {1200, 8, 1}, {3100, 10, 1}}, 4000,
         {3, 3, 3, 7, 10, 10, 10, 10}},
        {"records past the data are passed over", {{0, 0, 1}, {1000, 4, 1}, {2000, 999999, 1}}, 2000, {0, 4, 4, 4, 4, 4}},
    };
    for (const auto& c : cases) {
        const Bytes out = RewriteWithRecords(dir, c.frames, c.playMs);
        // In the third case 4000 + 3100 ms give seconds 0 to 7, and the record at 1200 ms, coming
        // after 2500 ms, is ignored: second 2 keeps packet 3 and doesn't get 8. In the fourth,
        // packet 999999 lies outside the file, so the seconds from 2 on keep packet 4.
        EXPECT_EQ(IndexEntries(out), c.entries) << c.name;
        ExpectObjectsFillTheFile(out);
    }
    // Packet counts go into the entries and the largest into the object's head.
    const Bytes out = RewriteWithRecords(dir, {{0, 0, 3}, {1000, 4, 7}}, 0);
    for (const Object& o : TopLevel(out)) {
        if (o.id != kSimpleIndex) continue;
        // The largest count, 7, stands at 48. An entry is four bytes of packet number and two of
        // packet count, so the counts of the first two entries are at 56 + 4 and 62 + 4.
        EXPECT_EQ(U32(out, size_t(o.offset) + 48), 7u);
        EXPECT_EQ(U16(out, size_t(o.offset) + 56 + 4), 3u);
        EXPECT_EQ(U16(out, size_t(o.offset) + 62 + 4), 7u);
    }
}

TEST_F(AsfTest, NoIndexWithoutRecordsOrWithoutAVideoSlot) {
    const fs::path dir = WorkFolder();
    // A play time alone, here 6 s, gives no index: without a record there is no packet to point
    // at.
    EXPECT_EQ(CountObjects(RewriteWithRecords(dir, {}, 6000), kSimpleIndex), 0);
    const Bytes original = ReadFile(VideoWmv());
    const Layout l = ReadLayout(original);
    const fs::path path = dir / "nolookup.wmv";
    WriteFile(path, AsDownloaded(original));
    IndexTable table = IndexTable::For(original);
    // An empty lookup costs the file its index but not the refresh: the call succeeds and the
    // header gets the file's size.
    ASSERT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, IndexRecordLookup{}), 1);
    const Bytes out = ReadFile(path);
    EXPECT_EQ(CountObjects(out, kSimpleIndex), 0);
    EXPECT_EQ(U64(out, l.fileProps + 40), out.size());
}

TEST_F(AsfTest, ACutOffLastPacketIsRemoved) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(AudioOnlyWma());
    const Layout l = ReadLayout(original);
    Bytes f = AsDownloaded(original);
    // The last packet loses 100 bytes, while the table still has the full packet count. The file
    // decides: the rest of that packet is cut off, and the header counts one packet less than the
    // engine did.
    f.resize(f.size() - 100);
    const fs::path path = dir / "cut.wma";
    WriteFile(path, f);
    IndexTable table = IndexTable::For(original);
    ASSERT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1);
    const Bytes out = ReadFile(path);
    EXPECT_EQ(out.size(), l.data + 50 + (l.packets - 1) * l.packetSize);
    EXPECT_EQ(U64(out, l.fileProps + 56), l.packets - 1);
    ExpectObjectsFillTheFile(out);
    EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(AsfTest, UnknownPacketsStopARefreshOnlyOfAHeaderThatHasADuration) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(AudioOnlyWma());
    IndexTable table = IndexTable::For(original);
    // The same 11 unknown packets give two results. A header with play duration 0 gains from a
    // refresh and gets it; one that already has a duration is left as it is, byte for byte.
    table.info.UnknownStreamPackets = 11;
    const fs::path path = dir / "unknown.wma";
    WriteFile(path, AsDownloaded(original));
    EXPECT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1) << "play duration 0: refreshed";
    Bytes withDuration = original;
    WriteFile(path, withDuration);
    EXPECT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 0);
    EXPECT_EQ(ReadFile(path), withDuration);
    EXPECT_TRUE(Traced("WriteWmHeadInfo: too many(11) unkown packet, so we don't refresh the headinformation"));
}

TEST_F(AsfTest, FilesThatCannotBeRefreshedAreLeftUntouched) {
    const fs::path dir = WorkFolder();
    const Bytes real = AsDownloaded(ReadFile(AudioOnlyWma()));
    const Layout l = ReadLayout(real);
    IndexTable table = IndexTable::For(ReadFile(AudioOnlyWma()));
    Bytes zeroPacket = real;
    // The smallest and the largest packet size are both set to 0, which leaves no packet size to
    // count or cut packets by.
    Put32(zeroPacket, l.fileProps + 92, 0);
    Put32(zeroPacket, l.fileProps + 96, 0);
    Bytes bigHeader = real;
    // The Header Object's own size field, made larger than the part of the file that the rewriter
    // reads.
    Put64(bigHeader, 16, 9000);
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not ASF", Bytes(5000, 'x')},
        {"header cut", Bytes(real.begin(), real.begin() + long(l.data + 20))},
        {"header larger than the bytes read", bigHeader},
        {"no data object after the header", Header({FileProps(1, 2, 3)}, {}, 0)},
        {"no fixed packet size", zeroPacket},
    };
    // The size of the Header Object, stored at 16, is also the offset of the object behind it.
    // Flipping the byte there spoils the first byte of that object's GUID and leaves the lengths
    // alone.
    cases[4].bytes[size_t(U64(cases[4].bytes, 16))] ^= 0xFF;  // spoil the Data Object's GUID
    for (const auto& c : cases) {
        const fs::path path = dir / "bad.asf";
        WriteFile(path, c.bytes);
        EXPECT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 0) << c.name;
        // A refusal has to come before the first write, so the file must be the same byte for
        // byte.
        EXPECT_EQ(ReadFile(path), c.bytes) << c.name;
    }
    EXPECT_EQ(WriteWmHeadInfo(nullptr, &table.info, table.Lookup()), 0);
    EXPECT_EQ(WriteWmHeadInfo((dir / "bad.asf").c_str(), nullptr, table.Lookup()), 0);
    EXPECT_EQ(WriteWmHeadInfo((dir / "missing.asf").c_str(), &table.info, table.Lookup()), 0);
    // Counters that are all zero give nothing to write into the header, so even a file in good
    // order is refused.
    AsfIndexInfo nothing{};
    WriteFile(dir / "real.wma", real);
    EXPECT_EQ(WriteWmHeadInfo((dir / "real.wma").c_str(), &nothing, table.Lookup()), 0) << "no packets, no duration";
    EXPECT_EQ(ReadFile(dir / "real.wma"), real);
}

TEST_F(AsfTest, AFailedIndexWriteLeavesNoPartOfTheIndexAndNoNewHeader) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    const Bytes downloaded = AsDownloaded(original);
    const fs::path path = dir / "full.wmv";
    WriteFile(path, downloaded);
    // In a child process whose file size limit lets the index begin but not end.
    const pid_t pid = fork();
    if (pid == 0) {
        // With the signal ignored, a write beyond the limit returns an error instead of ending the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        // Thirty bytes beyond the present size are fewer than the 56 that come before an index
        // object's entries, so the write fails within the object's head.
        rlimit limit{downloaded.size() + 30, downloaded.size() + 30};
        setrlimit(RLIMIT_FSIZE, &limit);
        IndexTable table = IndexTable::For(original);
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be flushed twice. Status 0 stands for the expected result, a rewrite
        // that reports failure.
        _exit(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite reports the failure";
    // The partial index must be cut off again and the header left as downloaded, because a new
    // header would describe an index that isn't there.
    EXPECT_EQ(ReadFile(path), downloaded);
}

TEST_F(AsfTest, FilesPastFourGigabytesGetSixtyFourBitSizes) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    const Layout l = ReadLayout(original);
    const fs::path path = dir / "big.wmv";
    WriteFile(path, AsDownloaded(original));
    // Sparse: the real packets, then holes up to 4.5 GiB of whole packets (past both the signed
    // and the unsigned 32-bit limits).
    const uint64_t packets = (9ull << 29) / l.packetSize;
    const uint64_t size = l.data + 50 + packets * l.packetSize;
    if (truncate(path.c_str(), off_t(size)) != 0) GTEST_SKIP() << "the file system holds no 4.5 GiB file here";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. More than 64 MiB really allocated means the holes take
    // up disk space, and the test is skipped.
    if (uint64_t(st.st_blocks) * 512 > (64u << 20)) GTEST_SKIP() << "the file system keeps no sparse files";

    std::vector<KeyFrame> frames = KeyFrames(original, l, l.videoStream);
    // At 4000 s and ten packets before the end, so the last index entry must point past 4 GiB.
    frames.push_back({4000000, uint32_t(packets - 10), 2});  // a key frame far out in the file
    IndexTable table(uint32_t(packets), 4001000, l.videoStream, frames);
    ASSERT_EQ(WriteWmHeadInfo(path.c_str(), &table.info, table.Lookup()), 1);

    const uint64_t finalSize = uint64_t(fs::file_size(path));
    EXPECT_GT(finalSize, size);
    // The header fits into the first 8192 bytes, and the index is read separately below, so the
    // 4.5 GiB are not loaded.
    Bytes head(8192);
    {
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    }
    EXPECT_EQ(U64(head, l.fileProps + 40), finalSize);
    EXPECT_EQ(U64(head, l.fileProps + 56), packets);
    EXPECT_EQ(U64(head, l.data + 16), 50 + packets * l.packetSize);
    // Both durations are in 100 ns units: (4001000 + 3100) * 10000 for the play time with the
    // preroll, 4001000 * 10000 for the send time without it.
    EXPECT_EQ(U64(head, l.fileProps + 64), (4001000ull + 3100) * 10000) << "the preroll is part of the play time";
    EXPECT_EQ(U64(head, l.fileProps + 72), 4001000ull * 10000);
    // The index object sits right after the packets, past 4 GiB.
    Bytes index(size_t(finalSize - size));
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(std::streamoff(size));
        in.read(reinterpret_cast<char*>(index.data()), std::streamsize(index.size()));
    }
    EXPECT_EQ(U32(index, 0), kSimpleIndex);
    EXPECT_EQ(U64(index, 16), index.size());
    const uint32_t count = U32(index, 52);
    // 4004100 ms give the seconds 0 to 4004. The last of them has the key frame at 4000 s before
    // it, which is why the entry holds packets - 10.
    EXPECT_EQ(count, 4005u);  // seconds 0 to 4004: the preroll and the play time
    EXPECT_EQ(U32(index, 56 + 6 * (count - 1)), packets - 10);
    fs::remove(path);
}

// ------------------------------------------------------------------ saved header

TEST_F(AsfTest, ASavedHeaderIsWrittenOnlyOverAHeaderOfItsSize) {
    const fs::path dir = WorkFolder();
    const Bytes original = ReadFile(VideoWmv());
    const Layout l = ReadLayout(original);
    // A saved header includes the 50 bytes that begin the Data Object, the same range that the
    // reader keeps in Format.Header.
    const Bytes saved(original.begin(), original.begin() + long(l.data + 50));
    const Bytes downloaded = AsDownloaded(original);
    Bytes otherSize = Header({FileProps(1, 2, 3), StreamProps(gAudio, 1, WaveFormat(2, 44100, 16))}, Bytes(4000, 7));

    struct Case {
        const char* name;
        bool exists;
        Bytes file;
        // The results tell the causes apart: 0 for done or nothing to do, 1 for arguments that
        // can't be used, 2 for a file that is missing or doesn't fit the header.
        int result;
        bool written;
    } cases[] = {
        {"an empty file gets the header", true, {}, 0, true},
        {"a header of the same size is replaced", true, downloaded, 0, true},
        {"a header of another size is left", true, otherSize, 2, false},
        {"a file that is not ASF is left", true, Bytes(5000, 'x'), 2, false},
        {"a file shorter than an object head is left", true, Bytes(10, 0x30), 2, false},
        {"a missing file", false, {}, 2, false},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "head.asf";
        fs::remove(path);
        if (c.exists) WriteFile(path, c.file);
        EXPECT_EQ(WriteSavedAsfHeader(path.c_str(), saved.data(), uint32_t(saved.size())), c.result) << c.name;
        // A missing file must not be created by the attempt.
        if (!c.exists) {
            EXPECT_FALSE(fs::exists(path)) << c.name;
            continue;
        }
        const Bytes now = ReadFile(path);
        if (c.written) {
            Bytes expected = c.file;
            // An empty file grows to the length of the header. In a longer one the header's bytes
            // are replaced, and the packets behind them must stay as they were.
            if (expected.size() < saved.size()) expected.resize(saved.size());
            std::copy(saved.begin(), saved.end(), expected.begin());
            EXPECT_EQ(now, expected) << c.name;
        } else {
            EXPECT_EQ(now, c.file) << c.name;
        }
    }
    const fs::path path = dir / "head.asf";
    WriteFile(path, downloaded);
    EXPECT_EQ(WriteSavedAsfHeader(path.c_str(), saved.data(), 0), 0) << "nothing to write";
    EXPECT_EQ(ReadFile(path), downloaded);
    EXPECT_EQ(WriteSavedAsfHeader(nullptr, saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(WriteSavedAsfHeader(path.c_str(), nullptr, 100), 1);
    // The bytes to be written are checked as well: 600 bytes that don't begin an ASF header are
    // refused before the file is touched.
    const Bytes junk(600, 'j');
    EXPECT_EQ(WriteSavedAsfHeader(path.c_str(), junk.data(), uint32_t(junk.size())), 1) << "not a header";
    EXPECT_EQ(ReadFile(path), downloaded);
}

}  // namespace
