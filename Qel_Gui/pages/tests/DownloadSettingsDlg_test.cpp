/*
 * Operates the download settings dialog through its controls, from opening to OK or Cancel. The
 * stream type and the stored division method decide together which rule is shown and whether the
 * division row is visible at all. A chosen rule is written to g_GuiSettings at once, while the
 * name, number and folders wait for OK. A successful OK also hands two messages to the poster, and
 * a refused or cancelled dialog hands over none.
 */
#include "DownloadSettingsDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "SourceDialogLogic.h"
#include "WxDialogTestSupport.h"
#include "temp_folder.h"

namespace {

using pages_testing::Message;
using Rows = std::vector<std::string>;

// Stands in for the folder window. It keeps the title and start folder it was given; an empty
// chosen means the user cancelled, and then *folder is left as it was.
struct FakeFolderPicker final : FolderPicker {
    bool PickFolder(const std::string& t, const std::string& s, std::string* folder) override {
        title = t;
        start = s;
        if (chosen.empty()) return false;
        *folder = chosen;
        return true;
    }
    std::string chosen, title, start;
};

using pages_testing::Source;

class DownloadSettingsDlgTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The defaults differ, so the number shown in the dialog tells which rule supplied it.
        g_GuiSettings.DefaultFileSize = 60;
        g_GuiSettings.DefaultFileDuration = 30;
        g_GuiSettings.DefaultVADValue = 3;
        std::strcpy(g_GuiSettings.OutputDirectry[0], folder.Path().c_str());
    }
    // The result of FindWindow is used unchecked, so the id must belong to a control of this
    // dialog. The same holds for Shown.
    static std::string Label(wxWindow& dialog, int id) { return dialog.FindWindow(id)->GetLabel().ToStdString(); }
    static bool Shown(wxWindow& dialog, int id) { return dialog.FindWindow(id)->IsShown(); }
    static std::string RuleText(wxWindow& dialog) {
        auto* rule = Control<wxChoice>(dialog, CDownloadSettingsDlg::kIdRule);
        return rule->GetStringSelection().ToStdString();
    }
    // The order is part of the check: the view is shown before the download starts.
    const std::vector<Message> kStartMessages = {{true, UM_SHOW_RIPPING, 0, 0}, {false, UM_START_TRANS_DOWNLOADING, 0, 0}};
    corvasso::testing::TempFolder folder;
};

TEST_F(DownloadSettingsDlgTest, AShoutcastStreamOpensWithStreamTitleAndOkStartsTheDownload) {
    // For this stream type the stored 3 does not decide the rule: the dialog opens with the stream
    // title, and OK stores 6.
    g_GuiSettings.DivideFileMethod = 3;
    const SourceRecord source = Source("http://radio:8000/live.mp3", 3);
    CDownloadSettingsDlg dialog(frame, &source, &poster);
    EXPECT_EQ(RuleText(dialog), "stream title");
    EXPECT_FALSE(Shown(dialog, CDownloadSettingsDlg::kIdNumber));
    EXPECT_FALSE(Shown(dialog, CDownloadSettingsDlg::kIdUnit));
    EXPECT_TRUE(Shown(dialog, CDownloadSettingsDlg::kIdComparison));
    EXPECT_EQ(Label(dialog, CDownloadSettingsDlg::kIdComparison), "changed");
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdFileName)), "live");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 6);
    // The offered name "live" gets the extension of the URL back when it is stored.
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "live.mp3");
    EXPECT_EQ(poster.messages, kStartMessages);
}

// The hidden row takes its height with it: 40 pixels in the classic dialog font, the height of
// its controls at the desktop's font here, and the dialog keeps that height when shown.
TEST_F(DownloadSettingsDlgTest, AStreamWithoutDivisionOpensLowerByTheDivisionRow) {
    const SourceRecord shoutcast = Source("http://radio/live", 3);
    const SourceRecord other = Source("http://h/a.mp3", 1);
    g_GuiSettings.DivideFileMethod = 2;  // the full dialog shows every division control
    CDownloadSettingsDlg full(frame, &shoutcast, &poster);
    CDownloadSettingsDlg shrunk(frame, &other, &poster);
    // Both dialogs are shown and pending events handled before anything is measured, so that the
    // sizes and positions are final.
    full.Show();
    shrunk.Show();
    wxTheApp->Yield(true);
    wxWindow* skip = full.FindWindow(CDownloadSettingsDlg::kIdShutdown);
    // The row's height is the distance from the bottom of the shutdown check to the bottom of the
    // rule choice below it.
    const int row = full.FindWindow(CDownloadSettingsDlg::kIdRule)->GetRect().GetBottom() - skip->GetRect().GetBottom();
    EXPECT_GE(row, 30);
    // The client area, both buttons and the group box must differ by this same height, so the rest
    // of the layout is unchanged.
    EXPECT_EQ(full.GetClientSize().y - shrunk.GetClientSize().y, row);
    EXPECT_EQ(full.FindWindow(wxID_OK)->GetPosition().y - shrunk.FindWindow(wxID_OK)->GetPosition().y, row);
    EXPECT_EQ(full.FindWindow(wxID_CANCEL)->GetPosition().y - shrunk.FindWindow(wxID_CANCEL)->GetPosition().y, row);
    EXPECT_EQ(full.FindWindow(CDownloadSettingsDlg::kIdOthersGroup)->GetSize().y -
                  shrunk.FindWindow(CDownloadSettingsDlg::kIdOthersGroup)->GetSize().y,
              row);
    full.Hide();
    shrunk.Hide();
    for (int id : {CDownloadSettingsDlg::kIdCreateLabel, CDownloadSettingsDlg::kIdWhenLabel, CDownloadSettingsDlg::kIdRule,
                   CDownloadSettingsDlg::kIdComparison, CDownloadSettingsDlg::kIdNumber, CDownloadSettingsDlg::kIdUnit}) {
        // IsShown reports a control's own state, not its parent's, so it still holds after the
        // dialogs are hidden.
        EXPECT_TRUE(Shown(full, id)) << id;
        EXPECT_FALSE(Shown(shrunk, id)) << id;
    }
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 0);  // adjusted by the opening of the second
    // Set back to 2 so that the 0 below can only come from OK, not from the opening.
    g_GuiSettings.DivideFileMethod = 2;
    Click(shrunk, wxID_OK);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 0);
}

// Rows and methods are numbered differently: row 3 stores method 6, row 1 stores method 1. Each
// choice is written at once, so Cancel leaves the last one in place, while the shutdown setting is
// not touched.
TEST_F(DownloadSettingsDlgTest, ARuleChosenStaysStoredWhenTheDialogIsCancelled) {
    g_GuiSettings.DivideFileMethod = 3;
    g_GuiSettings.AutoShutdown = 1;
    const SourceRecord source = Source("http://h/song.mp3", 18);
    CDownloadSettingsDlg dialog(frame, &source, &poster);
    EXPECT_EQ(RuleText(dialog), "file's duration");
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdNumber)), "30");
    EXPECT_EQ(Label(dialog, CDownloadSettingsDlg::kIdUnit), "mins");
    // The check opens cleared although AutoShutdown is stored as 1, and the stored value survives
    // the Cancel.
    EXPECT_FALSE(Control<wxCheckBox>(dialog, CDownloadSettingsDlg::kIdShutdown)->GetValue());
    Choose(Control<wxChoice>(dialog, CDownloadSettingsDlg::kIdRule), 3);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 6);
    EXPECT_FALSE(Shown(dialog, CDownloadSettingsDlg::kIdNumber));
    EXPECT_EQ(Label(dialog, CDownloadSettingsDlg::kIdComparison), "changed");
    Choose(Control<wxChoice>(dialog, CDownloadSettingsDlg::kIdRule), 1);
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdNumber)), "60");
    EXPECT_EQ(Label(dialog, CDownloadSettingsDlg::kIdUnit), "MB");
    EXPECT_EQ(Label(dialog, CDownloadSettingsDlg::kIdComparison), "is bigger than");
    EXPECT_TRUE(Shown(dialog, CDownloadSettingsDlg::kIdNumber));
    Click(dialog, wxID_CANCEL);
    EXPECT_EQ(+g_GuiSettings.DivideFileMethod, 1);
    EXPECT_EQ(+g_GuiSettings.AutoShutdown, 1);
    EXPECT_TRUE(poster.messages.empty());
}

// A bad number is reported in a message box and a bad name through the message texts; an empty
// name is refused without either. The range text belongs to the duration rule, method 2.
TEST_F(DownloadSettingsDlgTest, OkRefusesABadNumberOrNameAndStoresNothing) {
    struct Case {
        const char* name;
        const char* number;
        const char* box;
        const char* message;
    } cases[] = {
        {"song", "0", "Please enter an integer between 1 and 10240.", nullptr},
        {"song", "x1", "Please enter a positive integer.", nullptr},
        {"so:ng", "5", nullptr, kInvalidFileNameMessage},
        {"", "5", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.number);
        shown.texts.clear();
        shown.boxes.clear();
        g_GuiSettings.DivideFileMethod = 2;
        // Emptied for each case, so that a name stored by mistake would show.
        g_GuiSettings.OutputFileName[0] = '\0';
        const SourceRecord source = Source("http://h/song.mp3", 18);
        CDownloadSettingsDlg dialog(frame, &source, &poster);
        Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdFileName)->SetValue(c.name);
        Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdNumber)->SetValue(c.number);
        Click(dialog, wxID_OK);
        // The code is still 0, as in a new dialog, because a refused OK does not end it.
        EXPECT_EQ(dialog.GetReturnCode(), 0);
        if (c.box) {
            ASSERT_EQ(shown.boxes.size(), 1u);
            EXPECT_EQ(shown.boxes[0].second, c.box);
        } else {
            EXPECT_TRUE(shown.boxes.empty());
        }
        EXPECT_EQ(shown.texts, c.message ? Rows{c.message} : Rows{});
        EXPECT_STREQ(g_GuiSettings.OutputFileName, "");
        // The last two cases hold a valid 5, so the 30 shows that the number is not stored when
        // the name is refused.
        EXPECT_EQ(+g_GuiSettings.DefaultFileDuration, 30);
        EXPECT_TRUE(poster.messages.empty());
    }
}

TEST_F(DownloadSettingsDlgTest, BrowsePicksAFolderAndTheCheckRestoresTheSourceName) {
    std::strcpy(g_GuiSettings.OutputDirectry[1], "/o/2");
    // The query part is not taken into the name: the dialog offers "track" and later stores
    // "track.mp3".
    const SourceRecord source = Source("http://h/track.mp3?k=1", 18);
    CDownloadSettingsDlg dialog(frame, &source, &poster);
    FakeFolderPicker picker;
    dialog.SetFolderPicker(&picker);
    auto* destination = Control<wxComboBox>(dialog, CDownloadSettingsDlg::kIdDestination);
    EXPECT_EQ(ComboRows(destination), (Rows{folder.Path(), "/o/2"}));

    picker.chosen = folder.File("chosen");
    Click(dialog, CDownloadSettingsDlg::kIdBrowse);
    EXPECT_EQ(picker.title, kChooseOutputFolderTitle);
    EXPECT_EQ(picker.start, folder.Path());
    // The picked folder becomes the first row and the text; the older rows move down.
    EXPECT_EQ(ComboRows(destination), (Rows{picker.chosen, folder.Path(), "/o/2"}));
    EXPECT_EQ(Text(destination), picker.chosen);

    auto* name = Control<wxTextCtrl>(dialog, CDownloadSettingsDlg::kIdFileName);
    auto* sourceName = Control<wxCheckBox>(dialog, CDownloadSettingsDlg::kIdSourceName);
    name->SetValue("mine");
    Check(sourceName, false);
    // Clearing the check keeps the typed name; only setting it brings the source's name back.
    EXPECT_EQ(Text(name), "mine");
    Check(sourceName, true);
    EXPECT_EQ(Text(name), "track");

    Pick(destination, 2);
    EXPECT_EQ(Text(destination), "/o/2");
    const std::string typed = folder.File("typed");  // created by OK
    destination->SetValue(typed);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    Rows stored;
    for (const auto& field : g_GuiSettings.OutputDirectry) stored.emplace_back(field);
    // The newest folder comes first. Picking "/o/2" moved it ahead of the chosen folder and the
    // temporary one, and OK then put the typed folder in front of all three. The fifth slot stays
    // empty.
    EXPECT_EQ(stored, (Rows{typed, "/o/2", picker.chosen, folder.Path(), ""}));
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "track.mp3");
    // The field works in reverse: 0 is stored while the source name check is set.
    EXPECT_EQ(+g_GuiSettings.SameNameAsOrginal, 0);
    EXPECT_EQ(poster.messages, kStartMessages);
}

}  // namespace
