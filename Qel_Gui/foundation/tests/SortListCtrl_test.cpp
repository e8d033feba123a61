/*
 * Drives a real list control inside a test window and checks sorting, row bookkeeping and the
 * storing of column widths. The fixture builds a three-column list tied to an in-memory profile
 * and feeds it synthetic header clicks through the list's own event handling. Expectations read
 * the kept cell copies, the text the control shows, or the stored records. One test uses a
 * file-backed store instead, and the last one draws a header arrow into a bitmap and measures its
 * pixels.
 */
#include "SortListCtrl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "WxTestSupport.h"

namespace {

// Section and entry are joined with a slash, so a test can look up or overwrite a record directly
// under a key such as "OurListCtrls/1228". A missing key gives nullopt, which stays distinct from
// a stored empty vector.
struct MemoryProfile : ListProfileStore {
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& s, const std::string& e) override {
        const auto it = values.find(s + "/" + e);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool WriteProfileBinary(const std::string& s, const std::string& e, const std::vector<std::uint8_t>& v) override {
        values[s + "/" + e] = v;
        return true;
    }
    std::map<std::string, std::vector<std::uint8_t>> values;
};

class SortListTest : public ::testing::Test {
protected:
    SortListTest() {
        // The panel is the parent window and deletes its children, so the fixture keeps a plain
        // pointer and never deletes the list itself.
        list = new CSortableListCtrl(window.panel, 1228, wxPoint(0, 0), wxSize(300, 150));
        list->SetProfileStore(&profile);
        EXPECT_TRUE(list->SetColumns("Name,120;Size,60;Date,80;"));
    }
    // The event carries the list's id and object as a real header click would. Its handlers run
    // before ProcessWindowEvent returns, so the new order can be read straight away.
    void Click(int column) {
        wxListEvent event(wxEVT_LIST_COL_CLICK, list->GetId());
        event.SetEventObject(list);
        event.m_col = column;
        list->ProcessWindowEvent(event);
    }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetCellText(i, c));
        return out;
    }
    WindowFixture window;
    MemoryProfile profile;
    CSortableListCtrl* list;
};

TEST_F(SortListTest, HeaderClicksSortAscendingDescendingAscending) {
    list->AddRow({"b", "10", "01/01/2008"});
    list->AddRow({"a", "9", "31/12/2007"});
    list->AddRow({"c", "100", "15/06/2007"});
    using V = std::vector<std::string>;
    // Compared as plain text the order would be 10, 100, 9; getting 9, 10, 100 shows that digits
    // are compared by value.
    Click(1);
    EXPECT_EQ(Column(1), (V{"9", "10", "100"}));
    EXPECT_TRUE(list->IsSortAscending());
    Click(1);
    EXPECT_EQ(Column(1), (V{"100", "10", "9"}));
    EXPECT_FALSE(list->IsSortAscending());
    Click(1);
    EXPECT_EQ(Column(1), (V{"9", "10", "100"}));
    // A first click on another column sorts ascending. As plain text "01/01/2008" would come
    // first, but by date it is the latest of the three.
    Click(2);
    EXPECT_EQ(Column(2), (V{"15/06/2007", "31/12/2007", "01/01/2008"}));
    EXPECT_EQ(list->Header().GetSortColumn(), 2);
    EXPECT_TRUE(list->Header().IsAscending());
    // The cells shown follow the kept copies.
    EXPECT_EQ(list->GetItemText(0, 0).ToStdString(), "c");
}

TEST_F(SortListTest, RowsTakeOneTextPerColumnAndKeepTheirData) {
    // A row with too few or too many texts is refused with -1 and leaves the list empty, so no row
    // can lack a cell for a column.
    EXPECT_EQ(list->AddRow({"only two", "2"}), -1);
    EXPECT_EQ(list->AddRow({"a", "1", "x", "extra"}), -1);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->AddRow({"a", "1", "x"}), 0);
    // Inserting at 0 pushes "a" down to row 1, which is why the following lines address row 1.
    EXPECT_EQ(list->InsertRow(0, {"b", "2", "y"}), 0);
    EXPECT_EQ(list->GetCellText(1, 0), "a");
    EXPECT_TRUE(list->SetItemText(1, 2, "z"));
    EXPECT_EQ(list->GetCellText(1, 2), "z");
    EXPECT_FALSE(list->SetItemText(1, 3, "no column"));
    EXPECT_FALSE(list->SetItemData(5, 7));
    EXPECT_EQ(list->GetItemData(5), 0u);
    EXPECT_TRUE(list->SetItemData(1, 77));
    EXPECT_EQ(list->GetItemData(1), 77u);
    // Sorting by name moves "a" from row 1 to row 0, and its 77 must move along.
    Click(0);
    EXPECT_EQ(list->GetItemData(0), 77u) << "the data travels with its row";
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(list->GetCellText(0, 0), "b");
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(SortListTest, ColumnWidthsAreStoredAndOnlyRestoredIntoAsManyColumns) {
    EXPECT_FALSE(list->RestoreColumnWidths()) << "no entry yet";
    list->SetColumnWidth(0, 77);
    list->StoreColumnWidths();
    ASSERT_EQ(profile.values.count("OurListCtrls/1228"), 1u);
    // The width is changed after storing, so reading 77 again can only come from the record.
    list->SetColumnWidth(0, 30);
    EXPECT_TRUE(list->RestoreColumnWidths());
    EXPECT_EQ(list->GetColumnWidth(0), 77);

    // This list has the same id and therefore the same profile key, but four columns against the
    // three widths put into the record below. The restore still returns true, so its result does
    // not tell whether widths were applied.
    auto* wider = new CSortableListCtrl(window.panel, 1228, wxPoint(0, 0), wxSize(300, 150));
    wider->SetProfileStore(&profile);
    wider->SetColumns("A,10;B,20;C,30;D,40");
    profile.values["OurListCtrls/1228"] = EncodeColumnWidths({1, 2, 3});
    EXPECT_TRUE(wider->RestoreColumnWidths());
    EXPECT_EQ(wider->GetColumnWidth(0), 10) << "a record of another column count changes nothing";
}

TEST_F(SortListTest, TheProfileFileKeepsTheWidthsAsText) {
    const std::string file = (std::filesystem::temp_directory_path() / "corvasso-profile-test.ini").string();
    // A file left by an earlier run would break the first expectation, that the entry is absent.
    std::filesystem::remove(file);
    IniProfileStore store(file);
    EXPECT_EQ(store.GetProfileBinary("OurListCtrls", "1228"), std::nullopt);
    EXPECT_TRUE(store.WriteProfileBinary("OurListCtrls", "1228", EncodeColumnWidths({120, 60})));
    EXPECT_EQ(store.GetProfileBinary("OurListCtrls", "1228"), EncodeColumnWidths({120, 60}));
    // Writing a second entry into the same section must leave the first one intact.
    EXPECT_TRUE(store.WriteProfileBinary("OurListCtrls", "1300", EncodeColumnWidths({5})));
    EXPECT_EQ(store.GetProfileBinary("OurListCtrls", "1228"), EncodeColumnWidths({120, 60}));
    std::filesystem::remove(file);
}

TEST(ArrowHeaderTest, TheArrowPointsUpAscendingAndDownDescending) {
    WindowFixture window;
    auto apexRow = [](bool ascending) {
        const wxBitmap shot = Render(100, 24, [&](wxDC& dc) {
            CArrowHeaderCtrl::DrawItem(dc, wxRect(0, 0, 100, 24), "Name", wxLIST_FORMAT_LEFT, false, true, ascending);
        });
        // The narrowest drawn row of the triangle's area is its apex.
        const Colorref face = Probe(shot, 99, 1);
        int bestRow = -1, bestWidth = 1000;
        for (int y = 0; y < 24; ++y) {
            int w = 0;
            // Only columns 70 to 99 are scanned, which keeps the left-aligned caption out of the
            // count. A pixel belongs to the arrow when it differs from the background sampled near
            // the right edge.
            for (int x = 70; x < 100; ++x) w += Probe(shot, x, y) != face;
            if (w > 0 && w < bestWidth) bestWidth = w, bestRow = y;
        }
        return bestRow;
    };
    // The item is 24 pixels high, so row 12 is its middle: the apex lies above it when ascending
    // and below it when descending.
    EXPECT_LT(apexRow(true), 12);
    EXPECT_GT(apexRow(false), 12);
}

}  // namespace
