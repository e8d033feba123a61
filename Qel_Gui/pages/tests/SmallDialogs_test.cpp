/*
 * Opens each small dialog, types into its controls, presses OK and reads the result through the
 * dialog's accessors or the global settings. Valid input ends a dialog with wxID_OK; refused input
 * shows a message box, leaves the return code at 0 and keeps the earlier values, so the same
 * dialog can be corrected and confirmed again. The find dialog is the exception: its OK button
 * runs a search and leaves it open. Message boxes are collected in a shared list, which loops
 * clear before counting.
 */
#include "SmallDialogs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "HyperLink.h"
#include "WxDialogTestSupport.h"

namespace {

class SmallDialogsTest : public pages_testing::DialogTest {
protected:
    static wxTextCtrl* Edit(wxWindow& d, int id) { return Control<wxTextCtrl>(d, id); }
    static std::string Label(wxWindow& d, int id) { return FromWx(d.FindWindow(id)->GetLabel()); }
};

TEST_F(SmallDialogsTest, AboutShowsTheProductAndItsHomePage) {
    CAboutDlg dialog;
    EXPECT_EQ(dialog.GetTitle(), "Corvasso");
    EXPECT_EQ(dialog.GetParent(), nullptr);
    EXPECT_EQ(Label(dialog, CAboutDlg::kIdProduct), "Corvasso Version 3.0.0.9 2008.11.20");
    EXPECT_EQ(Label(dialog, CAboutDlg::kIdSpare), "");
    EXPECT_EQ(dialog.Link()->GetLabel(), "Visit Corvasso HomePage");
    EXPECT_EQ(dialog.Link()->GetURL(), kProductWebSite);
    EXPECT_EQ(dialog.Link()->GetUnderline(), 1);
    dialog.Destroy();
}

// The password may be read from the dialog after OK, but it must be gone from the text control and
// must not appear in any trace line or shown text. The checks look for the typed text without its
// last character, so a slightly shortened copy would be caught too.
TEST_F(SmallDialogsTest, UserPasswordKeepsThePasswordMaskedAndUntraced) {
    CUserPasswordDlg dialog(frame, "media.example.org");
    EXPECT_EQ(dialog.GetTitle(), "User Name and Password Required");
    EXPECT_EQ(Label(dialog, CUserPasswordDlg::kIdHost), "media.example.org");
    auto* password = Edit(dialog, CUserPasswordDlg::kIdPassword);
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    Edit(dialog, CUserPasswordDlg::kIdUser)->SetValue("ann");
    password->SetValue("s3cret!");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.UserName(), "ann");
    EXPECT_EQ(dialog.Password(), "s3cret!");
    EXPECT_EQ(Text(password), "");  // not left in the control
    // Trace lines come as a level and a text; the text is what gets searched.
    for (const auto& [level, line] : pages_testing::TraceLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
    for (const auto& text : shown.texts) EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST_F(SmallDialogsTest, RecordXmOnlineStoresTheAccountAndBuildsTheChannelAddress) {
    // The account settings are filled before the dialog is built, since the channel and login
    // boxes are loaded from them.
    g_GuiSettings.XMChannle = 78;
    std::strcpy(g_GuiSettings.XMLogin, "me@example.org");
    std::strcpy(g_GuiSettings.XMPassword, "pw");
    CRecordXmOnlineDlg dialog(frame);
    EXPECT_EQ(Text(Edit(dialog, CRecordXmOnlineDlg::kIdChannel)), "78");
    EXPECT_EQ(Text(Edit(dialog, CRecordXmOnlineDlg::kIdLogin)), "me@example.org");
    EXPECT_TRUE(Edit(dialog, CRecordXmOnlineDlg::kIdPassword)->HasFlag(wxTE_PASSWORD));

    Edit(dialog, CRecordXmOnlineDlg::kIdChannel)->SetValue("70000");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_EQ(shown.boxes.size(), 1u);
    // The refused 70000 has not touched the setting, which still holds 78 from before the dialog
    // opened.
    EXPECT_EQ(+g_GuiSettings.XMChannle, 78);

    // The same dialog is used again after the refusal. This time OK stores the channel and
    // password and makes the address for channel 12 available.
    Edit(dialog, CRecordXmOnlineDlg::kIdChannel)->SetValue("12");
    Edit(dialog, CRecordXmOnlineDlg::kIdPassword)->SetValue("new");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(+g_GuiSettings.XMChannle, 12);
    EXPECT_STREQ(g_GuiSettings.XMPassword, "new");
    EXPECT_EQ(dialog.ChannelUrl(), XmChannelUrl(12));
}

TEST_F(SmallDialogsTest, RenameAndAddChangeUrlHandBackTheEditedTexts) {
    CRenameFileDlg rename(frame, "old.mp3");
    EXPECT_EQ(Text(Edit(rename, CRenameFileDlg::kIdName)), "old.mp3");
    Edit(rename, CRenameFileDlg::kIdName)->SetValue("new.mp3");
    Click(rename, wxID_OK);
    EXPECT_EQ(rename.Name(), "new.mp3");

    CAddChangeUrlDlg link(frame, "http://h/a", "a", "mp3");
    EXPECT_EQ(Text(Edit(link, CAddChangeUrlDlg::kIdFileName)), "a");
    Edit(link, CAddChangeUrlDlg::kIdUrl)->SetValue("http://h/b");
    Click(link, wxID_OK);
    EXPECT_EQ(link.Url(), "http://h/b");
    // The extension was not edited and comes back as it was passed in.
    EXPECT_EQ(link.Extension(), "mp3");
}

// '$' separates a saved link's fields in its file: a field holding one would split the link at
// the next start, so the dialog refuses it and keeps the texts it had.
TEST_F(SmallDialogsTest, AddChangeUrlRefusesADollarInAnyField) {
    // One field at a time gets the dollar while the other two stay valid, so a check missing for
    // any field would show up as an accepted dialog.
    for (int field : {CAddChangeUrlDlg::kIdUrl, CAddChangeUrlDlg::kIdFileName, CAddChangeUrlDlg::kIdExtension}) {
        shown.boxes.clear();
        CAddChangeUrlDlg link(frame, "http://h/a", "a", "mp3");
        Edit(link, field)->SetValue("x$y");
        Click(link, wxID_OK);
        EXPECT_NE(link.GetReturnCode(), wxID_OK) << field;
        ASSERT_EQ(shown.boxes.size(), 1u) << field;
        EXPECT_EQ(shown.boxes[0].second, kDollarInLinkWarning);
        // All three getters still return the constructor's texts, so a refused OK does not take
        // over even the fields that were valid.
        EXPECT_EQ(link.Url(), "http://h/a");
        EXPECT_EQ(link.FileName(), "a");
        EXPECT_EQ(link.Extension(), "mp3");

        // Removing the dollar is enough for the second OK to succeed in the same dialog.
        Edit(link, field)->SetValue("xy");
        Click(link, wxID_OK);
        EXPECT_EQ(link.GetReturnCode(), wxID_OK) << field;
    }
}

// The limit of 150 seconds is shown as 0 hours and 2 minutes. An entry of 257 hours is refused and
// the limit stays 150. Confirming the original figures stores 120, because the dialog has no place
// for the remaining 30 seconds.
TEST_F(SmallDialogsTest, RecordingDurationOpensInHoursAndMinutesAndStoresSeconds) {
    CRecordingDurationDlg dialog(frame, 150, "/music/show.mp3");
    EXPECT_EQ(Label(dialog, CRecordingDurationDlg::kIdFile), "/music/show.mp3");
    EXPECT_EQ(Text(Edit(dialog, CRecordingDurationDlg::kIdHours)), "0");
    EXPECT_EQ(Text(Edit(dialog, CRecordingDurationDlg::kIdMinutes)), "2");
    Edit(dialog, CRecordingDurationDlg::kIdHours)->SetValue("257");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_EQ(dialog.LimitSeconds(), 150);
    Edit(dialog, CRecordingDurationDlg::kIdHours)->SetValue("0");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.LimitSeconds(), 120);
}

// The end must lie strictly after the start: equal times are refused, even when both are 0. On
// success the dialog returns the start and the length, not the end. For 1:00:05 to 256:59:59 that
// is 3605 seconds and 925199 - 3605 = 921594 seconds.
TEST_F(SmallDialogsTest, TimedRecordingNeedsTheStartBeforeTheEnd) {
    struct Case {
        const char* start[3];
        const char* end[3];
        bool accepted;
        int startSeconds, length;
    };
    const Case cases[] = {
        {{"0", "1", "0"}, {"0", "0", "30"}, false, 0, 0},
        {{"0", "1", "0"}, {"0", "0", "0"}, false, 0, 0},
        {{"0", "0", "0"}, {"0", "0", "0"}, false, 0, 0},
        {{"0", "0", "0"}, {"0", "2", "0"}, true, 0, 120},
        {{"1", "0", "5"}, {"256", "59", "59"}, true, 3605, 256 * 3600 + 3599 - 3605},
    };
    for (const Case& c : cases) {
        shown.boxes.clear();
        CTimedRecordingDlg dialog(frame);
        // The order matters: the first three ids take the start values and the last three the end
        // values, each as hours, minutes and seconds.
        const int ids[6] = {CTimedRecordingDlg::kIdStartHours, CTimedRecordingDlg::kIdStartMinutes,
                            CTimedRecordingDlg::kIdStartSeconds, CTimedRecordingDlg::kIdEndHours,
                            CTimedRecordingDlg::kIdEndMinutes, CTimedRecordingDlg::kIdEndSeconds};
        for (int i = 0; i < 6; ++i) Edit(dialog, ids[i])->SetValue(i < 3 ? c.start[i] : c.end[i - 3]);
        Click(dialog, wxID_OK);
        EXPECT_EQ(dialog.GetReturnCode(), c.accepted ? wxID_OK : 0) << c.start[1] << c.end[1];
        if (c.accepted) {
            EXPECT_TRUE(shown.boxes.empty());
            EXPECT_EQ(dialog.StartSeconds(), c.startSeconds);
            EXPECT_EQ(dialog.LengthSeconds(), c.length);
        } else {
            ASSERT_EQ(shown.boxes.size(), 1u);
            EXPECT_EQ(shown.boxes[0].second, kStartAfterEndWarning);
        }
    }
    CTimedRecordingDlg dialog(frame);
    Edit(dialog, CTimedRecordingDlg::kIdEndMinutes)->SetValue("60");  // out of range
    shown.boxes.clear();
    Click(dialog, wxID_OK);
    ASSERT_EQ(shown.boxes.size(), 1u);
    // A value outside its field's range gets its own message, which names the limits, instead of
    // the warning about start and end.
    EXPECT_EQ(shown.boxes[0].second, "Please enter an integer between 0 and 59.");
}

struct RowsPage final : FindTextTarget {
    // Returns the first matching row at or below the start row, or -1 if there is none, which the
    // search takes as no match.
    int FindTextInList(const std::string& text, int startRow) override {
        for (int row = startRow; row < static_cast<int>(rows.size()); ++row)
            if (rows[row] == text) return row;
        return -1;
    }
    std::vector<std::string> rows{"a", "b", "c", "d", "e", "needle"};
};

TEST_F(SmallDialogsTest, FindTextNeverClosesAndGoesOneRowFurtherEachPress) {
    RowsPage page;
    CFindTextDlg dialog(frame, &page);
    EXPECT_EQ(FromWx(dialog.FindWindow(wxID_OK)->GetLabel()), "Find Text");
    Edit(dialog, CFindTextDlg::kIdText)->SetValue("needle");
    // All six presses find the needle in row 5, starting from rows 0 to 5. The next press starts
    // beyond the last row and brings up the message.
    for (int press = 1; press <= 6; ++press) Click(dialog, wxID_OK);
    EXPECT_TRUE(shown.boxes.empty());
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    Click(dialog, wxID_OK);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].second, kNoMatchesFound);

    CFindTextDlg orphan(frame, nullptr);  // no page: nothing happens
    Click(orphan, wxID_OK);
    // The count is still 1 from the search above, so the dialog without a page added no message of
    // its own.
    EXPECT_EQ(shown.boxes.size(), 1u);
}

}  // namespace
