// The RealMedia header scan: a real file made by ffmpeg, and damaged or hostile chunk lists.
#include "MediaTools.h"
#include "Mp3Decoder_realfix.h"
#include "RmffHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

namespace fs = std::filesystem;
using media_tools::GuardedBuffer;
using media_tools::Must;
using media_tools::ReadFile;

// Builds RealMedia headers byte by byte and checks what the scan takes from them and what it
// traces. Be writes the numbers, FileHeader, Chunk and the body builders lay out the fields, Join
// strings them together, and Scan runs the result through RmffScanHeader and returns a Header that
// frees itself through Freer. Sizes and counts can be given false values while the bytes stay
// whole, which makes many of the damaged cases. Scan clears g_traced each time, so traced text
// belongs to the latest scan.
struct Freer {
    void operator()(RmffHeader* h) const { RmffFreeHeader(h); }
};
using Header = std::unique_ptr<RmffHeader, Freer>;

std::string g_traced;
// The newline added here lets an expected text ending in \n prove where a trace line ends.
void Collect(int, const char* text) { g_traced += std::string(text) + "\n"; }

// Scans a copy of `bytes` that ends at an unreadable page; the plug-in's trace lines go to *out.
// Nothing may reach the standard output: a plug-in writes only through its trace.
Header Scan(const std::vector<uint8_t>& bytes, std::string* out = nullptr) {
    // This copy is gone when Scan returns, while the tests read the header afterwards, so the
    // header must not point into it.
    GuardedBuffer b(bytes);
    g_traced.clear();
    Codec_RegTrace(Collect);
    testing::internal::CaptureStdout();
    Header h(RmffScanHeader(b.data(), b.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    Codec_RegTrace(nullptr);
    if (out) *out = g_traced;
    return h;
}

void Be(std::vector<uint8_t>& v, uint64_t value, int bytes) {
    // Highest byte first: 18 in four bytes is 00 00 00 12 in hex.
    for (int i = bytes - 1; i >= 0; --i) v.push_back(uint8_t(value >> (8 * i)));
}

// The real size is 4 + 4 + 2 + 4 + 4 = 18. The count at the end includes the file header itself,
// so 2 announces one chunk.
std::vector<uint8_t> FileHeader(uint32_t numHeaders, uint32_t size = 18) {
    std::vector<uint8_t> v = {'.', 'R', 'M', 'F'};
    Be(v, size, 4);
    Be(v, 0, 2);
    Be(v, 0, 4);
    Be(v, numHeaders, 4);
    return v;
}

// A chunk: tag, size (the real one unless given), version, body.
std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& body, int64_t size = -1, uint16_t version = 0) {
    std::vector<uint8_t> v(tag, tag + 4);
    // The 10 bytes of tag, size and version count towards the size. A negative argument asks for
    // the real size, since 0 is itself a damaged value under test.
    Be(v, size < 0 ? 10 + body.size() : uint64_t(size), 4);
    Be(v, version, 2);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// The body is 40 bytes, so the chunk is 50. The five numbers before the duration run from 1000 to
// 1004, so a read from one of their offsets shows.
std::vector<uint8_t> PropBody(uint32_t durationMs) {
    std::vector<uint8_t> b;
    for (int i = 0; i < 5; ++i) Be(b, 1000 + i, 4);
    Be(b, durationMs, 4);
    for (int i = 0; i < 3; ++i) Be(b, 0, 4);
    Be(b, 1, 2);
    Be(b, 0, 2);
    return b;
}

// dataLength is what the chunk claims, dataPresent what really follows. Each text has a one-byte
// length in front, so it must stay under 256 bytes. The body takes 36 bytes plus texts and data.
std::vector<uint8_t> MdprBody(uint16_t stream, const std::string& name, const std::string& mime, uint32_t dataLength,
                              size_t dataPresent) {
    std::vector<uint8_t> b;
    Be(b, stream, 2);
    for (int i = 0; i < 7; ++i) Be(b, 0, 4);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(uint8_t(mime.size()));
    b.insert(b.end(), mime.begin(), mime.end());
    Be(b, dataLength, 4);
    b.insert(b.end(), dataPresent, 0xAB);
    return b;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(RmffScan, ReadsTheHeaderOfAFileMadeByFfmpeg) {
    const fs::path rm = media_tools::Fixture("sine5s.rm", [](const fs::path& dir) {
        Must({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "ac3", "-b:a",
              "64k", "-metadata", "title=Sine", (dir / "sine5s.rm").string()});
    });
    // ffprobe's duration, in seconds, is the independent measure for the scan's milliseconds.
    const double seconds = std::stod(
        Must({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", rm.string()}));
    std::vector<uint8_t> bytes = ReadFile(rm);
    bytes.resize(std::min<size_t>(bytes.size(), 8192));
    Header h = Scan(bytes);
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->prop);
    EXPECT_EQ(h->prop->duration / 1000, uint32_t(std::floor(seconds)));
    EXPECT_NEAR(h->prop->duration / 1000.0, seconds, 0.001);
    EXPECT_EQ(h->prop->numStreams, 1);
    ASSERT_EQ(h->streams.count(0), 1u);
    EXPECT_EQ(h->streams.at(0).mimeType, "audio/x-pn-realaudio");
    ASSERT_TRUE(h->cont);
    EXPECT_EQ(h->cont->title, "Sine");
    EXPECT_TRUE(h->data);
}

TEST(RmffScan, DataThatIsNotRealMediaGivesNoHeader) {
    std::string out;
    EXPECT_FALSE(Scan({0xFF, 0xFB, 0x90, 0x44, 0, 0, 0, 0}, &out));
    EXPECT_EQ(out, "MP3 DECODER Trace: Debug: rmff: not an real media file header (.RMF tag not found).\n");
    EXPECT_FALSE(Scan({}));
    EXPECT_FALSE(Scan({'.', 'R', 'M', 'F', 0, 0, 0}));  // the file header is cut
    EXPECT_EQ(RmffScanHeader(nullptr, 100), nullptr);
}

TEST(RmffScan, TakesTheDurationOfThePropertiesChunk) {
    Header h = Scan(Join({FileHeader(2), Chunk("PROP", PropBody(185000))}));
    ASSERT_TRUE(h && h->prop);
    EXPECT_EQ(h->prop->duration, 185000u);
    EXPECT_EQ(h->prop->duration / 1000, 185u);
}

TEST(RmffScan, AFileHeaderThatCountsOneHeaderYieldsNoChunks) {
    Header h = Scan(Join({FileHeader(1), Chunk("PROP", PropBody(5000))}));
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->prop);
}

TEST(RmffScan, UnknownBytesAreSteppedOverOneAtATimeAndEachCountsAsAHeader) {
    // Each of the three unknown bytes uses up one header, as does the file header: a count of 4
    // runs out before PROP, 5 just reaches it.
    const std::vector<uint8_t> body = Join({{'a', 'b', 'c'}, Chunk("PROP", PropBody(7000))});
    std::string out;
    Header missed = Scan(Join({FileHeader(4), body}), &out);
    ASSERT_TRUE(missed);
    EXPECT_FALSE(missed->prop) << "the count ran out on the three unknown bytes";
    EXPECT_NE(out.find("unknown chunk. rmff: ascii>abcPROP"), std::string::npos) << out;
    EXPECT_NE(out.find("rmff: hexdump> 6162 6350 524f"), std::string::npos) << out;

    Header found = Scan(Join({FileHeader(5), body}));
    ASSERT_TRUE(found && found->prop);
    EXPECT_EQ(found->prop->duration, 7000u);
}

TEST(RmffScan, AZeroByteEndsTheWalkWithAWarning) {
    std::string out;
    // The file header and PROP are the 2 found; a zero byte stands where the third tag would
    // begin.
    Header h = Scan(Join({FileHeader(5), Chunk("PROP", PropBody(1000)), {0, 0, 0, 0}}), &out);
    ASSERT_TRUE(h && h->prop);
    EXPECT_NE(out.find("rmff: warning: only 2 of 5 header found.\n"), std::string::npos) << out;
}

TEST(RmffScan, WarnsAboutUnknownObjectVersions) {
    std::string out;
    Header h = Scan(Join({FileHeader(3), Chunk("PROP", PropBody(1000), -1, 1), Chunk("CONT", {0, 0, 0, 0, 0, 0, 0, 0}, -1, 2)}),
                    &out);
    // An unknown version brings a warning but no rejection: both chunks are still taken.
    ASSERT_TRUE(h && h->prop && h->cont);
    EXPECT_NE(out.find("warning: unknown object version in PROP: 0x0001\n"), std::string::npos) << out;
    EXPECT_NE(out.find("warning: unknown object version in CONT: 0x0002\n"), std::string::npos) << out;
}

TEST(RmffScan, DamagedAndHostileChunksEndTheWalkInsideTheBuffer) {
    const std::vector<uint8_t> prop = Chunk("PROP", PropBody(9000));
    // The intact PROP behind a damaged chunk is a probe: if the header lacks it, the walk ended
    // earlier. In the texts case the chunk claims 48 bytes; the name ends at 45, the mime length
    // takes one and its four letters run to 50. An oversized PROP whose fixed part is present is
    // still taken. A stream number without a slot loses its stream but does not end the walk.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool prop;
        size_t streams;
    } cases[] = {
        {"chunk size 0", Join({FileHeader(9), Chunk("MDPR", MdprBody(0, "a", "b", 0, 0), 0), prop}), false, 0},
        {"size below the fixed part", Join({FileHeader(9), Chunk("PROP", PropBody(9000), 49), prop}), false, 0},
        {"file header size below its fixed part", Join({FileHeader(9, 10), prop}), false, 0},
        {"file header size past the buffer", Join({FileHeader(9, 0xFFFFFFF0), prop}), false, 0},
        {"properties cut by the buffer end", Join({FileHeader(9), std::vector<uint8_t>(prop.begin(), prop.end() - 1)}),
         false, 0},
        {"size far past the buffer", Join({FileHeader(9), Chunk("PROP", PropBody(9000), 0xFFFFFFFF)}), true, 0},
        {"texts past the chunk", Join({FileHeader(9), Chunk("MDPR", MdprBody(0, "name", "mime", 0, 0), 48), prop}),
         false, 0},
        {"data length past the buffer", Join({FileHeader(9), Chunk("MDPR", MdprBody(0, "n", "m", 5000, 10))}), false,
         0},
        {"stream number without a slot", Join({FileHeader(3), Chunk("MDPR", MdprBody(7, "n", "m", 2, 2)), prop}), true,
         0},
        {"stream number with a slot", Join({FileHeader(3), Chunk("MDPR", MdprBody(1, "n", "m", 2, 2)), prop}), true, 1},
        {"huge header count", Join({FileHeader(0xFFFFFFFF), std::vector<uint8_t>(3000, 'x'), prop}), true, 0},
        {"data chunk without its fixed part", Join({FileHeader(9), Chunk("DATA", {0, 0}), prop}), false, 0},
    };
    for (const auto& c : cases) {
        Header h = Scan(c.bytes);
        // The .RMF tag was found, so damage behind it still gives a header.
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(bool(h->prop), c.prop) << c.name;
        EXPECT_EQ(h->streams.size(), c.streams) << c.name;
    }
}

TEST(RmffScan, EveryCutOfARealHeaderStaysInsideTheBuffer) {
    const fs::path rm = media_tools::Fixture("sine5s.rm", [](const fs::path& dir) {
        Must({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "ac3", "-b:a",
              "64k", "-metadata", "title=Sine", (dir / "sine5s.rm").string()});
    });
    const std::vector<uint8_t> bytes = ReadFile(rm);
    // The file header takes 18 bytes and the PROP chunk right after it 50. Cuts from 18 to 67
    // bytes therefore give a header without properties, and from 68 on the properties must be
    // there.
    const size_t propEnd = 18 + 50;
    for (size_t n = 0; n < 400; ++n) {
        Header h = Scan(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        EXPECT_EQ(h && h->prop, n >= propEnd) << n;
    }
}

}  // namespace
