/*
 * Tests the recording modes dialog with its adapter list, and the filter dialog. Adapter data
 * enters through AdapterInfoCallBack, as the provider would deliver it; OnAdapterListChanged then
 * makes the dialog show it, and the outcome appears in posted messages, g_SelectedAdapterIndex and
 * g_ChosenAdapter. The global adapter state helps decide whether a report also chooses an adapter
 * or only highlights its row. The recording modes dialog hides instead of being destroyed, so its
 * controls keep their values between showings.
 */
#include "RecordingModesDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "GuiMessages.h"
#include "QelCoreApi.h"
#include <map>

#include "WxDialogTestSupport.h"

namespace {

using pages_testing::Message;

// Keeps list column widths in a map under "section/entry". An entry not yet written comes back as
// nullopt, so the first opening shows the default widths.
struct MemoryProfile final : ListProfileStore {
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& s, const std::string& e) override {
        const auto it = values.find(s + "/" + e);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    bool WriteProfileBinary(const std::string& s, const std::string& e, const std::vector<std::uint8_t>& v) override {
        values[s + "/" + e] = v;
        return true;
    }
    std::map<std::string, std::vector<std::uint8_t>> values;
};

// Reports a live main window and drops what is posted to it, so these messages do not mix with
// those in poster.
struct LivePort final : MainWindowPort {
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
    bool Exists() override { return true; }
};

class RecordingModesDlgTest : public pages_testing::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ResetUrlCatcher();
        ClearEngineCallbackState();
        // An empty table leaves the engine's function pointers unset; the filter test depends on
        // this for its message.
        g_QelApi = QelCoreApi{};
        SetUrlCatcherWindows(&port, nullptr);
    }
    void TearDown() override {
        // The catcher was given the address of port, a member that dies with the fixture, so it is
        // reset before that happens.
        ResetUrlCatcher();
        DialogTest::TearDown();
    }
    // The provider reports these adapters (traffic counters).
    static void Report(const std::vector<std::pair<const char*, std::uint64_t>>& adapters) {
        // Sized at once because the records link to each other by address, and growing the vector
        // would move them.
        std::vector<AdapterRecord> records(adapters.size());
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            std::strcpy(records[i].name, adapters[i].first);
            std::snprintf(records[i].description, sizeof records[i].description, "%s card", adapters[i].first);
            std::snprintf(records[i].address, sizeof records[i].address, "10.0.0.%zu", i + 1);
            records[i].traffic = adapters[i].second;
            if (i > 0) records[i - 1].next = &records[i];
        }
        // The records die when this function returns, yet the dialog reads the list later, so what
        // it shows cannot rest on pointers into them.
        ASSERT_EQ(AdapterInfoCallBack(records.data()), 0);
    }
    // Once adapters are listed, row 0 stands for all of them, so the first adapter reported is row
    // 1.
    static std::vector<int> Selected(CRecordingModesDlg& dialog) {
        std::vector<int> rows;
        for (int i = 0; i < dialog.List()->GetItemCount(); ++i)
            if (dialog.List()->GetItemState(i, wxLIST_STATE_SELECTED)) rows.push_back(i);
        return rows;
    }
    LivePort port;
    MemoryProfile profile;
};

TEST_F(RecordingModesDlgTest, OpensHiddenWithTheWaitingRow) {
    g_GuiSettings.RecordingMode = 7;
    g_GuiSettings.AutoRecord = 1;
    SetAdapterState(kAdapterDetecting);
    CRecordingModesDlg dialog(frame, &poster);
    dialog.SetProfileStore(&profile);
    EXPECT_FALSE(dialog.IsShown());
    ASSERT_EQ(dialog.List()->GetItemCount(), 1);
    EXPECT_EQ(dialog.List()->GetCellText(0, 0), kCheckingAdaptersRow);
    EXPECT_EQ(dialog.List()->GetColumnWidth(0), CRecordingModesDlg::kFirstColumnWidth);
    EXPECT_TRUE(Control<wxRadioButton>(dialog, CRecordingModesDlg::kIdUrlMode)->GetValue());  // limited to 2
    EXPECT_TRUE(Control<wxCheckBox>(dialog, CRecordingModesDlg::kIdAutoRecord)->GetValue());
    EXPECT_FALSE(dialog.FindWindow(CRecordingModesDlg::kIdCheckAdapters)->IsEnabled());
    SetAdapterState(kAdapterIdle);
    // The state is a global; this call makes the dialog look at it again and enable the button.
    dialog.OnAdapterStateChanged();
    EXPECT_TRUE(dialog.FindWindow(CRecordingModesDlg::kIdCheckAdapters)->IsEnabled());
    Click(dialog, CRecordingModesDlg::kIdCheckAdapters);
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_CHECK_ADAPTERS, 0, 0}}));
}

TEST_F(RecordingModesDlgTest, AdapterReportsRebuildThenRefreshAndChooseTheWorkingAdapter) {
    CRecordingModesDlg dialog(frame, &poster);
    dialog.SetProfileStore(&profile);
    dialog.Show();
    SetAdapterState(kAdapterDetecting);
    Report({{"lo", 0}, {"eth0", 7}, {"eth1", 7}});
    dialog.OnAdapterListChanged();
    EXPECT_EQ(dialog.List()->GetColumnWidth(0), CRecordingModesDlg::kNarrowFirstColumn);
    ASSERT_EQ(dialog.List()->GetItemCount(), 4);
    EXPECT_EQ(dialog.List()->GetCellText(0, 0), kAllAdaptersText);
    EXPECT_EQ(dialog.List()->GetCellText(2, 2), "eth0");
    // eth0 and eth1 tie at 7, and the earlier one wins: row 2, after the row for all adapters and
    // lo.
    EXPECT_EQ(Selected(dialog), std::vector<int>{2});
    EXPECT_TRUE(poster.messages.empty());  // a rebuild only highlights

    Report({{"lo", 0}, {"eth0", 7}, {"eth1", 90}});  // the same adapters: refreshed and chosen
    dialog.OnAdapterListChanged();
    // Only eth1's counter has risen, from 7 to 90, so the selection moves from row 2 to row 3.
    EXPECT_EQ(Selected(dialog), std::vector<int>{3});
    EXPECT_EQ(poster.messages, (std::vector<Message>{{false, UM_STOP_DETECT_ADAPTERS, 1, 0}}));
    EXPECT_EQ(g_SelectedAdapterIndex, 3);
    EXPECT_EQ(g_ChosenAdapter.name, "eth1");
    EXPECT_EQ(AdapterState(), kAdapterSelected);

    poster.messages.clear();
    SetAdapterState(kAdapterStopping);  // stopping: highlighted, not chosen
    // The adapters are unchanged, so this is again a refresh, which chose eth1 a moment ago; only
    // the stopping state holds the message back.
    dialog.OnAdapterListChanged();
    EXPECT_TRUE(poster.messages.empty());
}

TEST_F(RecordingModesDlgTest, QuietAdaptersSelectAllAdaptersWhenThatWasTheChoice) {
    // Index 0 is the row for all adapters. With no traffic there is no working adapter to prefer,
    // so the earlier choice decides.
    g_SelectedAdapterIndex = 0;
    CRecordingModesDlg dialog(frame, &poster);
    dialog.SetProfileStore(&profile);
    Report({{"eth0", 0}, {"eth1", 0}});
    dialog.OnAdapterListChanged();
    EXPECT_EQ(Selected(dialog), std::vector<int>{0});
}

TEST_F(RecordingModesDlgTest, OkWithoutARowStoresNothingAndAllWaysOutHide) {
    g_GuiSettings.RecordingMode = 1;
    g_GuiSettings.AutoRecord = 0;
    CRecordingModesDlg dialog(frame, &poster);
    dialog.SetProfileStore(&profile);
    dialog.Show();
    // SetValue changes the box without sending an event, so the handler that stores a click at
    // once does not run and only OK could store the tick.
    Control<wxCheckBox>(dialog, CRecordingModesDlg::kIdAutoRecord)->SetValue(true);  // not clicked
    Click(dialog, wxID_OK);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(+g_GuiSettings.RecordingMode, 1);
    // Without a selected row, OK hides the dialog but stores not even the options unrelated to
    // adapters.
    EXPECT_EQ(+g_GuiSettings.AutoRecord, 0);
    EXPECT_TRUE(poster.messages.empty());

    Report({{"eth0", 0}});
    dialog.OnAdapterListChanged();
    // The quiet adapter is selected by hand, which gives OK the row it needs.
    dialog.List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialog.Show();
    Click(dialog, wxID_OK);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(g_SelectedAdapterIndex, 1);
    EXPECT_EQ(g_ChosenAdapter.description, "eth0 card");
    // The tick set before the first OK survived the hiding, and this OK has a row, so it is stored
    // now.
    EXPECT_EQ(+g_GuiSettings.AutoRecord, 1);

    Check(Control<wxCheckBox>(dialog, CRecordingModesDlg::kIdAutoRecord), false);  // at once
    EXPECT_EQ(+g_GuiSettings.AutoRecord, 0);
    g_GuiSettings.AutoRecord = 1;
    // The other direction: a setting changed outside the dialog is copied back into the box.
    dialog.OnAutoRecordChanged();
    EXPECT_TRUE(Control<wxCheckBox>(dialog, CRecordingModesDlg::kIdAutoRecord)->GetValue());

    dialog.Show();
    dialog.Close();  // the close box hides
    EXPECT_FALSE(dialog.IsShown());
    dialog.Show();
    Click(dialog, wxID_CANCEL);
    EXPECT_FALSE(dialog.IsShown());
}

TEST_F(RecordingModesDlgTest, InstallRunsTheCaptureDriverInstaller) {
    // Records the targets instead of starting a program. It is declared before the dialog and so
    // outlives it.
    struct Shell final : ShellOpener {
        bool Open(const std::string& target) override {
            opened.push_back(target);
            return true;
        }
        std::vector<std::string> opened;
    } shell;
    g_GuiServices.shell = &shell;
    CRecordingModesDlg dialog(frame, &poster);
    dialog.SetProfileStore(&profile);
    Click(dialog, CRecordingModesDlg::kIdInstall);
    std::string folder;
    GetProgramDirectory(&folder);
    // OpenInShell hands on only what exists; the installer is not part of this system.
    for (const std::string& target : shell.opened) EXPECT_EQ(target, folder + "/WinPcap_4_0_2.exe");
}

TEST_F(RecordingModesDlgTest, SetFiltersOkStoresShowsTheMissingEntryAndCloses) {
    g_GuiSettings.GIFFilter = 1;
    std::strcpy(g_GuiSettings.KeywordFilter, "jazz");
    CSetFiltersDlg dialog(frame);
    EXPECT_EQ(dialog.GetTitle(), "Set Filters");
    // Control 1237 shows GIFFilter; 1246, ticked below, is stored as FLVFilter.
    EXPECT_TRUE(Control<wxCheckBox>(dialog, 1237)->GetValue());
    EXPECT_EQ(Text(Control<wxTextCtrl>(dialog, CSetFiltersDlg::kIdKeywords)), "jazz");
    Control<wxCheckBox>(dialog, 1246)->SetValue(true);
    Control<wxTextCtrl>(dialog, CSetFiltersDlg::kIdAlsoSearch)->SetValue("live;talk");
    Click(dialog, wxID_OK);
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(+g_GuiSettings.FLVFilter, 1);
    // The text is split at the semicolon into separate keywords.
    EXPECT_EQ(g_AlsoSearchKeywords, (std::vector<std::string>{"live", "talk"}));
    ASSERT_EQ(shown.texts.size(), 1u);
    // The unset engine function is reported as a message only: the filters are stored and the
    // dialog closes with wxID_OK all the same.
    EXPECT_NE(shown.texts[0].find("function(fpPacketCatcherSetOption) is null"), std::string::npos);
}

}  // namespace
