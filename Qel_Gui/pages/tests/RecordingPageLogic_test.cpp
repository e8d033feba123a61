// The Recording Window page's rows: one row per download unit, updated in place, the status
// from a current-information record, and the unit the Stop command means.
#include "RecordingPageLogic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "PagesTestSupport.h"

namespace {

using pages_testing::PagesTest;
using pages_testing::TraceLines;

// Keeps the rows in memory behind the RecordingsList interface, so the page logic runs without a
// window. Cell access goes through at(), so a wrong row or column throws and fails the test
// instead of reading out of range.
struct MemoryList final : RecordingsList {
    struct Row {
        std::vector<std::string> texts;
        std::uint32_t data = 0;
        bool selected = false;
    };
    int GetItemCount() const override { return static_cast<int>(rows.size()); }
    std::string GetCellText(int row, int column) const override { return rows.at(row).texts.at(column); }
    std::uint32_t GetItemData(int row) const override { return rows.at(row).data; }
    bool IsSelected(int row) const override { return rows.at(row).selected; }
    int AddRow(const std::vector<std::string>& texts, std::uint32_t data) override {
        rows.push_back({texts, data, false});
        return static_cast<int>(rows.size()) - 1;
    }
    void SetCellText(int row, int column, const std::string& text) override { rows.at(row).texts.at(column) = text; }
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    std::vector<Row> rows;
};

ProductNode Unit(std::int32_t id, int state, int percent) {
    ProductNode node;
    node.id = id;
    node.kind = 19;
    node.fileName = "/rec/folder/show" + std::to_string(id) + ".mp3";
    node.sourceText = "http://h/" + std::to_string(id);
    node.state = state;
    node.percent = percent;
    node.duration = 75;
    node.fileInfo.received = 2048;
    return node;
}

class RecordingPageLogicTest : public PagesTest {
protected:
    MemoryList list;
    RecordingDurationLimits limits;
};

TEST_F(RecordingPageLogicTest, AUnitHasOneRowUpdatedInPlace) {
    ProductNode first = Unit(3, 0, 10), second = Unit(4, 3, 0);
    EXPECT_EQ(ShowProductNodeRow(&list, &first, limits, &poster), 1);
    EXPECT_EQ(ShowProductNodeRow(&list, &second, limits, &poster), 1);
    ASSERT_EQ(list.GetItemCount(), 2);
    // The first cell holds the file name without its folder, and the row data holds the unit id.
    EXPECT_EQ(list.rows[0].texts, (std::vector<std::string>{"show3.mp3", "Downloading", FormatDuration(75), "10%",
                                                            FormatByteSize(2048), FormatByteSize(0), "http://h/3", ""}));
    EXPECT_EQ(list.rows[0].data, 3u);

    // The same unit is shown again with a new state. The count must stay at 2, so the call has to
    // find the existing row and rewrite its cells.
    first.state = 6;
    first.percent = 90;
    ShowProductNodeRow(&list, &first, limits, &poster);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.rows[0].texts[1], "Stopping");
    EXPECT_EQ(list.rows[0].texts[3], "90%");
    // The other unit keeps its own status, so an update touches one row only.
    EXPECT_EQ(list.rows[1].texts[1], "Loading");
    EXPECT_EQ(ShowProductNodeRow(&list, nullptr, limits, &poster), 0);
    EXPECT_TRUE(poster.messages.empty());  // no limit set, no output file
}

TEST_F(RecordingPageLogicTest, CurrentInformationRewritesTheStatusOfKnownUnitsOnly) {
    ProductNode unit = Unit(3, 0, 10);
    ShowProductNodeRow(&list, &unit, limits, &poster);
    CodeInfo record{};
    std::strcpy(record.Text, "Buffering...");
    EXPECT_EQ(RefreshNodeCurrentInfo(&list, &record, 3), 1);
    EXPECT_EQ(list.rows[0].texts[1], "Buffering...");

    std::strcpy(record.Text, "other");
    // No row has id 0x2a. The call still returns 1, leaves the status of unit 3 alone and traces
    // the id in hex, as 2a.
    EXPECT_EQ(RefreshNodeCurrentInfo(&list, &record, 0x2a), 1);
    EXPECT_EQ(list.rows[0].texts[1], "Buffering...");
    ASSERT_FALSE(TraceLines().empty());
    EXPECT_EQ(TraceLines().back(),
              (std::pair<int, std::string>{1, "UI Trace: Error(RefreshNodeCurrentInfo): Product(2a) unit not exist. "}));
    EXPECT_EQ(RefreshNodeCurrentInfo(&list, nullptr, 3), 0);
}

TEST_F(RecordingPageLogicTest, SelectedTaskIsTheFirstSelectedOrTheLastRow) {
    // A marker value: on an empty list the call returns -1 and must leave the id untouched.
    int id = -7;
    EXPECT_EQ(GetSelectedTaskId(list, &id), -1);
    EXPECT_EQ(id, -7);
    for (std::int32_t unitId : {5, 6, 7}) {
        ProductNode unit = Unit(unitId, 0, 0);
        ShowProductNodeRow(&list, &unit, limits, &poster);
    }
    const struct {
        std::vector<int> selected;
        // With no selection the last row counts, giving row 2 and id 7. With rows 0 and 2 selected
        // the first one wins, giving id 5.
        int row, id;
    } cases[] = {{{}, 2, 7}, {{1}, 1, 6}, {{0, 2}, 0, 5}};
    for (const auto& c : cases) {
        // The cases share one list, so the previous selection has to be cleared.
        for (int row = 0; row < 3; ++row) list.rows[row].selected = false;
        for (int row : c.selected) list.rows[row].selected = true;
        EXPECT_EQ(GetSelectedTaskId(list, &id), c.row);
        EXPECT_EQ(id, c.id);
    }
}

}  // namespace
