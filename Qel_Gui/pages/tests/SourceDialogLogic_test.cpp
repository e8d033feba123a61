/*
 * Checks the decisions behind the source dialogs as plain functions: validating a download, naming
 * a file after its URL, turning a captured URL into a list row, and choosing a show's URL or an
 * adapter row. Most tests run a table of inputs through one function. Capture times depend on the
 * process time zone, so that test pins it to UTC for its duration.
 */
#include "SourceDialogLogic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "PagesTestSupport.h"

namespace {

class SourceDialogLogicTest : public pages_testing::PagesTest {};

// When several inputs are wrong, the reported fault follows a fixed order: empty name, empty URL,
// then forbidden characters. A slash counts as forbidden, so a name cannot carry a folder.
TEST_F(SourceDialogLogicTest, FileDownloadInputIsCheckedNameThenUrlThenCharacters) {
    struct Case {
        const char* url;
        const char* name;
        FileDownloadFault fault;
    } cases[] = {
        {"", "", FileDownloadFault::kEmptyFileName},
        {"http://h/a.mp3", "", FileDownloadFault::kEmptyFileName},
        {"", "song", FileDownloadFault::kEmptyUrl},
        {"", "a:b", FileDownloadFault::kEmptyUrl},  // the URL is checked before the characters
        {"http://h/a.mp3", "a:b", FileDownloadFault::kInvalidFileName},
        {"http://h/a.mp3", "a?b", FileDownloadFault::kInvalidFileName},
        {"http://h/a.mp3", "dir/song", FileDownloadFault::kInvalidFileName},
        {"http://h/a.mp3", "song.mp3", FileDownloadFault::kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.name);
        EXPECT_EQ(CheckFileDownloadInput(c.url, c.name), c.fault);
    }
}

TEST_F(SourceDialogLogicTest, TheFileNamePartOfAUrl) {
    EXPECT_EQ(FileNamePartOfUrl("http://a/b/c.mp3?x=1"), "c.mp3");
    // A URL nested in the query supplies the name, while an ordinary query, as in the line above,
    // is dropped.
    EXPECT_EQ(FileNamePartOfUrl("http://a/get?url=http://b/d.wma"), "d.wma");
    EXPECT_EQ(FileNamePartOfUrl(""), "");
}

// Sets the process to UTC and restores the earlier zone when it goes out of scope, even if a test
// returns early. A TZ that was not set before is removed again instead of being left empty. The
// environment belongs to the whole process, so other threads must not rely on local time
// meanwhile.
class UtcZone {
public:
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) old_ = tz, had_ = true;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST_F(SourceDialogLogicTest, ACapturedUrlBecomesARowWithItsLocalCaptureTime) {
    UtcZone utc;
    EXPECT_EQ(CaptureTimeText(1227168300), "11/20 08:05");
    EXPECT_EQ(CaptureTimeText(1231199940), "01/05 23:59");

    auto captured = std::make_unique<CapturedUrl>();
    // Zeroing makes the URL an empty string, which the first row check depends on.
    std::memset(captured.get(), 0, sizeof *captured);
    std::strcpy(captured->fileName, "live.mp3");
    captured->captureTime = 1227168300;
    EXPECT_FALSE(CapturedUrlRow(*captured).has_value());  // no URL, no row
    std::strcpy(captured->url, "http://radio/live.mp3");
    EXPECT_EQ(CapturedUrlRow(*captured), (std::vector<std::string>{"live.mp3", "11/20 08:05", "http://radio/live.mp3"}));
}

// Several selected rows yield the first, so rows 0 and 2 give u0. Without a selection a single row
// is taken, but three rows or none give no URL.
TEST_F(SourceDialogLogicTest, AddSelectionTakesTheFirstSelectedRowOrTheOnlyRow) {
    const std::vector<std::string> three = {"u0", "u1", "u2"};
    struct Case {
        std::vector<int> selected;
        std::vector<std::string> rows;
        std::optional<std::string> url;
    } cases[] = {
        {{1}, three, "u1"},
        {{0, 2}, three, "u0"},
        {{}, {"only"}, "only"},
        {{}, three, std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlForNewShow(c.selected, c.rows), c.url);
}

// Values below 0 go to row 0 and values past the end go to the last row, so 7 with 3 rows gives 2.
TEST_F(SourceDialogLogicTest, TheStoredAdapterChoiceIsClampedToTheRows) {
    struct Case {
        int stored, rows, row;
    } cases[] = {{-1, 1, 0}, {0, 1, 0}, {4, 1, 0}, {2, 3, 2}, {7, 3, 2}};
    for (const auto& c : cases) EXPECT_EQ(InitialAdapterRow(c.stored, c.rows), c.row) << c.stored << "/" << c.rows;
}

TEST_F(SourceDialogLogicTest, ChoosingAllAdaptersRestartsTheCatcherOnlyWhenTheChoiceChanges) {
    int selected = -1;
    EXPECT_TRUE(ChooseAdapterRow(0, &selected));
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(ChooseAdapterRow(0, &selected));  // already the choice
    EXPECT_FALSE(ChooseAdapterRow(1, &selected));  // a row the adapter list does not have
    EXPECT_EQ(selected, 0);
    const auto& lines = pages_testing::TraceLines();
    // Two lines for three calls: choosing the current row again leaves no trace, while the missing
    // row is reported and the choice stays 0.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, "UI Trace: Select all adapters");
    EXPECT_EQ(lines[1].second, "UI Trace: Can't find adapter 1 in the adapter list(0)");
}

}  // namespace
