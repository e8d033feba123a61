/*
 * Runs the CSavedLinks page as a real window inside the test frame, with fakes for the host, the
 * schedules, the dialogs and the stored settings. The page reads data/savedlinks.txt when it is
 * first shown or when InitPage is called, and writes the rows and the column widths back when it
 * is destroyed. Commands reach it either through OnPageMessage or as menu events, and the tests
 * then look at the list or at what the fakes recorded. Tests of the destroy path run an idle pass
 * before they read the results.
 */
#include "SavedLinksPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LinkPageCommands.h"
#include "LinkPagesTestSupport.h"
#include "MemoryProfile.h"
#include "SortListLogic.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

using namespace pages_testing;

namespace {

// Binary mode keeps the \r\n pairs as they are in the file. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The page works with the fakes by address. As fixture members they are destroyed after TearDown
// has run, so they are still there for a page that ends with the frame. No data file exists until
// a test writes one.
class SavedLinksPageTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], recordings.Path().c_str());
    }
    std::string DataFile() const { return recordings.Path() + "/data/savedlinks.txt"; }
    // A page in the frame, destroyed at the end of the test (the destroy path is the one under test).
    CSavedLinks* MakePage() {
        auto* page = new CSavedLinks(frame, host, schedules, &dialogs, nullptr);  // the frame owns it
        // Set before a test touches the page, because the column widths are saved to this store at
        // destroy.
        page->SetProfileStore(&profile);
        return page;
    }
    corvasso::testing::TempFolder recordings;
    FakeHost host;
    FakeSchedules schedules;
    FakeDialogs dialogs;
    MemoryProfile profile;
};

TEST_F(SavedLinksPageTest, ReadAtFirstShowAndWrittenBackAtDestroy) {
    recordings.Write("data/savedlinks.txt", "http://a.example/A$A$mp3$t1\r\nhttp://a.example/B$B$mp3$t2\r\n");
    CSavedLinks* page = MakePage();
    // A new wxWidgets child window counts as shown. Hiding it first makes the Show below a real
    // change, which is what sets off the first read.
    page->Hide();
    EXPECT_FALSE(page->IsInitialised());
    page->Show();
    ASSERT_TRUE(page->IsInitialised());
    ASSERT_EQ(page->List().GetItemCount(), 2);
    // Each line read goes in above the earlier ones, so the file order A, B appears as B, A.
    EXPECT_EQ(page->List().GetCellText(0, 1), "B");

    const SavedLink link = MakeSavedLink("http://a.example/C", "C", "aac", "t3");
    long result = 0;
    // The message carries the address of the link as an integer, so the link must live until the
    // call returns. The new row goes on top: C, B, A.
    ASSERT_TRUE(page->OnPageMessage(UM_LINK_ADDED, reinterpret_cast<std::uintptr_t>(&link), 0, &result));
    EXPECT_EQ(result, 1);
    page->List().SetColumnWidth(0, 333);
    page->Destroy();
    wxTheApp->ProcessIdle();
    // The rows are written from the top down, so the file now holds C, B, A where it began with A,
    // B.
    EXPECT_EQ(ReadBytes(DataFile()),
              "http://a.example/C$C$aac$t3\r\nhttp://a.example/B$B$mp3$t2\r\nhttp://a.example/A$A$mp3$t1\r\n");
    const auto widths = DecodeColumnWidths(profile.values.at("OurListCtrls/1219"));
    ASSERT_TRUE(widths);
    EXPECT_EQ(widths->at(0), 333);
}

// A page that was never shown has an empty list. Writing that list back would wipe the user's
// file, so destroy has to leave both the file and the stored widths alone.
TEST_F(SavedLinksPageTest, APageNeverShownNeitherReadsNorWrites) {
    recordings.Write("data/savedlinks.txt", "http://a.example/A$A$mp3$t1\r\n");
    CSavedLinks* page = MakePage();
    page->Hide();
    page->Destroy();
    wxTheApp->ProcessIdle();
    EXPECT_EQ(ReadBytes(DataFile()), "http://a.example/A$A$mp3$t1\r\n");
    EXPECT_TRUE(profile.values.empty());
}

TEST_F(SavedLinksPageTest, MenuCommandsRunAsMessagesAndFromTheMenu) {
    CSavedLinks* page = MakePage();
    page->InitPage();
    std::vector<std::string> texts;
    // An item with id 0 is a separator, shown as "-" in the expected list.
    for (const LinkPageMenuItem& item : page->MenuItems()) texts.push_back(item.id == 0 ? "-" : item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Record", "-", "Timed Recording", "-", "Rename URL / File Name", "-",
                                               "Copy URL", "-", "Find Text", "-", "Clear List", "Add URL",
                                               "Delete URL", "-", "Schedule Recording"}));

    // The fake dialog hands out queued answers, so one has to be waiting before the command runs.
    // The name and extension are joined: "news" and "mp3" become "news.mp3".
    dialogs.urlAnswers.push_back({"http://a.example/new", "news", "mp3"});
    ASSERT_TRUE(page->OnPageMessage(ID_LINKS_ADDURL, 0, 0, nullptr));
    ASSERT_EQ(page->List().GetItemCount(), 1);
    EXPECT_EQ(page->List().GetCellText(0, 1), "news.mp3");

    // Timed Recording of the selected row hands the range to the download.
    page->Rows().Select(0);
    dialogs.timeRange = TimeRange{0, 120};
    page->OnPageMessage(ID_LINKS_TIMEDRECORDING, 0, 0, nullptr);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].fileName, "news.mp3");
    EXPECT_EQ(host.downloads[0].range->length, 120);
    // Starting the download must also bring up the recording page.
    EXPECT_EQ(host.shownPages, std::vector<int>{kRecordingWindowPageIndex});

    // This message is not one the page handles, and it says so by returning false.
    EXPECT_FALSE(page->OnPageMessage(UM_SET_SCHEDULE_PLUS, 0, 0, nullptr));
}

TEST_F(SavedLinksPageTest, TheRealContextMenuBuildsWithoutAssertionsAndItsItemsRunTheirCommands) {
    CSavedLinks* page = MakePage();
    page->InitPage();
    dialogs.urlAnswers.push_back({"http://a.example/new", "news", "mp3"});
    ASSERT_TRUE(page->OnPageMessage(ID_LINKS_ADDURL, 0, 0, nullptr));
    ASSERT_EQ(page->List().GetItemCount(), 1);

    std::unique_ptr<wxMenu> menu;
    {
        // The inner scope limits the guard to the building of the menu.
        AssertionsFailTheTest assertions;  // an item id the toolkit refuses fails here
        menu = page->BuildMenu();
    }
    // Nine commands and six separators.
    ASSERT_EQ(menu->GetMenuItemCount(), 15u);
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator()) continue;
        EXPECT_LE(item->GetId(), 0x7fff) << item->GetItemLabelText();
    }
    const int clear = menu->FindItem("Clear List");
    ASSERT_NE(clear, wxNOT_FOUND);
    wxCommandEvent chosen(wxEVT_MENU, clear);
    // The command runs inside this call, so the list can be checked right after it without
    // handling queued events.
    page->ProcessWindowEvent(chosen);
    EXPECT_EQ(page->List().GetItemCount(), 0);
}

TEST_F(SavedLinksPageTest, WideningAndHeighteningFollowTheAnchors) {
    frame->SetClientSize(500, 300);
    CSavedLinks* page = MakePage();
    // The first layout fixes the starting rectangles. Without it the differences below would
    // include the initial placement.
    frame->Layout();
    wxWindow* list = page->FindWindow(CSavedLinks::kIdList);
    wxWindow* record = page->FindWindow(CSavedLinks::kIdRecord);
    const wxRect listBefore = list->GetRect(), recordBefore = record->GetRect();
    frame->SetClientSize(600, 400);
    frame->Layout();
    // The client area grows by 100 each way. The list takes all of it, while the Record button
    // moves down by 100, keeps its height and gets wider by an amount the test leaves open.
    EXPECT_EQ(list->GetRect().width - listBefore.width, 100);
    EXPECT_EQ(list->GetRect().height - listBefore.height, 100);
    EXPECT_EQ(record->GetRect().y - recordBefore.y, 100);
    EXPECT_GT(record->GetRect().width, recordBefore.width);
    EXPECT_EQ(record->GetRect().height, recordBefore.height);
}

}  // namespace
