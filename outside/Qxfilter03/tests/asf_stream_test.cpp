// The ASF reading of the stream reader: packet headers, header facts and the index counters,
// including input that lies about its own sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "asf_stream.h"
#include "test_support.h"

namespace {

// Fields of packed records are handed to the assertions by value.
template <typename T>
T Val(T v) {
    // The test macros take their operands by reference, and a reference cannot be bound properly
    // to a misaligned packed field; the returned copy can be.
    return v;
}

using Bytes = std::vector<uint8_t>;

// Appends the n lowest bytes of v, least significant first: 0x1234 with n = 2 appends 0x34, 0x12.
// n may be at most 8, the width of v.
void PutLe(Bytes& b, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A packet with multiple payloads: sizes of packet length, padding as words, one-byte media
// object numbers, double-word offsets, one-byte replicated data lengths, word payload lengths.
struct PayloadSpec {
    uint8_t stream;
    bool key;
    uint8_t object;
    uint32_t offset;
    std::optional<uint32_t> presentation;  // replicated data of 8 bytes when given
    uint16_t length;
};

// Builds a packet of exactly size bytes. Offsets the tests below patch directly: packet length at
// 5, padding length at 7, send time at 9, duration at 13, payload count at 15, first payload at
// 16. For a first payload with a presentation time, its length field is at 31 and its data starts
// at 33. Changing the layout means changing those numbers too.
Bytes MultiPayloadPacket(uint32_t send, uint16_t duration, const std::vector<PayloadSpec>& payloads, size_t size) {
    Bytes b = {0x82, 0x00, 0x00};              // error correction: 2 bytes
    // Gives 0x01 + 0x10 + 0x40 = 0x51. The width codes used in these flag bytes are 1 for a byte,
    // 2 for a word and 3 for a double word.
    b.push_back(0x01 | (2 << 3) | (2 << 5));  // multiple payloads, word padding, word packet length
    b.push_back(0x01 | (3 << 2) | (1 << 4) | (1 << 6));
    size_t length_at = b.size();
    // Both lengths depend on the finished packet, so zeros hold their places and the positions are
    // remembered.
    PutLe(b, 0, 2);  // packet length, filled in below
    size_t padding_at = b.size();
    PutLe(b, 0, 2);
    PutLe(b, send, 4);
    PutLe(b, duration, 2);
    // The low six bits hold the number of payloads, at most 63, and the top two the width code of
    // the payload lengths. Two payloads give 0x82.
    b.push_back(static_cast<uint8_t>(payloads.size() | (2 << 6)));
    for (const PayloadSpec& p : payloads) {
        // The top bit marks a key frame and shares the byte with the stream number, so stream 2
        // with a key frame is written as 0x82.
        b.push_back(static_cast<uint8_t>(p.stream | (p.key ? 0x80 : 0)));
        b.push_back(p.object);
        PutLe(b, p.offset, 4);
        if (p.presentation) {
            // The eight bytes are the size of the media object, here a fixed 1000, followed by its
            // presentation time.
            b.push_back(8);
            PutLe(b, 1000, 4);
            PutLe(b, *p.presentation, 4);
        } else {
            b.push_back(0);
        }
        PutLe(b, p.length, 2);
        b.insert(b.end(), p.length, 0xAB);
    }
    // size must be at least what has been written so far; a smaller value would wrap around to a
    // huge padding.
    size_t padding = size - b.size();
    b.insert(b.end(), padding, 0);
    // Low byte first, as PutLe writes it: a size of 400 is 0x190, stored as 0x90, 0x01.
    b[length_at] = static_cast<uint8_t>(size), b[length_at + 1] = static_cast<uint8_t>(size >> 8);
    b[padding_at] = static_cast<uint8_t>(padding), b[padding_at + 1] = static_cast<uint8_t>(padding >> 8);
    return b;
}

TEST(AsfPacket, PayloadHeadersAreRead) {
    // The headers and payloads take 16 + 117 + 59 = 192 bytes, so 208 bytes of padding fill the
    // packet up to 400. The two payloads differ in each field, which shows up a value read from
    // the wrong one.
    Bytes packet = MultiPayloadPacket(4321, 40, {{2, true, 7, 0, 5000u, 100}, {1, false, 3, 200, std::nullopt, 50}}, 400);
    auto parsed = qxf::ParseAsfPacket(packet.data(), packet.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->send_ms, 4321u);
    EXPECT_EQ(parsed->duration_ms, 40);
    ASSERT_EQ(parsed->payloads.size(), 2u);
    EXPECT_EQ(parsed->payloads[0].stream, 2);
    EXPECT_TRUE(parsed->payloads[0].key);
    EXPECT_EQ(parsed->payloads[0].object, 7u);
    EXPECT_EQ(parsed->payloads[0].object_offset, 0u);
    EXPECT_EQ(parsed->payloads[0].presentation_ms, 5000u);
    EXPECT_EQ(parsed->payloads[1].stream, 1);
    EXPECT_FALSE(parsed->payloads[1].key);
    EXPECT_EQ(parsed->payloads[1].object_offset, 200u);
    // Without replicated data there is no time to report, and the field has to stay empty rather
    // than become 0.
    EXPECT_FALSE(parsed->payloads[1].presentation_ms);
}

TEST(AsfPacket, LyingSizesStayInsideThePacket) {
    // The sound packet uses 16 + 17 + 300 = 333 bytes and 67 of padding. The cases below change
    // one field of a copy, so a refusal can be put down to that field.
    Bytes good = MultiPayloadPacket(10, 0, {{1, true, 1, 0, 99u, 300}}, 400);
    struct Case {
        const char* what;
        Bytes packet;
        bool parses;
        size_t payloads;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, false, 0});
    // The low four bits of the first byte announce 15 bytes of error correction, but two follow.
    cases.push_back({"error correction longer than the packet", {0x8F, 0, 0}, false, 0});
    cases.push_back({"unknown error correction kind", {0xC2, 0, 0, 0, 0, 0}, false, 0});
    // Twelve bytes end inside the send time, which occupies offsets 9 to 12.
    Bytes cut(good.begin(), good.begin() + 12);
    cases.push_back({"cut inside the parsing information", cut, false, 0});
    Bytes huge_padding = good;
    huge_padding[7] = 0xFF, huge_padding[8] = 0xFF;
    cases.push_back({"padding larger than the packet", huge_padding, false, 0});
    Bytes long_payload = good;
    long_payload[31] = 0xFF, long_payload[32] = 0xFF;  // the payload's length field
    cases.push_back({"payload longer than the packet", long_payload, false, 0});
    Bytes many = good;
    // Announces 63 payloads in the count byte while keeping the width code. The parser is expected
    // to keep the one complete payload instead of refusing the packet.
    many[15] = static_cast<uint8_t>(63 | (2 << 6));
    cases.push_back({"63 payloads announced, one there", many, true, 1});
    Bytes short_length = good;
    // A length of 8 lies inside the 16 bytes of headers, so the fields behind it no longer belong
    // to the packet.
    short_length[5] = 8, short_length[6] = 0;
    cases.push_back({"packet length shorter than its headers", short_length, false, 0});
    cases.push_back({"sound", good, true, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = qxf::ParseAsfPacket(c.packet.data(), c.packet.size());
        EXPECT_EQ(parsed.has_value(), c.parses);
        // A wrong parse result has already been reported above; the guard merely avoids reading an
        // empty optional.
        if (parsed) {
            EXPECT_EQ(parsed->payloads.size(), c.payloads);
        }
    }
}

TEST(AsfHeader, LyingObjectSizesAreRefusedOrSkipped) {
    Bytes header = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    Bytes declared_too_big = header;
    // Declares 1000 bytes while the buffer ends at 100, so the header as a whole must be refused.
    PutLe(declared_too_big, 1000, 8);
    declared_too_big.resize(100, 0);
    EXPECT_FALSE(qxf::ReadAsfHeaderFacts(declared_too_big.data(), declared_too_big.size()));
    // A child whose size runs past the header ends the walk; nothing of it is taken.
    Bytes child_overflow = header;
    // The declared size is right this time: 30 bytes of header fields, 24 for the child's
    // identifier and size, and 80 for its body, 134 in all. Only the child's size is false.
    PutLe(child_overflow, 30 + 24 + 80, 8);
    PutLe(child_overflow, 1, 4);
    child_overflow.push_back(1), child_overflow.push_back(2);
    const uint8_t file_properties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    child_overflow.insert(child_overflow.end(), file_properties, file_properties + 16);
    PutLe(child_overflow, 0xFFFFFFFFFFFFull, 8);
    // The body is filled with 0x11 rather than zeros, so a reader that took anything from it would
    // report a packet size other than 0 and fail the check below.
    child_overflow.resize(30 + 24 + 80, 0x11);
    auto facts = qxf::ReadAsfHeaderFacts(child_overflow.data(), child_overflow.size());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->packet_size, 0u);
    EXPECT_TRUE(facts->streams.empty());
}

// 4 s of WMV video (a key frame a second) with WMA sound, made by ffmpeg.
bool MakeVideoWithSound(const std::string& path) {
    return qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4",
                                "-f", "lavfi", "-i", "sine=duration=4", "-c:v", "wmv2", "-g", "10", "-c:a", "wmav2",
                                "-shortest", path}) == 0;
}

// The counters of a whole stream do not depend on how its bytes were cut into reads.
TEST(AsfIndexCounter, CountsDoNotDependOnHowTheBytesArrive) {
    qxftest::TempDir dir;
    std::string path = dir / "v.asf";
    ASSERT_TRUE(MakeVideoWithSound(path));
    // Must stay alive and unchanged while bytes is used, since that pointer looks into this
    // string.
    std::string file = qxftest::ReadFile(path);
    auto bytes = reinterpret_cast<const uint8_t*>(file.data());
    // Starts from all zeros: the counter adds to the record it is handed, and the memcmp below
    // compares each byte of it.
    AsfIndexInfo whole{};
    qxf::AsfIndexCounter one;
    one.Feed(bytes, file.size(), &whole);
    ASSERT_GT(whole.DataPacketCount, 3u);

    // One byte at a time cuts through each multi-byte field of the file; the larger pieces end at
    // varying places inside packets.
    for (size_t piece : {1u, 7u, 3200u, 5000u}) {
        SCOPED_TRACE(piece);
        AsfIndexInfo cut{};
        qxf::AsfIndexCounter counter;
        for (size_t at = 0; at < file.size(); at += piece)
            counter.Feed(bytes + at, std::min(piece, file.size() - at), &cut);
        EXPECT_EQ(std::memcmp(&cut, &whole, sizeof whole), 0);
    }

    // A caller that clears the packet count starts a fresh numbering from there on.
    AsfIndexInfo parted{};
    qxf::AsfIndexCounter counter;
    // The cut may fall in the middle of a packet. The sum checked below requires that such a
    // packet is counted once, in one half or the other.
    size_t half = file.size() / 2;
    counter.Feed(bytes, half, &parted);
    uint32_t before = parted.DataPacketCount;
    // Clears the count in the caller's record alone; the counter object keeps its position in the
    // stream and carries on.
    parted.DataPacketCount = 0;
    counter.Feed(bytes + half, file.size() - half, &parted);
    EXPECT_EQ(Val(parted.DataPacketCount) + before, Val(whole.DataPacketCount));
    for (const AsfStreamIndex& slot : parted.Streams) {
        IndexRecord last = slot.LastRecord;
        if (last.Kind == 2) {
            // A record's offset is a packet number in the numbering now in force. One still
            // counted from the start of the file could lie beyond the new count.
            EXPECT_LT(Val(last.Offset), Val(parted.DataPacketCount));
        }
    }
}

// Key frames are kept in the slot of the video stream's number, with presentation times (the
// preroll included), as the header rewriter reads them; ffprobe tells the key frames apart.
TEST(AsfIndexCounter, KeyFramesGoToTheSlotOfTheVideoStreamsNumber) {
    qxftest::TempDir dir;
    std::string path = dir / "v.asf";
    ASSERT_TRUE(MakeVideoWithSound(path));
    std::string probe = dir / "probe.txt";
    // Run through a shell because the output is redirected. Each line reads like "1.000000,K__":
    // ",K" marks a key frame, and std::stod stops at the comma.
    ASSERT_EQ(qxftest::RunCommand({"sh", "-c", "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags "
                                               "-of csv=p=0 '" + path + "' > '" + probe + "'"}),
              0);
    std::vector<double> keys;
    std::istringstream lines(qxftest::ReadFile(probe));
    for (std::string line; std::getline(lines, line);)
        if (line.find(",K") != std::string::npos) keys.push_back(std::stod(line));
    // Also makes sure that keys.back() below has an element to return.
    ASSERT_GE(keys.size(), 3u);

    const std::string file = qxftest::ReadFile(path);
    AsfIndexInfo index{};
    qxf::AsfIndexCounter counter;
    counter.Feed(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &index);
    ASSERT_TRUE(counter.Header());
    // Stays -1 when the header describes no video stream, and the range checks then stop the test
    // before it indexes the 16 slots.
    int video = -1;
    for (const qxf::AsfStreamDesc& s : counter.Header()->streams)
        if (s.video) video = s.number;
    ASSERT_GE(video, 1);
    ASSERT_LT(video, 16);
    const AsfStreamIndex slot = index.Streams[video];
    EXPECT_EQ(Val(slot.StreamNumber), uint16_t(video));
    EXPECT_EQ(Val(slot.IndexEntryCount), keys.size());
    const IndexRecord last = slot.LastRecord;
    EXPECT_EQ(Val(last.Kind), 2);
    const uint32_t preroll = counter.Header()->preroll_ms;
    // Both values become double before the subtraction, so a stored time below the preroll would
    // show as a negative number instead of wrapping around. One millisecond is allowed for
    // ffprobe's decimal seconds.
    EXPECT_NEAR(double(Val(last.TimeStamp)) - double(preroll), keys.back() * 1000, 1.0);
    // The sound stream is covered here as well: its packets are counted, but it must not gain
    // index entries.
    for (int i = 0; i < 16; ++i) {
        if (i == video) continue;
        const AsfStreamIndex other = index.Streams[i];
        EXPECT_EQ(Val(other.IndexEntryCount), 0u) << "slot " << i;
    }
}

// Damaged packets still count as packets: the count never depends on what is inside them.
TEST(AsfIndexCounter, DamagedPacketsKeepTheCount) {
    qxftest::TempDir dir;
    std::string path = dir / "v.asf";
    ASSERT_EQ(qxftest::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3",
                                   "-c:v", "wmv2", "-g", "5", path}),
              0);
    const std::string file = qxftest::ReadFile(path);
    AsfIndexInfo sound{};
    qxf::AsfIndexCounter reference;
    reference.Feed(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &sound);
    ASSERT_TRUE(reference.Header());
    // The first packet follows the header object and the 50 bytes that open the data object.
    // Damage starts behind them, so the counter still learns the packet size from intact fields.
    const size_t packets_from = static_cast<size_t>(reference.Header()->header_size) + 50;
    ASSERT_LT(packets_from, file.size());
    // A fixed seed repeats the same damage in each run, so a failing round number can be
    // reproduced.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 200; ++round) {
        std::string damaged = file;
        for (int i = 0; i < 40; ++i) {
            size_t at = packets_from + next() % (damaged.size() - packets_from);
            // Takes the top byte of the state because the low bits of such a generator repeat
            // after short periods.
            damaged[at] = static_cast<char>(next() >> 24);
        }
        AsfIndexInfo index{};
        qxf::AsfIndexCounter counter;
        counter.Feed(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), &index);
        ASSERT_EQ(Val(index.DataPacketCount), Val(sound.DataPacketCount)) << "round " << round;
        for (const AsfStreamIndex& slot : index.Streams) {
            IndexRecord last = slot.LastRecord;
            // Equal to the count is still accepted; the check is that damaged bytes never leave a
            // record pointing far outside the stream.
            ASSERT_LT(Val(last.Offset), Val(index.DataPacketCount) + 1);
        }
    }
}

TEST(AsfIndexCounter, NoHeaderMeansNoCounting) {
    qxftest::TempDir dir;
    std::string junk = qxftest::PatternBytes(50000, 7);
    AsfIndexInfo index{};
    qxf::AsfIndexCounter counter;
    counter.Feed(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), &index);
    AsfIndexInfo zero{};
    // The comparison covers the whole record, so a single counter or slot touched by the junk
    // would fail it.
    EXPECT_EQ(std::memcmp(&index, &zero, sizeof zero), 0);
}

}  // namespace
