/*
 * Tests the download page, which starts downloads through the host it is given. A valid OK starts
 * the download, switches to the recording window page and saves the address and the parse flag,
 * while the page itself stays visible. FakeHost records these calls, so the tests need no real
 * main window.
 */
#include "FileDownloadPage.h"

#include <gtest/gtest.h>

#include "LinkPagesTestSupport.h"
#include "SourceDialogLogic.h"
#include "WxDialogTestSupport.h"

using namespace pages_testing;

namespace {

class FileDownloadPageTest : public DialogTest {
protected:
    // ChangeValue sends no text event, so the controls are filled without setting off handlers
    // that react to typing.
    void Fill(const std::string& url, const std::string& name) {
        Control<wxComboBox>(*page, CFileDownloadPage::kIdUrl)->ChangeValue(wxString::FromUTF8(url));
        Control<wxTextCtrl>(*page, CFileDownloadPage::kIdFileName)->ChangeValue(wxString::FromUTF8(name));
    }
    FakeHost host;
    // Each test creates the page itself, after setting the globals or host flags it depends on.
    CFileDownloadPage* page = nullptr;
};

TEST_F(FileDownloadPageTest, DownloadNowStartsShowsTheRecordingWindowAndRemembersTheUrl) {
    SetRecentUrls({"http://old.example/1"});
    g_GuiSettings.AutoParse = 1;
    page = new CFileDownloadPage(frame, host);  // the frame owns it
    EXPECT_TRUE(Control<wxCheckBox>(*page, CFileDownloadPage::kIdParse)->GetValue());
    Check(Control<wxCheckBox>(*page, CFileDownloadPage::kIdParse), false);
    Fill("http://files.example/big.zip", "big.zip");
    Click(*page, wxID_OK);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, "http://files.example/big.zip");
    EXPECT_EQ(host.downloads[0].fileName, "big.zip");
    EXPECT_FALSE(host.downloads[0].range);
    EXPECT_EQ(host.shownPages, std::vector<int>{kRecordingWindowPageIndex});
    EXPECT_EQ(RecentUrls()[0], "http://files.example/big.zip");
    EXPECT_EQ(RecentUrls()[1], "http://old.example/1");
    EXPECT_EQ(+g_GuiSettings.AutoParse, 0);
    EXPECT_TRUE(page->IsShown());
}

TEST_F(FileDownloadPageTest, FaultyInputStartsNothing) {
    page = new CFileDownloadPage(frame, host);
    const struct {
        const char* url;
        const char* name;
        bool message;
    } cases[] = {{"http://a.example/x", "", false}, {"", "x.mp3", false}, {"http://a.example/x", "a/b", true}};
    for (const auto& c : cases) {
        shown.texts.clear();
        Fill(c.url, c.name);
        Click(*page, wxID_OK);
        EXPECT_EQ(shown.texts.size(), c.message ? 1u : 0u) << c.name;
    }
    // Checked after the loop, so one assertion covers all three faulty inputs.
    EXPECT_TRUE(host.downloads.empty());
    EXPECT_TRUE(host.shownPages.empty());
    EXPECT_EQ(RecentUrls()[0], "");
}

// Without a main window nothing can be started, but the switch to the recording window page still
// takes place.
TEST_F(FileDownloadPageTest, WithoutMainWindowOnlyThePageSwitches) {
    host.mainWindow = false;
    page = new CFileDownloadPage(frame, host);
    Fill("http://a.example/x.mp3", "x.mp3");
    Click(*page, wxID_OK);
    EXPECT_TRUE(host.downloads.empty());
    EXPECT_EQ(host.shownPages, std::vector<int>{kRecordingWindowPageIndex});
}

}  // namespace
