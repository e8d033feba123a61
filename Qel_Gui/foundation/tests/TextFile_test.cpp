/*
 * Checks the text file writer and reader against exact bytes on disk, and then the conversions
 * between UTF-8 and UTF-16. Callers hand over and receive UTF-8 strings; the encoding decides the
 * mark and the bytes in the file. The writer leaves an existing file alone until it is closed or
 * destroyed, and the reader picks the encoding from the first bytes. Many cases cover damaged
 * input, which must give replacement characters without losing the text around it.
 */
#include "TextFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "temp_folder.h"

using corvasso::testing::TempFolder;

namespace {

// Taking ints allows zero bytes and values above 0x7F in one list. A plain string literal would be
// cut at its first zero when turned into a std::string.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The encoding is asked for before any line is read, so it must be known once the reader is
// constructed. The loop ends at the first failed read, when the reader must also report the end of
// the file.
std::vector<std::string> ReadAll(const std::string& file, TextEncoding* encoding = nullptr) {
    CTextFileReader reader(file.c_str());
    if (encoding) *encoding = reader.GetEncoding();
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(line)) lines.push_back(line);
    EXPECT_TRUE(reader.IsEOF());
    return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(TextFileWriter, WritesTheMarkAndTheTextOfEachEncoding) {
    struct Case {
        TextEncoding encoding;
        std::string text;
        std::string expected;
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600
    // Text outside the basic plane needs two UTF-16 units: U+1F600 is D83D DE00, written low byte
    // first as 3D D8 00 DE. ASCII writes no mark and passes bytes through, while UTF_8 checks them
    // and turns the stray E9 into U+FFFD, which is EF BF BD.
    const Case cases[] = {
        {ASCII, "ab", Bytes({'a', 'b', 0x0D, 0x0A})},
        {ASCII, "\xC3\xA9\xFF", Bytes({0xC3, 0xA9, 0xFF, 0x0D, 0x0A})},  // bytes unchanged
        {UNI16_LE, "ab", Bytes({0xFF, 0xFE, 0x61, 0, 0x62, 0, 0x0D, 0, 0x0A, 0})},
        {UNI16_BE, "ab", Bytes({0xFE, 0xFF, 0, 0x61, 0, 0x62, 0, 0x0D, 0, 0x0A})},
        {UTF_8, "\xC3\xA9", Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0x0D, 0x0A})},
        {UTF_8, smile, Bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80, 0x0D, 0x0A})},
        {UNI16_LE, smile, Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0, 0x0A, 0})},
        {UNI16_BE, "\xE2\x82\xAC", Bytes({0xFE, 0xFF, 0x20, 0xAC, 0, 0x0D, 0, 0x0A})},
        {UTF_8, "a\xE9z", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBF, 0xBD, 'z', 0x0D, 0x0A})},  // a stray byte
    };
    TempFolder dir;
    for (const Case& c : cases) {
        std::string file = dir.File("out.txt");
        {
            CTextFileWriter writer(file.c_str(), c.encoding);
            ASSERT_TRUE(writer.IsOpen());
            writer << c.text.c_str();
            writer.WriteEndl();
            // Closing explicitly lets Failed cover the closing step as well; after the block there
            // would be no writer left to ask.
            writer.Close();
            EXPECT_FALSE(writer.Failed());
        }
        EXPECT_EQ(TempFolder::Read(file), c.expected) << TextEncodingName(c.encoding) << " " << c.text;
    }
}

TEST(TextFileWriter, ReplacesTheFileOnlyWhenClosedAndReportsWriteErrors) {
    TempFolder dir;
    std::string file = dir.Write("savedlinks.txt", "old\r\n");
    {
        CTextFileWriter writer(file.c_str(), ASCII);
        writer << "new";
        // With the writer still open, readers see the old contents. Leaving the block replaces the
        // file even without a call to Close.
        EXPECT_EQ(TempFolder::Read(file), "old\r\n");
    }
    EXPECT_EQ(TempFolder::Read(file), "new");

    // A write that fails (here: the file-size limit) is reported and the old file kept.
    struct rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. The loop produces 2 +
    // 300 * 12 * 2 = 7202 bytes, well past 2000.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    int error = 0;
    {
        CTextFileWriter writer(file.c_str(), UNI16_LE);
        for (int i = 0; i < 300; ++i) {
            writer << "0123456789";
            writer.WriteEndl();
        }
        writer.Close();
        // The results are copied out because the writer ends with the block, and the checks run
        // only after the limit and the signal handler are restored.
        failed = writer.Failed();
        error = writer.Error();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(TempFolder::Read(file), "new");

    // The folder does not exist, so opening fails. Writing and closing must still be harmless
    // calls on such a writer.
    CTextFileWriter nowhere(dir.File("no/such/folder.txt").c_str(), ASCII);
    EXPECT_FALSE(nowhere.IsOpen());
    nowhere << "dropped";
    nowhere.WriteEndl();
    nowhere.Close();
}

TEST(TextFileReader, TellsTheEncodingByItsMark) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        Lines lines;
    };
    // Lines come out as UTF-8 whatever the file holds. An empty file and one with only a mark both
    // give a single empty line. Some literals are split, as in "\xBE" "A", because a hex escape
    // would otherwise take the following A as another digit.
    const Case cases[] = {
        {Bytes({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 0xE9, 0}), UNI16_LE, {"a", "\xC3\xA9"}},
        {Bytes({0xFE, 0xFF, 0, 'a', 0xD8, 0x3D, 0xDE, 0x00}), UNI16_BE, {"a\xF0\x9F\x98\x80"}},
        {Bytes({0xEF, 0xBB, 0xBF, 'x', 0xC3, 0xA9}), UTF_8, {"x\xC3\xA9"}},
        {Bytes({0xEF, 0xBB, 'x'}), ASCII, {"\xC3\xAF\xC2\xBBx"}},  // no mark: Windows-1252 bytes
        {Bytes({0xFE, 0x41}), ASCII, {"\xC3\xBE" "A"}},            // starts with the byte FE
        {"plain \xC3\xA9t\xC3\xA9", ASCII, {"plain \xC3\xA9t\xC3\xA9"}},  // valid UTF-8 stays
        {Bytes({'c', 0x80, 'f'}), ASCII, {"c\xE2\x82\xAC" "f"}},
        {"", ASCII, {""}},
        {Bytes({0xFF, 0xFE}), UNI16_LE, {""}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        std::string file = dir.Write("in.txt", c.bytes);
        TextEncoding encoding;
        EXPECT_EQ(ReadAll(file, &encoding), c.lines);
        EXPECT_EQ(encoding, c.encoding);
    }
}

TEST(TextFileReader, SplitsLinesAtCrLfAndCrLf) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // Each line break starts another line, so a file ending in one yields a final empty line. CR
    // LF is one break, but LF CR is two. The case with a zero byte passes its length explicitly,
    // since the byte must survive inside the line.
    const Case cases[] = {
        {"a\rb\r\nc\nd", {"a", "b", "c", "d"}},
        {"a\n", {"a", ""}},
        {"a\r\n", {"a", ""}},
        {"a\r\r", {"a", "", ""}},
        {"a\n\r", {"a", "", ""}},
        {"\n", {"", ""}},
        {"x", {"x"}},
        {std::string("n\0l\n", 4), {std::string("n\0l", 3), ""}},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(dir.Write("in.txt", c.bytes)), c.lines);
        // The same in UTF-16.
        std::string wide = Bytes({0xFF, 0xFE});
        // Adding a zero high byte is enough to form UTF-16 here because the case texts are all
        // plain ASCII.
        for (char ch : c.bytes) {
            wide.push_back(ch);
            wide.push_back('\0');
        }
        EXPECT_EQ(ReadAll(dir.Write("in16.txt", wide)), c.lines);
    }
}

TEST(TextFileReader, ReadsLongLinesWhole) {
    TempFolder dir;
    std::string line(5000, 'x');
    // Index 1023 is the last byte of the first 1024 and 4999 the last of the line, so a character
    // lost or repeated at either place would show.
    line[1023] = 'A';
    line[4999] = 'Z';
    EXPECT_EQ(ReadAll(dir.Write("long.txt", line + "\r\nnext")), (Lines{line, "next"}));
    std::string utf8 = Bytes({0xEF, 0xBB, 0xBF});
    std::string expected;
    // The mark takes three bytes, so the pairs start at odd file offsets. One starts at 1023 and
    // has its second byte at 1024.
    for (int i = 0; i < 2500; ++i) {
        utf8 += "\xC3\xA9";  // two bytes each: pieces straddle the 1024-byte buffer
        expected += "\xC3\xA9";
    }
    EXPECT_EQ(ReadAll(dir.Write("long8.txt", utf8)), (Lines{expected}));
}

TEST(TextFileReader, MalformedUtf8GivesReplacementAndRereadsTheBreakingByte) {
    struct Case {
        std::string body;
        Lines lines;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A sequence that breaks off gives one U+FFFD, and the byte that broke it is then read afresh,
    // so a line end still ends the line. Overlong forms and encoded surrogates give one
    // replacement for the whole sequence. F8 cannot start a sequence, so it and the four bytes
    // after it are replaced one by one.
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}},            // four bytes decode properly
        {"a\xE2\x82\nb", {"a" + fffd, "b"}},                  // a line end breaks a sequence: two lines
        {"a\xC3\rb", {"a" + fffd, "b"}},
        {"\x80x", {fffd + "x"}},                               // a stray continuation byte
        {"\xC3\xC3\xA9", {fffd + "\xC3\xA9"}},                 // the breaking byte starts the next one
        {"\xC0\xAF", {fffd}},                                  // overlong
        {"\xED\xA0\x80", {fffd}},                              // an encoded surrogate
        {"\xF8\x88\x80\x80\x80", {fffd + fffd + fffd + fffd + fffd}},
        {"end\xE2", {"end" + fffd}},                           // cut short by the end of the file
    };
    TempFolder dir;
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(dir.Write("bad.txt", Bytes({0xEF, 0xBB, 0xBF}) + c.body)), c.lines);
    }
    // UTF-16: a lone surrogate is U+FFFD and the unit after it is read again.
    EXPECT_EQ(ReadAll(dir.Write("bad16.txt", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x0A, 0, 'b', 0}))), (Lines{fffd, "b"}));
    // The last byte has no partner to form a UTF-16 unit and becomes one replacement character.
    EXPECT_EQ(ReadAll(dir.Write("odd16.txt", Bytes({0xFF, 0xFE, 'a', 0, 'b'}))), (Lines{"a" + fffd}));
}

TEST(TextFileReader, AMissingFileIsAtItsEndAtOnce) {
    CTextFileReader reader("/nonexistent/dir/file.txt");
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.IsEOF());
    // A failed read must leave the caller's string as it was. An empty file differs: it opens and
    // gives one empty line.
    std::string line = "kept";
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(line, "kept");
}

TEST(TextConversions, Utf8AndUtf16BothWays) {
    std::u16string wide;
    EXPECT_TRUE(MultiByteToWString("a\xC3\xA9\xF0\x9F\x98\x80", wide));
    EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    // The string still holds the previous result, so finding it empty shows that a failed
    // conversion clears it.
    EXPECT_FALSE(MultiByteToWString("a\xFF", wide));
    EXPECT_TRUE(wide.empty());
    std::string narrow;
    // Starting from true proves that a conversion without loss writes the flag instead of leaving
    // it alone.
    bool lost = true;
    WStringToMultiByte(u"a\u00E9\U0001F600", narrow, &lost);
    EXPECT_EQ(narrow, "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_FALSE(lost);
    WStringToMultiByte(std::u16string{u'x', 0xDC00}, narrow, &lost);
    EXPECT_EQ(narrow, "x\xEF\xBF\xBD");
    EXPECT_TRUE(lost);
}
