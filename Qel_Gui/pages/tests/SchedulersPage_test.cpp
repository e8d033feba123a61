/*
 * Drives the schedulers page with one active schedule against fakes for the host, the schedules
 * and the dialogs, and checks what reaches them. The fixture fills the shared GUI settings and the
 * global schedule list first, then creates and initialises the page, so there is one row to act
 * on. The tests select that row, send commands as page messages, menu events or list events, and
 * read the cells, the fakes' records or the saved files.
 */
#include "SchedulersPage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "LinkPageCommands.h"
#include "LinkPagesTestSupport.h"
#include "MemoryProfile.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

using namespace pages_testing;

namespace {

class SchedulersPageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], recordings.Path().c_str());
        ScheduleEntry e{};
        e.id = 42;
        std::strcpy(e.url, "http://radio.example/news");
        std::strcpy(e.fileName, "news");
        e.active = 1;
        e.start = 1227175200;
        e.duration = 1800;
        g_Schedulers = {e};
        page = new CSchedulersPage(frame, host, schedules, &dialogs);  // the frame owns it
        page->SetProfileStore(&profile);
        page->InitPage();
    }
    std::string Toggle() {
        for (const LinkPageMenuItem& item : page->MenuItems())
            if (item.id == ID_SCHED_TOGGLE) return item.text;
        return {};
    }
    corvasso::testing::TempFolder recordings;
    FakeHost host;
    FakeSchedules schedules;
    FakeDialogs dialogs;
    MemoryProfile profile;
    CSchedulersPage* page = nullptr;
};

TEST_F(SchedulersPageTest, ToggleIsRelabelledAndSwitchingOffTellsTheSchedules) {
    // The label follows the selection: On with no row selected, Off once the active row is
    // selected, and On again when that row has become inactive.
    EXPECT_EQ(Toggle(), "Turn Scheduler On");
    page->Rows().Select(0);
    EXPECT_EQ(Toggle(), "Turn Scheduler Off");
    long result = 0;
    ASSERT_TRUE(page->OnPageMessage(ID_SCHED_TOGGLE, 0, 0, &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(page->List().GetCellText(0, 1), "inactive");
    // The schedules are told the row index, 0, and not the entry's id, 42.
    EXPECT_EQ(schedules.changed, std::vector<std::size_t>{0});
    EXPECT_EQ(Toggle(), "Turn Scheduler On");
}

TEST_F(SchedulersPageTest, TheRealContextMenuCarriesTheRelabelledToggleAndRunsIt) {
    page->Rows().Select(0);
    std::unique_ptr<wxMenu> menu;
    {
        AssertionsFailTheTest assertions;
        menu = page->BuildMenu();
    }
    const int toggle = menu->FindItem("Turn Scheduler Off");
    ASSERT_NE(toggle, wxNOT_FOUND);
    wxCommandEvent chosen(wxEVT_MENU, toggle);
    page->ProcessWindowEvent(chosen);
    EXPECT_EQ(page->List().GetCellText(0, 1), "inactive");
}

TEST_F(SchedulersPageTest, RecordNowAndDoubleClickAndSaveAtDestroy) {
    page->Rows().Select(0);
    page->OnPageMessage(ID_LINKS_RECORD, 0, 0, nullptr);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, "http://radio.example/news");
    EXPECT_EQ(host.downloads[0].fileName, "news");

    wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, CSchedulersPage::kIdList);
    // An event built by hand has no source, so the list is set as its object before it is
    // processed.
    activated.SetEventObject(&page->List());
    page->List().ProcessWindowEvent(activated);
    EXPECT_EQ(schedules.entryDialogs, std::vector<std::size_t>{0});

    // The page pointer must not be used after this; what follows looks at the disk and the
    // profile.
    page->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(std::filesystem::exists(recordings.Path() + "/data/savedSchedulers.txt"));
    EXPECT_EQ(profile.values.count("OurListCtrls/1227"), 1u);
}

}  // namespace
