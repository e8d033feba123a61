// Text of lists and titles: byte-order marks, old encodings, binary content.
#include <gtest/gtest.h>

#include "text.h"

namespace {

TEST(Text, DecodesByteOrderMarksAndOldEncodings) {
    using namespace std::string_literals;
    // The fields are std::string and the UTF-16 literals carry the s suffix because a plain C
    // string would end at the first zero byte.
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"s, "Gr\xC3\xBC\xC3\x9F"s},
        {"UTF-16LE with BOM", "\xFF\xFEG\0r\0\xFC\0"s, "Gr\xC3\xBC"s},
        {"UTF-16BE with BOM", "\xFE\xFF\0G\0r\0\xFC"s, "Gr\xC3\xBC"s},
        {"UTF-16LE without BOM", "<\0a\0s\0x\0>\0"s, "<asx>"},
        {"surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"s},
        {"Latin-1", "Caf\xE9"s, "Caf\xC3\xA9"s},
        {"plain ASCII", "http://h/a.mp3\r\n", "http://h/a.mp3\r\n"},
    };
    // The surrogate case joins D83D and DE00 into U+1F600, four bytes in UTF-8.
    for (const Case& c : cases) EXPECT_EQ(qxf::DecodeToUtf8(c.bytes), c.expected) << c.name;
}

TEST(Text, RecognisesBinaryContent) {
    using namespace std::string_literals;
    EXPECT_TRUE(qxf::LooksBinary("ID3\x03\0\0\0\0\x7a"s));
    std::string frames;
    // 37 is odd, so the products run through all 32 control codes, 16 times each.
    for (int i = 0; i < 512; ++i) frames += static_cast<char>((i * 37) % 32);
    EXPECT_TRUE(qxf::LooksBinary(frames));
    // Tab, form feed and line breaks are control codes too, but must pass as text.
    EXPECT_FALSE(qxf::LooksBinary("#EXTM3U\r\n#EXTINF:-1,Radio\r\nhttp://h/a\r\n\tx\f"));
    EXPECT_FALSE(qxf::LooksBinary(""));
}

TEST(Text, CutsUtf8OnCharacterBoundaries) {
    // Three bytes would split the two-byte character, so it is dropped whole; four bytes keep it.
    EXPECT_EQ(qxf::CutUtf8("ab\xC3\xBC", 3), "ab");
    EXPECT_EQ(qxf::CutUtf8("ab\xC3\xBC", 4), "ab\xC3\xBC");
    EXPECT_EQ(qxf::AsUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
