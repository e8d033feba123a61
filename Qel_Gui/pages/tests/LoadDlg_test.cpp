/*
 * Drives the URL-loading dialog through its real wx controls and checks what it leaves in
 * g_GuiSettings, g_InputFiles and the recorded parent messages. The settings are seeded before the
 * dialog is built, because the constructor copies them into the controls; the test then picks,
 * types or clicks and reads the globals back. The return code tells the outcomes apart: 0 while
 * the dialog is still open, wxID_OK after a confirmed URL, wxID_CANCEL after files were browsed.
 */
#include "LoadDlg.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "GuiMessages.h"
#include "WxDialogTestSupport.h"
#include "WxTestSupport.h"

namespace {

using pages_testing::Message;
using Rows = std::vector<std::string>;

// Replaces the system file dialog, so the test decides the answer. A cancel returns false and
// leaves the caller's list untouched.
struct FakePicker final : LocalFilePicker {
    bool Pick(const std::string&, const std::string&, std::vector<std::string>* paths) override {
        if (!choose) return false;
        *paths = chosen;
        return true;
    }
    bool choose = true;
    std::vector<std::string> chosen;
};

class LoadDlgTest : public pages_testing::DialogTest {};

TEST_F(LoadDlgTest, OpensWithTheRecentUrlsAndAnEmptyText) {
    SetRecentUrls({"http://a/1", "", "http://a/3"});
    g_GuiSettings.AutoParse = 1;
    CLoadDlg dialog(frame, &poster);
    auto* combo = Control<wxComboBox>(dialog, CLoadDlg::kIdUrl);
    // The empty second field is skipped, so the combo box has two rows and row numbers differ from
    // field numbers.
    EXPECT_EQ(ComboRows(combo), (Rows{"http://a/1", "http://a/3"}));
    EXPECT_EQ(Text(combo), "");
    EXPECT_TRUE(Control<wxCheckBox>(dialog, CLoadDlg::kIdParse)->GetValue());
}

TEST_F(LoadDlgTest, AFourthRecentUrlPickedAndConfirmedIsStoredFirst) {
    SetRecentUrls({"a", "b", "c", "d", "e"});
    CLoadDlg dialog(frame, &poster);
    auto* combo = Control<wxComboBox>(dialog, CLoadDlg::kIdUrl);
    Pick(combo, 3);
    // The move happens at the pick, before OK: row 3 goes to the top and the rows that stood above
    // it shift down by one.
    EXPECT_EQ(ComboRows(combo), (Rows{"d", "a", "b", "c", "e"}));
    EXPECT_EQ(Text(combo), "d");
    Control<wxCheckBox>(dialog, CLoadDlg::kIdParse)->SetValue(true);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.UrlText(), "d");
    EXPECT_EQ(RecentUrls(), (Rows{"d", "a", "b", "c", "e"}));
    // Unary plus yields a promoted copy, so the macro does not bind a reference to the settings
    // field itself.
    EXPECT_EQ(+g_GuiSettings.AutoParse, 1);
    EXPECT_TRUE(poster.messages.empty());
}

TEST_F(LoadDlgTest, ATypedUrlBecomesTheFirstRecentUrl) {
    g_GuiSettings.AutoParse = 1;
    CLoadDlg dialog(frame, &poster);
    auto* combo = Control<wxComboBox>(dialog, CLoadDlg::kIdUrl);
    EXPECT_EQ(combo->GetCount(), 0u);
    combo->SetValue("http://host/live.mp3");
    Control<wxCheckBox>(dialog, CLoadDlg::kIdParse)->SetValue(false);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.UrlText(), "http://host/live.mp3");
    EXPECT_EQ(RecentUrls(), (Rows{"http://host/live.mp3", "", "", "", ""}));
    EXPECT_EQ(+g_GuiSettings.AutoParse, 0);
}

// A real Enter key typed into the URL field (the X server's own key event) presses OK.
TEST_F(LoadDlgTest, EnterInTheUrlFieldPressesOk) {
    CLoadDlg dialog(frame, &poster);
    auto* combo = Control<wxComboBox>(dialog, CLoadDlg::kIdUrl);
    dialog.Show();
    combo->SetValue("http://host/typed.mp3");
    combo->SetFocus();
    // Focus may land on the text control inside the combo box, so another focused window is
    // accepted too. The simulated key goes to whatever has focus, so it must not be sent earlier.
    ASSERT_TRUE(RunUntil([&] { return combo->HasFocus() || wxWindow::FindFocus() != nullptr; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(RunUntil([&] { return dialog.GetReturnCode() == wxID_OK; }));
    EXPECT_EQ(dialog.UrlText(), "http://host/typed.mp3");
    EXPECT_EQ(RecentUrls()[0], "http://host/typed.mp3");
}

TEST_F(LoadDlgTest, BrowseHandsTheFilesToTheParentAndCancelsTheDialog) {
    CLoadDlg dialog(frame, &poster);
    FakePicker picker;
    dialog.SetFilePicker(&picker);

    picker.choose = false;  // the file dialog cancelled: the Load dialog stays
    Click(dialog, CLoadDlg::kIdBrowse);
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_TRUE(poster.messages.empty());

    picker.choose = true;
    picker.chosen = {"/music/a.mp3", "/music/b.wma"};
    Click(dialog, CLoadDlg::kIdBrowse);
    // The dialog ends as cancelled although files were chosen: they travel through g_InputFiles
    // and the posted message, not as a URL.
    EXPECT_EQ(dialog.GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(g_InputFiles, picker.chosen);
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_ADD_INPUT_FILES, 0, 0}}));
}

}  // namespace
