// The Recordings window on a private X server, with a small recording folder: the pages read
// their rows on their first showing, commands reach the shown page as messages, the close box
// hides the window, and the recordings pages share one set of column widths.
#include "RecordingsWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "IniFile.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

namespace {

using corvasso::testing::TempFolder;
using pages_testing::Message;
using Names = std::vector<std::string>;

// Stands in for the stored settings with a map keyed "section/entry", so a test can look up a key
// such as "OurListCtrls/1222" directly. It belongs to the fixture and not to a window, which lets
// a second window in the same test read what the first one wrote.
struct MemoryProfile final : ListProfileStore {
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override {
        // An entry that was never written gives nullopt, not an empty vector, so the caller can
        // tell "nothing stored" from a stored value.
        auto it = values.find(section + "/" + entry);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& value) override {
        values[section + "/" + entry] = value;
        return true;
    }
    std::map<std::string, std::vector<std::uint8_t>> values;
};

class RecordingsWindowTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::strcpy(g_GuiSettings.OutputDirectry[0], root.Path().c_str());
        // The folder list is global. It is emptied here and again in TearDown, so that folders
        // read by one test do not turn up in the next.
        FreeRecordingFolders(&g_RecordingFolderList);
        root.Write("one.mp3", "1");
        // Lies one folder down on purpose: the Mp3 page is expected to list it beside one.mp3.
        root.Write("station/two.mp3", "22");
        root.Write("show.wma", "3");
        root.Write("clip.flv", "4");
        root.Write("data/one.ini", "");
        // The ini file shares its base name with one.mp3. The Mp3 page shows this address in
        // column 6, while two.mp3, which has no such file, gets an empty cell.
        SetIniValue("Url", "http://h/one", "MyRecording", root.File("data/one.ini"));
        // The links keep addresses, not copies, so the poster and the profile have to outlive
        // every window built from them.
        links.mainWindow = &poster;
        links.profile = &profile;
    }
    void TearDown() override {
        FreeRecordingFolders(&g_RecordingFolderList);
        DialogTest::TearDown();
    }
    static Names Column(CRecordingsListPage& page, int column) {
        Names texts;
        for (int row = 0; row < page.List().GetItemCount(); ++row) texts.push_back(page.List().GetCellText(row, column));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // Pass only an index that holds a list page. ASSERT_NE cannot be used in a function that
    // returns a value, and EXPECT_NE records a null page without leaving the function.
    static CRecordingsListPage& ListPage(CRecordingsWindow& window, int index) {
        auto* page = dynamic_cast<CRecordingsListPage*>(window.GetPage(index));
        EXPECT_NE(page, nullptr) << index;
        return *page;
    }
    // Delivers queued events without running an event loop. The passes are repeated so that an
    // event queued by a handler is delivered as well.
    static void Flush() {
        for (int i = 0; i < 3; ++i) wxTheApp->ProcessPendingEvents();
    }

    TempFolder root;
    MemoryProfile profile;
    RecordingsPageLinks links;
};

TEST_F(RecordingsWindowTest, PagesListTheRecordingFolderByTypeWhenFirstShown) {
    // Windows are made with new and ended with Destroy, because wxWidgets deletes a top-level
    // window itself, at idle time.
    auto* window = new CRecordingsWindow(frame, links);
    EXPECT_EQ(window->GetTitle(), "Recordings");
    EXPECT_FALSE(window->IsShown());
    // Page numbers and book positions differ: position 5 is the parent node "Saved Recordings",
    // while page 5 is "Windows Media". Go through g_RecordingsPageIndex whenever the book is asked
    // about a page.
    EXPECT_EQ(window->Book().GetPageText(g_RecordingsPageIndex[5]), "Windows Media");
    EXPECT_EQ(window->Book().GetPageParent(g_RecordingsPageIndex[8]), 5);
    EXPECT_EQ(window->Book().GetPageText(5), "Saved Recordings");

    CRecordingsListPage& mp3 = ListPage(*window, 7);
    EXPECT_FALSE(mp3.IsInitialized());
    window->ShowAtPage(7);
    EXPECT_TRUE(mp3.IsInitialized());
    EXPECT_EQ(Column(mp3, 0), (Names{"one.mp3", "two.mp3"}));
    EXPECT_EQ(mp3.List().GetColumnCount(), 8);
    EXPECT_EQ(Column(mp3, 6), (Names{"", "http://h/one"}));
    EXPECT_FALSE(ListPage(*window, 8).IsInitialized());  // not shown yet: nothing read

    // Changing the page of a window that is already visible also counts as a first showing, so
    // page 8 reads its rows here without ShowAtPage.
    window->SetActivePage(8);
    EXPECT_EQ(Column(ListPage(*window, 8), 0), (Names{"clip.flv"}));
    EXPECT_EQ(ListPage(*window, 8).List().GetColumnCount(), 6);
    window->SetActivePage(5);
    EXPECT_EQ(Column(ListPage(*window, 5), 0), (Names{"show.wma"}));
    window->Destroy();
}

TEST_F(RecordingsWindowTest, CommandsReachTheShownPageAsMessages) {
    auto* window = new CRecordingsWindow(frame, links);
    window->ShowAtPage(0);
    EXPECT_EQ(window->GetActivePageIndex(), 0);
    window->ForwardToActivePage(ID_REC_STOPRECORDINGS);
    EXPECT_TRUE(poster.messages.empty());  // queued
    Flush();
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_STOP_RECORDING, 0, 0}}));

    // The Exit button stops every unit and hides the window.
    poster.messages.clear();
    Click(*window->RecordingPage(), kExitButtonId);
    Flush();
    // The last field is 1 here and 0 for ID_REC_STOPRECORDINGS above; it is the one difference
    // between the two messages.
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_STOP_RECORDING, 0, 1}}));
    EXPECT_FALSE(window->IsShown());

    // Rows of download units by message.
    ProductNode unit;
    unit.id = 12;
    unit.kind = 19;
    unit.fileName = root.File("live.mp3");
    // The address of the unit travels as an integer. The row is checked without a Flush, so
    // SendToPage has to do its work before it returns, while the local unit is still alive.
    // Sending id 12 twice must leave one row, not two.
    window->SendToPage(0, UM_SHOW_PRODUCT_NODE, reinterpret_cast<std::uintptr_t>(&unit), 0);
    window->SendToPage(0, UM_SHOW_PRODUCT_NODE, reinterpret_cast<std::uintptr_t>(&unit), 0);
    EXPECT_EQ(window->RecordingPage()->List().GetItemCount(), 1);
    int id = 0;
    // The test selects no row itself, yet the page must report unit 12 as the selected one.
    EXPECT_EQ(window->RecordingPage()->GetSelectedTaskId(&id), 0);
    EXPECT_EQ(id, 12);

    // Delete on the Mp3 page with nothing selected warns and keeps the files.
    window->ShowAtPage(7);
    window->ForwardToActivePage(ID_REC_DELETEFILES);
    Flush();
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].second, kNoItemSelected);
    EXPECT_TRUE(std::filesystem::exists(root.File("one.mp3")));
    window->Destroy();
}

TEST_F(RecordingsWindowTest, EveryPagesRealContextMenuBuildsWithoutAssertionsAndRunsItsItems) {
    auto* window = new CRecordingsWindow(frame, links);
    for (int index : {0, 5, 6, 7, 8}) {
        window->ShowAtPage(index);
        std::unique_ptr<wxMenu> menu;
        {
            pages_testing::AssertionsFailTheTest assertions;  // an item id the toolkit refuses fails here
            menu = ListPage(*window, index).BuildMenu();
        }
        ASSERT_GT(menu->GetMenuItemCount(), 0u) << index;
        for (const wxMenuItem* item : menu->GetMenuItems()) {
            if (item->IsSeparator()) continue;
            // 0x7fff is the largest signed 16-bit number and the highest id the test accepts for a
            // menu item. Separators are skipped because they run no command.
            EXPECT_LE(item->GetId(), 0x7fff) << index << " " << item->GetItemLabelText();
        }
    }

    // Delete Files chosen from the Mp3 page's menu, with nothing selected, warns.
    window->ShowAtPage(7);
    // The item is found by its label, so the test does not rely on its id being equal to a command
    // constant. The menu is a temporary that is gone after this statement, so the page has to
    // understand the id without it.
    const int del = ListPage(*window, 7).BuildMenu()->FindItem("Delete Files");
    ASSERT_NE(del, wxNOT_FOUND);
    wxCommandEvent chosen(wxEVT_MENU, del);
    ListPage(*window, 7).ProcessWindowEvent(chosen);
    Flush();
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].second, kNoItemSelected);
    window->Destroy();
}

TEST_F(RecordingsWindowTest, PagesOfOtherUnitsTakeTheirPlacesAndCloseHides) {
    auto* window = new CRecordingsWindow(frame, links);
    // A page from outside must be created as a child of PageParent() before it is handed to
    // SetPage.
    auto* links3 = new wxPanel(window->PageParent(), wxID_ANY);
    EXPECT_TRUE(window->SetPage(3, links3, "Saved Links"));
    // Place 5 already holds one of the window's own list pages, so the call has to answer false.
    EXPECT_FALSE(window->SetPage(5, new wxPanel(window->PageParent()), "no"));
    EXPECT_EQ(window->GetPage(3), links3);
    EXPECT_EQ(window->Book().GetPageText(g_RecordingsPageIndex[3]), "Saved Links");
    // Filling place 3 must leave its neighbour's title and the total of ten book pages as they
    // were.
    EXPECT_EQ(window->Book().GetPageText(g_RecordingsPageIndex[4]), "Scheduler");
    EXPECT_EQ(window->Book().GetPageCount(), 10u);
    EXPECT_NE(window->GetPage(1), nullptr);  // the placeholder
    window->ShowAtPage(3);
    window->ForwardToActivePage(ID_REC_DELETEFILES);  // a page that takes no messages
    Flush();
    // Close only hides, so the pointer stays valid and the window still needs its Destroy.
    window->Close();
    EXPECT_FALSE(window->IsShown());
    window->Destroy();
}

TEST_F(RecordingsWindowTest, RecordingsPagesShareOneSetOfColumnWidths) {
    {
        auto* window = new CRecordingsWindow(frame, links);
        window->ShowAtPage(5);
        ListPage(*window, 5).List().SetColumnWidth(2, 99);
        window->Destroy();
        // Destroy only schedules the deletion of a top-level window; the idle pass carries it out.
        // Without it the first window could still be alive when the profile is checked and the
        // second one is built.
        wxTheApp->ProcessIdle();
    }
    EXPECT_EQ(profile.values.count("OurListCtrls/1222"), 1u);
    EXPECT_EQ(profile.values.count("OurListCtrls/1198"), 0u);  // never shown: nothing written
    auto* window = new CRecordingsWindow(frame, links);
    window->ShowAtPage(6);
    // Width 99 was set on page 5 and comes back on page 6, which shows that both lists use the
    // same stored entry.
    EXPECT_EQ(ListPage(*window, 6).List().GetColumnWidth(2), 99);
    window->Destroy();
}

}  // namespace
