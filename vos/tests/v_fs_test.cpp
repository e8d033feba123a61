#include "vos.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ================================================================ formatter

constexpr char kSentinel = '\x7f';

struct Formatted {
    std::string text;  // up to the first zero byte
    int count;
};

// Formats through VOS_VSprintf into a larger buffer and checks that nothing past the 511 bytes the
// formatter may use was touched. Not declared as printf-like, so unknown conversions can be tried.
Formatted Fmt(const char* format, ...) {
    char buf[700];
    std::memset(buf, kSentinel, sizeof buf);
    va_list args;
    va_start(args, format);
    const int n = VOS_VSprintf(buf, format, args);
    va_end(args);
    for (size_t i = 511; i < sizeof buf; ++i) EXPECT_EQ(buf[i], kSentinel) << "byte " << i << " of " << format;
    return {std::string(buf), n};
}

// The first `bytes` bytes VOS_VSprintf left in the buffer, zero bytes included.
std::string Raw(size_t bytes, const char* format, ...) {
    char buf[600];
    std::memset(buf, kSentinel, sizeof buf);
    va_list args;
    va_start(args, format);
    VOS_VSprintf(buf, format, args);
    va_end(args);
    return std::string(buf, bytes);
}

TEST(Formatter, Conversions) {
    struct Row {
        Formatted got;
        const char* want;
        int count;
    } rows[] = {
        // width, precision and justification
        {Fmt("%5.3d", 7), "  007", 5},
        {Fmt("%-4s|", "ab"), "ab  |", 5},
        {Fmt("%s", static_cast<const char*>(nullptr)), "(null pointer)", 14},
        {Fmt("[%.3s]", static_cast<const char*>(nullptr)), "[(nu]", 5},
        {Fmt("%5s", "abcdefg"), "abcdefg", 7},
        {Fmt("%.2s|", "abcdef"), "ab|", 3},
        {Fmt("%.0s|", "abc"), "|", 1},
        {Fmt("%*d|", 4, 7), "   7|", 5},
        {Fmt("%*d|", -4, 7), "7   |", 5},
        {Fmt("%.*d", 3, 7), "007", 3},
        {Fmt("%.*d", -1, 7), "7", 1},
        {Fmt("%.*s|", 2, "abcdef"), "ab|", 3},
        {Fmt("%3c|%-3c|", 'x', 'y'), "  x|y  |", 8},
        // signs
        {Fmt("%d %i", -42, -3), "-42 -3", 6},
        {Fmt("%+d %+d", 5, -5), "+5 -5", 5},
        {Fmt("% d % d", 5, -5), " 5 -5", 5},
        {Fmt("% +d", 5), "+5", 2},
        {Fmt("%+u %+x", 5u, 10u), "5 a", 3},
        {Fmt("%d", INT_MIN), "-2147483648", 11},
        {Fmt("%d %u", 0, 0u), "0 0", 3},
        {Fmt("%.0d", 0), "0", 1},
        // zero padding
        {Fmt("%05d", -42), "-0042", 5},
        {Fmt("%+05d", 42), "+0042", 5},
        {Fmt("%05.3d", 42), "  042", 5},
        {Fmt("%-05d|", 42), "42   |", 6},
        {Fmt("%08X", 0xBEEFu), "0000BEEF", 8},
        {Fmt("%05s", "ab"), "   ab", 5},
        // bases
        {Fmt("%x %X", 255u, 255u), "ff FF", 5},
        {Fmt("%x", -1), "ffffffff", 8},
        {Fmt("%u", -1), "4294967295", 10},
        {Fmt("%o %o", 8u, 0u), "10 0", 4},
        {Fmt("%.5x", 0xabu), "000ab", 5},
        {Fmt("%p", reinterpret_cast<void*>(0x1234ABCDEFull)), "1234ABCDEF", 10},
        {Fmt("%p", static_cast<void*>(nullptr)), "0", 1},
        // long arguments are read whole; 'F' is skipped
        {Fmt("%ld", LONG_MIN), "-9223372036854775808", 20},
        {Fmt("%lu", ULONG_MAX), "18446744073709551615", 20},
        {Fmt("%ld %d", 1L << 40, 7), "1099511627776 7", 15},
        {Fmt("%llx", 0x1122334455667788ull), "1122334455667788", 16},
        {Fmt("%lX", 0xFEDCBA9876543210ul), "FEDCBA9876543210", 16},
        {Fmt("%lo", 1ul << 63), "1000000000000000000000", 22},
        {Fmt("%Fd %Fs", 5, "ab"), "5 ab", 4},
        // characters, percent, floats
        {Fmt("%c%c", 'A', 'b'), "Ab", 2},
        {Fmt("[%c]", 0), "[]", 2},
        {Fmt("%%|100%%"), "%|100%", 6},
        {Fmt("%e|%E|%f", 1.0, 2.0, 3.0),
         "FLOATS? wrong formatter installed!|FLOATS? wrong formatter installed!|FLOATS? wrong formatter installed!",
         104},
        // line feeds become CR LF, counted once
        {Fmt("a\nb"), "a\r\nb", 3},
        {Fmt("%s|", "x\ny"), "x\r\ny|", 4},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.got.text, row.want);
        EXPECT_EQ(row.got.count, row.count) << row.want;
    }
}

TEST(Formatter, FloatConsumesNoArgument) {
    char buf[511];
    // A double travels apart from the integer arguments; the d after f reads the next integer.
    EXPECT_EQ(VOS_Sprintf(buf, "%f %d", 1.5, 42), 37);
    EXPECT_STREQ(buf, "FLOATS? wrong formatter installed! 42");
    EXPECT_EQ(VOS_Sprintf(buf, "%s %e %s", "a", 2.5, "b"), 38);
    EXPECT_STREQ(buf, "a FLOATS? wrong formatter installed! b");
}

TEST(Formatter, UnknownConversionWritesQuestionMarksAndAZeroByte) {
    EXPECT_EQ(Raw(7, "x%qy", 1), std::string("x???\0y\0", 7));
    EXPECT_EQ(Fmt("x%qy").count, 6);
    // 'h' is no size here: an unknown conversion, its argument untouched, and the letter after it
    // is ordinary text.
    EXPECT_EQ(Raw(8, "%hd%d", 5), std::string("???\0d5\0", 7) + kSentinel);
    // A format ending inside a conversion stops there.
    EXPECT_EQ(Raw(8, "ab%-5"), std::string("ab???\0\0", 7) + kSentinel);
    EXPECT_EQ(Fmt("ab%").count, 6);
}

TEST(Formatter, OutputStopsAt510Characters) {
    const std::string six(600, 'a');
    Formatted viaArg = Fmt("%s", six.c_str());
    EXPECT_EQ(viaArg.text, std::string(510, 'a'));
    EXPECT_EQ(viaArg.count, 600);

    const std::string literal(600, 'z');
    EXPECT_EQ(Fmt(literal.c_str()).text, std::string(510, 'z'));

    // Only the CR of a CR LF that meets the limit fits.
    const std::string edge = std::string(509, 'a') + "\nb";
    Formatted cut = Fmt(edge.c_str());
    EXPECT_EQ(cut.text, std::string(509, 'a') + "\r");
    EXPECT_EQ(cut.count, 511);

    // Padding past the limit is counted, not stored.
    Formatted wide = Fmt("%2000d|", 1);
    EXPECT_EQ(wide.text, std::string(510, ' '));
    EXPECT_EQ(wide.count, 2001);
}

TEST(Formatter, StringArgumentWithoutPrecisionStopsAt10000) {
    const std::string big(20000, 's');
    EXPECT_EQ(Fmt("%s", big.c_str()).count, 10000);
    EXPECT_EQ(Fmt("%.15000s", big.c_str()).count, 15000);
}

TEST(Formatter, BoundedFormsNeverPassTheirSize) {
    const std::string text(600, 'b');
    struct Row {
        uint32_t size;
        size_t stored;
    } rows[] = {{1, 0}, {2, 1}, {8, 7}, {511, 510}, {512, 510}, {1000, 510}};
    for (const Row& row : rows) {
        std::vector<char> buf(1100, kSentinel);
        EXPECT_EQ(VOS_SNprintf(buf.data(), row.size, "%s", text.c_str()), 600) << row.size;
        EXPECT_EQ(std::string(buf.data()), std::string(row.stored, 'b')) << row.size;
        for (size_t i = row.stored + 1; i < buf.size(); ++i) ASSERT_EQ(buf[i], kSentinel) << row.size << " byte " << i;
    }
    // A CR LF split by a small bound keeps the CR only.
    char small[4];
    EXPECT_EQ(VOS_SNprintf(small, sizeof small, "ab\nc"), 4);
    EXPECT_STREQ(small, "ab\r");
}

// Calls VOS_VSNprintf with a null format without a printf-checked call site.
int Bounded(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VOS_VSNprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int Unbounded(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VOS_VSprintf(buffer, format, args);
    va_end(args);
    return n;
}

TEST(Formatter, NullBufferOrFormatGivesMinusOne) {
    char buf[16] = "keep";
    EXPECT_EQ(Unbounded(nullptr, "x"), -1);
    EXPECT_EQ(Unbounded(buf, nullptr), -1);
    EXPECT_EQ(Bounded(nullptr, 16, "x"), -1);
    EXPECT_EQ(Bounded(buf, 16, nullptr), -1);
    EXPECT_EQ(Bounded(buf, 0, "x"), -1);
    EXPECT_STREQ(buf, "keep");
}

// ================================================================ print routine

class PrintTest : public ::testing::Test {
protected:
    static inline std::vector<std::string> printed;
    static void Sink(const char* text, int length) { printed.emplace_back(text, static_cast<size_t>(length)); }
    void SetUp() override {
        printed.clear();
        VOS_SetPrintSink(&Sink);
    }
    void TearDown() override { VOS_SetPrintSink(nullptr); }
};

TEST_F(PrintTest, FormatsAndHandsTheTextToTheSink) {
    EXPECT_EQ(VOS_Printf("v=%d\n", 5), 5);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "v=5\r\n");

    const std::string six(600, 'p');
    EXPECT_EQ(VOS_Printf("%s", six.c_str()), 510);
    EXPECT_EQ(printed.back(), std::string(510, 'p'));
}

TEST_F(PrintTest, ReplacementTexts) {
    const std::string tooLong = "\r\n### vos printf error: format string is too long. ###\r\n";
    const std::string failed = "\r\n### vos printf error: unknown internal error. ###\r\n";
    const std::string f800(800, 'x'), f801(801, 'x');

    EXPECT_EQ(VOS_Printf(f800.c_str()), 510);
    EXPECT_EQ(printed.back(), std::string(510, 'x'));

    EXPECT_EQ(VOS_Printf(f801.c_str()), static_cast<int>(tooLong.size()));
    EXPECT_EQ(printed.back(), tooLong);

    EXPECT_EQ(VOS_Printf("%s", ""), static_cast<int>(failed.size()));
    EXPECT_EQ(printed.back(), failed);

    const char* noFormat = nullptr;
    EXPECT_EQ(VOS_Printf(noFormat), static_cast<int>(failed.size()));
    EXPECT_EQ(printed.back(), failed);
    EXPECT_EQ(printed.size(), 4u);
}

TEST_F(PrintTest, WithoutASinkNothingIsShown) {
    VOS_SetPrintSink(nullptr);
    EXPECT_EQ(VOS_Printf("abc"), 3);
    EXPECT_TRUE(printed.empty());
}

// ================================================================ strings and memory

TEST(Strings, CopyAndAppend) {
    char dst[16];
    EXPECT_EQ(VOS_StrCpy(dst, "abc"), dst);
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(VOS_StrCat(dst, "de"), dst);
    EXPECT_STREQ(dst, "abcde");
    EXPECT_EQ(VOS_StrLen(dst), 5u);
    EXPECT_EQ(VOS_StrLen(""), 0u);

    struct NCpyRow {
        const char* src;
        uint32_t n;
        std::string want;  // all 8 bytes of the destination, which starts as "xxxxxxxx"
    } ncpy[] = {
        {"abc", 2, "abxxxxxx"},                 // n reached: no terminator
        {"abc", 3, "abcxxxxx"},                 // n reached at the terminator's place: none added
        {"ab", 5, std::string("ab\0xxxxx", 8)}, // stops after the terminator, no padding
        {"abc", 0, "xxxxxxxx"},
    };
    for (const NCpyRow& row : ncpy) {
        char buf[8];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(VOS_StrNCpy(buf, row.src, row.n), buf);
        EXPECT_EQ(std::string(buf, sizeof buf), row.want) << row.src << " " << row.n;
    }

    struct NCatRow {
        const char* src;
        uint32_t n;
        std::string want;  // all 8 bytes; the destination starts as "ab\0xxxxx"
    } ncat[] = {
        {"cdef", 2, std::string("abcd\0xxx", 8)},
        {"cd", 5, std::string("abcd\0xxx", 8)},
        {"", 3, std::string("ab\0xxxxx", 8)},
        {"cdef", 0, std::string("ab\0xxxxx", 8)},
    };
    for (const NCatRow& row : ncat) {
        char buf[8] = {'a', 'b', '\0', 'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(VOS_StrNCat(buf, row.src, row.n), buf);
        EXPECT_EQ(std::string(buf, sizeof buf), row.want) << row.src << " " << row.n;
    }
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Strings, Compare) {
    struct Row {
        const char* a;
        const char* b;
        int sign;
    } cmp[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1},    {"abd", "abc", 1},   {"ab", "abc", -1},
        {"", "", 0},       {"a\x80", "a\x01", 1}, {"\xff", "a", 1},    {"\xC3\xA9", "\xC3\xA8", 1},
    };
    for (const Row& row : cmp) EXPECT_EQ(Sign(VOS_StrCmp(row.a, row.b)), row.sign) << row.a << " vs " << row.b;
    EXPECT_EQ(VOS_StrCmp("abc", "abd"), -1);

    struct NiRow {
        const char* a;
        const char* b;
        uint32_t n;
        int sign;
    } nicmp[] = {
        {"ABC", "abd", 2, 0},   {"ABC", "abd", 3, -1},  {"abc", "xyz", 0, 0},    {"Zebra", "zEBRA", 5, 0},
        {"abc", "ab", 5, 1},    {"ab", "ABC", 5, -1},   {"[", "{", 1, -1},       {"@", "`", 1, -1},
        {"\xC4", "\xE4", 1, -1}, {"\xE4", "a", 1, 1},   {"aB1", "Ab1", 100, 0},
    };
    for (const NiRow& row : nicmp)
        EXPECT_EQ(Sign(VOS_StrNiCmp(row.a, row.b, row.n)), row.sign) << row.a << " vs " << row.b << " n=" << row.n;
    // The result is the difference of the folded characters.
    EXPECT_EQ(VOS_StrNiCmp("ABC", "abd", 3), 'c' - 'd');

    // Nothing is read past a terminator, even with a large n (exact-size buffers).
    std::vector<char> a = {'a', 'b', '\0'}, b = {'A', 'B', '\0'};
    EXPECT_EQ(VOS_StrNiCmp(a.data(), b.data(), 1000), 0);

    struct MemRow {
        std::string a, b;
        uint32_t n;
        int sign;
    } mem[] = {
        {"abc", "abc", 3, 0}, {"ab\x01", "ab\x02", 3, -1}, {std::string("\x80", 1), std::string("\x01", 1), 1, 1},
        {"xyz", "abc", 0, 0}, {std::string("a\0b", 3), std::string("a\0c", 3), 3, -1},
    };
    for (const MemRow& row : mem) EXPECT_EQ(Sign(VOS_MemCmp(row.a.data(), row.b.data(), row.n)), row.sign) << row.n;
}

TEST(Strings, Search) {
    const char* s = "abcb";
    EXPECT_EQ(VOS_StrChr(s, 'b'), s + 1);
    EXPECT_EQ(VOS_StrChr(s, '\0'), s + 4);
    EXPECT_EQ(VOS_StrChr(s, 'z'), nullptr);
    const char* high = "a\xE9";
    EXPECT_EQ(VOS_StrChr(high, 0xE9), high + 1);

    struct Row {
        const char* s;
        const char* pattern;
        int at;  // -1: absent
    } rows[] = {
        {"hello world", "o w", 4}, {"hello", "", 0}, {"", "", 0},        {"hello", "xyz", -1},
        {"ab", "abc", -1},         {"aaab", "aab", 1}, {"abab", "bab", 1}, {"", "a", -1},
    };
    for (const Row& row : rows) {
        char* found = VOS_StrStr(row.s, row.pattern);
        if (row.at < 0) EXPECT_EQ(found, nullptr) << row.s << " / " << row.pattern;
        else EXPECT_EQ(found, row.s + row.at) << row.s << " / " << row.pattern;
    }
}

TEST(Strings, MemSetAndCopy) {
    unsigned char buf[12];
    std::memset(buf, 0, sizeof buf);
    // An unaligned start and a length that is not a whole number of words.
    EXPECT_EQ(VOS_MemSet(buf + 1, 0x1AB, 9), buf + 1);
    EXPECT_EQ(buf[0], 0);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(buf[i], 0xAB) << i;
    EXPECT_EQ(buf[10], 0);
    VOS_MemSet(buf, 0x11, 0);
    EXPECT_EQ(buf[0], 0);

    unsigned char dst[5] = {9, 9, 9, 9, 9};
    const unsigned char src[4] = {1, 2, 3, 4};
    EXPECT_EQ(VOS_MemCpy(dst, src, 4), dst);
    EXPECT_EQ(std::memcmp(dst, src, 4), 0);
    EXPECT_EQ(dst[4], 9);
}

// ================================================================ files

class FsTest : public ::testing::Test {
protected:
    fs::path dir;
    uint32_t seq = 0;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "v_fs_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        VOS_ErrLogInit(2);
        seq = VOS_ErrLogSequence();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string P(const char* name) const { return (dir / name).string(); }

    static void WriteFile(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A success records nothing.
    void ExpectOk(VOS_ErrorCode got) {
        EXPECT_EQ(got, VOS_OK);
        EXPECT_EQ(VOS_ErrLogSequence(), seq) << "a success recorded an error";
        seq = VOS_ErrLogSequence();
    }
    // A failure returns its code and records exactly one error of module 0x1A with its number.
    void ExpectFailure(VOS_ErrorCode got, VOS_ErrorCode want) {
        EXPECT_EQ(got, want);
        ASSERT_EQ(VOS_ErrLogSequence(), seq + 1) << "no single error recorded for " << std::hex << want;
        seq = VOS_ErrLogSequence();
        std::vector<VOS_ErrorRecord> recs(VOS_ERRLOG_RECORDS);
        recs.resize(VOS_ErrLogSnapshot(recs.data(), static_cast<uint32_t>(recs.size())));
        ASSERT_FALSE(recs.empty());
        const uint32_t base = recs.back().ulModuleBase;  // copies: the record is packed
        const uint32_t number = recs.back().uwErrNo;
        EXPECT_EQ(base, 0x20001A00u);
        EXPECT_EQ(number & 0xFFu, want & 0xFFu);
    }
};

TEST_F(FsTest, DirectoriesFilesAndRenames) {
    const std::string sub = P("sub"), file = P("sub/f.bin");
    ExpectOk(VOS_FsMkdir(sub.c_str()));
    EXPECT_TRUE(fs::is_directory(sub));

    WriteFile(file, "old content");
    ExpectOk(VOS_FsCreateFile(file.c_str()));  // truncates
    EXPECT_EQ(fs::file_size(file), 0u);
    ExpectOk(VOS_FsCreateFile(P("new.bin").c_str()));
    EXPECT_TRUE(fs::is_regular_file(P("new.bin")));

    WriteFile(file, "payload");
    ExpectOk(VOS_FsRename(file.c_str(), P("moved.bin").c_str()));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFile(P("moved.bin")), "payload");

    ExpectOk(VOS_FsRemove(P("moved.bin").c_str()));
    EXPECT_FALSE(fs::exists(P("moved.bin")));
    ExpectOk(VOS_FsRmdir(sub.c_str()));
    EXPECT_FALSE(fs::exists(sub));
}

TEST_F(FsTest, PathFailuresReturnTheirCodes) {
    ASSERT_EQ(::mkdir(P("full").c_str(), 0777), 0);
    WriteFile(P("full/inside"), "x");
    WriteFile(P("a"), "A");
    WriteFile(P("b"), "B");
    const std::string full = P("full"), inside = P("full/inside"), missing = P("missing"),
                      deep = P("missing/deeper"), a = P("a"), b = P("b");
    struct Row {
        const char* what;
        std::function<VOS_ErrorCode()> call;
        VOS_ErrorCode want;
    } rows[] = {
        {"mkdir existing", [&] { return VOS_FsMkdir(full.c_str()); }, 0x20001A04},
        {"mkdir without parent", [&] { return VOS_FsMkdir(deep.c_str()); }, 0x20001A04},
        {"create in missing folder", [&] { return VOS_FsCreateFile(deep.c_str()); }, 0x20001A05},
        {"create over a folder", [&] { return VOS_FsCreateFile(full.c_str()); }, 0x20001A05},
        {"remove missing", [&] { return VOS_FsRemove(missing.c_str()); }, 0x20001A0C},
        {"remove a folder", [&] { return VOS_FsRemove(full.c_str()); }, 0x20001A0C},
        {"rmdir missing", [&] { return VOS_FsRmdir(missing.c_str()); }, 0x20001A0D},
        {"rmdir not empty", [&] { return VOS_FsRmdir(full.c_str()); }, 0x20001A0D},
        {"rmdir a file", [&] { return VOS_FsRmdir(inside.c_str()); }, 0x20001A0D},
        {"rename missing", [&] { return VOS_FsRename(missing.c_str(), P("c").c_str()); }, 0x20001A10},
        {"rename onto existing", [&] { return VOS_FsRename(a.c_str(), b.c_str()); }, 0x20001A10},
        {"rename into missing folder", [&] { return VOS_FsRename(a.c_str(), deep.c_str()); }, 0x20001A10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ExpectFailure(row.call(), row.want);
    }
    // Nothing was lost on the way.
    EXPECT_EQ(ReadFile(a), "A");
    EXPECT_EQ(ReadFile(b), "B");
    EXPECT_EQ(ReadFile(inside), "x");
}

TEST_F(FsTest, NullArgumentsGiveTheParameterCode) {
    const std::string path = P("f");
    WriteFile(path, "data");
    FILE* stream = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    char buf[4];
    uint32_t got = 0;
    int64_t pos = 0;
    struct Row {
        const char* what;
        std::function<VOS_ErrorCode()> call;
    } rows[] = {
        {"mkdir", [] { return VOS_FsMkdir(nullptr); }},
        {"create", [] { return VOS_FsCreateFile(nullptr); }},
        {"read stream", [&] { return VOS_FsRead(nullptr, buf, 4, &got); }},
        {"read buffer", [&] { return VOS_FsRead(stream, nullptr, 4, &got); }},
        {"read out", [&] { return VOS_FsRead(stream, buf, 4, nullptr); }},
        {"write stream", [&] { return VOS_FsWrite(nullptr, buf, 4); }},
        {"write buffer", [&] { return VOS_FsWrite(stream, nullptr, 4); }},
        {"close", [] { return VOS_FsClose(nullptr); }},
        {"remove", [] { return VOS_FsRemove(nullptr); }},
        {"rmdir", [] { return VOS_FsRmdir(nullptr); }},
        {"seek stream", [&] { return VOS_FsSeek(nullptr, 0, 0, &pos); }},
        {"seek out", [&] { return VOS_FsSeek(stream, 0, 0, nullptr); }},
        {"rename old", [&] { return VOS_FsRename(nullptr, path.c_str()); }},
        {"rename new", [&] { return VOS_FsRename(path.c_str(), nullptr); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ExpectFailure(row.call(), 0x20001A00);
    }
    EXPECT_EQ(ReadFile(path), "data");
    std::fclose(stream);
}

TEST_F(FsTest, SeekOriginsAndPositions) {
    std::string content(100, '\0');
    for (int i = 0; i < 100; ++i) content[i] = static_cast<char>(i);
    WriteFile(P("f"), content);
    FILE* stream = std::fopen(P("f").c_str(), "r+b");
    ASSERT_NE(stream, nullptr);

    struct Step {
        uint32_t origin;
        int64_t offset;
        VOS_ErrorCode want;
        int64_t before;  // position stored by the call
    } steps[] = {
        {0, 10, VOS_OK, 0},         {1, 5, VOS_OK, 10},           {2, -20, VOS_OK, 15},
        {1, 0, VOS_OK, 80},         {3, 7, 0x20001A00, 80},       {1, 0, VOS_OK, 80},  // origin 3 did not move
        {0, -1, 0x20001A0F, 80},    {1, -81, 0x20001A0F, 80},     {0, 80, VOS_OK, 80},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "origin " << step.origin << " offset " << step.offset);
        int64_t before = -7;
        const VOS_ErrorCode rc = VOS_FsSeek(stream, step.origin, step.offset, &before);
        if (step.want == VOS_OK) ExpectOk(rc);
        else ExpectFailure(rc, step.want);
        EXPECT_EQ(before, step.before);
    }

    // Reads and writes through the descriptor move the position the next seek reports.
    unsigned char byte = 0;
    uint32_t got = 0;
    ExpectOk(VOS_FsRead(stream, &byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 80);
    int64_t before = 0;
    ExpectOk(VOS_FsSeek(stream, 1, 0, &before));
    EXPECT_EQ(before, 81);
    ExpectOk(VOS_FsWrite(stream, "XY", 2));
    ExpectOk(VOS_FsSeek(stream, 0, 0, &before));
    EXPECT_EQ(before, 83);
    ExpectOk(VOS_FsClose(stream));
    EXPECT_EQ(ReadFile(P("f")).substr(80, 4), std::string("\x50XY\x53"));
}

TEST_F(FsTest, SeekCountsWhatTheStreamStillBuffers) {
    FILE* stream = std::fopen(P("f").c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    std::fputs("abc", stream);  // held in the stream's buffer
    int64_t before = 0;
    ExpectOk(VOS_FsSeek(stream, 1, 0, &before));
    EXPECT_EQ(before, 3);
    ExpectOk(VOS_FsWrite(stream, "d", 1));
    ExpectOk(VOS_FsClose(stream));
    EXPECT_EQ(ReadFile(P("f")), "abcd");
}

TEST_F(FsTest, SeekOnAPipeCannotReadThePosition) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* stream = ::fdopen(fds[0], "r");
    ASSERT_NE(stream, nullptr);
    for (uint32_t origin : {0u, 3u}) {
        int64_t before = 123;
        ExpectFailure(VOS_FsSeek(stream, origin, 0, &before), 0x20001A0E);
        EXPECT_EQ(before, 0);
    }
    std::fclose(stream);
    ::close(fds[1]);
}

TEST_F(FsTest, PositionsPast4GiB) {
    FILE* stream = std::fopen(P("sparse").c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    const int64_t far = (int64_t{5} << 30) + 3;
    int64_t before = -1;
    ExpectOk(VOS_FsSeek(stream, 0, far, &before));
    if (VOS_FsWrite(stream, "tail", 4) != VOS_OK) {
        std::fclose(stream);
        GTEST_SKIP() << "the temporary folder's file system refuses a sparse file past 4 GiB";
    }
    seq = VOS_ErrLogSequence();
    ExpectOk(VOS_FsSeek(stream, 2, -4, &before));
    EXPECT_EQ(before, far + 4);
    char buf[4] = {};
    uint32_t got = 0;
    ExpectOk(VOS_FsRead(stream, buf, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    ExpectOk(VOS_FsSeek(stream, 1, -(far + 4), &before));
    EXPECT_EQ(before, far + 4);
    ExpectOk(VOS_FsSeek(stream, 1, 0, &before));
    EXPECT_EQ(before, 0);
    ExpectOk(VOS_FsClose(stream));
    EXPECT_EQ(fs::file_size(P("sparse")), static_cast<uintmax_t>(far + 4));
}

TEST_F(FsTest, ReadReportsTheWholeCount) {
    std::string content(40000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
    WriteFile(P("big"), content);
    FILE* stream = std::fopen(P("big").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::vector<char> buf(50000);
    uint32_t got = 0;
    ExpectOk(VOS_FsRead(stream, buf.data(), 40000, &got));
    EXPECT_EQ(got, 40000u);
    EXPECT_EQ(std::string(buf.data(), 40000), content);
    // At the end: nothing more, and no failure.
    got = 99;
    ExpectOk(VOS_FsRead(stream, buf.data(), 10, &got));
    EXPECT_EQ(got, 0u);
    // A read past the end reports what there was.
    int64_t before = 0;
    ExpectOk(VOS_FsSeek(stream, 2, -100, &before));
    ExpectOk(VOS_FsRead(stream, buf.data(), 40000, &got));
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(std::string(buf.data(), 100), content.substr(39900));
    ExpectOk(VOS_FsClose(stream));
}

TEST_F(FsTest, ReadCollectsShortReadsUntilTheCount) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FILE* stream = ::fdopen(fds[0], "r");
    ASSERT_NE(stream, nullptr);
    std::string content(40000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
    // The writer hands the data over in pieces; each read of the pipe returns at most one piece
    // that is already there.
    std::thread writer([&] {
        for (size_t at = 0; at < content.size(); at += 4000) {
            ASSERT_EQ(::write(fds[1], content.data() + at, 4000), 4000);
        }
        ::close(fds[1]);
    });
    std::vector<char> buf(40000);
    uint32_t got = 0;
    ExpectOk(VOS_FsRead(stream, buf.data(), 40000, &got));
    writer.join();
    EXPECT_EQ(got, 40000u);
    EXPECT_EQ(std::string(buf.data(), got), content);
    ExpectOk(VOS_FsRead(stream, buf.data(), 10, &got));  // the writer closed: end of file
    EXPECT_EQ(got, 0u);
    ExpectOk(VOS_FsClose(stream));
}

TEST_F(FsTest, StreamFailures) {
    WriteFile(P("f"), "data");
    char buf[8];
    uint32_t got = 0;

    FILE* writeOnly = std::fopen(P("f").c_str(), "ab");
    ASSERT_NE(writeOnly, nullptr);
    ExpectFailure(VOS_FsRead(writeOnly, buf, 4, &got), 0x20001A08);
    EXPECT_EQ(got, 0u);
    ExpectOk(VOS_FsClose(writeOnly));

    FILE* readOnly = std::fopen(P("f").c_str(), "rb");
    ASSERT_NE(readOnly, nullptr);
    ExpectFailure(VOS_FsWrite(readOnly, "xx", 2), 0x20001A09);
    ExpectOk(VOS_FsClose(readOnly));
    EXPECT_EQ(ReadFile(P("f")), "data");

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    ExpectFailure(VOS_FsWrite(full, "abc", 3), 0x20001A09);
    // Data the stream still buffers cannot be written out when it is closed.
    std::fputc('x', full);
    ExpectFailure(VOS_FsClose(full), 0x20001A0A);
}

TEST_F(FsTest, WriteAndCloseReachTheFile) {
    FILE* stream = std::fopen(P("out").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
    ExpectOk(VOS_FsWrite(stream, big.data(), static_cast<uint32_t>(big.size())));
    ExpectOk(VOS_FsWrite(stream, "", 0));
    ExpectOk(VOS_FsClose(stream));
    EXPECT_EQ(ReadFile(P("out")), big);
}

// ================================================================ sockets

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

uint16_t PortOf(VOS_Socket s) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    EXPECT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    return ntohs(addr.sin_port);
}

class UdpTest : public ::testing::Test {
protected:
    VOS_Socket rx = VOS_INVALID_SOCKET, tx = VOS_INVALID_SOCKET;
    sockaddr_in rxAddr{};

    void SetUp() override {
        rx = VOS_SockCreate(AF_INET, SOCK_DGRAM, 0);
        tx = VOS_SockCreate(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(rx, VOS_INVALID_SOCKET);
        ASSERT_NE(tx, VOS_INVALID_SOCKET);
        sockaddr_in any = Loopback(0);
        ASSERT_EQ(VOS_SockBind(rx, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        rxAddr = Loopback(PortOf(rx));
    }
    void TearDown() override {
        if (rx != VOS_INVALID_SOCKET) VOS_SockClose(rx);
        if (tx != VOS_INVALID_SOCKET) VOS_SockClose(tx);
    }
    bool Blocking(VOS_Socket s) const { return (::fcntl(s, F_GETFL) & O_NONBLOCK) == 0; }
};

TEST_F(UdpTest, LoopbackRoundTrip) {
    int size = 65536;
    EXPECT_EQ(VOS_SockSetOpt(rx, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    EXPECT_EQ(VOS_SockSetOpt(rx, SOL_SOCKET, 0x7777, &size, sizeof size), -1);

    EXPECT_EQ(VOS_SockSendTo(tx, "hello", 5, 0, reinterpret_cast<sockaddr*>(&rxAddr), sizeof rxAddr), 5);
    pollfd pfd{rx, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, -1), 1);
    unsigned long pending = 0;
    EXPECT_EQ(VOS_SockIoctl(rx, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 5u);

    char buf[16] = {};
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    EXPECT_EQ(VOS_SockRecvFrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(ntohs(from.sin_port), PortOf(tx));
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // A second socket cannot take the same address.
    VOS_Socket other = VOS_SockCreate(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(other, VOS_INVALID_SOCKET);
    EXPECT_EQ(VOS_SockBind(other, reinterpret_cast<sockaddr*>(&rxAddr), sizeof rxAddr), -1);
    EXPECT_EQ(VOS_SockClose(other), 0);
    EXPECT_EQ(VOS_SockClose(other), -1);

    EXPECT_EQ(VOS_SockCreate(-1, SOCK_DGRAM, 0), VOS_INVALID_SOCKET);
}

TEST_F(UdpTest, IoctlCommands) {
    unsigned long arg = 1;
    EXPECT_EQ(VOS_SockIoctl(rx, FIONBIO, &arg), 0);
    EXPECT_FALSE(Blocking(rx));
    char buf[4];
    EXPECT_EQ(VOS_SockRecvFrom(rx, buf, sizeof buf, 0, nullptr, nullptr), -1);  // nothing there, no wait
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    arg = 0;
    EXPECT_EQ(VOS_SockIoctl(rx, FIONBIO, &arg), 0);
    EXPECT_TRUE(Blocking(rx));
    // Only 0 and 1 are passed on: 2 would switch the socket to non-blocking.
    arg = 2;
    EXPECT_EQ(VOS_SockIoctl(rx, FIONBIO, &arg), -1);
    EXPECT_TRUE(Blocking(rx));

    arg = 77;
    EXPECT_EQ(VOS_SockIoctl(rx, FIONREAD, &arg), 0);
    EXPECT_EQ(arg, 0u);
    EXPECT_EQ(VOS_SockIoctl(rx, FIOASYNC, &arg), -1);
    EXPECT_EQ(VOS_SockIoctl(rx, FIONREAD, nullptr), -1);
    EXPECT_EQ(VOS_SockIoctl(-1, FIONREAD, &arg), -1);
}

TEST(Sockets, AtMarkOnAStream) {
    VOS_Socket listener = VOS_SockCreate(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, VOS_INVALID_SOCKET);
    sockaddr_in addr = Loopback(0);
    ASSERT_EQ(VOS_SockBind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    addr = Loopback(PortOf(listener));
    VOS_Socket client = VOS_SockCreate(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    VOS_Socket server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);

    unsigned long mark = 77;
    EXPECT_EQ(VOS_SockIoctl(server, SIOCATMARK, &mark), 0);
    EXPECT_EQ(mark, 0u);

    VOS_SockClose(server);
    VOS_SockClose(client);
    VOS_SockClose(listener);
}

}  // namespace
