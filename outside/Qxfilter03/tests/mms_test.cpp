// Windows Media streams over mms:// and mmsh://, read through the library from a fake MMSH server
// (tests/peers/mmsh_server.py) that streams ASF files made by ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "asf_stream.h"
#include "test_support.h"

namespace {

// Fields of packed records are handed to the assertions by value.
template <typename T>
T Val(T v) {
    // Packed members may be misaligned, while the gtest comparison macros take their arguments by
    // const reference; the returned copy is an aligned temporary they can bind to.
    return v;
}

using qxftest::Drain;
using qxftest::Drained;
using qxftest::Open;
using qxftest::Reader;

// An ASF file cut the way a server streams it.
struct AsfFile {
    std::string bytes;
    size_t head = 0;          // header object and the Data Object's head
    size_t packet_size = 0;
    std::vector<std::string> packets;
    uint32_t preroll_ms = 0;
    int video_key_frames = 0;
    std::string Streamed() const { return bytes.substr(0, head + packets.size() * packet_size); }
};

// Reads n little-endian bytes by taking the highest one first and shifting: the bytes 34 12 with n
// = 2 give 0x12, then 0x1234. The caller guarantees that at + n stays inside s and that n is at
// most 8.
uint64_t Le(const std::string& s, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Takes packet size and preroll from the library's own header parser, then finds the packets by
// walking the Data Object here. A header that can't be parsed gives a result without packets,
// which the size checks in Mms::SetUp turn into a failure.
AsfFile Cut(const std::string& bytes) {
    AsfFile f;
    f.bytes = bytes;
    auto facts = qxf::ReadAsfHeaderFacts(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!facts) return f;
    f.packet_size = facts->packet_size;
    f.preroll_ms = facts->preroll_ms;
    size_t data = static_cast<size_t>(facts->header_size);
    // In ASF the Data Object follows the header and opens with a 16-byte GUID, an 8-byte size and
    // a 16-byte file ID, which puts the 8-byte packet count at offset 40. Two reserved bytes
    // follow, so the first packet starts at 40 + 8 + 2 = 50.
    uint64_t count = Le(bytes, data + 40, 8);
    f.head = data + 50;
    // Stops at the declared count or at the last packet that fits whole, whichever comes first, so
    // a file cut short yields no partial packet.
    for (uint64_t i = 0; i < count && f.head + (i + 1) * f.packet_size <= bytes.size(); ++i)
        f.packets.push_back(bytes.substr(f.head + i * f.packet_size, f.packet_size));
    return f;
}

// ffprobe prints one line of flags per video packet, and a leading K marks a key frame, so the
// count doesn't depend on the library under test. It is -1 when the command can't be started,
// which the key-frame test rejects by requiring more than 1.
int CountVideoKeyFrames(const std::string& path) {
    std::string cmd = "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    int keys = 0;
    char line[64];
    while (fgets(line, sizeof line, p) != nullptr) keys += line[0] == 'K';
    pclose(p);
    return keys;
}

uint32_t SendTime(const std::string& packet) {
    auto parsed = qxf::ParseAsfPacket(reinterpret_cast<const uint8_t*>(packet.data()), packet.size());
    return parsed ? parsed->send_ms : 0;
}

class Mms : public ::testing::Test {
protected:
    // gtest runs this once before the suite's first test. The files have to exist before they are
    // cut, and the peer starts last, when its directory is complete.
    static void SetUpTestSuite() {
        dir_ = new qxftest::TempDir();
        std::string www = *dir_ / "www";
        ASSERT_EQ(qxftest::RunCommand({"mkdir", "-p", www}), 0);
        ASSERT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                                       "-c:a", "wmav2", "-b:a", "64k", www + "/audio.asf"}),
                  0);
        // Six seconds at 10 frames per second make 60 frames, and -g 15 puts key frames at most 15
        // frames apart, so there are at least four. The exact number is counted from the finished
        // file.
        ASSERT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=10:duration=6", "-f", "lavfi", "-i",
                                       "sine=frequency=300:duration=6", "-c:v", "wmv2", "-g", "15", "-b:v", "300k",
                                       "-c:a", "wmav2", "-b:a", "64k", "-shortest", www + "/video.asf"}),
                  0);
        audio_ = new AsfFile(Cut(qxftest::ReadFile(www + "/audio.asf")));
        video_ = new AsfFile(Cut(qxftest::ReadFile(www + "/video.asf")));
        video_->video_key_frames = CountVideoKeyFrames(www + "/video.asf");
        peer_ = new qxftest::Peer("mmsh-peer", dir_->path());
    }
    static void TearDownTestSuite() {
        delete peer_;
        delete audio_;
        delete video_;
        delete dir_;
    }
    // A server that didn't start skips the test, while media that came out too short fails it.
    // More than 20 audio packets keep a drop or stall after 5 packets well inside the stream.
    void SetUp() override {
        if (!peer_->ok()) GTEST_SKIP() << "mmsh-peer did not start";
        ASSERT_GT(audio_->packets.size(), 20u);
        ASSERT_GT(video_->packets.size(), 5u);
    }
    static std::string Url(const std::string& scheme, const std::string& path) {
        return scheme + "://127.0.0.1:" + std::to_string(peer_->port()) + path;
    }

    static qxftest::TempDir* dir_;
    static qxftest::Peer* peer_;
    static AsfFile* audio_;
    static AsfFile* video_;
};

qxftest::TempDir* Mms::dir_ = nullptr;
qxftest::Peer* Mms::peer_ = nullptr;
AsfFile* Mms::audio_ = nullptr;
AsfFile* Mms::video_ = nullptr;

TEST_F(Mms, WholeStreamIsTheFilesHeaderAndPackets) {
    struct Case {
        const char* scheme;
        const char* name;
        const AsfFile* file;
    } cases[] = {{"mmsh", "/audio.asf", audio_}, {"mms", "/audio.asf", audio_}, {"mmsh", "/video.asf", video_}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + c.name);
        auto s = Open(Url(c.scheme, c.name));
        ASSERT_NE(s->handle, nullptr) << "out " << s->out;
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, StreamKind), 20);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, HttpFile), 0);
        EXPECT_EQ(QXF_FIELD(s->record, uint32_t, ContentLength), c.file->Streamed().size());
        Drained d = Drain(*s, 8192);
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.error, 0);
        EXPECT_FALSE(d.bytes_after_end);
        EXPECT_LE(d.largest_read, STREAM_READER_MAX_READ);
        // Compared through EXPECT_TRUE so that a mismatch prints the two sizes and not the binary
        // contents.
        EXPECT_TRUE(d.bytes == c.file->Streamed()) << d.bytes.size() << " bytes of " << c.file->Streamed().size();

        AsfIndexInfo index;
        std::memcpy(&index, reinterpret_cast<const char*>(&s->record) + offsetof(StreamOpenRecord, AsfIndex), sizeof index);
        EXPECT_EQ(Val(index.DataPacketCount), c.file->packets.size());
        EXPECT_EQ(Val(index.UnknownStreamPackets), 0u);
        EXPECT_GE(Val(index.PlayDurationMs), SendTime(c.file->packets.back()));
    }
}

TEST_F(Mms, VideoKeyFramesAreIndexedAsTheyArrive) {
    ASSERT_GT(video_->video_key_frames, 1);
    auto s = Open(Url("mmsh", "/video.asf"));
    ASSERT_NE(s->handle, nullptr);
    // Read in small pieces, so that packets are split across reads; follow the last record.
    std::vector<uint32_t> key_packets;
    std::vector<uint8_t> buffer(1000);
    // Points into index, which is declared outside the loop and overwritten in place by each
    // memcpy, so the pointer stays valid and shows the newest values.
    const AsfStreamIndex* video_slot = nullptr;
    AsfIndexInfo index{};
    for (int spins = 0; spins < 200000; ++spins) {
        int n = Reader().read(s->handle, &s->record, buffer.data(), static_cast<int>(buffer.size()));
        std::memcpy(&index, reinterpret_cast<const char*>(&s->record) + offsetof(StreamOpenRecord, AsfIndex), sizeof index);
        for (const AsfStreamIndex& slot : index.Streams) {
            if (slot.IndexEntryCount != 0) video_slot = &slot;
        }
        if (video_slot != nullptr) {
            IndexRecord last = video_slot->LastRecord;
            // LastRecord stays the same over many reads, so an offset is noted when it differs
            // from the one before. If one read brought in two new records, the first would be
            // missed and the size check below would fail, hence the small buffer.
            if (key_packets.empty() || key_packets.back() != last.Offset) key_packets.push_back(Val(last.Offset));
        }
        // Checked after the index is copied, so a record added by the final read is still counted.
        if (QXF_FIELD(s->record, int32_t, EndOfStream) != 0 || QXF_FIELD(s->record, int32_t, ReadError) != 0) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(QXF_FIELD(s->record, int32_t, EndOfStream), 1);
    ASSERT_NE(video_slot, nullptr);
    EXPECT_EQ(static_cast<int>(Val(video_slot->IndexEntryCount)), video_->video_key_frames);
    EXPECT_EQ(static_cast<int>(key_packets.size()), video_->video_key_frames);
    IndexRecord last = video_slot->LastRecord;
    EXPECT_EQ(Val(last.Kind), 2);
    EXPECT_EQ(Val(last.StreamNumber), Val(video_slot->StreamNumber));
    EXPECT_LT(Val(last.Offset), video_->packets.size());
    EXPECT_GE(Val(last.PacketCount), 1u);
    EXPECT_GE(Val(video_slot->MaxPacketSpan), 1);
    for (size_t i = 1; i < key_packets.size(); ++i) EXPECT_GT(key_packets[i], key_packets[i - 1]);
    // The audio stream has its slot but no key-frame records.
    int named = 0;
    // A slot counts as used when its stream number isn't 0; one audio and one video stream make
    // two.
    for (const AsfStreamIndex& slot : index.Streams) named += slot.StreamNumber != 0;
    EXPECT_EQ(named, 2);
}

// The server closes the connection after the given number of packets. Those packets must still be
// handed over, and the close must show as an error, not as a normal end of stream.
TEST_F(Mms, DroppedConnectionIsAReadError) {
    struct Case {
        const char* query;
        uint64_t start_s;
    } cases[] = {{"?drop=5", 0}, {"?drop=3", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " from " + std::to_string(c.start_s) + " s");
        auto s = Open(Url("mmsh", std::string("/audio.asf") + c.query), c.start_s * 10000000);
        ASSERT_NE(s->handle, nullptr) << "out " << s->out;
        Drained d = Drain(*s);
        EXPECT_FALSE(d.ended);
        EXPECT_EQ(d.error, STREAM_READER_ERR_DROPPED);
        // Skips the six characters of "?drop=", so "?drop=5" gives 5. Packets are counted from the
        // first one sent, also after a seek, so the second case expects the header and 3 packets.
        int packets = std::atoi(c.query + 6);
        EXPECT_EQ(d.bytes.size(), audio_->head + packets * audio_->packet_size);
        EXPECT_TRUE(d.bytes.substr(0, audio_->head) == audio_->bytes.substr(0, audio_->head));
    }
}

TEST_F(Mms, SilentServerIsATimeOut) {
    // The timeouts are set on the library and not on one stream, so they are lowered before the
    // open, and the last line restores the defaults for later tests.
    Reader().set_timeouts(5, 1);
    auto s = Open(Url("mmsh", "/audio.asf?stall=2"));
    ASSERT_NE(s->handle, nullptr) << "out " << s->out;
    Drained d = Drain(*s);
    EXPECT_FALSE(d.ended);
    EXPECT_EQ(d.error, STREAM_READER_ERR_TIMEOUT);
    EXPECT_EQ(d.bytes.size(), audio_->head + 2 * audio_->packet_size);
    Reader().set_timeouts(STREAM_READER_DEFAULT_TIMEOUT_SECONDS, STREAM_READER_DEFAULT_TIMEOUT_SECONDS);
}

TEST_F(Mms, RefusedRequestsFailCleanly) {
    struct Case {
        std::string url;
        int error;
    } cases[] = {
        {Url("mmsh", "/refuse/audio.asf"), STREAM_READER_ERR_PROTOCOL},
        {Url("mms", "/missing.asf"), STREAM_READER_ERR_PROTOCOL},
        {Url("mmsh", "/audio.asf?drop=0"), STREAM_READER_ERR_PROTOCOL},  // closed before the first packet
        {"mmsh://127.0.0.1:1/audio.asf", STREAM_READER_ERR_CONNECT},
        {"mmst://127.0.0.1:1/audio.asf", STREAM_READER_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto s = Open(c.url);
        EXPECT_EQ(s->handle, nullptr);
        EXPECT_EQ(s->out, c.error);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, ReadError), c.error);
    }
}

TEST_F(Mms, TimeRangeStartsBySeekAndEndsBeforeItsEnd) {
    const std::vector<std::string>& packets = audio_->packets;
    struct Case {
        uint64_t start_s, end_s;
    } cases[] = {{8, 0}, {0, 6}, {5, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start_s) + " s to " + std::to_string(c.end_s) + " s");
        auto s = Open(Url("mmsh", "/audio.asf"), c.start_s * 10000000, c.end_s * 10000000);
        ASSERT_NE(s->handle, nullptr) << "out " << s->out;
        EXPECT_EQ(QXF_FIELD(s->record, uint32_t, ContentLength), 0u);  // bytes are not known for a time range
        EXPECT_EQ(QXF_FIELD(s->record, uint64_t, RangeStart), c.start_s * 10000000);
        Drained d = Drain(*s);
        ASSERT_TRUE(d.ended);
        ASSERT_EQ(d.bytes.substr(0, audio_->head), audio_->bytes.substr(0, audio_->head));
        // The server starts at the first packet sent at or after the time plus the preroll.
        uint32_t from = static_cast<uint32_t>(c.start_s * 1000) + (c.start_s ? audio_->preroll_ms : 0);
        // Both bounds are send times in milliseconds with the preroll added: 5 s to 12 s selects
        // packets from 5000 + preroll up to, but not including, 12000 + preroll. A start of 0 gets
        // no preroll, or the first packets would be missing from the expected bytes. An end of 0
        // means no end.
        uint32_t to = c.end_s ? static_cast<uint32_t>(c.end_s * 1000) + audio_->preroll_ms : UINT32_MAX;
        std::string expected = audio_->bytes.substr(0, audio_->head);
        size_t count = 0;
        for (const std::string& p : packets) {
            uint32_t t = SendTime(p);
            if (t >= from && t < to) {
                expected += p;
                ++count;
            }
        }
        // The range must pick some packets but not all of them; otherwise a stream that ignored
        // the range could pass.
        ASSERT_GT(count, 0u);
        ASSERT_LT(count, packets.size());
        EXPECT_TRUE(d.bytes == expected) << (d.bytes.size() - audio_->head) / audio_->packet_size << " packets, expected "
                                         << count;
    }
}

TEST_F(Mms, UserInformationNeverReachesTheTraces) {
    qxftest::ClearTraces();
    auto s = Open(Url("mmsh", "/audio.asf").replace(0, 7, "mmsh://someone:S3cretWord@"));
    (void)s;
    EXPECT_TRUE(qxftest::NoTraceHolds("S3cretWord"));
    EXPECT_TRUE(qxftest::NoTraceHolds("someone"));
    // With no traces at all, the two checks above would hold trivially.
    EXPECT_FALSE(qxftest::Traces().empty());
}

TEST_F(Mms, ResetAbortsAStreamWhoseServerFellSilent) {
    // Five packets fill what the open waits for; then the I/O thread waits on the silent server.
    auto s = Open(Url("mmsh", "/audio.asf?stall=5"));
    ASSERT_NE(s->handle, nullptr) << "out " << s->out;
    // After the reset the open stream reads as empty, with neither end nor error set, and its
    // handle still has to be destroyed by the caller.
    Reader().reset();
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(Reader().read(s->handle, &s->record, buffer.data(), 8192), 0);
    EXPECT_EQ(QXF_FIELD(s->record, int32_t, EndOfStream), 0);
    EXPECT_EQ(QXF_FIELD(s->record, int32_t, ReadError), 0);
    Reader().destroy(&s->handle);  // ends the I/O thread that was waiting
    EXPECT_EQ(s->handle, nullptr);
    // Connections made afterwards work.
    auto again = Open(Url("mmsh", "/audio.asf"));
    ASSERT_NE(again->handle, nullptr);
    EXPECT_TRUE(Drain(*again).bytes == audio_->Streamed());
}

}  // namespace
