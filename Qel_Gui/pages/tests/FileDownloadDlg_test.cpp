/*
 * Drives the file download dialog through its real controls, without showing it modally. The
 * recent addresses and the parse flag are global state: a test sets them before it builds the
 * dialog and reads them back after OK. Picking a recent address or taking one from the clipboard
 * also fills in the file name. Refused input must leave the dialog open and the recent list
 * unchanged.
 */
#include "FileDownloadDlg.h"

#include <gtest/gtest.h>

#include "SourceDialogLogic.h"
#include "WxDialogTestSupport.h"

namespace {

using Rows = std::vector<std::string>;

// Stands in for the system clipboard. The flag hasText is separate from the text, so a test can
// report that no text is available while the string still holds an earlier address.
struct FakeClipboard final : ClipboardAccess {
    bool Open() override { return true; }
    void Close() override {}
    bool PutText(const std::string& t) override {
        text = t;
        return true;
    }
    bool HasText() override { return hasText; }
    std::string GetText() override { return text; }
    bool hasText = true;
    std::string text;
};

class FileDownloadDlgTest : public pages_testing::DialogTest {};

// Picking row 1 moves it to the top and names the file "two.wma", without folder or query. Row 0
// is then the same address, so the second pick must give the same name.
TEST_F(FileDownloadDlgTest, APickedUrlMovesUpAndNamesTheFile) {
    SetRecentUrls({"http://a/one.mp3", "http://b/dir/two.wma?x=1", "http://c/three.ogg"});
    CFileDownloadDlg dialog(frame);
    auto* combo = Control<wxComboBox>(dialog, CFileDownloadDlg::kIdUrl);
    auto* name = Control<wxTextCtrl>(dialog, CFileDownloadDlg::kIdFileName);
    EXPECT_EQ(Text(combo), "");
    Pick(combo, 1);
    EXPECT_EQ(ComboRows(combo), (Rows{"http://b/dir/two.wma?x=1", "http://a/one.mp3", "http://c/three.ogg"}));
    EXPECT_EQ(Text(name), "two.wma");
    Pick(combo, 0);
    EXPECT_EQ(Text(name), "two.wma");
}

TEST_F(FileDownloadDlgTest, GetClipboardTakesTheUrlAndItsFileName) {
    CFileDownloadDlg dialog(frame);
    FakeClipboard clipboard;
    dialog.SetClipboard(&clipboard);
    clipboard.text = "http://h/media/clip.wma?id=3";
    Click(dialog, CFileDownloadDlg::kIdGetClipboard);
    EXPECT_EQ(Text(Control<wxComboBox>(dialog, CFileDownloadDlg::kIdUrl)), clipboard.text);
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CFileDownloadDlg::kIdFileName)), "clip.wma");

    clipboard.hasText = false;
    // The failed read must also clear the address left by the first click, besides showing the
    // message.
    Click(dialog, CFileDownloadDlg::kIdGetClipboard);
    EXPECT_EQ(shown.texts, Rows{"There is no text (ANSI) data on the Clipboard."});
    EXPECT_EQ(Text(Control<wxComboBox>(dialog, CFileDownloadDlg::kIdUrl)), "");
}

TEST_F(FileDownloadDlgTest, OkStaysOpenOnMissingOrInvalidInput) {
    struct Case {
        const char* url;
        const char* name;
        bool message;
    } cases[] = {
        {"", "", false},
        {"http://h/a.mp3", "", false},
        {"", "song", false},
        {"http://h/a.mp3", "a|b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " | " + c.name);
        shown.texts.clear();
        SetRecentUrls({"keep"});
        CFileDownloadDlg dialog(frame);
        Control<wxComboBox>(dialog, CFileDownloadDlg::kIdUrl)->SetValue(c.url);
        Control<wxTextCtrl>(dialog, CFileDownloadDlg::kIdFileName)->SetValue(c.name);
        Click(dialog, wxID_OK);
        // The return code stays 0 because a refused OK does not end the dialog.
        EXPECT_EQ(dialog.GetReturnCode(), 0);
        EXPECT_EQ(shown.texts, c.message ? Rows{kInvalidFileNameMessage} : Rows{});
        EXPECT_EQ(RecentUrls()[0], "keep");
    }
}

TEST_F(FileDownloadDlgTest, OkKeepsTheUrlFirstAndTheParseFlag) {
    SetRecentUrls({"http://a/1", "http://a/2", "http://a/3", "http://a/4", "http://a/5"});
    g_GuiSettings.AutoParse = 0;
    CFileDownloadDlg dialog(frame);
    Control<wxComboBox>(dialog, CFileDownloadDlg::kIdUrl)->SetValue("http://new/song.mp3");
    Control<wxTextCtrl>(dialog, CFileDownloadDlg::kIdFileName)->SetValue("song.mp3");
    Control<wxCheckBox>(dialog, CFileDownloadDlg::kIdParse)->SetValue(true);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.UrlText(), "http://new/song.mp3");
    EXPECT_EQ(dialog.FileNameText(), "song.mp3");
    EXPECT_EQ(RecentUrls(), (Rows{"http://new/song.mp3", "http://a/1", "http://a/2", "http://a/3", "http://a/4"}));
    EXPECT_EQ(+g_GuiSettings.AutoParse, 1);
}

}  // namespace
