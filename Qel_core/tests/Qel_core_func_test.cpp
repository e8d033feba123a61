/*
 * Pins the return codes and edge cases of the engine's helpers, from path, title and URL handling
 * through codec settings and linked lists to byte buffers, queues and one read step of an HTTP
 * entry. Tables of inputs drive the text and number helpers, with the expected code beside each
 * input. Tests that take memory or queues from the layer use the EngineHelpers fixture, which
 * builds the layer's tables first; several compare the free memory before and after, so a block
 * that is not returned shows up. The HTTP tests read from a fake stream whose position and
 * counters are static and carry over from one call to the next.
 */
#include "Qel_core_func.h"

#include "vos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The layer's tables (memory partitions, queues) without a running layer, once per process.
void LayerTables() {
    // A local static is initialised on the first call only, so further calls return without
    // building the tables again under blocks already handed out. The value itself is not needed.
    static const bool built = [] {
        VOS_BuildTables();
        VOS_SetStartedFlag(1);
        return true;
    }();
    (void)built;
}

// Tells whether a pointer lies in the layer's own memory area, which is how the tests find out
// which allocator made a node. The end is exclusive, and without an area the answer is false.
bool InLayerArea(const void* p) {
    const auto* base = static_cast<const uint8_t*>(VOS_MemAreaStart());
    const auto* q = static_cast<const uint8_t*>(p);
    return base && q >= base && q < base + VOS_Config.ulAreaSize;
}

class EngineHelpers : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture, so every test in it can allocate and create
    // queues.
    static void SetUpTestSuite() { LayerTables(); }
};

// ------------------------------------------------------------------ names, paths, URLs

std::string Ext(const char* text, int* code) {
    // Not initialised, and returned as a string even after a failure, so GetExtOfPath has to write
    // a terminator on every path. The null test below depends on that too.
    char out[64];
    *code = GetExtOfPath(text, out, sizeof out);
    return out;
}

TEST(Paths, ExtensionComesFromTheLastSegmentOnly) {
    struct Case {
        const char* text;
        const char* ext;  // null: none (252)
    } cases[] = {
        {"song.mp3", "mp3"},
        {"C:\\music\\Song.WMA", "WMA"},
        {"a.tar.gz", "gz"},
        {"http://a.b/c", nullptr},
        {"http://www.example.com", nullptr},
        {"mms://media.example.com/", nullptr},
        {"http://a.b/c.asx?x=1.2/y.mp3", "asx"},
        {"http://a.b/dir.d/file?name=x.wma", nullptr},
        {"dir.x/file", nullptr},
        {"dir.x\\file", nullptr},
        {"file.", nullptr},
        {"", nullptr},
        {".hidden", "hidden"},
    };
    for (const Case& c : cases) {
        int code = 0;
        const std::string ext = Ext(c.text, &code);
        if (c.ext) {
            EXPECT_EQ(code, 0) << c.text;
            EXPECT_EQ(ext, c.ext) << c.text;
        } else {
            EXPECT_EQ(code, 252) << c.text;
            EXPECT_EQ(ext, "") << c.text;
        }
    }
    int code = 0;
    EXPECT_EQ(Ext(nullptr, &code), "");
    EXPECT_EQ(code, 252);
    // "flac" needs 5 bytes with its terminator, so 3 cannot hold it and the call is refused
    // instead of cutting the text.
    char tiny[3];
    EXPECT_EQ(GetExtOfPath("a.flac", tiny, sizeof tiny), 252);  // never written past the buffer
}

TEST(Paths, NameWithoutExtensionAndFolder) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"a.mp3", "a"},
        {"dir/x.y?z.w", "dir/x"},
        {"http://a.b/c", "http://a.b/c"},
        {"C:\\d.e\\f", "C:\\d.e\\f"},
        {"noext", "noext"},
    };
    for (const Case& c : cases) {
        char out[300];
        EXPECT_EQ(GetNameWithoutExt(c.text, out, sizeof out), 0);
        EXPECT_STREQ(out, c.name) << c.text;
    }
    // At most 259 bytes, never inside a UTF-8 sequence.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // 400 bytes
    char out[300];
    ASSERT_EQ(GetNameWithoutExt(longName.c_str(), out, sizeof out), 0);
    // The limit of 259 bytes would split the 130th two-byte character, so the cut falls back to
    // 129 characters, 258 bytes.
    EXPECT_EQ(std::strlen(out), 258u);

    // The folder ends before the last separator of either kind, so "C:\\x/y" gives "C:\\x".
    // Without a separator the result is 252 and an emptied buffer.
    struct DirCase {
        const char* text;
        int code;
        const char* dir;
    } dirs[] = {
        {"a/b/c.mp3", 0, "a/b"},
        {"a\\b\\c", 0, "a\\b"},
        {"C:\\x/y", 0, "C:\\x"},
        {"c.mp3", 252, ""},
    };
    for (const DirCase& c : dirs) {
        char dir[64];
        EXPECT_EQ(GetDirOfPath(c.text, dir, sizeof dir), c.code) << c.text;
        EXPECT_STREQ(dir, c.dir) << c.text;
    }
}

TEST(Paths, FileNameOfUrl) {
    struct Case {
        const char* text;
        const char* name;
    } cases[] = {
        {"http://h/a/b.mp3", "b.mp3"},
        {"http://h/a/folder/", "folder"},
        {"http://h/a/folder//", "folder"},
        {"http://h/a/b.mp3?x=/y.wma", "b.mp3"},
        {"http://h/get?url=http://o/y.mp3", "y.mp3"},
        {"C:\\music\\song.wma", "song.wma"},
        {"name", "name"},
    };
    for (const Case& c : cases) {
        char out[300];
        EXPECT_EQ(GetFileNameOfUrl(c.text, out, sizeof out), 0);
        EXPECT_STREQ(out, c.name) << c.text;
    }
}

// These helpers change the text in place and the results are never longer, so the caller's buffer
// is large enough. FilterFileName also drops dots, which makes it fit for a stem only: a full name
// would lose the dot before its extension.
TEST(Names, FilterAndRemoveChars) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a.b:c", "abc"},
        {"x\\y/z*?\"<>|w", "xyzw"},
        {"..", ""},
        {"tab\there\nnew\x7f", "tabherenew"},
        {"Radio One", "Radio One"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        FilterFileName(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    std::string longName;
    for (int i = 0; i < 100; ++i) longName += "\xE2\x82\xAC";  // 300 bytes of three-byte characters
    std::vector<char> buf(longName.begin(), longName.end());
    // The vector was copied from the string's characters alone, so the terminator has to be added
    // by hand.
    buf.push_back('\0');
    FilterFileName(buf.data());
    EXPECT_EQ(std::strlen(buf.data()), 255u);  // 85 whole characters

    char text[] = "a-b-c";
    RemoveChars(text, "-");
    EXPECT_STREQ(text, "abc");

    struct Trim {
        const char* in;
        const char* out;
    } trims[] = {{"  a b \r\n", "a b"}, {"\r\n", ""}, {"   ", ""}, {"x", "x"}, {"\tx ", "\tx"}};
    // Spaces, carriage returns and line feeds go from the end, while spaces inside the text and a
    // leading tab stay.
    for (const Trim& t : trims) {
        char b[32];
        std::strcpy(b, t.in);
        TrimSpaces(b);
        EXPECT_STREQ(b, t.out) << t.in;
    }
}

// A title cleaned for a file name can never name a folder, climb out of one, or be too long.
void ExpectSafeName(const std::string& name, const std::string& from) {
    EXPECT_EQ(name.find('/'), std::string::npos) << from;
    EXPECT_EQ(name.find('\\'), std::string::npos) << from;
    EXPECT_NE(name, ".") << from;
    EXPECT_NE(name, "..") << from;
    EXPECT_LE(name.size(), 255u) << from;
    // The byte is taken as unsigned because with a signed char the bytes of UTF-8 characters would
    // be negative and fail this check.
    for (unsigned char c : name) EXPECT_GE(c, 0x20u) << from;
    if (!name.empty()) {
        // Bytes from 0xC0 up start a multi-byte character, so a name ending in one was cut in the
        // middle: 0xC3 & 0xC0 is 0xC0 and fails, while the continuation byte 0xA9 gives 0x80 and
        // passes. The empty name is left out because it has no last byte.
        EXPECT_NE((static_cast<unsigned char>(name.back()) & 0xC0u), 0xC0u) << from;  // no cut sequence start
    }
}

// Slashes turn into spaces and the ends are trimmed before the name is compared with "." and "..".
// The order matters: "../" first becomes ".." and only then "__". Three dots name no folder and
// stay. The strict form also turns dots and non-ASCII bytes into spaces, one for each byte, so the
// two bytes of the accented letter leave two spaces.
TEST(Names, CleanTitleCleansEveryCharacterTheLastIncluded) {
    struct Case {
        const char* in;
        const char* out;
        const char* strict;
    } cases[] = {
        {"../", "__", ""},
        {"a/", "a", "a"},
        {"/", "", ""},
        {"..", "__", ""},
        {".", "_", ""},
        {"...", "...", ""},
        {"a\\b", "a b", "a b"},
        {"AC/DC - Live?", "AC DC - Live", "AC DC - Live"},
        {"x\ny\x01", "x y", "x y"},
        {"  Song.mp3  ", "Song.mp3", "Song mp3"},
        {"Bj\xC3\xB6rk", "Bj\xC3\xB6rk", "Bj  rk"},
        {"\"*:<>|", "", ""},
    };
    for (const Case& c : cases) {
        // Both cleaners work in place, so each gets its own copy of the input.
        char a[64], b[64];
        std::strcpy(a, c.in);
        std::strcpy(b, c.in);
        CleanTitleName(a);
        CleanTitleNameStrict(b);
        EXPECT_STREQ(a, c.out) << c.in;
        EXPECT_STREQ(b, c.strict) << c.in;
        ExpectSafeName(a, c.in);
        ExpectSafeName(b, c.in);
    }
    // Long titles: at most 255 bytes, cut between characters.
    std::string longTitle;
    // 600 bytes in units of three, each slash turning into a space. A cut at 255 bytes falls after
    // 85 units and leaves a space at the end, so the check below asks for at least 250 bytes and
    // leaves room for trimming.
    for (int i = 0; i < 200; ++i) longTitle += "\xC3\xA9/";
    std::vector<char> buf(longTitle.begin(), longTitle.end());
    buf.push_back('\0');
    CleanTitleName(buf.data());
    const std::string cleaned = buf.data();
    ExpectSafeName(cleaned, "long title");
    EXPECT_GE(cleaned.size(), 250u);
    EXPECT_EQ(cleaned.substr(0, 3), "\xC3\xA9 ");
}

// IsUrl knows more than the four single tests: https passes it but is not IsHttpUrl. The tv, cdda
// and mpst schemes are not URLs here, and a null pointer is answered with 0.
TEST(Urls, SchemeTestsIgnoreCase) {
    struct Case {
        const char* text;
        int url, http, mms, rtsp, pnm;
    } cases[] = {
        {"http://h/a", 1, 1, 0, 0, 0},   {"HTTP://h/a", 1, 1, 0, 0, 0},  {"mms://h/a", 1, 0, 1, 0, 0},
        {"Rtsp://h/a", 1, 0, 0, 1, 0},   {"pnm://h/a", 1, 0, 0, 0, 1},   {"tv://1", 0, 0, 0, 0, 0},
        {"CDDA://x", 0, 0, 0, 0, 0},     {"mpst://x", 0, 0, 0, 0, 0},    {"C:\\a.mp3", 0, 0, 0, 0, 0},
        {"https://h/a", 1, 0, 0, 0, 0},  {"", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUrl(c.text), c.url) << c.text;
        EXPECT_EQ(IsHttpUrl(c.text), c.http) << c.text;
        EXPECT_EQ(IsMmsUrl(c.text), c.mms) << c.text;
        EXPECT_EQ(IsRtspUrl(c.text), c.rtsp) << c.text;
        EXPECT_EQ(IsPnmUrl(c.text), c.pnm) << c.text;
    }
    EXPECT_EQ(IsUrl(nullptr), 0);
    EXPECT_EQ(IsHttpUrl(nullptr), 0);
}

TEST(Urls, ExtensionAndSourceTests) {
    EXPECT_EQ(IsWavFile("a.WAV"), 1);
    // The extension alone is not enough: the same ending in an http address does not make a wav
    // file.
    EXPECT_EQ(IsWavFile("http://h/a.wav"), 0);
    EXPECT_EQ(IsMp3File("x.mpga"), 1);
    EXPECT_EQ(IsMp3File("x.mp3x"), 0);
    EXPECT_EQ(IsMp3Ext("MP3"), 1);
    EXPECT_EQ(IsOggFile("/a/b.Ogg"), 1);
    EXPECT_EQ(IsFlacFile("a.fla"), 1);
    EXPECT_EQ(IsFlacFile("a.flac.part"), 0);
    EXPECT_EQ(IsWmExt("asf"), 1);
    EXPECT_EQ(IsWmExt("wmav"), 0);
    // An http address without any extension is accepted here, while a known foreign extension such
    // as mp3 is not.
    EXPECT_EQ(IsWmFile("http://h/a"), 1);
    EXPECT_EQ(IsWmFile("a.wmv"), 1);
    EXPECT_EQ(IsWmFile("a.mp3"), 0);
    EXPECT_EQ(IsRealMediaExt("RMVB"), 1);
    EXPECT_EQ(IsRealMediaExt("mp3"), 0);

    struct Case {
        const char* text;
        int real, page, list;
    } cases[] = {
        {"rtsp://h/a.mp3", 1, 0, 0},
        {"pnm://h/a", 1, 0, 0},
        {"http://h/a.rm", 1, 0, 0},
        {"http://h/a.rax", 1, 0, 0},
        {"mms://h/a.rax", 0, 0, 0},
        {"mms://h/a.ram", 1, 0, 0},
        {"C:\\a.rmvb", 1, 0, 0},
        {"C:\\a.rax", 0, 0, 0},
        {"http://h/index.HTML", 0, 1, 0},
        {"http://h/a.mp3?ref=x.php", 0, 0, 0},
        {"http://h/cgi/run.cgi?q=1", 0, 1, 0},
        {"http://h/list.M3U", 0, 0, 1},
        {"mms://h/a.smil", 0, 0, 1},
        {"mms://h/a.asx", 0, 0, 0},
        {"rtsp://h/a.smi", 1, 0, 1},
        {"C:\\lists\\a.pls", 0, 0, 1},
        {"http://a.b/asx", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRealMediaSource(c.text), c.real) << c.text;
        EXPECT_EQ(IsWebPage(c.text), c.page) << c.text;
        EXPECT_EQ(IsPlaylistFile(c.text), c.list) << c.text;
    }

    // All conditions must hold together: an http address, a "?" and, in the path before it, an
    // extension that belongs to the given type. "a?x.cgi" fails because its extension stands in
    // the query, and "a.xsl?x=1" passes for type 1 but not for type 3.
    struct Query {
        const char* text;
        int32_t type;
        int want;
    } queries[] = {
        {"http://h/a.xsl?x=1", 1, 1},   {"http://h/a.xsl?x=1", 3, 0}, {"http://h/a.xslt?x", 2, 1},
        {"http://h/run.cgi?q", 2, 1},   {"http://h/a.xsl", 1, 0},     {"http://h/a.mp3?x", 1, 0},
        {"http://h/a?x.cgi", 1, 0},     {"mms://h/a.xsl?x", 1, 0},
    };
    for (const Query& q : queries) EXPECT_EQ(IsHttpQueryPage(q.text, q.type), q.want) << q.text << " " << q.type;

    EXPECT_EQ(IsMpegAudioContent("audio/mpeg"), 1);
    EXPECT_EQ(IsAsfContent("video/x-ms-asf"), 1);
    EXPECT_EQ(IsSmilContent("application/smil"), 1);
    EXPECT_EQ(IsFlvContent("video/flv"), 1);
    // Unlike the scheme tests, this one does not ignore case altogether: "Text" matches and "TEXT"
    // does not.
    EXPECT_EQ(IsTextContent("Text/html"), 1);
    EXPECT_EQ(IsTextContent("TEXT/html"), 0);
    EXPECT_EQ(IsRealMediaContent("audio/x-pn-realaudio"), 1);
    EXPECT_EQ(IsRealMediaContent("audio/mpeg"), 0);
    EXPECT_EQ(IsMpegAudioContent(nullptr), 0);
    // The conditional binds more loosely than "||", so the whole comparison selects 1 or 0: in
    // this range types 3, 9 and 10 give 1.
    for (int32_t t = 0; t < 20; ++t) EXPECT_EQ(IsShoutcastStream(t), t == 3 || t == 9 || t == 10 ? 1 : 0) << t;
}

// ------------------------------------------------------------------ attribute words, codec settings

TEST(Attributes, WordsInUseAreAcceptedAndFaultsNamed) {
    // For both checkers 0 means accepted and any other number names what is wrong with the word.
    // By the notes on the rows, the bytes from left to right are session kind, pack mode, media
    // kind and entry kind. The checkers cover different words: no row is accepted by both, and
    // 0x01060202 fails in CheckAttribute with 4 because an entity word may not carry an entry
    // kind.
    struct Case {
        uint32_t word;
        int attr, pack;
    } cases[] = {
        {0x01060300, 0, 6},  // entity of a whole-file download: no entry kind
        {0x01000300, 0, 6},
        {0x02060200, 0, 6},
        {0x00020202, 3, 0},  // network entry
        {0x00010204, 3, 0},  // queue entry with a buffer
        {0x00020206, 3, 0},
        {0x01060000, 1, 1},  // media kind 0
        {0x01060400, 1, 1},
        {0x03060200, 3, 6},  // session kind 3
        {0x01060202, 4, 5},  // entry kind 2 in an entity word
        {0x00030201, 3, 5},  // pack mode 3
        {0x00000201, 3, 5},
        {0x00020208, 3, 6},  // entry kind 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckAttribute(c.word), c.attr) << std::hex << c.word;
        EXPECT_EQ(CheckPackAttribute(c.word), c.pack) << std::hex << c.word;
    }
    // Modules 8 to 11 belong to the engine; the loop checks the neighbours 7 and 12 as well.
    for (uint32_t m = 0; m < 16; ++m) EXPECT_EQ(IsEngineModule(m), m >= 8 && m <= 11) << m;
}

// The counter belongs to the process and not to a kind: the calls for kinds 2, 3 and 1 below go on
// counting together. The test expects 1 from its first valid call, so nothing else in this program
// may take a session name before it. The refused calls do not advance the counter.
TEST(Attributes, SessionNamesCountAndWrap) {
    uint8_t name[4];
    EXPECT_EQ(SubGetSessionName(0, name), 252);
    EXPECT_EQ(SubGetSessionName(4, name), 252);
    EXPECT_EQ(SubGetSessionName(1, nullptr), 252);

    // The counter is stored low byte first: 65534 is 0xFE in byte 2 and 0xFF in byte 3.
    auto counter = [](const uint8_t n[4]) { return static_cast<unsigned>(n[2] | (n[3] << 8)); };
    ASSERT_EQ(SubGetSessionName(2, name), 0);
    EXPECT_EQ(name[0], 50);
    EXPECT_EQ(name[1], 2);
    EXPECT_EQ(counter(name), 1u);  // advanced before its first use
    // Walks through the whole range to reach the wrap: after 65534 comes 0 and then 1. ASSERT
    // stops at the first wrong value instead of printing tens of thousands of failures.
    for (unsigned want = 2; want <= 65534; ++want) {
        ASSERT_EQ(SubGetSessionName(3, name), 0);
        ASSERT_EQ(counter(name), want);
    }
    ASSERT_EQ(SubGetSessionName(1, name), 0);
    EXPECT_EQ(counter(name), 0u);  // 65535 is never used
    ASSERT_EQ(SubGetSessionName(1, name), 0);
    EXPECT_EQ(counter(name), 1u);
}

// Every field not named here is zero, and the tests count on that, for instance when CheckMode
// must still be 0 after a format was copied.
CodecSet Set(int32_t codec, int32_t check = 0, int32_t option = 0) {
    CodecSet s{};
    s.CodecId = codec;
    s.CheckMode = check;
    s.Option = option;
    return s;
}

TEST(CodecSettings, ParameterCheckAndFormat) {
    // Option 3 is the highest accepted value; 4 and -1 are the first ones outside the range on
    // either side.
    for (int32_t id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 30}) {
        CodecSet ok = Set(id, 0, 3), bad = Set(id, 0, 4), neg = Set(id, 0, -1);
        EXPECT_EQ(OnSetCodecParam(&ok), 0) << id;
        EXPECT_EQ(OnSetCodecParam(&bad), 252) << id;
        EXPECT_EQ(OnSetCodecParam(&neg), 252) << id;
    }
    // These ids are unknown codecs, which gives 196. CheckMode 1 switches off both the codec and
    // the option check, so even option 9 passes with it.
    for (int32_t id : {11, 14, 31, 256, -1}) {
        CodecSet s = Set(id);
        EXPECT_EQ(OnSetCodecParam(&s), 196) << id;
        CodecSet skip = Set(id, 1, 9);
        EXPECT_EQ(OnSetCodecParam(&skip), 0) << id;
    }
    // The codec is known and the option valid, so the 252 comes from CheckMode 2 alone.
    CodecSet other = Set(1, 2);
    EXPECT_EQ(OnSetCodecParam(&other), 252);
    EXPECT_EQ(OnSetCodecParam(nullptr), 253);

    CodecSet from = Set(0), to = Set(1);
    from.SampleRate = 44100;
    from.BitsPerSample = 16;
    from.ChannelMode = 3;
    from.CheckMode = 7;  // outside the format: not copied
    // Only the sound format moves across. The target keeps its own codec id and check mode, so
    // matching a format cannot turn it into another codec.
    EXPECT_EQ(OnMatchMediaFmt(&from, &to), 0);
    EXPECT_EQ(+to.SampleRate, 44100u);
    EXPECT_EQ(+to.BitsPerSample, 16u);
    EXPECT_EQ(+to.ChannelMode, 3u);
    EXPECT_EQ(+to.CheckMode, 0);
    EXPECT_EQ(+to.CodecId, 1);
    EXPECT_EQ(OnMatchMediaFmt(nullptr, &to), 253);

    uint8_t setting[22] = {};
    // The first byte of the setting decides the answer: 0 and 1 lead to 255 and 2 to 196, none of
    // them a success.
    EXPECT_EQ(OnSetAudPlaySetting(setting), 255);
    setting[0] = 1;
    EXPECT_EQ(OnSetAudPlaySetting(setting), 255);
    setting[0] = 2;
    EXPECT_EQ(OnSetAudPlaySetting(setting), 196);
    EXPECT_EQ(OnSetAudPlaySetting(nullptr), 253);
}

TEST(CodecSettings, BytesPerSecondAndNames) {
    CodecSet pcm = Set(0);
    pcm.SampleRate = 44100;
    pcm.BitsPerSample = 16;
    pcm.ChannelMode = 0;
    // Raw sound is worked out from the format: 44100 samples x 2 bytes x 2 channels = 176400. Mode
    // 2 counts one channel and gives half of that, and mode 4 is outside the known modes and gives
    // 0.
    EXPECT_EQ(BytesPerSecondOfCodecSet(&pcm), 176400u);
    pcm.ChannelMode = 2;
    EXPECT_EQ(BytesPerSecondOfCodecSet(&pcm), 88200u);
    pcm.ChannelMode = 4;
    EXPECT_EQ(BytesPerSecondOfCodecSet(&pcm), 0u);
    CodecSet mp3 = Set(1);
    mp3.Mp3Bitrate = 128;
    mp3.Bitrate = 5;
    // For this codec the rate comes from Mp3Bitrate and is returned as it stands; the 5 in Bitrate
    // is there to show that the other field is not used.
    EXPECT_EQ(BytesPerSecondOfCodecSet(&mp3), 128u);
    for (int32_t id : {3, 6, 10}) {
        CodecSet s = Set(id);
        s.Bitrate = 64;
        EXPECT_EQ(BytesPerSecondOfCodecSet(&s), 64u) << id;
    }
    CodecSet flac = Set(13);
    flac.Mp3ChannelMode = 5;
    EXPECT_EQ(BytesPerSecondOfCodecSet(&flac), 5u);
    CodecSet none = Set(4);
    none.Bitrate = 64;
    // Codec 4 reports no rate, so the filled Bitrate field must not leak into the result.
    EXPECT_EQ(BytesPerSecondOfCodecSet(&none), 0u);

    struct Case {
        int id;
        const char* ext;  // null: 245
        const char* name;
    } cases[] = {
        {0, "wav", "raw"},   {1, "mp3", "mp3"},  {2, "mp3", "mp3"},   {30, "mp3", "mp3"},     {3, "wma", "wma"},
        {4, "wma", "wma"},   {5, "rm", "rm"},    {6, "rm", "rm"},     {7, "cda", "cda"},      {8, "cda", "cda"},
        {9, "ogg", "ogg"},   {10, "ogg", "ogg"}, {12, "flac", "flac"}, {13, "flac", "flac"}, {11, nullptr, "unknown"},
        {31, nullptr, "unknown"}, {-1, nullptr, "unknown"},
    };
    for (const Case& c : cases) {
        // Filled with "x" so that the check for an empty string shows the buffer being cleared for
        // unknown ids. The name lookup has no error code and answers "unknown" instead. Codec 0 is
        // the one id whose two texts differ: "wav" and "raw".
        char ext[8] = "x";
        EXPECT_EQ(GetExtByCodecId(c.id, ext, sizeof ext), c.ext ? 0 : 245) << c.id;
        EXPECT_STREQ(ext, c.ext ? c.ext : "") << c.id;
        EXPECT_STREQ(GetCodecNameById(c.id), c.name) << c.id;
    }
}

// ------------------------------------------------------------------ source chains

std::vector<SourceNode> CallerChain(int n) {
    // The links point into this vector's own storage. Returning it hands the storage over intact,
    // but growing or copying it later would leave the links pointing elsewhere.
    std::vector<SourceNode> nodes(n);
    for (int i = 0; i < n; ++i) {
        std::memset(&nodes[i], 0, sizeof(SourceNode));
        std::snprintf(nodes[i].Source.Text, sizeof nodes[i].Source.Text, "http://h/%d.mp3", i);
        nodes[i].Source.TextLength = static_cast<int32_t>(std::strlen(nodes[i].Source.Text));
        nodes[i].Source.StreamType = 1;
    }
    // With n = 1 nothing is linked, and the last node's Next stays null from the memset above.
    for (int i = 0; i + 1 < n; ++i) nodes[i].Next = &nodes[i + 1];
    return nodes;
}

std::vector<std::string> Texts(const SourceNode* first) {
    std::vector<std::string> out;
    for (const SourceNode* p = first; p; p = p->Next) out.push_back(p->Source.Text);
    return out;
}

TEST_F(EngineHelpers, SourceChainAppendUnlinkCount) {
    std::vector<SourceNode> n = CallerChain(4);
    // With every Next aimed at the first node, an append that failed to clear it would close the
    // chain into a ring.
    for (SourceNode& node : n) node.Next = &n[0];  // stale links are cleared on append
    SourceNode* head = nullptr;
    // The codes tell two cases apart: 253 for an empty chain or a null argument, and 255, further
    // down, for a node that is not in the chain.
    EXPECT_EQ(UnlinkSourceNode(&n[0], &head), 253);  // empty chain
    EXPECT_EQ(AppendSourceNode(nullptr, &head), 253);
    EXPECT_EQ(AppendSourceNode(&n[0], nullptr), 253);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(AppendSourceNode(&n[i], &head), 0);
    // Appending a node twice reports success but changes nothing; linking it again would cut off
    // or loop the chain.
    EXPECT_EQ(AppendSourceNode(&n[1], &head), 0);  // already in it: not again
    EXPECT_EQ(CountSourceNodes(head), 3);
    EXPECT_EQ(Texts(head), (std::vector<std::string>{"http://h/0.mp3", "http://h/1.mp3", "http://h/2.mp3"}));

    EXPECT_EQ(UnlinkSourceNode(&n[3], &head), 255);
    EXPECT_EQ(UnlinkSourceNode(&n[1], &head), 0);  // middle
    // An unlinked node leaves without its old link, so it can be appended elsewhere at once.
    EXPECT_EQ(+n[1].Next, nullptr);
    EXPECT_EQ(UnlinkSourceNode(&n[0], &head), 0);  // head
    EXPECT_EQ(head, &n[2]);
    EXPECT_EQ(UnlinkSourceNode(&n[2], &head), 0);  // last
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(CountSourceNodes(nullptr), 0);
}

TEST_F(EngineHelpers, SourceCopiesComeFromAndGoBackToTheChosenAllocator) {
    const int32_t freeBefore = VOS_MemGetFreeSize();
    std::vector<SourceNode> given = CallerChain(3);

    // Method 0 takes nodes from the layer's memory and method 1 from outside it. The nodes do not
    // show here which one made them, so the same method has to be passed for the life of a chain.
    for (int method : {0, 1}) {
        SourceNode* head = nullptr;
        ASSERT_EQ(AddSourFilesOnFileList(&given[0], &head, method), 0) << method;
        ASSERT_EQ(AddSourFilesOnFileList(&given[1], &head, method), 0) << method;  // appended at the end
        // The first call copies all 3 nodes and the second the 2 from given[1] on, so the chain
        // reads 0, 1, 2, 1, 2 and its fourth text is the first of the second copy.
        EXPECT_EQ(CountSourceNodes(head), 5);
        EXPECT_EQ(Texts(head)[3], "http://h/1.mp3");
        for (SourceNode* p = head; p; p = p->Next) {
            EXPECT_NE(p, &given[0]);
            EXPECT_EQ(InLayerArea(p), method == 0) << method;
        }
        if (method != 0) {
            EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
        }

        // Replacing the chain frees the old nodes with the allocator that made them, and may
        // copy from the chain it replaces.
        ASSERT_EQ(UpdateSourFilesOnFileList(&head, head->Next->Next, method), 0);
        // The source was the third node of the very chain being replaced, 0, 1, 2, 1, 2, which
        // leaves 2, 1, 2. This works only if the copy is finished before the old nodes are freed.
        EXPECT_EQ(Texts(head), (std::vector<std::string>{"http://h/2.mp3", "http://h/1.mp3", "http://h/2.mp3"}));
        // A null source is valid and simply empties the chain.
        ASSERT_EQ(UpdateSourFilesOnFileList(&head, nullptr, method), 0);
        EXPECT_EQ(head, nullptr);
        EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore) << method;
    }
    SourceNode* head = nullptr;
    EXPECT_EQ(AddSourFilesOnFileList(nullptr, &head, 0), 253);
    EXPECT_EQ(AddSourFilesOnFileList(&given[0], nullptr, 0), 253);
    EXPECT_EQ(UpdateSourFilesOnFileList(nullptr, &given[0], 0), 253);
}

TEST_F(EngineHelpers, SourceCopyThatRunsOutOfMemoryAddsNothing) {
    // More nodes than the layer's heap holds.
    const int n = static_cast<int>(VOS_Config.ulHeapSize / sizeof(SourceNode)) + 50;
    // The count is 50 above what the heap could hold even without any bookkeeping of its own, so
    // the copy must fail partway.
    std::vector<SourceNode> given = CallerChain(n);
    std::vector<SourceNode> mine = CallerChain(1);
    SourceNode* head = nullptr;
    ASSERT_EQ(AppendSourceNode(&mine[0], &head), 0);
    const int32_t freeBefore = VOS_MemGetFreeSize();

    // The copy is all or nothing: with 251 the nodes already made are freed again, and the
    // caller's one-node chain is not touched. The new nodes therefore have to be complete before
    // they are linked in.
    EXPECT_EQ(AddSourFilesOnFileList(&given[0], &head, 0), 251);
    EXPECT_EQ(head, &mine[0]);
    EXPECT_EQ(+mine[0].Next, nullptr);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

// ------------------------------------------------------------------ codec-setting lists

std::vector<int32_t> Ids(const CodecSetNode* first) {
    std::vector<int32_t> ids;
    for (const CodecSetNode* p = first; p; p = p->Next) ids.push_back(+p->Set.SettingId);
    return ids;
}

TEST_F(EngineHelpers, CodecSetListAddDeleteUpdate) {
    const int32_t freeBefore = VOS_MemGetFreeSize();
    CodecSetNode* list = nullptr;
    EXPECT_EQ(DelCodecSetFromList(1, &list), 253);
    for (int32_t id : {11, 22, 33}) {
        CodecSet s = Set(1);
        s.SettingId = id;
        ASSERT_EQ(AddCodecSetOnList(&list, &s), 0);
    }
    CodecSet dup = Set(2);
    dup.SettingId = 22;
    // The setting id alone decides what a duplicate is: this entry has another codec but the same
    // id 22, and is refused with 184.
    EXPECT_EQ(AddCodecSetOnList(&list, &dup), 184);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{11, 22, 33}));

    EXPECT_EQ(DelCodecSetFromList(11, &list), 0);  // the first: the list starts at the second
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{22, 33}));
    // An id that is not in a filled list gives 255, while deleting from an empty list gave 253.
    EXPECT_EQ(DelCodecSetFromList(44, &list), 255);
    EXPECT_EQ(DelCodecSetFromList(33, &list), 0);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{22}));

    // The source nodes live on the stack, so the list may only take copies of them; freeing the
    // list would otherwise hand stack memory to the allocator.
    CodecSetNode other[2] = {};
    other[0].Set.SettingId = 7;
    std::strcpy(other[0].Dest.Text, "out.mp3");
    other[0].Next = &other[1];
    other[1].Set.SettingId = 8;
    // Replaces the remaining entry 22 and copies the destination along with the setting.
    ASSERT_EQ(UpdateCodeSetsOnList(&list, &other[0]), 0);
    EXPECT_EQ(Ids(list), (std::vector<int32_t>{7, 8}));
    EXPECT_STREQ(list->Dest.Text, "out.mp3");
    EXPECT_NE(list, &other[0]);
    FreeCodecSetList(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

// ------------------------------------------------------------------ index records

TEST(IndexRecords, ListsByHandle) {
    // Lists are held by number and not by pointer: a head of 0 is an empty list, and a Next of 0
    // ends it.
    uint32_t head = 0;
    IndexRecord* a = NewIndexRecord();
    IndexRecord* b = NewIndexRecord();
    IndexRecord* c = NewIndexRecord();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(+a->Kind, 0);
    EXPECT_NE(IndexRecordHandle(a), 0u);
    EXPECT_NE(IndexRecordHandle(a), IndexRecordHandle(b));
    EXPECT_EQ(IndexRecordAt(IndexRecordHandle(b)), b);

    // Here 1 means success and 0 failure, the reverse of the source chains and codec lists above.
    EXPECT_EQ(AppendIndexRecord(a, &head), 1);
    EXPECT_EQ(AppendIndexRecord(b, &head), 1);
    EXPECT_EQ(AppendIndexRecord(a, &head), 1);  // already in it
    EXPECT_EQ(AppendIndexRecord(c, &head), 1);
    EXPECT_EQ(IndexRecordAt(head), a);
    EXPECT_EQ(IndexRecordAt(a->Next), b);
    EXPECT_EQ(IndexRecordAt(b->Next), c);
    EXPECT_EQ(+c->Next, 0u);
    EXPECT_EQ(AppendIndexRecord(nullptr, &head), 0);
    // A record that did not come from NewIndexRecord has no handle, so it cannot be linked and is
    // refused.
    IndexRecord foreign{};
    EXPECT_EQ(AppendIndexRecord(&foreign, &head), 0);

    EXPECT_EQ(UnlinkIndexRecord(b, &head), 1);
    EXPECT_EQ(IndexRecordAt(a->Next), c);
    EXPECT_EQ(UnlinkIndexRecord(b, &head), 0);
    EXPECT_EQ(UnlinkIndexRecord(a, &head), 1);
    EXPECT_EQ(IndexRecordAt(head), c);

    const uint32_t staleC = IndexRecordHandle(c);
    // After its unlinking b belongs to no list, so it is freed as a list of its own. The same is
    // done for a at the end; freeing head reaches only c by then.
    uint32_t single = IndexRecordHandle(b);
    FreeIndexRecords(&head);
    FreeIndexRecords(&single);
    EXPECT_EQ(head, 0u);
    EXPECT_EQ(IndexRecordAt(staleC), nullptr);  // a freed record's handle names nothing,
    IndexRecord* d = NewIndexRecord();          // not even the record that reuses its slot
    EXPECT_NE(IndexRecordHandle(d), staleC);
    EXPECT_EQ(IndexRecordAt(staleC), nullptr);
    uint32_t dList = IndexRecordHandle(d);
    uint32_t aList = IndexRecordHandle(a);
    FreeIndexRecords(&dList);
    FreeIndexRecords(&aList);
}

// Builds the state a reader would report after a number of packets. Stream number 2 sits in
// Streams[1], one place below its number, and the duration is 10 ms for each packet.
AsfIndexInfo ReaderIndex(uint32_t packets, uint8_t kind, uint32_t ts, uint32_t offset) {
    AsfIndexInfo info{};
    info.DataPacketCount = packets;
    info.PlayDurationMs = packets * 10;
    info.UnknownStreamPackets = 3;
    AsfStreamIndex slot{};
    slot.StreamNumber = 2;
    slot.MaxPacketSpan = 5;
    slot.LastRecord.Kind = kind;
    slot.LastRecord.StreamNumber = 2;
    slot.LastRecord.TimeStamp = ts;
    slot.LastRecord.Offset = offset;
    slot.LastRecord.PacketCount = 1;
    info.Streams[1] = slot;
    return info;
}

// Follows the handles until one resolves to null, which covers both the 0 at the end of a list and
// an empty list.
std::vector<uint32_t> Stamps(uint32_t head) {
    std::vector<uint32_t> out;
    for (IndexRecord* p = IndexRecordAt(head); p; p = IndexRecordAt(p->Next)) out.push_back(+p->TimeStamp);
    return out;
}

TEST(IndexRecords, UpdateCarriesKeyRecordsIntoTheKeptLists) {
    AsfIndexInfo kept{};
    AsfIndexInfo cur = ReaderIndex(10, 2, 0, 0);  // the first key record, at time 0
    ASSERT_EQ(UpdateAsfIndexInfo(&cur, &kept), 0);
    // The reader's last record stays in place until a newer one comes, so an update may see it
    // twice; only a record that differs from the last one kept is added. Time 0 is a valid stamp
    // and does not mean that there is no record.
    ASSERT_EQ(UpdateAsfIndexInfo(&cur, &kept), 0);  // same record again: no new entry
    cur = ReaderIndex(20, 1, 900, 15);            // not a key record
    ASSERT_EQ(UpdateAsfIndexInfo(&cur, &kept), 0);
    cur = ReaderIndex(30, 2, 1000, 25);
    ASSERT_EQ(UpdateAsfIndexInfo(&cur, &kept), 0);

    // Totals are taken over and not added up: after reports of 10, 10, 20 and 30 packets the value
    // is 30.
    EXPECT_EQ(+kept.DataPacketCount, 30u);
    EXPECT_EQ(+kept.PlayDurationMs, 300u);
    EXPECT_EQ(+kept.UnknownStreamPackets, 3u);
    const AsfStreamIndex slot = kept.Streams[1];
    EXPECT_EQ(+slot.IndexEntryCount, 2u);
    EXPECT_EQ(+slot.StreamNumber, 2u);
    EXPECT_EQ(+slot.MaxPacketSpan, 5u);
    // Of the four updates only two add an entry: the repeated record and the one of kind 1 at time
    // 900 are left out.
    EXPECT_EQ(Stamps(slot.ListHead), (std::vector<uint32_t>{0, 1000}));
    const IndexRecord* second = IndexRecordAt(IndexRecordAt(slot.ListHead)->Next);
    EXPECT_EQ(+second->Offset, 25u);
    EXPECT_EQ(+second->StreamNumber, 2u);
    EXPECT_EQ(+kept.Streams[0].IndexEntryCount, 0u);

    // Saved first, because freeing clears the structure and its list heads with it.
    const uint32_t first = slot.ListHead;
    EXPECT_EQ(FreeAsfIndexInfo(&kept), 0);
    EXPECT_EQ(IndexRecordAt(first), nullptr);
    const AsfIndexInfo zero{};
    EXPECT_EQ(std::memcmp(&kept, &zero, sizeof zero), 0);
    EXPECT_EQ(FreeAsfIndexInfo(nullptr), 253);
    EXPECT_EQ(UpdateAsfIndexInfo(nullptr, &kept), 253);
}

// ------------------------------------------------------------------ byte buffers

TEST_F(EngineHelpers, RawPacksBySizeAndMode) {
    const int32_t freeBefore = VOS_MemGetFreeSize();
    struct Case {
        // In these rows the third byte of the word sets the size, 409600 for 01 and 65536 for 02
        // and 03, and 00 is refused. The second byte decides on the buffer: 01 allocates one, 02
        // makes a pack without any, and 03 is refused, as are modules 7 and 12.
        uint32_t module, word;
        bool made;
        uint32_t capacity;
        int32_t state;
    } cases[] = {
        {8, 0x00010101, true, 409600, RAWPACK_EMPTY},
        {10, 0x00010204, true, 65536, RAWPACK_EMPTY},
        {9, 0x00010303, true, 65536, RAWPACK_EMPTY},
        {8, 0x00020202, true, 0, RAWPACK_NO_BUFFER},
        {12, 0x00010201, false, 0, 0},
        {7, 0x00010201, false, 0, 0},
        {8, 0x00030201, false, 0, 0},
        {8, 0x00010001, false, 0, 0},
    };
    for (const Case& c : cases) {
        RawPack* p = CreateRawPack(c.module, c.word);
        ASSERT_EQ(p != nullptr, c.made) << std::hex << c.word;
        if (!p) continue;
        EXPECT_EQ(+p->Capacity, c.capacity);
        EXPECT_EQ(+p->Length, 0u);
        EXPECT_EQ(+p->State, c.state);
        if (p->Data) {
            // A new buffer must be zeroed over its whole capacity, not just its first bytes.
            std::vector<uint8_t> zero(p->Capacity, 0);
            EXPECT_EQ(std::memcmp(p->Data, zero.data(), zero.size()), 0);
        }
        // Freeing with a wrong module is refused and must leave the pack alone, since the next
        // line still frees it with the right one.
        EXPECT_EQ(FreeRawPack(7, p), 252);
        EXPECT_EQ(FreeRawPack(c.module, p), 0);
    }
    EXPECT_EQ(FreeRawPack(8, nullptr), 252);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
}

// ------------------------------------------------------------------ queues

VOS_QueueId DataQueue(const char* name, uint32_t slot = QEL_QUEUE_ITEM_SIZE) {
    VOS_QueueId id = VOS_INVALID_QUEUE;
    EXPECT_EQ(VOS_QueueCreate(name, 16, &id, 0, slot), VOS_OK);
    return id;
}

// Queues a message whose data sits in a block of its own. The queue copies just the item, so
// whoever takes the message out must free the block. Without data the item keeps length 0 and a
// null pointer.
void Put(VOS_QueueId q, const char* text, bool withData = true) {
    QelQueueItem item{};
    item.Module = 9;
    item.QueueId = q;
    if (withData) {
        item.Length = static_cast<uint32_t>(std::strlen(text));
        item.Data = static_cast<uint8_t*>(VOS_MemAlloc(9, 1, item.Length));
        std::memcpy(item.Data, text, item.Length);
    }
    ASSERT_EQ(VOS_QueueAsyWrite(q, &item, sizeof item), VOS_OK);
}

TEST_F(EngineHelpers, QueueReadCodes) {
    const VOS_QueueId q = DataQueue("FQ1");
    const int32_t freeBefore = VOS_MemGetFreeSize();
    char buf[8];
    uint8_t code = 0;

    EXPECT_EQ(QueueIsEmpty(q), 1);
    // The return value is the number of bytes copied and the code says why there are none: 206 for
    // an empty queue, 204 below for a message without data, 205 for a queue that cannot be read.
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 0u);
    EXPECT_EQ(code, 206);

    Put(q, "hello");
    Put(q, "a long block");
    Put(q, "", false);
    EXPECT_EQ(QueueIsEmpty(q), 0);
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 5u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // The block has 12 bytes and the buffer 8, so the first 8 are delivered with code 203. The
    // other 4 are lost, because the message has already left the queue.
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 8u);
    EXPECT_EQ(code, 203);
    EXPECT_EQ(std::string(buf, 8), "a long b");
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 0u);
    EXPECT_EQ(code, 204);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);  // every block went back, the cut one too

    Put(q, "one");
    Put(q, "two");
    // Draining frees the blocks of unread messages too; deleting the queue with messages still in
    // it would not show whether that happens.
    DrainQueue(q);
    EXPECT_EQ(QueueIsEmpty(q), 1);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);

    // Items of another size, and queues that cannot be read.
    const VOS_QueueId odd = DataQueue("FQ2", 8);
    const uint64_t word = 1;
    ASSERT_EQ(VOS_QueueAsyWrite(odd, &word, sizeof word), VOS_OK);
    EXPECT_EQ(ReadQueueItem(odd, buf, sizeof buf, &code), 0u);
    EXPECT_EQ(code, 205);
    EXPECT_EQ(ReadQueueItem(99, buf, sizeof buf, &code), 0u);
    EXPECT_EQ(code, 205);
    // An unknown queue counts as empty, so a caller cannot use this answer to tell whether the
    // queue exists.
    EXPECT_EQ(QueueIsEmpty(99), 1);
    EXPECT_EQ(VOS_QueueDelete(q), VOS_OK);
    EXPECT_EQ(VOS_QueueDelete(odd), VOS_OK);
}

TEST_F(EngineHelpers, QueueWithTooManyItemsIsNotReadButDrains) {
    VOS_QueueId q = VOS_INVALID_QUEUE;
    // 330 places, so that 320 messages can wait at once and it is the reader's limit that refuses,
    // not the queue.
    ASSERT_EQ(VOS_QueueCreate("FQ3", 330, &q, 0, QEL_QUEUE_ITEM_SIZE), VOS_OK);
    const int32_t freeBefore = VOS_MemGetFreeSize();
    for (int i = 0; i < 319; ++i) Put(q, "x");
    char buf[4];
    uint8_t code = 0;
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 1u);  // 319 waiting: read
    EXPECT_EQ(code, 0);
    // One of the 319 was read, which leaves 318; these two bring the count to 320, the first value
    // that is refused.
    Put(q, "y");
    Put(q, "z");
    EXPECT_EQ(ReadQueueItem(q, buf, sizeof buf, &code), 0u);  // 320 waiting
    EXPECT_EQ(code, 205);
    // The refused read took nothing out. Draining has no such limit and is the way to empty an
    // overfull queue.
    EXPECT_EQ(VOS_QueueGetMsgNum(q), 320);
    DrainQueue(q);
    EXPECT_EQ(QueueIsEmpty(q), 1);
    EXPECT_EQ(VOS_MemGetFreeSize(), freeBefore);
    EXPECT_EQ(VOS_QueueDelete(q), VOS_OK);
}

// ------------------------------------------------------------------ reading an HTTP entry

struct FakeReader {
    // The reader's table holds plain function pointers, which cannot carry an object, so the
    // stream and its position are static. A test has to reset them before it reads.
    static inline std::vector<uint8_t> stream;
    static inline size_t pos = 0;
    static inline int calls = 0;
    static inline int lastMax = 0;
    // Hands out the next bytes, at most max, and 0 once the stream is used up. It notes each call
    // and the size asked for, so a test can tell a real read from bytes served out of a pack.
    static int Read(void*, StreamOpenRecord*, uint8_t* buffer, int max) {
        ++calls;
        lastMax = max;
        const size_t n = std::min(stream.size() - pos, static_cast<size_t>(max));
        std::memcpy(buffer, stream.data() + pos, n);
        pos += n;
        return static_cast<int>(n);
    }
    static StreamReaderApi Api() {
        StreamReaderApi api{};
        static int module;
        // Any address that is not null will do: it only has to look like a loaded module.
        api.Module = &module;
        // These entries do nothing, but they must be set, as the reader counts as ready only with
        // a full table.
        api.PlaylistCreate = [](const char*, int, int*, int*) { return 0; };
        api.PlaylistDestroy = [] {};
        api.PlaylistFindNextItem = [](char*) { return 0; };
        api.PlaylistRegTrace = [](StreamReaderTraceCallback) {};
        api.FilterCreate = [](const char*, StreamOpenRecord*, int*) -> void* { return nullptr; };
        api.FilterRead = Read;
        api.FilterDelete = [](void**) {};
        api.FilterReset = [] {};
        return api;
    }
};

struct Pack {
    std::vector<uint8_t> bytes;
    RawPack raw{};
    explicit Pack(uint32_t capacity, uint32_t length = 0) : bytes(capacity) {
        // A capacity of 0 gives a pack without a buffer, which the argument test below uses.
        raw.Data = bytes.empty() ? nullptr : bytes.data();
        raw.Capacity = capacity;
        raw.Length = length;
        UpdatePackState(&raw);
    }
};

TEST(HttpEntry, ReadsOncePerStepAndSharesTheStep) {
    const StreamReaderApi api = FakeReader::Api();
    FakeReader::stream.resize(40000);
    // 7 is odd, so the pattern repeats only after 256 bytes and a copy shifted by 1 to 255 bytes
    // is noticed.
    for (size_t i = 0; i < FakeReader::stream.size(); ++i) FakeReader::stream[i] = static_cast<uint8_t>(i * 7);
    FakeReader::pos = 0;
    auto body = std::make_unique<NetHttpEntryBody>();
    std::memset(body.get(), 0, sizeof(NetHttpEntryBody));
    Pack first(65536, 100), second(65536), own(65536);
    uint8_t code = 99;
    const uintptr_t reader = 1;

    // A new step reads at most 8192 bytes after the entity pack's data and keeps a copy.
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &first.raw, 21845, body.get(), &own.raw, 1, &code), 8192u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(FakeReader::lastMax, 8192);
    // The new bytes go behind the 100 already there: 100 + 8192 = 8292. The wish was 21845, but a
    // step of an ordinary stream reads no more than 8192.
    EXPECT_EQ(+first.raw.Length, 8292u);
    EXPECT_EQ(std::memcmp(first.bytes.data() + 100, FakeReader::stream.data(), 8192), 0);
    EXPECT_EQ(+own.raw.Length, 8192u);
    EXPECT_EQ(+own.raw.State, RAWPACK_PARTLY);

    // Another entity in the same step gets those bytes from the entry's pack, up to its wish.
    const int callsBefore = FakeReader::calls;
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &second.raw, 5000, body.get(), &own.raw, 1, &code), 5000u);
    // The step number is still 1, so the bytes come from the entry's pack and the stream is not
    // read again. That keeps two entities of one step on the same data.
    EXPECT_EQ(FakeReader::calls, callsBefore);
    EXPECT_EQ(std::memcmp(second.bytes.data(), FakeReader::stream.data(), 5000), 0);
    // The first 5000 of 8192 bytes were taken from the entry's pack by the call before, so 3192
    // remain although 5000 were asked for. The pack is empty after that.
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &second.raw, 5000, body.get(), &own.raw, 1, &code), 3192u);
    EXPECT_EQ(+own.raw.State, RAWPACK_EMPTY);

    // An ICY stream reads as much as the pack can take; an entry pack too small is clamped.
    body->Open.IcyStream = 1;
    Pack big(20000), small(1000);
    // Step 2 makes a new read. The wish of 100 is ignored for this kind of stream and the empty
    // pack of 20000 is filled.
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &big.raw, 100, body.get(), &small.raw, 2, &code), 20000u);
    EXPECT_EQ(+big.raw.State, RAWPACK_FULL);
    // The step's copy holds just the first 1000 of the 20000 bytes, and the state records that it
    // was cut. The entity's own pack is complete all the same.
    EXPECT_EQ(+small.raw.Length, 1000u);
    EXPECT_EQ(+small.raw.State, RAWPACK_CLAMPED);
    EXPECT_EQ(std::memcmp(small.bytes.data(), FakeReader::stream.data() + 8192, 1000), 0);

    // A full entity pack reads nothing, and the step's copy is empty then.
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &big.raw, 100, body.get(), &small.raw, 3, &code), 0u);
    EXPECT_EQ(+small.raw.Length, 0u);
    // This pack has room, but step 3 was already spent on the full one, so there is no second read
    // and the empty copy has nothing to give.
    EXPECT_EQ(ReadNetHttpEntryWith(api, reader, &second.raw, 100, body.get(), &small.raw, 3, &code), 0u);
}

TEST(HttpEntry, RefusesBadArgumentsAndAnIncompleteReader) {
    StreamReaderApi api = FakeReader::Api();
    NetHttpEntryBody body{};
    Pack pack(100), none(0), own(100);
    uint8_t code = 0;
    EXPECT_EQ(ReadNetHttpEntryWith(api, 0, &pack.raw, 10, &body, &own.raw, 7, &code), 0u);
    EXPECT_EQ(code, 252);
    // Reset before each call, so every 252 is known to come from that call.
    code = 0;
    EXPECT_EQ(ReadNetHttpEntryWith(api, 1, &none.raw, 10, &body, &own.raw, 7, &code), 0u);
    EXPECT_EQ(code, 252);
    code = 0;
    EXPECT_EQ(ReadNetHttpEntryWith(api, 1, &pack.raw, 0, &body, &own.raw, 7, &code), 0u);
    EXPECT_EQ(code, 252);
    // Without a place for the code the call still has to return 0 and must not write through the
    // null pointer.
    EXPECT_EQ(ReadNetHttpEntryWith(api, 1, &pack.raw, 10, &body, &own.raw, 7, nullptr), 0u);
    EXPECT_EQ(IsStreamReaderReady(api), 1);
    // A single empty entry is enough to make the whole reader unusable; the read is then refused
    // before any function of the table is called.
    api.PlaylistFindNextItem = nullptr;
    EXPECT_EQ(IsStreamReaderReady(api), 0);
    code = 0;
    EXPECT_EQ(ReadNetHttpEntryWith(api, 1, &pack.raw, 10, &body, &own.raw, 7, &code), 0u);
    EXPECT_EQ(code, 252);
    EXPECT_EQ(+pack.raw.Length, 0u);
    // The engine's own table is empty until the engine has started.
    code = 0;
    EXPECT_EQ(ReadNetHttpEntry(1, &pack.raw, 10, &body, &own.raw, 8, &code), 0u);
    EXPECT_EQ(code, 252);
}

// ------------------------------------------------------------------ ids and messages

TEST_F(EngineHelpers, RandomIdsAreNeverZeroAndDoNotRepeatWithinASecond) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t id = QelRandom32();
        ASSERT_NE(id, 0u);
        // The bound is 32767 x 65535 + 32767 = 2147418112, just under 2^31, so an id stays
        // positive in a signed 32-bit field too.
        ASSERT_LE(id, 32767u * 65535u + 32767u);
        seen.insert(id);
    }
    // Seeded once: consecutive ids in the same second are not one repeated value.
    EXPECT_GT(seen.size(), 199000u);
}

TEST(Messages, MessageBoxAnswersOk) {
    // Its line is checked with the engine running (Qel_core_plugin_start_test).
    EXPECT_EQ(QelMessageBox(QEL_MB_ICONERROR, "%s", "no callback"), QEL_IDOK);
}

}  // namespace
