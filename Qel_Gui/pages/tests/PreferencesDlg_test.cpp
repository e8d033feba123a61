/*
 * Exercises the preferences dialog through its controls: opening from g_GuiSettings, the coupling
 * of the two bandwidth choices, the range check on OK, and Cancel. Edits stay in the controls
 * until OK has passed its check, so a refused OK leaves the dialog open and the settings as they
 * were. Settings are therefore seeded before construction and compared after the click.
 */
#include "PreferencesDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "WxDialogTestSupport.h"
#include "temp_folder.h"

namespace {

class PreferencesDlgTest : public pages_testing::DialogTest {
protected:
    static wxChoice* Normal(wxWindow& d) { return Control<wxChoice>(d, CPreferencesDlg::kIdNormal); }
    static wxChoice* Maximum(wxWindow& d) { return Control<wxChoice>(d, CPreferencesDlg::kIdMaximum); }
    static wxTextCtrl* Edit(wxWindow& d, int id) { return Control<wxTextCtrl>(d, id); }
    // gtest builds a new fixture for each test, so each has its own instance; the Cancel test asks
    // it for the path of the file that must not appear.
    corvasso::testing::PrivateSettingsHome home;
};

TEST_F(PreferencesDlgTest, OpensWithTheSettingsAndKeepsNormalAtOrBelowMaximum) {
    g_GuiSettings.Bandwidth = 12;
    g_GuiSettings.MaxBandwidth = 2;
    std::strcpy(g_GuiSettings.ConnectionTimeout, "20");
    std::strcpy(g_GuiSettings.ServerTimeout, "90");
    g_GuiSettings.MaxSubTaskNum = 5;
    CPreferencesDlg dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "Preferences");
    ASSERT_EQ(Normal(dialog)->GetCount(), 11u);
    EXPECT_EQ(Normal(dialog)->GetString(10), "Office LAN (10 Mbps and above)");
    // The stored 12 is limited to the last row, 10. The stored maximum of 2 would then lie below
    // Normal, so it is raised to 10 as well.
    EXPECT_EQ(Normal(dialog)->GetSelection(), 10);
    EXPECT_EQ(Maximum(dialog)->GetSelection(), 10);
    EXPECT_EQ(Text(Edit(dialog, CPreferencesDlg::kIdConnectionTimeout)), "20");
    EXPECT_EQ(Text(Edit(dialog, CPreferencesDlg::kIdServerTimeout)), "90");
    EXPECT_EQ(Text(Edit(dialog, CPreferencesDlg::kIdSubTasks)), "5");
    // The two controls still exist, since FindWindow finds them, but they are hidden.
    EXPECT_FALSE(dialog.FindWindow(CPreferencesDlg::kIdConvertAfter)->IsShown());
    EXPECT_FALSE(dialog.FindWindow(CPreferencesDlg::kIdKeepFile)->IsShown());

    Choose(Maximum(dialog), 2);  // "56.6 Kbps": Normal follows
    EXPECT_EQ(Normal(dialog)->GetSelection(), 2);
    Choose(Normal(dialog), 9);  // "T1 (1.5 Mbps)": Maximum follows
    EXPECT_EQ(Maximum(dialog)->GetStringSelection(), "T1 (1.5 Mbps)");
    Choose(Maximum(dialog), 0);
    EXPECT_EQ(Normal(dialog)->GetStringSelection(), "28.8 Kbps");
}

TEST_F(PreferencesDlgTest, OkChecksTheRangesThenStores) {
    std::strcpy(g_GuiSettings.ConnectionTimeout, "soon");
    std::strcpy(g_GuiSettings.ServerTimeout, "30");
    g_GuiSettings.MaxSubTaskNum = 3;
    CPreferencesDlg dialog(frame);
    // Text without leading digits opens as 0; the stored "soon" stays until an accepted OK
    // replaces it.
    EXPECT_EQ(Text(Edit(dialog, CPreferencesDlg::kIdConnectionTimeout)), "0");

    Edit(dialog, CPreferencesDlg::kIdSubTasks)->SetValue("9");
    Click(dialog, wxID_OK);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0].second, "Please enter an integer between 1 and 8.");
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_EQ(+g_GuiSettings.MaxSubTaskNum, 3);
    // One field out of range blocks the whole store, including the timeouts that were valid.
    EXPECT_STREQ(g_GuiSettings.ConnectionTimeout, "soon");

    Edit(dialog, CPreferencesDlg::kIdSubTasks)->SetValue("8");
    // Maximum opened at row 0 from the zeroed settings, so choosing row 4 pulls it up too; that is
    // why both are stored as 4.
    Choose(Normal(dialog), 4);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_STREQ(g_GuiSettings.ConnectionTimeout, "0");
    EXPECT_STREQ(g_GuiSettings.ServerTimeout, "30");
    EXPECT_EQ(+g_GuiSettings.Bandwidth, 4);
    EXPECT_EQ(+g_GuiSettings.MaxBandwidth, 4);
    EXPECT_EQ(+g_GuiSettings.MaxSubTaskNum, 8);
}

TEST_F(PreferencesDlgTest, CancelWritesNothing) {
    g_GuiSettings.Bandwidth = 1;
    g_GuiSettings.MaxBandwidth = 3;
    const GuiSettings before = g_GuiSettings;
    {
        CPreferencesDlg dialog(frame);
        Choose(Normal(dialog), 8);
        Edit(dialog, CPreferencesDlg::kIdServerTimeout)->SetValue("77");
        Click(dialog, wxID_CANCEL);
    }
    // Comparing the whole struct catches a write to a setting the test did not edit.
    EXPECT_EQ(std::memcmp(&before, &g_GuiSettings, sizeof before), 0);
    EXPECT_FALSE(std::filesystem::exists(home.UserFile()));  // no stored preference either
}

}  // namespace
