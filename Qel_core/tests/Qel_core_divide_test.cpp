#include "Qel_core_divide.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Qel_core_outname.h"
#include "dl_test_support.h"

namespace {

TEST(Division, PartNamesAndFirstDivision) {
    EXPECT_EQ(PartFileName("/o", "n", 0, "ext"), "/o/n_partion000.ext");
    EXPECT_EQ(PartFileName("/o", "n", 42, "ext"), "/o/n_partion042.ext");
    EXPECT_EQ(PartFileName("/o", "n", 100, "ext"), "/o/n_partion100.ext");
    EXPECT_EQ(PartFileName("/o", "n", 1, ""), "/o/n_partion001");
    TempDir dir;
    const std::string out = dir.path + "/name.ext";
    WriteFile(out, 2000, '0');
    uint16_t part = 0;
    std::string next;
    ASSERT_EQ(DivideFilePaths(out, out, part, next), 0);
    EXPECT_EQ(part, 1);
    EXPECT_EQ(ReadFileText(dir.path + "/name_partion000.ext"), std::string(2000, '0'));
    EXPECT_EQ(next, dir.path + "/name_partion001.ext");
}

TEST(Division, TitlePartsStayInsideTheStationFolder) {
    TempDir dir;
    const std::string station = dir.path + "/Radio X";
    ::mkdir(station.c_str(), 0755);
    ::mkdir((station + "/incomplete").c_str(), 0755);
    const std::string templ = station + "/incomplete/live.mp3";
    WriteFile(templ, 1500, 'a');
    uint16_t part = 0;
    std::string next;
    ASSERT_EQ(DivideFileByTitlePaths(templ, templ, "Artist - First", "../../../etc/passwd", part, next), 0);
    EXPECT_TRUE(Exists(station + "/incomplete/Artist - First.mp3"));
    EXPECT_EQ(next, station + "/incomplete/etcpasswd.mp3");
    WriteFile(next, 1500, 'b');
    std::string third;
    ASSERT_EQ(DivideFileByTitlePaths(templ, next, "x", "", part, third), 0);
    EXPECT_TRUE(Exists(station + "/etcpasswd.mp3"));  // a finished part left "incomplete"
    EXPECT_EQ(third, station + "/incomplete/untitled.mp3");
}

TEST(Division, TitleTagsAndNodes) {
    EnsureLayerTables();
    TagInfo tags;
    FillTitleTags("Some Artist - The Song", &tags);
    EXPECT_STREQ(tags.Author, "Some Artist");
    EXPECT_STREQ(tags.Title, "The Song");
    EXPECT_STREQ(tags.Description, "Shardolin!");

    TagInfo empty{};
    SourceRecord src{};
    SetRecordText(src, "http://h/live");
    TagNode* node = CreateOneTagNode(0, &empty, &src);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(FindTagNodeBySource("http://h/live"), node);
    NoteStreamTitle(node, "");
    EXPECT_EQ(node->State, 0);
    NoteStreamTitle(node, "A - 1");
    EXPECT_EQ(node->State, 1);
    NoteStreamTitle(node, "A - 1");
    EXPECT_EQ(node->State, 1);
    NoteStreamTitle(node, "B - 2");
    EXPECT_EQ(node->State, 2);
    EXPECT_STREQ(node->Current.Title, "A - 1");
    EXPECT_STREQ(node->New.Title, "B - 2");
    EXPECT_EQ(DeleteOneTagNode(node), 0);
    EXPECT_EQ(FindTagNodeBySource("http://h/live"), nullptr);
}

}  // namespace
