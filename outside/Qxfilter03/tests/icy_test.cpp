// ICY streams: metadata blocks stripped from the audio, stream titles flagged on the read whose
// bytes end the old title. The splitting itself, a crafted stream from the fake server, and a
// real icecast2 fed by ezstream.
#include <cmath>
#include <cstring>

#include "icy.h"
#include "test_support.h"

namespace {

using namespace qxftest;

// One metadata block as a server sends it: the length byte and the text padded to 16 bytes.
std::string Block(const std::string& text) {
    // A block without text is the length byte alone, with value zero.
    if (text.empty()) return std::string(1, '\0');
    // Rounds up to the next multiple of 16: 17 characters become 32, and the length byte then
    // holds 2. One byte can count at most 255 units, so the text must not exceed 4080 bytes.
    size_t padded = (text.size() + 15) / 16 * 16;
    std::string block(1, static_cast<char>(padded / 16));
    block += text;
    block.append(padded - text.size(), '\0');
    return block;
}

std::string TitleBlock(const std::string& title) { return Block("StreamTitle='" + title + "';StreamUrl='';"); }

// Audio with a block after every `metaint` bytes; `blocks[k]` follows the (k+1)-th run.
std::string Interleave(const std::string& audio, size_t metaint, const std::vector<std::string>& blocks) {
    std::string raw;
    for (size_t i = 0, k = 0; i < audio.size(); i += metaint, ++k) {
        raw += audio.substr(i, metaint);
        // No block follows the final run, even a full one. With 5500 bytes and an interval of 1000
        // there are blocks after 1000 to 5000 and none after the last 500. Where the list runs
        // out, empty blocks fill in.
        if (i + metaint < audio.size()) raw += k < blocks.size() ? blocks[k] : Block("");
    }
    return raw;
}

// An independent reading of a raw ICY body: the audio, and where the title changed.
struct Reference {
    std::string audio;
    std::vector<std::pair<uint64_t, std::string>> changes;
};
// Works on the whole capture at once and shares no code with the demuxer, so that an error in one
// is not repeated in the other.
Reference ReadRaw(const std::string& raw, size_t metaint) {
    Reference ref;
    std::string last;
    size_t i = 0;
    while (i < raw.size()) {
        ref.audio += raw.substr(i, metaint);
        i += metaint;
        if (i >= raw.size()) break;
        // The cast keeps length bytes of 128 and above from turning negative where char is signed.
        size_t length = static_cast<uint8_t>(raw[i]) * 16;
        std::string text = raw.substr(i + 1, length);
        i += 1 + length;
        if (text.size() < length) break;  // the capture ends inside the block
        size_t start = text.find("StreamTitle='");
        // A block without a title field leaves the last title standing.
        if (start == std::string::npos) continue;
        // Skips the 13 characters of the search text, up to the first character of the title.
        start += 13;
        // The end is quote plus semicolon, so an apostrophe inside a title does not cut it. If
        // that end is missing, the count is larger than the text and the rest of the block is
        // taken.
        std::string title = text.substr(start, text.find("';", start) - start);
        // The position is the number of audio bytes before the block, which is where the old title
        // ends.
        if (!title.empty() && title != last) ref.changes.emplace_back(ref.audio.size(), title);
        // An empty title does not replace the last one, so the same title coming back after it is
        // not counted as a change.
        last = title.empty() ? last : title;
    }
    return ref;
}

TEST(IcyDemuxer, SplitsAudioAndBlocksWhateverTheChunks) {
    std::string audio = PatternBytes(5500, 3);
    std::vector<std::string> blocks = {TitleBlock("A - One/Two"), Block(""), TitleBlock("B - Three"), Block(""),
                                       Block("StreamTitle='';")};
    std::string raw = Interleave(audio, 1000, blocks);
    // One byte at a time splits every block and its length byte; 999, 1000 and 1001 fall just
    // around the interval; the last size delivers everything in one call.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{16}, size_t{999}, size_t{1000}, size_t{1001}, raw.size()}) {
        SCOPED_TRACE(chunk);
        // The demuxer carries its position from one Feed call to the next, so each chunk size
        // needs a fresh one.
        qxf::IcyDemuxer demuxer(1000);
        std::string out;
        std::vector<std::string> seen;
        for (size_t i = 0; i < raw.size(); i += chunk) {
            std::string piece = raw.substr(i, chunk);
            demuxer.Feed(
                reinterpret_cast<const uint8_t*>(piece.data()), piece.size(),
                [&](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); },
                [&](std::string_view block) { seen.emplace_back(block); });
        }
        EXPECT_EQ(out, audio);
        // Of the five blocks the two empty ones are not reported. The one with an empty title is,
        // because it does have text.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(qxf::ParseStreamTitle(seen[0]), "A - One/Two");
        EXPECT_EQ(qxf::ParseStreamTitle(seen[1]), "B - Three");
        EXPECT_EQ(qxf::ParseStreamTitle(seen[2]), "");
    }
}

TEST(IcyDemuxer, StreamTitles) {
    using namespace std::string_literals;
    // The s suffix makes a string of the full literal, so the zero padding reaches the parser
    // instead of ending the text.
    EXPECT_EQ(qxf::ParseStreamTitle("StreamTitle='Artist - Song';StreamUrl='http://x';\0\0\0"s), "Artist - Song");
    EXPECT_EQ(qxf::ParseStreamTitle("StreamTitle='It's - ok';"), "It's - ok");
    EXPECT_EQ(qxf::ParseStreamTitle("StreamTitle='no end"), "no end");
    // The single byte E9 is not valid UTF-8 here, so it is read as Latin-1 and comes out as the
    // two bytes C3 A9.
    EXPECT_EQ(qxf::ParseStreamTitle("StreamTitle='Caf\xE9';"), "Caf\xC3\xA9");
    // No title field at all gives no value, which differs from the empty string for a title that
    // is present but empty.
    EXPECT_EQ(qxf::ParseStreamTitle("StreamUrl='x';"), std::nullopt);
}

class IcyStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fake_ = new Peer("fake-peer", dir_->path());
    }
    static void TearDownTestSuite() {
        delete fake_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(fake_->ok());
        Reader().set_timeouts(5, 5);
    }
    static TempDir* dir_;
    static Peer* fake_;
};
TempDir* IcyStreamTest::dir_ = nullptr;
Peer* IcyStreamTest::fake_ = nullptr;

TEST_F(IcyStreamTest, TitlesAreFlaggedExactlyWhereTheirBlocksStood) {
    const std::string first = "AC/DC - Back: In Black?";
    std::string audio = PatternBytes(60000, 4);
    // 60000 bytes make 60 runs of 1000 with 59 gaps between them, one block for each gap.
    std::vector<std::string> blocks(59, Block(""));
    blocks[0] = TitleBlock(first);
    blocks[1] = TitleBlock(first);  // repeated, as SHOUTcast servers do: no new title
    blocks[2] = TitleBlock(first);
    // The block at index k stands after (k+1) * 1000 audio bytes, so index 6 gives the change at
    // 7000.
    blocks[6] = TitleBlock("Dots - ..");
    blocks[7] = TitleBlock("");  // an empty title is no title
    blocks[11] = TitleBlock("Quote's Song - It's ok");
    blocks[19] = TitleBlock("Caf\xE9 - Cr\xE8me");  // Latin-1
    // The first title again, but after others, so this time it does count as a change.
    blocks[29] = TitleBlock(first);
    WriteFile(*dir_ / "www/stream.bin", Interleave(audio, 1000, blocks));

    // Positions count audio bytes only, without the blocks between them. Indexes 1, 2 and 7 have
    // no entry, since they bring no new title.
    std::vector<std::pair<uint64_t, std::string>> expected = {
        {1000, first},
        {7000, "Dots - .."},
        {12000, "Quote's Song - It's ok"},
        {20000, "Caf\xC3\xA9 - Cr\xC3\xA8me"},
        {30000, first},
    };
    // Pieces that split blocks anywhere, and pieces that end exactly where a block begins (the
    // reader must not hand out those bytes before it knows whether the block starts a title).
    for (const char* sending : {"chunk=333", "align=1"}) {
        SCOPED_TRACE(sending);
        auto s = Open(fake_->url(std::string("/icy/stream.bin?metaint=1000&name=Fake%20Radio&type=audio/mpeg&") + sending));
        ASSERT_NE(s->handle, nullptr) << s->out;
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, IcyStream), 1);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, HttpFile), 0);
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, IcyCodec), STREAM_ICY_CODEC_MP3);
        // The name was sent as Fake%20Radio in the query, so the space shows that it was decoded
        // on the way.
        EXPECT_EQ(TextField(s->record, offsetof(StreamOpenRecord, StationName), 260), "Fake Radio");
        EXPECT_EQ(TextField(s->record, offsetof(StreamOpenRecord, ContentType), 256), "audio/mpeg");

        Drained d = Drain(*s);
        EXPECT_TRUE(d.ended);
        EXPECT_EQ(d.bytes, audio);
        EXPECT_EQ(d.bytes.find("StreamTitle="), std::string::npos);
        // Compares titles and positions together, so a title flagged one read too early or too
        // late fails although the text is right.
        EXPECT_EQ(d.titles, expected);
        // A title has to come with the audio that ends the old one, not on a read without bytes.
        EXPECT_EQ(d.titles_on_empty_reads, 0);
    }
}

TEST_F(IcyStreamTest, CodecFromTheTypeAndReadsBeyond8192) {
    std::string audio = PatternBytes(50000, 5);
    WriteFile(*dir_ / "www/plain.bin", audio);  // no block inside: the interval is longer
    struct Case {
        const char* type;
        int codec;
    } cases[] = {{"audio/aacp", STREAM_ICY_CODEC_AAC}, {"application/ogg", STREAM_ICY_CODEC_OGG},
                 {"audio/mpeg", STREAM_ICY_CODEC_MP3}};
    for (const Case& c : cases) {
        // The interval of 100000 is longer than the 50000 bytes of audio, so no block is ever due
        // and the plain file is a valid body.
        auto s = Open(fake_->url(std::string("/icy/plain.bin?metaint=100000&type=") + c.type));
        ASSERT_NE(s->handle, nullptr) << c.type;
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, IcyCodec), c.codec) << c.type;
        Drained d = Drain(*s, 65536);
        EXPECT_EQ(d.bytes, audio) << c.type;
        // The buffer of 65536 bytes has to be used beyond STREAM_READER_MAX_READ at least once, so
        // an ICY read is not held to that size.
        EXPECT_GT(d.largest_read, STREAM_READER_MAX_READ) << c.type;
    }
}

// 16-bit mono WAV of a tone with a little noise.
void WriteWav(const std::string& path, double seconds, double frequency, uint32_t seed) {
    const uint32_t rate = 22050;
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::string noise = PatternBytes(samples, seed);
    std::string data;
    for (uint32_t i = 0; i < samples; ++i) {
        // The noise byte is read as signed and adds at most 512 either way, so the sum stays below
        // 9513 and fits 16 bits.
        double v = 9000 * std::sin(2 * M_PI * frequency * i / rate) + static_cast<int8_t>(noise[i]) * 4;
        int16_t s = static_cast<int16_t>(v);
        // Samples and header numbers are copied in the machine's byte order. WAV is little-endian,
        // so this needs a little-endian host.
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36 plus the data. The byte rate is rate * 2, as each mono sample
    // takes two bytes.
    std::string wav = "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                      u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) +
                      data;
    WriteFile(path, wav);
}

TEST(IcecastStream, TitlesSplitExactlyWhereTheBlocksStood) {
    TempDir dir;
    struct Track {
        const char* artist;
        const char* title;
    } tracks[] = {{"AC/DC", "Back: In Black?"}, {"Dots", ".."}, {"Who?", "What/Where: Now"}};
    std::string list;
    for (int i = 0; i < 3; ++i) {
        std::string wav = dir / ("t" + std::to_string(i) + ".wav");
        std::string mp3 = dir / ("t" + std::to_string(i) + ".mp3");
        // Each track gets its own pitch (330, 660 and 990 Hz) and its own noise, so their audio
        // differs.
        WriteWav(wav, 1.0, 330.0 * (i + 1), static_cast<uint32_t>(i + 10));
        ASSERT_EQ(RunCommand({"lame", "--quiet", "-b", "64", "--tt", tracks[i].title, "--ta", tracks[i].artist, wav, mp3}),
                  0);
        list += mp3 + "\n";
    }
    // The list is complete before the peer starts, since it works from this directory.
    WriteFile(dir / "icecast.m3u", list);
    Peer icecast("icecast-peer", dir.path(), {"ICECAST_METAINT=1000"});
    ASSERT_TRUE(icecast.ok());
    Peer relay("fake-peer", dir.path());  // records the raw answer beside the reader
    ASSERT_TRUE(relay.ok());
    Reader().set_timeouts(5, 5);

    // Declared outside the block so that they outlast the stream, which is dropped before the
    // capture is examined.
    std::string station;
    std::string type;
    Drained d;
    {
        auto s = Open(relay.url("/relay?port=" + std::to_string(icecast.port()) + "&path=/live.mp3&capture=capture.bin"));
        ASSERT_NE(s->handle, nullptr) << s->out;
        EXPECT_EQ(QXF_FIELD(s->record, int32_t, IcyStream), 1);
        station = TextField(s->record, offsetof(StreamOpenRecord, StationName), 260);
        type = TextField(s->record, offsetof(StreamOpenRecord, ContentType), 256);
        d = Drain(*s, 65536, 30, 3);  // the first title and two changes
    }
    EXPECT_EQ(station, "Corvasso Test Radio");
    EXPECT_EQ(type, "audio/mpeg");
    ASSERT_EQ(d.titles.size(), 3u) << "read error " << d.error << ", ended " << d.ended << ", " << d.bytes.size() << " bytes";
    EXPECT_EQ(d.titles_on_empty_reads, 0);
    EXPECT_EQ(d.bytes.find("StreamTitle="), std::string::npos);

    std::string capture = ReadFile(dir / "capture.bin");
    // The capture starts with the response head. The audio begins after the blank line, hence the
    // 4 bytes skipped below.
    size_t head_end = capture.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_NE(capture.substr(0, head_end).find("icy-metaint:1000"), std::string::npos);
    Reference ref = ReadRaw(capture.substr(head_end + 4), 1000);
    // The capture may run past the point where reading stopped, so only its beginning is compared.
    ASSERT_GE(ref.audio.size(), d.bytes.size());
    // Compared as a plain truth value so that a mismatch prints the message instead of both binary
    // strings.
    EXPECT_TRUE(ref.audio.compare(0, d.bytes.size(), d.bytes) == 0) << "the audio differs from what the server sent";
    std::vector<std::pair<uint64_t, std::string>> changes;
    for (const auto& c : ref.changes) {
        // Changes beyond the audio that was read are dropped. One exactly at its end stays,
        // because its title is flagged on the read that delivered those last bytes.
        if (c.first <= d.bytes.size()) changes.push_back(c);
    }
    EXPECT_EQ(d.titles, changes);
    for (const auto& [position, title] : d.titles) {
        // A block can only stand after a full interval, so each change falls on a multiple of
        // 1000.
        EXPECT_EQ(position % 1000, 0u);
        bool known = false;
        // Titles arrive as artist, dash and title, built from the two tags, with their slashes,
        // colons and question marks unchanged.
        for (const Track& t : tracks) known = known || title == std::string(t.artist) + " - " + t.title;
        EXPECT_TRUE(known) << title;
    }
}

}  // namespace
