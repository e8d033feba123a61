/*
 * Covers the calculations behind the small dialogs: splitting a recording limit into hours and
 * minutes and joining it again, building a channel address, and stepping through repeated text
 * searches. The search test uses a page that records each start row, so it checks where a search
 * begins as well as what it finds.
 */
#include "SmallDialogsLogic.h"

#include <gtest/gtest.h>

#include "GuiHelpers.h"
#include "PagesTestSupport.h"

namespace {

using SmallDialogsLogicTest = pages_testing::PagesTest;

TEST_F(SmallDialogsLogicTest, RecordingLimitInHoursAndMinutes) {
    struct Case {
        long long seconds;
        int hours, minutes;
        long long stored;  // after OK without edits
    };
    // Seconds below a full minute are lost on the way back: 150 becomes 0 h 2 min, which is stored
    // as 120. A negative limit becomes 0.
    const Case cases[] = {
        {150, 0, 2, 120}, {0, 0, 0, 0}, {3600, 1, 0, 3600}, {3725, 1, 2, 3720}, {-8, 0, 0, 0},
        {65536LL * 3600 + 61, 65535, 1, 65535LL * 3600 + 60},  // hours capped, minutes not
    };
    for (const Case& c : cases) {
        const HoursMinutes parts = SplitDurationSeconds(c.seconds);
        EXPECT_EQ(parts.hours, c.hours) << c.seconds;
        EXPECT_EQ(parts.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(DurationSeconds(parts), c.stored) << c.seconds;
    }
}

TEST_F(SmallDialogsLogicTest, RadioChannelAddressCarriesTheChannel) {
    const std::string url = XmChannelUrl(12);
    // Finding the address at position 0 means the URL starts with it.
    EXPECT_EQ(url.rfind(kRadioPlayerAddress, 0), 0u);
    EXPECT_NE(url.find("/hotstream/metafile.jsp?ch=12&speed=high"), std::string::npos) << url;
}

struct RowsPage final : FindTextTarget {
    int FindTextInList(const std::string& text, int startRow) override {
        starts.push_back(startRow);
        for (int row = std::max(startRow, 0); row < static_cast<int>(rows.size()); ++row)
            if (rows[row] == text) return row;
        return -1;
    }
    std::vector<std::string> rows;
    std::vector<int> starts;
};

// The start row advances by one per press, not to the row after the hit. Presses 1 to 6 start at
// rows 0 to 5 and all find row 5; the seventh starts at row 6, finds nothing and shows the
// message.
TEST_F(SmallDialogsLogicTest, EveryFindStartsOneRowLower) {
    RowsPage page;
    page.rows = {"a", "b", "c", "d", "e", "needle", "f"};
    FindTextSearch search;
    for (int press = 1; press <= 6; ++press) EXPECT_EQ(search.Next(page, "needle"), 5) << press;
    EXPECT_TRUE(shown.boxes.empty());
    EXPECT_LT(search.Next(page, "needle"), 0);
    EXPECT_EQ(page.starts, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].second, kNoMatchesFound);
}

}  // namespace
