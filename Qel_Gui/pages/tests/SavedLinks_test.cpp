/*
 * Checks the saved links logic without a window, on a list held in memory. A link is one line of
 * the form URL$name$type$time, ended by \r\n. Loading puts each line above the earlier ones and
 * saving writes from the top down, so one load and save reverses the file. The other tests change
 * rows through the add, rename, delete, schedule and find functions, and compare the cells, the
 * questions asked and the warnings shown.
 */
#include "SavedLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LinkPagesTestSupport.h"
#include "SourceDialogLogic.h"
#include "temp_folder.h"

using namespace pages_testing;

namespace {

using Cells = std::vector<std::vector<std::string>>;

// Reads raw bytes, so the tests can compare line ends and encoding exactly.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// LINK_FIXTURES must be defined by the build as a string literal naming the folder of the sample
// files.
std::string Fixture(const char* name) { return std::string(LINK_FIXTURES) + "/" + name; }

// Points the output folder at an empty temporary one. The data folder below it is deliberately not
// created, since some tests depend on its absence.
class SavedLinksTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], recordings.Path().c_str());
    }
    std::string DataFile() const { return recordings.Path() + "/data/savedlinks.txt"; }
    corvasso::testing::TempFolder recordings;
    MemoryRows rows;
    FakeDialogs dialogs;
};

TEST(SavedLinkLine, ParsesUrlAndUpToThreePieces) {
    struct Case {
        const char* line;
        int result;
        std::vector<std::string> fields;  // URL, name, type, time
    };
    const Case cases[] = {
        {"http://a.example/s.mp3", 1, {"http://a.example/s.mp3", "", "", ""}},
        {"http://a.example/s.mp3$song$mp3$11/20 10:00", 1, {"http://a.example/s.mp3", "song", "mp3", "11/20 10:00"}},
        {"http://a.example/s.mp3$song$mp3$11/20 10:00$fifth", 1, {"http://a.example/s.mp3", "song", "mp3", "11/20 10:00"}},
        {"mms://a.example/live$live", 1, {"mms://a.example/live", "live", "", ""}},
        {"rtsp://a.example/x$$$", 1, {"rtsp://a.example/x", "", "", ""}},
        {"/home/me/song.mp3", 0, {}},
        {"C:\\Music\\song.mp3$song$mp3$t", 0, {}},
        {"$song$mp3$t", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SavedLink link;
        ASSERT_EQ(ParseSavedLinkLine(c.line, &link), c.result) << c.line;
        // For a refused line only the result counts; what is left in the link is not checked.
        if (c.result == 0) continue;
        EXPECT_EQ((std::vector<std::string>{link.url, link.fileName, link.type, link.time}), c.fields) << c.line;
    }
    SavedLink link;
    EXPECT_EQ(ParseSavedLinkLine(nullptr, &link), 0);
}

// A piece that is too long is shortened, not refused: 300 characters of type become 128, and 9000
// of name become 8704. The time after the long type must still be "now", so the cut may not shift
// where the next piece starts.
TEST(SavedLinkLine, LongPiecesAreCutToTheirFields) {
    const std::string type(300, 't');
    SavedLink link;
    ASSERT_EQ(ParseSavedLinkLine(("http://a.example/x$n$" + type + "$now").c_str(), &link), 1);
    EXPECT_EQ(std::string(link.type), std::string(128, 't'));
    EXPECT_STREQ(link.time, "now");
    const SavedLink made = MakeSavedLink("http://a.example/x", std::string(9000, 'n'), "mp3", "t");
    EXPECT_EQ(std::strlen(made.fileName), 8704u);
}

TEST_F(SavedLinksTest, LoadReversesTheFileAndSkipsLinesThatDoNotParse) {
    LoadSavedLinks(rows, Fixture("savedlinks-ansi.txt"));
    EXPECT_EQ(AllCells(rows, 4), (Cells{{"rtsp://c.example/only", "", "", ""},
                                         {"mms://b.example/live", "live show", "asf", "11/12 13:14"},
                                         {"http://a.example/one.mp3", "one", "mp3", "01/02 03:04"}}));
}

// The three files hold the same two links, so one expected table serves them all. Each file gets
// its own list, which keeps rows of one encoding out of the check of the next.
TEST_F(SavedLinksTest, LoadReadsEveryEncodingByItsMark) {
    for (const char* name : {"savedlinks-utf16le.txt", "savedlinks-utf16be.txt", "savedlinks-utf8.txt"}) {
        MemoryRows read;
        LoadSavedLinks(read, Fixture(name));
        EXPECT_EQ(AllCells(read, 4), (Cells{{"http://b.example/two", "two", "", ""},
                                             {"http://a.example/caf\u00e9.mp3", "caf\u00e9", "mp3", "01/02 03:04"}}))
            << name;
    }
}

TEST_F(SavedLinksTest, MissingFileIsTracedAndLeavesTheListEmpty) {
    LoadSavedLinks(rows, DataFile());
    EXPECT_EQ(rows.RowCount(), 0);
    ASSERT_FALSE(TraceLines().empty());
    // The trace text is compared letter for letter, so a change of its wording has to be made here
    // too.
    EXPECT_NE(TraceLines().back().second.find("Saved Links: failded to open " + DataFile()), std::string::npos);
}

TEST_F(SavedLinksTest, ThreeLinesAreShownAndWrittenBackReversed) {
    recordings.Write("data/savedlinks.txt", "http://a.example/A$A$mp3$t1\r\nhttp://a.example/B$B$mp3$t2\r\n"
                                            "http://a.example/C$C$mp3$t3\r\n");
    // A, B, C in the file become rows C, B, A, and saving from the top down writes C, B, A. A
    // second load and save would bring back the first order.
    LoadSavedLinks(rows, SavedLinksPath());
    ASSERT_EQ(rows.RowCount(), 3);
    EXPECT_EQ(rows.Cell(0, 1), "C");
    EXPECT_EQ(rows.Cell(2, 1), "A");
    ASSERT_TRUE(SaveSavedLinks(rows));
    EXPECT_EQ(ReadBytes(DataFile()),
              "http://a.example/C$C$mp3$t3\r\nhttp://a.example/B$B$mp3$t2\r\nhttp://a.example/A$A$mp3$t1\r\n");
}

TEST_F(SavedLinksTest, SaveMakesTheDataFolderAndWritesAnsiWithoutMark) {
    rows.InsertRow(0, {"http://a.example/caf\u00e9", "caf\u00e9", "", ""});
    ASSERT_TRUE(SaveSavedLinks(rows));
    // Empty cells keep their separators, so a row with no type and no time still ends in "$$".
    EXPECT_EQ(ReadBytes(DataFile()), "http://a.example/caf\u00e9$caf\u00e9$$\r\n");
    rows.DeleteAllRows();
    ASSERT_TRUE(SaveSavedLinks(rows));
    // Saving an empty list must cut the file to nothing; otherwise deleted links would return at
    // the next load.
    EXPECT_EQ(ReadBytes(DataFile()), "");
}

TEST_F(SavedLinksTest, SaveWhereNoDataFolderCanBeIsTracedAndFails) {
    // A plain file named "data" takes the place of the folder, so the folder cannot be made. The
    // save must report false and leave that file as it was.
    recordings.Write("data", "a file where the folder should be");
    rows.InsertRow(0, {"http://a.example/new", "new", "", ""});
    EXPECT_FALSE(SaveSavedLinks(rows));
    EXPECT_EQ(ReadBytes(recordings.File("data")), "a file where the folder should be");
    ASSERT_FALSE(TraceLines().empty());
    EXPECT_NE(TraceLines().back().second.find("Saved Links: failded to open " + DataFile()), std::string::npos);
}

// A link equals a row when URL, name and type all match, with case counting. The first such row
// gets the new time and a second equal row keeps its own. "aac" instead of "mp3", or "Song"
// instead of "song", makes a new row at the top. The cases build on one another, so their order
// matters.
TEST_F(SavedLinksTest, AddedLinkUpdatesTheTimeOfAnEqualRowOrComesFirst) {
    rows.InsertRow(0, {"http://a.example/s", "song", "mp3", "01/01 00:00"});
    rows.InsertRow(1, {"http://a.example/s", "song", "mp3", "01/01 00:01"});
    const struct {
        SavedLink link;
        Cells after;
    } cases[] = {
        {MakeSavedLink("http://a.example/s", "song", "mp3", "02/02 02:02"),
         {{"http://a.example/s", "song", "mp3", "02/02 02:02"}, {"http://a.example/s", "song", "mp3", "01/01 00:01"}}},
        {MakeSavedLink("http://a.example/s", "song", "aac", "03/03 03:03"),
         {{"http://a.example/s", "song", "aac", "03/03 03:03"},
          {"http://a.example/s", "song", "mp3", "02/02 02:02"},
          {"http://a.example/s", "song", "mp3", "01/01 00:01"}}},
        {MakeSavedLink("http://a.example/s", "Song", "aac", "04/04 04:04"),
         {{"http://a.example/s", "Song", "aac", "04/04 04:04"},
          {"http://a.example/s", "song", "aac", "03/03 03:03"},
          {"http://a.example/s", "song", "mp3", "02/02 02:02"},
          {"http://a.example/s", "song", "mp3", "01/01 00:01"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OnLinkAdded(rows, c.link), 1);
        EXPECT_EQ(AllCells(rows, 4), c.after) << c.link.type << " " << c.link.fileName;
    }
}

TEST_F(SavedLinksTest, AddUrlAndRenameJoinNameAndExtensionWithADot) {
    AddUrlRow(rows, {"http://a.example/new", "news", "mp3"}, 0);
    AddUrlRow(rows, {"not a url", "bare", ""}, 0);
    EXPECT_EQ(rows.Cell(1, 1), "news.mp3");
    // The extension goes into the name cell and the type cell stays empty.
    EXPECT_EQ(rows.Cell(1, 2), "");
    EXPECT_EQ(rows.Cell(1, 3), CaptureTimeText(0));
    // The dot is added even with an empty extension, and the URL text is taken as typed, without a
    // check.
    EXPECT_EQ(rows.Cell(0, 1), "bare.");

    rows.Select(1);
    dialogs.urlAnswers.push_back({"http://a.example/other", "evening", ""});
    RenameSelectedLink(rows, 0, 1, dialogs);
    ASSERT_EQ(dialogs.urlPresets.size(), 1u);
    // The dialog opens with the row's present values, the name cell "news.mp3" taken apart into
    // "news" and "mp3".
    EXPECT_EQ(dialogs.urlPresets[0].url, "http://a.example/new");
    EXPECT_EQ(dialogs.urlPresets[0].fileName, "news");
    EXPECT_EQ(dialogs.urlPresets[0].extension, "mp3");
    EXPECT_EQ(rows.Cell(1, 0), "http://a.example/other");
    EXPECT_EQ(rows.Cell(1, 1), "evening.");

    // No answer is left in the queue, which the fake dialog reports as a cancel; the row must not
    // change.
    RenameSelectedLink(rows, 0, 1, dialogs);  // cancelled
    EXPECT_EQ(rows.Cell(1, 1), "evening.");
}

TEST_F(SavedLinksTest, DeleteAsksAndRemovesEverySelectedRow) {
    for (const char* url : {"http://a.example/1", "http://a.example/2", "http://a.example/3"})
        rows.InsertRow(rows.RowCount(), {url, "n", "", ""});
    rows.Select(0);
    // Rows 0 and 2 are chosen because removing row 0 moves row 2 up to 1. Deletion has to allow
    // for that shift, or it would miss the last link.
    rows.Select(2);
    dialogs.yes = false;
    DeleteSelectedLinks(rows, dialogs);
    EXPECT_EQ(rows.RowCount(), 3);
    dialogs.yes = true;
    // Nothing is selected again here, so the refused first try must have kept the selection as
    // well as the rows.
    DeleteSelectedLinks(rows, dialogs);
    EXPECT_EQ(AllCells(rows, 1), (Cells{{"http://a.example/2"}}));
    EXPECT_EQ(dialogs.questions,
              std::vector<std::string>(2, "Are you sure you want to permanently delete the selected urls?"));
}

// The selection is checked before anything else happens: each of the three calls shows one
// warning, and no question or dialog opens.
TEST_F(SavedLinksTest, LinkOperationsWithoutSelectionWarn) {
    rows.InsertRow(0, {"http://a.example/1", "n", "", ""});
    FakeSchedules schedules;
    RenameSelectedLink(rows, 0, 1, dialogs);
    DeleteSelectedLinks(rows, dialogs);
    ScheduleSelectedLink(rows, 0, 1, schedules);
    EXPECT_EQ(shown.boxes, (std::vector<std::pair<unsigned, std::string>>(3, {kWarningBox, "Links: no item selected. "})));
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(dialogs.urlPresets.empty());
    EXPECT_TRUE(schedules.linkDialogs.empty());
    rows.Select(0);
    ScheduleSelectedLink(rows, 0, 1, schedules);
    EXPECT_EQ(schedules.linkDialogs, (std::vector<std::pair<std::string, std::string>>{{"http://a.example/1", "n"}}));
}

// Only columns 0 and 1 are searched and case counts, so "jazz", which stands in column 2, is not
// found. The start row itself is included: starting at 5 still finds row 5. A start of -1, a start
// of 6 with six rows, an empty text and a null list all give -1.
TEST_F(SavedLinksTest, FindTextSearchesTwoColumnsFromTheStartRow) {
    for (int i = 0; i < 6; ++i) rows.InsertRow(i, {"http://a.example/" + std::to_string(i), "name", "jazz", ""});
    rows.SetCell(5, 1, "Jazz hour");
    const struct {
        const char* text;
        int start;
        int result;
    } cases[] = {{"Jazz", 0, 1}, {"Jazz", 5, 1}, {"jazz", 0, -1}, {"example/3", 2, 1}, {"Jazz", 6, -1},
                 {"Jazz", -1, -1}, {"", 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(FindTextInList(&rows, 0, 1, c.text, c.start), c.result) << c.text << c.start;
    // Rows 5 and 3 were found by different searches and both are still selected, so a search adds
    // to the selection and a failed one does not clear it.
    EXPECT_TRUE(rows.IsSelected(5));
    EXPECT_TRUE(rows.IsSelected(3));
    EXPECT_FALSE(rows.IsSelected(0));
    EXPECT_EQ(FindTextInList(nullptr, 0, 1, "Jazz", 0), -1);
}

// Each press starts one row below the previous start, not below the last match. Presses 1 to 6
// start at rows 0 to 5 and all find row 5; the seventh starts past the end and shows the warning.
TEST_F(SavedLinksTest, FindTextPressesMoveOneRowDownEachTime) {
    for (int i = 0; i < 6; ++i) rows.InsertRow(i, {"http://a.example/" + std::to_string(i), "n", "", ""});
    rows.SetCell(5, 1, "only match");
    FindTextSearch search(rows);
    for (int press = 1; press <= 6; ++press) EXPECT_EQ(search.Press("match"), 1) << press;
    EXPECT_TRUE(shown.boxes.empty());
    EXPECT_EQ(search.Press("match"), -1);
    EXPECT_EQ(shown.boxes, (std::vector<std::pair<unsigned, std::string>>{{kWarningBox, "no matches found. "}}));
}

}  // namespace
