/*
 * Checks how the global list g_Schedulers is shown as rows, changed through them and saved. Rows
 * are filled in reverse order and each carries the id of its entry, so a row number is not an
 * index into the list; commands go from the row to its id and from there to the entry. Making the
 * text of an entry can also change it: a repeat setting that cannot be described becomes -1, and
 * the saved file then holds that value.
 */
#include "ScheduleRows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "LinkPagesTestSupport.h"
#include "SourceDialogLogic.h"
#include "temp_folder.h"

using namespace pages_testing;

namespace {

// Builds an active entry with every field not set here at zero, so a test sets just the repeat
// values it needs. The duration of 3600 appears as "60" in a row and as 3600 in the file.
ScheduleEntry Entry(std::uint32_t id, const char* url, const char* name, std::int32_t mode) {
    ScheduleEntry e{};
    e.id = id;
    std::strcpy(e.url, url);
    std::strcpy(e.fileName, name);
    e.active = 1;
    e.repeatMode = mode;
    e.start = 1227175200;
    e.duration = 3600;
    return e;
}

// The schedule list is global, so each test using this fixture assigns a whole new list before it
// fills the rows.
class ScheduleRowsTest : public PagesTest {
protected:
    MemoryRows rows;
    FakeSchedules schedules;
    FakeDialogs dialogs;
};

// Day and week count from zero: day 10 reads as the 11st, week 2 as the 3rd, and week 5 means the
// last. In the weekday bits the lowest is Sunday, so 0x41 gives Sunday and Saturday, each followed
// by a space. Texts are compared letter for letter.
TEST(ScheduleRepeatText, EveryModeAndItsOnceFallback) {
    struct Case {
        std::int32_t mode, n, unit, day, week, weekday;
        std::uint8_t bits;
        const char* text;
        std::int32_t modeAfter;
    };
    const Case cases[] = {
        {0, 15, 0, 0, 0, 0, 0, "Repeat every 15 Minutes", 0},
        {0, 2, 5, 0, 0, 0, 0, "Repeat every 2 Years", 0},
        {0, 2, 6, 0, 0, 0, 0, "Once", -1},
        {1, 0, 0, 0, 0, 0, 0, "1st day of the month", 1},
        {1, 0, 0, 2, 0, 0, 0, "3nd day of the month", 1},
        {1, 0, 0, 10, 0, 0, 0, "11st day of the month", 1},
        {1, 0, 0, 21, 0, 0, 0, "22nd day of the month", 1},
        {1, 0, 0, 3, 0, 0, 0, "4th day of the month", 1},
        {1, 0, 0, 30, 0, 0, 0, "31st day of the month", 1},
        {1, 0, 0, 31, 0, 0, 0, "Once", -1},
        {2, 0, 0, 0, 0, 1, 0, "1st Monay of the month", 2},
        {2, 0, 0, 0, 5, 5, 0, "Last Friday of the month", 2},
        {2, 0, 0, 0, 2, 6, 0, "3rd Saturday of the month", 2},
        {2, 0, 0, 0, 6, 0, 0, "Once", -1},
        {3, 0, 0, 0, 0, 0, 0x41, "Sunday Saturday ", 3},
        {3, 0, 0, 0, 0, 0, 0, "Once", -1},
        {-1, 0, 0, 0, 0, 0, 0, "Once", -1},
        {7, 0, 0, 0, 0, 0, 0, "Once", -1},
    };
    for (const Case& c : cases) {
        ScheduleEntry e = Entry(1, "http://a.example/s", "s", c.mode);
        e.n = c.n;
        e.unit = c.unit;
        e.dayOfMonth = c.day;
        e.week = c.week;
        e.weekday = c.weekday;
        e.weekdayBits = c.bits;
        // This call comes before the check of the mode because it may rewrite repeatMode in the
        // entry it is given.
        EXPECT_EQ(RepeatModeText(e), c.text) << c.text;
        EXPECT_EQ(e.repeatMode, c.modeAfter) << c.text;
    }
}

TEST_F(ScheduleRowsTest, RowsCarryTheEntryTextsAndId) {
    g_Schedulers = {Entry(7, "http://a.example/one", "one", 0), Entry(9, "mms://a.example/two", "two", 3)};
    g_Schedulers[1].active = 0;
    ScheduleEntry noStart = Entry(11, "http://a.example/none", "none", 0);
    // An entry with no start time gets no row, so three entries give two rows.
    noStart.start = 0;
    g_Schedulers.push_back(noStart);
    FillScheduleRows(rows);
    ASSERT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(AllCells(rows, 6),
              (std::vector<std::vector<std::string>>{
                  {"two", "inactive", CaptureTimeText(1227175200), "60", "Once", "mms://a.example/two"},
                  {"one", "active", CaptureTimeText(1227175200), "60", "Repeat every 0 Minutes", "http://a.example/one"}}));
    EXPECT_EQ(rows.RowData(0), 9u);
    EXPECT_EQ(rows.RowData(1), 7u);
    // Mode 3 without any weekday bit was shown as "Once"; the same step stored -1 in the entry.
    EXPECT_EQ(+g_Schedulers[1].repeatMode, -1);
}

TEST_F(ScheduleRowsTest, SetSchedulePlusRewritesTheRowInPlace) {
    g_Schedulers = {Entry(1, "http://a.example/1", "a", 0), Entry(2, "http://a.example/2", "b", 0),
                    Entry(3, "http://a.example/3", "c", 0)};
    FillScheduleRows(rows);  // c, b, a
    std::strcpy(g_Schedulers[1].fileName, "b renamed");
    // The argument is an index into g_Schedulers. Index 1 has id 2, whose row is rewritten where
    // it stands, so no row is added.
    EXPECT_EQ(OnSetSchedulePlus(rows, 1), 1);
    EXPECT_EQ(rows.Cell(1, 0), "b renamed");
    EXPECT_EQ(rows.RowCount(), 3);
    // With three entries, index 3 is just past the end and is refused with 0.
    EXPECT_EQ(OnSetSchedulePlus(rows, 3), 0);

    MemoryRows empty;
    EXPECT_EQ(OnSetSchedulePlus(empty, 2), 1);  // no row of its id: at the top
    EXPECT_EQ(empty.RowData(0), 3u);
}

TEST_F(ScheduleRowsTest, SwitchingOffPostsTheIndexAndShowsInactive) {
    g_Schedulers = {Entry(1, "http://a.example/1", "a", 0), Entry(2, "http://a.example/2", "b", 0)};
    FillScheduleRows(rows);  // b, a
    // Row 1 is "a", whose index in the list is 0. The posted number must be that index, not the
    // row.
    rows.Select(1);
    EXPECT_STREQ(ToggleItemLabel(rows), "Turn Scheduler Off");
    EXPECT_EQ(OnTurnSchedulerOn(rows, schedules), 1);
    EXPECT_EQ(g_Schedulers[0].active, 0);
    EXPECT_EQ(rows.Cell(1, 1), "inactive");
    EXPECT_EQ(schedules.changed, std::vector<std::size_t>{0});
    EXPECT_STREQ(ToggleItemLabel(rows), "Turn Scheduler On");
    // No row is selected again in between, so switching must leave the selection in place.
    EXPECT_EQ(OnTurnSchedulerOn(rows, schedules), 1);
    EXPECT_EQ(rows.Cell(1, 1), "active");
}

TEST_F(ScheduleRowsTest, RemovingTwoSelectedRowsRemovesBothEntries) {
    g_Schedulers = {Entry(1, "http://a.example/1", "a", 0), Entry(2, "http://a.example/2", "b", 0),
                    Entry(3, "http://a.example/3", "c", 0)};
    FillScheduleRows(rows);  // c, b, a
    rows.Select(0);
    // Rows 0 and 2 stand for ids 3 and 1. Both the rows and the entries move up as others are
    // removed, so each must be found by its id; the middle entry, id 2, has to be the one that
    // stays.
    rows.Select(2);
    dialogs.yes = false;
    OnRemoveSchedule(rows, dialogs);
    EXPECT_EQ(g_Schedulers.size(), 3u);
    dialogs.yes = true;
    OnRemoveSchedule(rows, dialogs);
    ASSERT_EQ(g_Schedulers.size(), 1u);
    EXPECT_EQ(g_Schedulers[0].id, 2u);
    ASSERT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.RowData(0), 2u);
    EXPECT_EQ(dialogs.questions.back(), "Are you sure you want to remove the scheduled items?");
}

TEST_F(ScheduleRowsTest, ChangeRunsTheDialogForTheRowsEntry) {
    g_Schedulers = {Entry(1, "http://a.example/1", "a", 0), Entry(2, "http://a.example/2", "b", 0)};
    FillScheduleRows(rows);  // b, a
    rows.Select(0);
    // Row 0 shows "b", which is entry 1, and that index is what the dialog receives.
    EXPECT_EQ(OnChangeSchedule(rows, schedules), 1);
    EXPECT_EQ(schedules.entryDialogs, std::vector<std::size_t>{1});

    // The row still carries id 2, but no entry has it any more. The command must look the id up,
    // warn and return 0 instead of trusting an old position.
    g_Schedulers.erase(g_Schedulers.begin() + 1);  // the row's entry is gone
    rows.Select(0);  // the rewritten row came back unselected
    EXPECT_EQ(OnChangeSchedule(rows, schedules), 0);
    EXPECT_EQ(shown.boxes.back().second, "Can't find the schedule in list. ");
}

TEST_F(ScheduleRowsTest, CommandsWithoutSelectionWarn) {
    g_Schedulers = {Entry(1, "http://a.example/1", "a", 0)};
    FillScheduleRows(rows);
    EXPECT_EQ(OnChangeSchedule(rows, schedules), 0);
    OnRemoveSchedule(rows, dialogs);
    EXPECT_EQ(OnTurnSchedulerOn(rows, schedules), 0);
    EXPECT_EQ(shown.boxes, (std::vector<std::pair<unsigned, std::string>>(3, {kWarningBox, "Links: no item selected. "})));
    // With nothing selected the label falls back to "Turn Scheduler On", although the one entry is
    // active.
    EXPECT_STREQ(ToggleItemLabel(rows), "Turn Scheduler On");
    EXPECT_TRUE(schedules.entryDialogs.empty() && schedules.changed.empty() && dialogs.questions.empty());
}

TEST_F(ScheduleRowsTest, SavedFileHasThirteenFieldsPerEntryAndTheOnceMode) {
    corvasso::testing::TempFolder recordings;
    std::strcpy(g_GuiSettings.OutputDirectry[0], recordings.Path().c_str());
    ScheduleEntry weekly = Entry(5, "http://a.example/w", "weekly", 3);
    weekly.weekdayBits = 0;
    g_Schedulers = {Entry(4, "http://a.example/m", "minutes", 0), weekly};
    g_Schedulers[0].n = 30;
    // Filling the rows turns the mode of the weekly entry from 3 to -1, because it has no weekday
    // bits. That is why its fifth field in the file is -1.
    FillScheduleRows(rows);
    ASSERT_TRUE(SaveSchedulers());
    std::ifstream in(recordings.Path() + "/data/savedSchedulers.txt", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // The fields begin with id, URL, name, active, mode and the repeat count (30 for the first
    // entry) and end with start and duration. Entries stand in list order, not in the reversed
    // order of the rows.
    EXPECT_EQ(bytes.str(),
              "4$http://a.example/m$minutes$1$0$30$0$0$0$0$0$1227175200$3600\r\n"
              "5$http://a.example/w$weekly$1$-1$0$0$0$0$0$0$1227175200$3600\r\n");

    g_Schedulers.clear();
    // Saving an empty list must remove the two old lines, leaving no bytes to read.
    ASSERT_TRUE(SaveSchedulers());
    std::ifstream again(recordings.Path() + "/data/savedSchedulers.txt", std::ios::binary);
    EXPECT_EQ(again.peek(), std::char_traits<char>::eof());
}

}  // namespace
