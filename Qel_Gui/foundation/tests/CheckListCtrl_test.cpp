/*
 * Checks that the check box in a list's first column header and the boxes of its rows stay in
 * step. The fixture builds a three-row list with check boxes on and the header set up. One test
 * changes rows and reads the header image, 2 with all three rows checked and 1 otherwise; the
 * other sends header clicks and reads the rows.
 */
#include "CheckListCtrl.h"

#include <gtest/gtest.h>

#include "WxTestSupport.h"

namespace {

class CheckListTest : public ::testing::Test {
protected:
    CheckListTest() {
        list = new CCheckListCtrl(window.panel, 1300, wxPoint(0, 0), wxSize(300, 150));
        list->InsertColumn(0, "Day", wxLIST_FORMAT_LEFT, 100);
        list->InsertColumn(1, "Time", wxLIST_FORMAT_LEFT, 100);
        for (int i = 0; i < 3; ++i) list->InsertItem(i, wxString::Format("row %d", i));
        list->EnableCheckBoxes(true);
        EXPECT_EQ(list->InitCheckHeader(), 1);
    }
    // Runs the handlers synchronously, so callers can check the rows right after it returns.
    void HeaderClick(int column) {
        wxListEvent event(wxEVT_LIST_COL_CLICK, list->GetId());
        event.SetEventObject(list);
        event.m_col = column;
        list->ProcessWindowEvent(event);
    }
    // Reads the image from column 0 itself, so tests can compare it with Header().
    int HeaderImage() {
        wxListItem item;
        item.SetMask(wxLIST_MASK_IMAGE);
        list->GetColumn(0, item);
        return item.GetImage();
    }
    WindowFixture window;
    // Not deleted here: a wx parent window destroys its children.
    CCheckListCtrl* list;
};

TEST_F(CheckListTest, TheHeaderBoxFollowsTheRows) {
    EXPECT_EQ(list->InitCheckHeader(), 1) << "once per control";
    EXPECT_EQ(HeaderImage(), 1);
    list->CheckItem(0, true);
    list->CheckItem(1, true);
    EXPECT_EQ(list->Header().GetImage(), 1);
    list->CheckItem(2, true);
    EXPECT_EQ(list->Header().GetImage(), 2) << "checking the last unchecked row checks the header";
    EXPECT_EQ(HeaderImage(), 2);
    list->CheckItem(1, false);
    EXPECT_EQ(list->Header().GetImage(), 1);
}

TEST_F(CheckListTest, OnlyTheFirstColumnsHeaderChecksEveryRow) {
    HeaderClick(1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list->IsItemChecked(i));
    HeaderClick(0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list->IsItemChecked(i));
    EXPECT_EQ(list->Header().GetImage(), 2);
    // With every row checked, the same click now clears them.
    HeaderClick(0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list->IsItemChecked(i));
    EXPECT_EQ(list->Header().GetImage(), 1);
}

}  // namespace
