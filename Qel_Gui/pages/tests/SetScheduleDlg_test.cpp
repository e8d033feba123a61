/*
 * Opens the schedule dialog on prepared global settings, works its controls as a user would and
 * checks what OK leaves in those globals. The settings have to be written before the dialog is
 * constructed, because its controls are filled from them then. Pressing OK either shows a message
 * and leaves the dialog open, or stores the form and posts a request to set the schedule. The
 * tests also pin how far a refused OK gets, since the repeat rule can already be written by then.
 */
#include "SetScheduleDlg.h"

#include <gtest/gtest.h>

#include "GuiMessages.h"
#include "Schedules.h"
#include "WxDialogTestSupport.h"

namespace {

using Rows = std::vector<std::string>;

class SetScheduleDlgTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The repeat rule is global and OK writes to it, so every test starts from a cleared one
        // with known counters.
        g_RepeatParms = REPEAT_PARMS{};
        g_RepeatParms.remainingCount = 1;
        g_RepeatParms.forever = 1;
    }
    static void Choose(wxWindow& dialog, int id, int row) {
        DialogTest::Choose(Control<wxChoice>(dialog, id), row);
    }
    static void Radio(wxWindow& dialog, int id) {
        auto* radio = Control<wxRadioButton>(dialog, id);
        // SetValue changes a wx radio button without sending an event, so the event is sent by
        // hand; without it the dialog would not react to the new kind.
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        event.SetEventObject(radio);
        radio->ProcessWindowEvent(event);
    }
};

TEST_F(SetScheduleDlgTest, OpensWithTheScheduleSettings) {
    std::strcpy(g_GuiSettings.ScheduleURL[0], "http://h/live/show.wma");
    // Slot 1 is skipped on purpose: the combo must list the two filled slots without an empty row
    // between them.
    std::strcpy(g_GuiSettings.ScheduleURL[2], "http://h/other.mp3");
    g_GuiSettings.SetSchedule = 1;
    g_GuiSettings.SetRepeat = 1;
    g_GuiSettings.RepeatMethod = 2;
    // A stored interval of 0 is shown as 1 in the count box below.
    g_GuiSettings.RepeatInterval = 0;
    g_GuiSettings.WeekDayofMonth = 5;
    g_GuiSettings.DayofWeek = 3;
    g_GuiSettings.Monday = 1;
    // Seconds in the settings, minutes in the dialog: 600 appears as 10.
    g_GuiSettings.ScheduleDuration = 600;
    CSetScheduleDlg dialog(frame, &poster);
    auto* combo = Control<wxComboBox>(dialog, CSetScheduleDlg::kIdUrl);
    EXPECT_EQ(ComboRows(combo), (Rows{"http://h/live/show.wma", "http://h/other.mp3"}));
    EXPECT_EQ(Text(combo), "http://h/live/show.wma");
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdFileName)), "show.wma");
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdCount)), "1");
    EXPECT_EQ(Control<wxChoice>(dialog, CSetScheduleDlg::kIdWeek)->GetSelection(), 5);
    EXPECT_EQ(Control<wxChoice>(dialog, CSetScheduleDlg::kIdWeekday)->GetSelection(), 3);
    // Method 2 enables the week choice and leaves the day choice and the weekday list disabled.
    // Monday is still ticked in the disabled list, so stored values are loaded for the kinds not
    // in use too.
    EXPECT_TRUE(Control<wxChoice>(dialog, CSetScheduleDlg::kIdWeek)->IsEnabled());
    EXPECT_FALSE(Control<wxChoice>(dialog, CSetScheduleDlg::kIdDay)->IsEnabled());
    EXPECT_FALSE(Control<wxWindow>(dialog, CSetScheduleDlg::kIdWeekdayList)->IsEnabled());
    EXPECT_TRUE(Control<CCheckListCtrl>(dialog, CSetScheduleDlg::kIdWeekdayList)->IsItemChecked(1));
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdStopMinutes)), "10");
    EXPECT_TRUE(Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdStopMinutes)->IsEnabled());

    // Turning the schedule off disables what depends on it.
    Check(Control<wxCheckBox>(dialog, CSetScheduleDlg::kIdScheduleOn), false);
    EXPECT_FALSE(Control<wxWindow>(dialog, CSetScheduleDlg::kIdDate)->IsEnabled());
    EXPECT_FALSE(Control<wxWindow>(dialog, CSetScheduleDlg::kIdRepeat)->IsEnabled());
    EXPECT_FALSE(Control<wxChoice>(dialog, CSetScheduleDlg::kIdWeek)->IsEnabled());
}

TEST_F(SetScheduleDlgTest, ChoosingYearFixesTheCountAtOne) {
    g_GuiSettings.SetSchedule = g_GuiSettings.SetRepeat = 1;
    g_GuiSettings.RepeatInterval = 7;
    CSetScheduleDlg dialog(frame, &poster, "http://h/a.mp3");
    auto* count = Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdCount);
    EXPECT_EQ(Text(count), "7");
    // Choosing the year overwrites the 7 with 1 and locks the box. Going back to another unit
    // unlocks it.
    Choose(dialog, CSetScheduleDlg::kIdUnit, kUnitYear);
    EXPECT_EQ(Text(count), "1");
    EXPECT_FALSE(count->IsEnabled());
    Choose(dialog, CSetScheduleDlg::kIdUnit, 2);
    EXPECT_TRUE(count->IsEnabled());
}

TEST_F(SetScheduleDlgTest, ARefusedIntervalKeepsTheDialogOpenButTheRuleWritten) {
    g_GuiSettings.SetSchedule = g_GuiSettings.SetRepeat = 1;
    CSetScheduleDlg dialog(frame, &poster, "http://h/a.mp3", "a");
    Radio(dialog, CSetScheduleDlg::kIdKindInterval);
    Control<wxTextCtrl>(dialog, CSetScheduleDlg::kIdCount)->SetValue("13");
    Choose(dialog, CSetScheduleDlg::kIdUnit, 4);
    Click(dialog, wxID_OK);
    // The return code stays 0 because the refused OK does not end the dialog.
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_EQ(shown.texts, Rows{"Please input a value between 1 and 12! \r\n"});
    EXPECT_TRUE(poster.messages.empty());
    EXPECT_EQ(g_RepeatParms.type, 0);
    // The rule is written before the bound is checked: 13 months of 30 days give 390 days,
    // although 13 is over the limit of 12.
    EXPECT_EQ(g_RepeatParms.days, 390);
    EXPECT_EQ(+g_GuiSettings.SetSchedule, 1);
    EXPECT_EQ(g_GuiSettings.ScheduleURL[0][0], '\0');  // step 5 not reached
}

TEST_F(SetScheduleDlgTest, OkStoresTheScheduleAndAsksForItToBeArmed) {
    std::strcpy(g_GuiSettings.ScheduleURL[0], "http://h/old.mp3");
    g_GuiSettings.SetSchedule = 1;
    CSetScheduleDlg dialog(frame, &poster, "http://h/live/show.wma", "evening", 4);
    // The last constructor argument, 4, comes back unchanged as the entry index.
    EXPECT_EQ(dialog.EntryIndex(), 4);
    Radio(dialog, CSetScheduleDlg::kIdKindWeekdays);
    Control<CCheckListCtrl>(dialog, CSetScheduleDlg::kIdWeekdayList)->CheckItem(6, true);
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(g_RepeatParms.type, -1);  // Repeat Every unchecked
    EXPECT_EQ(g_RepeatParms.remainingCount, 1);
    // The typed name has no extension, so it takes .wma from the URL.
    EXPECT_STREQ(g_GuiSettings.OutputFileName, "evening.wma");
    EXPECT_STREQ(g_GuiSettings.ScheduleURL[0], "http://h/live/show.wma");
    // The new URL goes into slot 0 and the earlier one moves down to slot 1 instead of being lost.
    EXPECT_STREQ(g_GuiSettings.ScheduleURL[1], "http://h/old.mp3");
    // The chosen kind and the ticked Saturday are stored even though repeating is off, while the
    // rule itself gets type -1.
    EXPECT_EQ(+g_GuiSettings.RepeatMethod, 3);
    EXPECT_EQ(+g_GuiSettings.Saturday, 1);
    EXPECT_EQ(+g_GuiSettings.SetRepeat, 0);
    EXPECT_EQ(poster.messages, (std::vector<pages_testing::Message>{{false, UM_SET_SCHEDULE, 0, 0}}));
}

TEST_F(SetScheduleDlgTest, AnInvalidFileNameIsRefusedBeforeAnythingIsWritten) {
    CSetScheduleDlg dialog(frame, &poster, "http://h/a.mp3", "a|b");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), 0);
    EXPECT_EQ(shown.texts.size(), 1u);
    // The file name is checked before the start time is stored, so both start settings are still
    // at their initial values.
    EXPECT_EQ(+g_GuiSettings.ScheduleStart, 0);
    EXPECT_STREQ(g_GuiSettings.ScheduleStartDay, "");
}

}  // namespace
